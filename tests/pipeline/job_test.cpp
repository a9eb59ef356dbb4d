// The processing job and the size estimate on real files: stage texts, cancel check points, the
// keep-original rule, the quality cap, targetSizeMissed and the names written.
#include "pipeline/job.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/decode.h"
#include "formats/source_check.h"
#include "formats/validate.h"
#include "metadata/segment_editor.h"
#include "metadata/source_facts.h"
#include "pipeline/encode.h"
#include "pipeline/encoded_files.h"
#include "pipeline/preview.h"
#include "support/test_support.h"

namespace vantorel::pipeline {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

JobConfig config_for(ImageFormat format, CompressionMode compression = QualityMode{85},
                     ResizeMode resize = ResizeOriginal{}) {
  JobConfig config;
  config.target_format = format;
  config.compression = compression;
  config.resize = resize;
  return config;
}

std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  if (!fs::exists(dir)) return names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

fs::path corpus(const char* name) { return test::corpus_file(name); }

// Made with ImageMagick: `spec` is everything between "convert" and the output path.
fs::path make_source(const TempDir& dir, const std::string& name, const std::string& spec) {
  const fs::path path = dir / name;
  const auto result = test::run_command("convert " + spec + " " + path.string());
  EXPECT_EQ(result.status, 0) << spec;
  return path;
}

struct Run {
  std::expected<ProcessResult, JobError> result;
  std::vector<std::string> stages;
};

// Runs the job; when `cancel_on` names a stage text, the cancel flag is set as that text arrives.
Run run_job(const fs::path& source, const JobConfig& config, const fs::path& out, const std::string& cancel_on = "") {
  CancelFlag cancel{false};
  std::vector<std::string> stages;
  ProgressFn progress = [&](std::string_view stage) {
    stages.emplace_back(stage);
    if (stage == cancel_on) cancel.store(true);
  };
  auto result = process_job(source.string(), config, out.string(), cancel, progress);
  return {std::move(result), std::move(stages)};
}

class JobTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::have_corpus()) GTEST_SKIP() << "the image corpus is absent";
  }
  TempDir dir;
  fs::path out = dir / "out";
};

const std::string kPass = "Searching for best quality (pass ";

struct StageCase {
  const char* name;
  const char* source;
  JobConfig config;
  std::vector<std::string> want;
};
const StageCase stage_cases[] = {
    {"quality_mode",
     "jpeg-q50-444.jpg",
     config_for(ImageFormat::Png),
     {"Reading file", "Decoding image", "Encoding", "Finishing up", "Saving file"}},
    {"fit_within_that_fits_still_resizes",
     "jpeg-q50-444.jpg",
     config_for(ImageFormat::Webp, QualityMode{80}, ResizeFitWithin{1920, 1080}),
     {"Reading file", "Decoding image", "Resizing", "Encoding", "Finishing up", "Saving file"}},
    {"target_size_passes_up_to_the_cap",
     "jpeg-q50-444.jpg",
     config_for(ImageFormat::Avif, TargetSizeMode{1000}),
     {"Reading file", "Decoding image", kPass + "1 of 8)", kPass + "2 of 8)", kPass + "3 of 8)", kPass + "4 of 8)",
      kPass + "5 of 8)", kPass + "6 of 8)", kPass + "7 of 8)", kPass + "8 of 8)", "Finishing up", "Saving file"}},
};
class JobStages : public JobTest, public testing::WithParamInterface<StageCase> {};
TEST_P(JobStages, SendsTheStageTextsInOrder) {
  auto run = run_job(corpus(GetParam().source), GetParam().config, out);
  ASSERT_TRUE(run.result.has_value()) << describe(run.result.error());
  EXPECT_EQ(run.stages, GetParam().want);
  EXPECT_EQ(files_in(out).size(), 1u);
}
INSTANTIATE_TEST_SUITE_P(Table, JobStages, testing::ValuesIn(stage_cases),
                         [](const auto& c) { return std::string(c.param.name); });

struct CancelCase {
  const char* name;
  JobConfig config;
  std::string cancel_on;
  std::string last_stage;  // the last text sent before the job answered "cancelled"
};
const CancelCase cancel_cases[] = {
    {"during_read_stops_before_decoding", config_for(ImageFormat::Png), "Reading file", "Reading file"},
    {"during_decode_stops_after_geometry", config_for(ImageFormat::Png, QualityMode{85}, ResizePercentage{50}),
     "Decoding image", "Resizing"},
    {"during_encode_stops_after_it", config_for(ImageFormat::Jpeg), "Encoding", "Encoding"},
    {"during_finishing_stops_before_saving", config_for(ImageFormat::Jpeg), "Finishing up", "Finishing up"},
    {"during_third_pass_stops_before_the_fourth", config_for(ImageFormat::Jpeg, TargetSizeMode{10000}),
     kPass + "3 of 8)", kPass + "3 of 8)"},
};
class JobCancel : public JobTest, public testing::WithParamInterface<CancelCase> {};
TEST_P(JobCancel, AnswersCancelledAtTheNextCheckAndWritesNothing) {
  auto run = run_job(corpus("jpeg-photo-4mp-olympus-com-exif-xmp.jpg"), GetParam().config, out, GetParam().cancel_on);
  ASSERT_FALSE(run.result.has_value());
  EXPECT_EQ(run.result.error().kind, JobErrorKind::Cancelled);
  EXPECT_EQ(describe(run.result.error()), "cancelled");
  EXPECT_EQ(run.stages.back(), GetParam().last_stage);
  EXPECT_EQ(files_in(out), std::vector<std::string>{});  // no output and no temporary file
}
INSTANTIATE_TEST_SUITE_P(Table, JobCancel, testing::ValuesIn(cancel_cases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(JobTest, CancelDuringSavingIsTooLateToStopIt) {
  auto run = run_job(corpus("jpeg-q50-444.jpg"), config_for(ImageFormat::Png), out, "Saving file");
  ASSERT_TRUE(run.result.has_value());
  EXPECT_EQ(files_in(out), std::vector<std::string>{"jpeg-q50-444.png"});
}

// The JPEG segment markers up to the first scan.
std::vector<int> header_markers(const fs::path& file) {
  std::vector<int> markers;
  for (const auto& segment : test::jpeg_header_segments(test::read_bytes(file))) markers.push_back(segment.marker);
  return markers;
}

TEST_F(JobTest, KeepsTheStrippedOriginalWhenReencodingIsLarger) {
  // Saved at quality 50 with EXIF and IPTC: a quality-90 re-encode is larger than the original.
  const fs::path source = corpus("jpeg-iptc-app13.jpg");
  auto run = run_job(source, config_for(ImageFormat::Jpeg, QualityMode{90}), out);
  ASSERT_TRUE(run.result.has_value()) << describe(run.result.error());
  const auto& result = *run.result;
  EXPECT_TRUE(result.kept_original_encoding);
  EXPECT_LT(result.bytes_after, result.bytes_before);
  EXPECT_EQ(result.bytes_after, fs::file_size(result.output_path));
  const auto markers = header_markers(result.output_path);
  EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xE1), 0);  // EXIF gone
  EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xED), 0);  // IPTC gone
  EXPECT_EQ(fs::path(result.output_path).filename(), "jpeg-iptc-app13.jpg");
}

// A JPEG at quality 72 with an EXIF block saying "rotate 90 degrees clockwise" (orientation 6).
std::vector<std::uint8_t> turned_jpeg_at_72() {
  auto image = test::make_image(64, 32, formats::PixelLayout::Rgb8, test::photo_like);
  auto jpeg = encode_image(test::prepared(std::move(image)), 72, config_for(ImageFormat::Jpeg)).value();
  const std::vector<std::uint8_t> app1 = {
      0xFF, 0xE1, 0x00, 0x22, 'E',  'x',  'i',  'f',  0, 0,  // APP1, length 34
      'M',  'M',  0x00, 0x2A, 0x00, 0x00, 0x00, 0x08,        // big-endian TIFF header, IFD0 at 8
      0x00, 0x01,                                            // one entry
      0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01,        // Orientation, SHORT, count 1
      0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};       // value 6; no next IFD
  jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
  return jpeg;
}

TEST_F(JobTest, TurnedJpegIsReencodedUprightAtMostAtItsOwnQuality) {
  const fs::path source = dir / "turned.jpg";
  test::write_bytes(source, turned_jpeg_at_72());
  auto run = run_job(source, config_for(ImageFormat::Jpeg, QualityMode{90}), out);
  ASSERT_TRUE(run.result.has_value()) << describe(run.result.error());
  EXPECT_FALSE(run.result->kept_original_encoding);
  EXPECT_EQ(run.result->width, 32u);
  EXPECT_EQ(run.result->height, 64u);
  EXPECT_EQ(metadata::estimate_jpeg_quality(test::read_bytes(run.result->output_path)), 72);
}

struct KeepCase {
  const char* name;
  const char* source;
  JobConfig config;
  bool may_keep;  // false: the original is never a candidate here
};
const KeepCase never_kept_cases[] = {
    {"cmyk_jpeg", "jpeg-cmyk-adobe-transform0-jfif.jpg", config_for(ImageFormat::Jpeg, QualityMode{100}), false},
    {"tiff_to_tiff", "tiff-lzw.tiff", config_for(ImageFormat::Tiff), false},
    {"lossless_webp_to_lossy", "webp-lossless.webp", config_for(ImageFormat::Webp, QualityMode{100}), false},
    {"hundred_percent_is_a_resize", "jpeg-iptc-app13.jpg",
     config_for(ImageFormat::Jpeg, QualityMode{90}, ResizePercentage{100}), false},
    {"other_format", "jpeg-iptc-app13.jpg", config_for(ImageFormat::Png), false},
};
class JobNeverKeeps : public JobTest, public testing::WithParamInterface<KeepCase> {};
TEST_P(JobNeverKeeps, ReencodesEvenWhenLarger) {
  auto run = run_job(corpus(GetParam().source), GetParam().config, out);
  ASSERT_TRUE(run.result.has_value()) << describe(run.result.error());
  EXPECT_FALSE(run.result->kept_original_encoding);
}
INSTANTIATE_TEST_SUITE_P(Table, JobNeverKeeps, testing::ValuesIn(never_kept_cases),
                         [](const auto& c) { return std::string(c.param.name); });

// Files once passed on as "original encoding kept" although they were damaged, or hid data that
// a decoder steps over. A source is kept only when, without its metadata, it decodes by itself
// with no damage repaired on the way; otherwise it is re-encoded. `hidden`: bytes of the source
// that must not reach the output.
struct KeepCleanCase {
  const char* name;
  const char* fixture;
  JobConfig config;
  bool kept;
  const char* hidden = nullptr;
};
const KeepCleanCase keep_clean_cases[] = {
    // The decoder reads on from the damaged image data into the EXIF and XMP chunks after it; without
    // them the file no longer decodes.
    {"webp_damaged_image_data_before_exif_xmp", "webp-damaged-image-data-before-exif-xmp.webp",
     config_for(ImageFormat::Webp, QualityMode{100}), false},
    {"webp_same_file_undamaged", "webp-clean-exif-xmp.webp", config_for(ImageFormat::Webp, QualityMode{100}), true},
    // A raw EXIF block with a GPS position between the last scan and the end of image: libjpeg
    // warns of extraneous bytes and steps over them.
    {"jpeg_exif_with_gps_before_eoi", "jpeg-exif-with-gps-before-eoi.jpg",
     config_for(ImageFormat::Jpeg, QualityMode{100}), false, "TestCamera"},
    // Text after the end of the image's zlib stream, inside IDAT: "extra compressed data".
    {"png_text_after_image_data", "png-text-after-image-data.png", config_for(ImageFormat::Png), false, "GPS 48"},
    {"bmp_index_past_palette", "bmp-index-past-palette.bmp", config_for(ImageFormat::Bmp), false},
    {"bmp_rle8_run_past_row", "bmp-rle8-run-past-row.bmp", config_for(ImageFormat::Bmp), false},
    {"gif_index_past_colour_table", "gif-index-past-colour-table.gif", config_for(ImageFormat::Gif), false},
    // What follows the size the RIFF header states is no part of the file: the file is kept
    // without it.
    {"webp_bytes_after_riff_size", "webp-bytes-after-riff-size.webp", config_for(ImageFormat::Webp, QualityMode{100}),
     true, "appended after"},
};
class JobKeepsClean : public testing::TestWithParam<KeepCleanCase> {};
TEST_P(JobKeepsClean, KeepsOnlyWhatDecodesCleanlyByItself) {
  const auto& c = GetParam();
  TempDir dir;
  const auto source = test::fixture(std::string("pipeline/") + c.fixture);
  auto run = run_job(source, c.config, dir / "out");
  ASSERT_TRUE(run.result.has_value()) << describe(run.result.error());
  EXPECT_EQ(run.result->kept_original_encoding, c.kept);
  const auto written = test::read_bytes(run.result->output_path);
  EXPECT_TRUE(formats::check_clean_decode(written, run.result->width, run.result->height));
  if (c.hidden) {
    EXPECT_EQ(std::search(written.begin(), written.end(), c.hidden, c.hidden + std::strlen(c.hidden)), written.end());
  }
  // The estimate agrees with what was written.
  EXPECT_EQ(estimate_output_size(source.string(), c.config), written.size());
}
INSTANTIATE_TEST_SUITE_P(Fixtures, JobKeepsClean, testing::ValuesIn(keep_clean_cases),
                         [](const auto& c) { return std::string(c.param.name); });

// A JPEG saved at quality 80 whose candidate fails: with no candidate the source's quality caps the
// re-encoding, asked for at 100.
TEST(JobKeepsCleanJpeg, FailedCandidateLeavesTheCapInPlace) {
  TempDir dir;
  auto run = run_job(test::fixture("pipeline/jpeg-exif-with-gps-before-eoi.jpg"),
                     config_for(ImageFormat::Jpeg, QualityMode{100}), dir / "out");
  ASSERT_TRUE(run.result.has_value()) << describe(run.result.error());
  EXPECT_EQ(metadata::estimate_jpeg_quality(test::read_bytes(run.result->output_path)), 80);
}

// Profiles no re-encoding carries: cut short (its header states more than its chunks hold), or a
// few kilobytes of iCCP that inflate to 5 MiB.
struct UnsoundProfileCase {
  const char* name;
  const char* fixture;
  ImageFormat target;
};
const UnsoundProfileCase unsound_profile_cases[] = {
    {"jpeg_icc_cut_short_to_webp", "jpeg-icc-cut-short.jpg", ImageFormat::Webp},
    {"jpeg_icc_cut_short_to_png", "jpeg-icc-cut-short.jpg", ImageFormat::Png},
    {"jpeg_icc_cut_short_kept", "jpeg-icc-cut-short.jpg", ImageFormat::Jpeg},
    {"png_iccp_inflating_to_5mib_to_webp", "png-iccp-inflates-to-5mib.png", ImageFormat::Webp},
    {"png_iccp_inflating_to_5mib_kept", "png-iccp-inflates-to-5mib.png", ImageFormat::Png},
};
class JobProfiles : public testing::TestWithParam<UnsoundProfileCase> {};
TEST_P(JobProfiles, UnsoundProfileReachesNoOutput) {
  const auto& c = GetParam();
  TempDir dir;
  auto run =
      run_job(test::fixture(std::string("pipeline/") + c.fixture), config_for(c.target, QualityMode{100}), dir / "out");
  ASSERT_TRUE(run.result.has_value()) << describe(run.result.error());
  const auto written = test::read_bytes(run.result->output_path);
  EXPECT_LT(written.size(), 10'000u);
  // The marks of a profile in JPEG, WebP and PNG.
  for (const char* mark : {"ICC_PROFILE", "ICCP", "iCCP"})
    EXPECT_EQ(std::search(written.begin(), written.end(), mark, mark + std::strlen(mark)), written.end()) << mark;
}
INSTANTIATE_TEST_SUITE_P(Fixtures, JobProfiles, testing::ValuesIn(unsound_profile_cases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(JobTest, OpaqueAlphaIsDroppedBeforeEncoding) {
  const auto opaque = make_source(dir, "opaque.png", "-size 8x8 xc:red -alpha on -define png:color-type=6");
  const auto translucent =
      make_source(dir, "translucent.png", "-size 8x8 xc:red -alpha set -channel A -fx 'i==1&&j==1?0.5:1' +channel");
  auto first = run_job(opaque, config_for(ImageFormat::Bmp), out);
  auto second = run_job(translucent, config_for(ImageFormat::Bmp), out);
  ASSERT_TRUE(first.result && second.result);
  // Bits per pixel, a little-endian 16-bit field at offset 28 of the file.
  EXPECT_EQ(test::read_bytes(first.result->output_path).at(28), 24);
  EXPECT_EQ(test::read_bytes(second.result->output_path).at(28), 32);
}

// What a made-up profile needs to count as one: its size in the header's first field, and a tag
// table (here empty) inside it.
void make_sound(std::vector<std::uint8_t>& profile) {
  for (int i = 0; i < 4; ++i) profile[i] = static_cast<std::uint8_t>(profile.size() >> (24 - 8 * i));
  std::fill_n(profile.begin() + 128, 4, 0);
}

// A grey PNG whose iCCP chunk carries `profile_size` bytes of incompressible "profile" with a
// grey profile's header (colour space "GRAY" at bytes 16 to 19), so that it fits the grey output.
fs::path png_with_big_profile(const TempDir& dir, std::size_t profile_size) {
  auto png = test::read_bytes(make_source(dir, "plain.png", "-size 16x16 gradient:white-black"));
  std::vector<std::uint8_t> profile(profile_size);
  std::uint32_t seed = 1;
  for (auto& b : profile) b = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
  std::copy_n("GRAY", 4, profile.begin() + 16);
  make_sound(profile);
  uLongf packed_size = compressBound(profile.size());
  std::vector<std::uint8_t> packed(packed_size);
  compress2(packed.data(), &packed_size, profile.data(), profile.size(), 9);
  std::vector<std::uint8_t> data = {'i', 'c', 'c', 0, 0};
  data.insert(data.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed_size));
  std::vector<std::uint8_t> chunk;
  chunk.reserve(data.size() + 12);
  auto put32 = [&chunk](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) chunk.push_back(static_cast<std::uint8_t>(v >> s));
  };
  put32(static_cast<std::uint32_t>(data.size()));
  chunk.insert(chunk.end(), {'i', 'C', 'C', 'P'});
  chunk.insert(chunk.end(), data.begin(), data.end());
  put32(static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(data.size() + 4))));
  png.insert(png.begin() + 8 + 25, chunk.begin(), chunk.end());  // after the signature and IHDR
  const fs::path path = dir / "profiled.png";
  test::write_bytes(path, png);
  return path;
}

TEST_F(JobTest, ProfileLargerThanTheLimitIsAMiss) {
  const fs::path source = png_with_big_profile(dir, 40000);
  auto run = run_job(source, config_for(ImageFormat::Jpeg, TargetSizeMode{20}), out);
  ASSERT_TRUE(run.result.has_value()) << describe(run.result.error());
  EXPECT_TRUE(run.result->target_size_missed);
  EXPECT_GT(run.result->bytes_after, 20u * 1024);
  EXPECT_TRUE(metadata::extract_icc_profile(test::read_bytes(run.result->output_path), ImageFormat::Jpeg));
  auto stripped = config_for(ImageFormat::Jpeg, TargetSizeMode{20});
  stripped.strip_color_profile = true;
  auto without = run_job(source, stripped, out);
  ASSERT_TRUE(without.result.has_value());
  EXPECT_FALSE(without.result->target_size_missed);
}

// A CMYK JPEG carrying a CMYK profile (a made-up one: only its header's colour space matters)
// turns into RGB outputs, which must not carry it: colour-managed viewers would read their RGB
// samples through a CMYK profile.
TEST_F(JobTest, CmykProfileNeverReachesAnRgbOutput) {
  const auto plain = test::read_bytes(corpus("jpeg-cmyk-adobe-transform0-comment.jpg"));
  std::vector<std::uint8_t> chunk = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
  std::vector<std::uint8_t> profile(600, 0x5A);
  std::copy_n("prtrCMYKLab ", 12, profile.begin() + 12);  // device class, colour space, connection space
  make_sound(profile);
  chunk.insert(chunk.end(), profile.begin(), profile.end());
  auto file = *metadata::parse_jpeg(plain);
  file.segments.insert(file.segments.begin(), {0xE2, true, chunk});
  test::write_bytes(dir / "cmyk.jpg", metadata::write_jpeg(file));
  ASSERT_EQ(metadata::extract_icc_profile(test::read_bytes(dir / "cmyk.jpg"), ImageFormat::Jpeg), profile);

  for (auto format : {ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::Webp}) {
    auto run = run_job(dir / "cmyk.jpg", config_for(format), out);
    ASSERT_TRUE(run.result.has_value()) << describe(run.result.error());
    EXPECT_EQ(metadata::extract_icc_profile(test::read_bytes(run.result->output_path), format), std::nullopt)
        << run.result->output_path;
  }
}

// Photos whose profile takes room the encoder's bytes alone do not show: the search measures the
// file that will be written, so a quality that fits with its profile is found and nothing is
// missed. At 199 KB the 8 MP photo's best encoding fits only without its 3 KB profile; the other
// photo's profile is 400 KB in 7 segments, more than any of its encodings.
struct ProfileFitCase {
  const char* name;
  const char* source;
  std::uint32_t max_kb;
};
const ProfileFitCase profile_fit_cases[] = {
    {"srgb_photo_8mp_199kb", "jpeg-photo-8mp-srgb-icc-no-camera-exif.jpg", 199},
    {"profile_of_400kb_limit_420kb", "jpeg-icc-7-app2-segments-progressive.jpg", 420},
};
class JobProfileFits : public JobTest, public testing::WithParamInterface<ProfileFitCase> {};
TEST_P(JobProfileFits, WrittenFileWithItsProfileFits) {
  const auto& c = GetParam();
  const auto source = test::read_bytes(corpus(c.source));
  auto run = run_job(corpus(c.source), config_for(ImageFormat::Jpeg, TargetSizeMode{c.max_kb}), out);
  ASSERT_TRUE(run.result.has_value()) << describe(run.result.error());
  EXPECT_FALSE(run.result->target_size_missed);
  EXPECT_LE(run.result->bytes_after, std::uint64_t{c.max_kb} * 1024);
  const auto written = test::read_bytes(run.result->output_path);
  EXPECT_EQ(written.size(), run.result->bytes_after);
  EXPECT_EQ(metadata::extract_icc_profile(written, ImageFormat::Jpeg),
            metadata::extract_icc_profile(source, ImageFormat::Jpeg));
}
INSTANTIATE_TEST_SUITE_P(Corpus, JobProfileFits, testing::ValuesIn(profile_fit_cases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(JobTest, FailuresCarryTheirTextsAndWriteNothing) {
  test::write_bytes(dir / "empty.png", {});
  test::write_bytes(dir / "text.png", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  struct Case {
    fs::path source;
    JobConfig config;
    JobErrorKind kind;
    std::string text;
  };
  const Case cases[] = {
      {dir / "gone.png", config_for(ImageFormat::Png), JobErrorKind::Source,
       "could not read file: it no longer exists (moved or deleted?)"},
      {dir / "empty.png", config_for(ImageFormat::Png), JobErrorKind::Source, "file is empty"},
      {dir / "text.png", config_for(ImageFormat::Png), JobErrorKind::Source,
       "unrecognized or unsupported image format (only JPEG, PNG, WebP, TIFF, GIF, and BMP are supported as input)"},
      {corpus("gif-animated-loop-3.gif"), config_for(ImageFormat::Png), JobErrorKind::Source,
       "animated images aren't supported: processing would keep only the first frame and silently discard the animation"},
      {corpus("jpeg-q50-444.jpg"), config_for(ImageFormat::Png, TargetSizeMode{100}), JobErrorKind::Message,
       "target-size mode isn't supported for Png (no quality knob to search over)"},
      {corpus("jpeg-q50-444.jpg"), config_for(ImageFormat::Png, QualityMode{85}, ResizeExactStretch{10000, 10001}),
       JobErrorKind::Message,
       "that resize would produce a 10000x10001 image (100 megapixels); the limit is 100 megapixels -- choose a smaller size"},
  };
  for (const auto& c : cases) {
    auto run = run_job(c.source, c.config, out);
    ASSERT_FALSE(run.result.has_value()) << c.source;
    EXPECT_EQ(run.result.error().kind, c.kind) << c.source;
    EXPECT_EQ(describe(run.result.error()), c.text);
  }
  // WebP holds at most 16383 pixels a side; a 20000 x 2 picture is refused in words.
  auto webp = run_job(test::fixture("pipeline/png-20000x2.png"), config_for(ImageFormat::Webp), out);
  ASSERT_FALSE(webp.result.has_value());
  EXPECT_EQ(describe(webp.result.error()),
            "could not encode image: WebP pictures can be at most 16383 pixels wide and high");
  EXPECT_EQ(files_in(out), std::vector<std::string>{});
}

// A source is looked at before it is read: a file of no image format, or one larger than any image
// of its format that decodes within the cap can be, is refused from its first bytes and its size,
// by validation, the job, the estimate and the preview alike. Each file here is sparse and 8 TiB
// long, more than any machine reads into memory, so a refusal in these words shows that nothing
// more was read.
struct UnreadCase {
  const char* name;
  std::vector<std::uint8_t> start;
  formats::SourceCheckError refusal;
  std::optional<ImageFormat> format;
  std::string preview;
};
const UnreadCase unread_cases[] = {
    {"video",
     {0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'},
     formats::SourceCheckError::UnsupportedFormat,
     std::nullopt,
     std::string(formats::kUnrecognizedFormat)},
    {"jpeg_signature",
     {0xFF, 0xD8, 0xFF, 0xE0},
     formats::SourceCheckError::TooLarge,
     ImageFormat::Jpeg,
     std::string(formats::describe(formats::SourceCheckError::TooLarge))},
    {"tiff_signature",
     {'I', 'I', 0x2A, 0},
     formats::SourceCheckError::TooLarge,
     ImageFormat::Tiff,
     std::string(formats::describe(formats::SourceCheckError::TooLarge))},
    {"avif",
     {0, 0, 0, 0x1C, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f'},
     formats::SourceCheckError::UnsupportedFormat,
     std::nullopt,
     "AVIF is too large to preview"},
};
class JobReadsNothingMore : public testing::TestWithParam<UnreadCase> {};
TEST_P(JobReadsNothingMore, RefusesFromTheFirstBytes) {
  const auto& c = GetParam();
  TempDir dir;
  const fs::path path = dir / "large";
  test::write_bytes(path, c.start);
  std::error_code failed;
  fs::resize_file(path, std::uintmax_t{8} << 40, failed);
  if (failed) GTEST_SKIP() << "no sparse file of 8 TiB here: " << failed.message();
  const std::string text(formats::describe(c.refusal));

  const auto validation = formats::validate_file(path.string());
  EXPECT_EQ(validation.error, text);
  EXPECT_EQ(validation.format, c.format);
  const auto job = run_job(path, config_for(ImageFormat::Png), dir / "out");
  ASSERT_FALSE(job.result.has_value());
  EXPECT_EQ(job.result.error().kind, JobErrorKind::Source);
  EXPECT_EQ(describe(job.result.error()), text);
  EXPECT_EQ(estimate_output_size(path.string(), config_for(ImageFormat::Png)).error(), text);
  EXPECT_EQ(make_preview(path.string(), 96).error(), c.preview);
}
INSTANTIATE_TEST_SUITE_P(Sparse, JobReadsNothingMore, testing::ValuesIn(unread_cases),
                         [](const auto& c) { return std::string(c.param.name); });

// The kind's words go before the failed step's text; source and other sentences come whole.
TEST(JobErrorText, KindPrefixesTheDetail) {
  const std::pair<JobError, std::string> cases[] = {
      {{JobErrorKind::Decode, "bad Huffman table"}, "could not decode image: bad Huffman table"},
      {{JobErrorKind::Encode, "VP8_ENC_ERROR_OUT_OF_MEMORY"}, "could not encode image: VP8_ENC_ERROR_OUT_OF_MEMORY"},
      {{JobErrorKind::Metadata, "not enough memory"}, "could not process metadata: not enough memory"},
      {{JobErrorKind::Source, "file is empty"}, "file is empty"},
      {{JobErrorKind::Message, "could not find a free output filename after many collisions"},
       "could not find a free output filename after many collisions"},
      {{JobErrorKind::Cancelled, {}}, "cancelled"},
  };
  for (const auto& [error, want] : cases) EXPECT_EQ(describe(error), want);
}

TEST_F(JobTest, NamesFollowTheSourceAndNeverOverwrite) {
  const fs::path source = make_source(dir, "photo.final.png", "-size 4x4 xc:green");
  for (const char* want : {"photo.final.jpg", "photo.final (1).jpg", "photo.final (2).jpg"}) {
    auto run = run_job(source, config_for(ImageFormat::Jpeg), out);
    ASSERT_TRUE(run.result.has_value());
    EXPECT_EQ(fs::path(run.result->output_path), out / want);
  }
}

struct EstimateCase {
  const char* name;
  const char* source;
  JobConfig config;
};
const EstimateCase estimate_cases[] = {
    {"jpeg_quality", "jpeg-photo-4mp-olympus-com-exif-xmp.jpg", config_for(ImageFormat::Jpeg, QualityMode{80})},
    {"jpeg_kept_original", "jpeg-iptc-app13.jpg", config_for(ImageFormat::Jpeg, QualityMode{90})},
    {"jpeg_target_size_missed", "jpeg-photo-4mp-olympus-com-exif-xmp.jpg",
     config_for(ImageFormat::Jpeg, TargetSizeMode{1})},
    {"webp_lossy_resized", "png-photo-2048x1536-iccp-ztxt.png",
     config_for(ImageFormat::Webp, QualityMode{75}, ResizeFitWithin{800, 800})},
    {"png_many_colours", "jpeg-q50-444.jpg", config_for(ImageFormat::Png)},
    {"tiff", "pngsuite-basn2c16.png", config_for(ImageFormat::Tiff)},
    {"bmp_cropped", "jpeg-q50-444.jpg", config_for(ImageFormat::Bmp, QualityMode{85}, ResizeCrop{10, 10, 50, 40})},
};
class JobEstimate : public JobTest, public testing::WithParamInterface<EstimateCase> {};
TEST_P(JobEstimate, EqualsTheBytesARealRunWrites) {
  auto run = run_job(corpus(GetParam().source), GetParam().config, out);
  ASSERT_TRUE(run.result.has_value()) << describe(run.result.error());
  JobConfig estimate_config = GetParam().config;
  estimate_config.for_estimate = true;
  auto estimate = estimate_output_size(corpus(GetParam().source).string(), estimate_config);
  ASSERT_TRUE(estimate.has_value()) << estimate.error();
  EXPECT_EQ(*estimate, run.result->bytes_after);
}
INSTANTIATE_TEST_SUITE_P(Table, JobEstimate, testing::ValuesIn(estimate_cases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(JobTest, EstimateShowsTheSystemsOwnReadError) {
  auto estimate = estimate_output_size((dir / "gone.jpg").string(), config_for(ImageFormat::Jpeg));
  EXPECT_EQ(estimate.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vantorel::pipeline
