#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "formats/byte_strings.h"
#include "formats/decode.h"
#include "formats/source_check.h"
#include "metadata/metadata_support.h"
#include "metadata/output_metadata.h"
#include "metadata/segment_editor.h"

namespace vantorel::metadata {
namespace {

using formats::ImageFormat;
using test::Bytes;
using test::operator+;
using test::PrintTo;
using test::text_bytes;
using Layout = std::vector<std::string>;

// The candidate's bytes; a test failure when there is none.
Bytes candidate(const Bytes& source, ImageFormat format, bool strip) {
  const auto result = strip_original_metadata(source, format, strip);
  EXPECT_TRUE(result.has_value()) << result.error();
  if (!result || !*result) {
    ADD_FAILURE() << "no candidate";
    return {};
  }
  return **result;
}

void expect_same_pixels(const Bytes& source, const Bytes& kept, ImageFormat format) {
  test::TempDir dir;
  const auto want = test::decoded_pixels(dir, source, format);
  ASSERT_FALSE(want.empty()) << "the reference decoder refused the source";
  EXPECT_EQ(test::decoded_pixels(dir, kept, format), want);
}

// ---- JPEG

struct StripJpegCase {
  const char* name;
  const char* file;
  bool strip;
  std::optional<Layout> want;  // nullopt: no candidate
};
const StripJpegCase strip_jpeg_cases[] = {
    {"icc_stripped_adobe_kept", "jpeg-xmp-iptc-icc.jpg", true, Layout{"DB", "DD", "EE:Adob", "C0", "C4", "scan"}},
    {"icc_kept", "jpeg-xmp-iptc-icc.jpg", false, Layout{"E2:ICC 1/1", "DB", "DD", "EE:Adob", "C0", "C4", "scan"}},
    {"jfif_kept_comment_exif_xmp_gone", "jpeg-photo-4mp-olympus-com-exif-xmp.jpg", true,
     Layout{"E0:JFIF", "DB", "DB", "C0", "C4", "C4", "C4", "C4", "scan"}},
    {"seven_icc_chunks_kept", "jpeg-icc-7-app2-segments-progressive.jpg", false,
     Layout{"E0:JFIF", "E2:ICC 1/7", "E2:ICC 2/7", "E2:ICC 3/7", "E2:ICC 4/7", "E2:ICC 5/7", "E2:ICC 6/7", "E2:ICC 7/7",
            "DB", "DB", "C2", "C4", "C4", "scan"}},
    {"other_app2_goes_with_profile_kept", "jpeg-mpo-stereo.jpg", false, Layout{"C0", "DB", "C4", "scan"}},
    {"cmyk_adobe_transform0", "jpeg-cmyk-adobe-transform0-comment.jpg", false, std::nullopt},
    {"ycck_with_exif", "jpeg-cmyk-ycck-adobe-exif-xmp.jpg", true, std::nullopt},
};

class StripJpeg : public testing::TestWithParam<StripJpegCase> {};
TEST_P(StripJpeg, KeepsTheImageSegmentsOnly) {
  if (!test::have_corpus()) GTEST_SKIP() << "the corpus folder is absent";
  const auto& c = GetParam();
  const auto source = test::read_bytes(test::corpus_file(c.file));
  const auto result = strip_original_metadata(source, ImageFormat::Jpeg, c.strip);
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_EQ(result->has_value(), c.want.has_value());
  if (!c.want) return;
  EXPECT_EQ(test::jpeg_layout(**result), *c.want);
  // Nothing after the primary image's end marker (the stereo file's second picture included).
  EXPECT_EQ(formats::jpeg_extent(**result)->length, (*result)->size());
  expect_same_pixels(source, **result, ImageFormat::Jpeg);
}
INSTANTIATE_TEST_SUITE_P(Table, StripJpeg, testing::ValuesIn(strip_jpeg_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StripJpeg, JfxxExtensionGoesPlainJfifStays) {
  test::TempDir dir;
  const auto plain = test::cjpeg(dir, test::gradient_ppm(24, 16), "");
  auto file = *parse_jpeg(plain);
  const Bytes jfxx = text_bytes(std::string("JFXX\0\x10", 6));
  const Bytes app15 = text_bytes("vendor");
  file.segments.insert(file.segments.begin() + 1, {{0xE0, true, jfxx}, {0xEF, true, app15}});
  const auto source = write_jpeg(file);

  const auto kept = candidate(source, ImageFormat::Jpeg, false);
  EXPECT_EQ(kept, plain);
  expect_same_pixels(source, kept, ImageFormat::Jpeg);
}

// A second picture after the first one's end marker, the way multi-picture and HDR gain-map files
// store it, brings its own EXIF; none of it may reach the kept file.
TEST(StripJpeg, SecondPictureAfterTheEndMarkerGoes) {
  test::TempDir dir;
  const Bytes exif = text_bytes(std::string("Exif\0\0MM\0\x2a serial 1234", 23));
  auto with_exif = [&](const Bytes& plain) {
    auto file = *parse_jpeg(plain);
    file.segments.insert(file.segments.begin() + 1, {0xE1, true, exif});
    return write_jpeg(file);
  };
  const auto first = test::cjpeg(dir, test::gradient_ppm(24, 16), "");
  const auto second = test::cjpeg(dir, test::gradient_ppm(8, 8), "-grayscale");
  Bytes source = with_exif(first);
  const Bytes appended = with_exif(second);
  source.insert(source.end(), appended.begin(), appended.end());

  const auto kept = candidate(source, ImageFormat::Jpeg, false);
  EXPECT_EQ(kept, first);
  expect_same_pixels(source, kept, ImageFormat::Jpeg);
}

// A progressive file may hold application segments and comments between its scans, past the
// segments before the first scan; the fixture has an EXIF segment and a comment before its second
// scan. Neither may reach the kept file, and every scan stays.
TEST(StripJpeg, MetadataBetweenScansGoes) {
  const auto source = test::read_bytes(test::fixture("metadata/progressive-exif-comment-between-scans.jpg"));
  const auto kept = candidate(source, ImageFormat::Jpeg, false);
  auto holds = [&](const std::string& text) {
    return std::search(kept.begin(), kept.end(), text.begin(), text.end()) != kept.end();
  };
  EXPECT_FALSE(holds("Exif"));
  EXPECT_FALSE(holds("private note"));
  EXPECT_EQ(kept.size(), source.size() - 31 - 35);  // the two segments, markers and lengths included
  EXPECT_EQ(formats::jpeg_extent(kept)->scans, formats::jpeg_extent(source)->scans);
  expect_same_pixels(source, kept, ImageFormat::Jpeg);
}

// ---- APP14: only Adobe's colour transform reaches an output

// An XMP packet with a position, a camera serial number, a city and an author, the way some
// cameras store the whole packet in APP14.
const std::string kPersonalXmp =
    "http://ns.adobe.com/xap/1.0/" + std::string(1, '\0') +
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "<rdf:Description xmlns:exif='http://ns.adobe.com/exif/1.0/' exif:GPSLatitude='48,51.504N' "
    "exif:GPSLongitude='2,17.67E' exif:GPSAltitude='35/1' aux:SerialNumber='SN-004217' photoshop:City='Paris' "
    "dc:creator='Jane Doe'/></rdf:RDF></x:xmpmeta>";
// "Adobe", version 100, both flag words 0, transform 0: the samples are RGB, not YCbCr.
const Bytes kAdobeRgb = text_bytes(std::string("Adobe\0\x64\0\0\0\0\0", 12));

// An RGB-sampled JPEG whose components are numbered 1, 2, 3 like a YCbCr file's, so that only its
// Adobe segment tells a decoder how to read it; its APP14 segments are `app14`, after JFIF.
Bytes rgb_jpeg_with_app14(const test::TempDir& dir, const std::vector<Bytes>& app14) {
  Bytes plain = test::cjpeg(dir, test::gradient_ppm(24, 16), "-rgb -quality 90");
  auto file = *parse_jpeg(plain);
  const auto at = [&](std::span<const std::uint8_t> part) {
    return static_cast<std::size_t>(part.data() - plain.data());
  };
  for (const auto& s : file.segments)
    if (s.marker == 0xC0)
      for (std::size_t c = 0; c < 3; ++c) plain[at(s.payload) + 6 + 3 * c] = static_cast<std::uint8_t>(c + 1);
  for (std::size_t c = 0; c < 3; ++c) plain[at(file.tail) + 5 + 2 * c] = static_cast<std::uint8_t>(c + 1);
  file = *parse_jpeg(plain);
  std::erase_if(file.segments, [](const JpegSegment& s) { return s.marker == 0xEE; });
  std::vector<JpegSegment> added;
  for (const auto& payload : app14) added.push_back({0xEE, true, payload});
  file.segments.insert(file.segments.begin(), added.begin(), added.end());
  return write_jpeg(file);
}

std::vector<Bytes> app14_payloads(const Bytes& jpeg) {
  std::vector<Bytes> out;
  const auto file = parse_jpeg(jpeg);
  for (const auto& s : file->segments)
    if (s.marker == 0xEE) out.emplace_back(s.payload.begin(), s.payload.end());
  return out;
}

bool holds(const Bytes& bytes, const std::string& text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

struct App14Case {
  const char* name;
  std::vector<Bytes> app14;
  std::vector<Bytes> want;  // the APP14 payloads of the kept original
};
const App14Case app14_cases[] = {
    {"xmp_packet_goes", {text_bytes(kPersonalXmp)}, {}},
    {"adobe_transform_stays_xmp_beside_it_goes", {kAdobeRgb, text_bytes(kPersonalXmp)}, {kAdobeRgb}},
    {"xmp_appended_to_the_adobe_segment_is_cut_off", {kAdobeRgb + text_bytes(kPersonalXmp)}, {kAdobeRgb}},
    {"too_short_for_the_transform_goes", {text_bytes(std::string("Adobe\0\x64", 7))}, {}},
};

class StripApp14 : public testing::TestWithParam<App14Case> {};
TEST_P(StripApp14, OnlyTheAdobeTransformStays) {
  const auto& c = GetParam();
  test::TempDir dir;
  const auto source = rgb_jpeg_with_app14(dir, c.app14);
  const auto kept = candidate(source, ImageFormat::Jpeg, false);
  EXPECT_EQ(app14_payloads(kept), c.want);
  EXPECT_FALSE(holds(kept, "GPS"));
  expect_same_pixels(source, kept, ImageFormat::Jpeg);

  // A re-encoded file goes through the same rule.
  const auto finished = finish_metadata(source, ImageFormat::Jpeg, false, std::nullopt, false);
  ASSERT_TRUE(finished.has_value()) << finished.error();
  EXPECT_EQ(app14_payloads(*finished), c.want);
  EXPECT_FALSE(holds(*finished, "GPS"));
}
INSTANTIATE_TEST_SUITE_P(Table, StripApp14, testing::ValuesIn(app14_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StripJpeg, UnparsableIsAnError) {
  const Bytes cut = {0xFF, 0xD8, 0xFF, 0xE1, 0x10, 0x00, 'E', 'x'};
  EXPECT_FALSE(strip_original_metadata(cut, ImageFormat::Jpeg, false).has_value());
}

// ---- PNG

// The data of an iCCP chunk: name, zero, method 0, the zlib stream of a made-up profile that is
// sound, or damaged (its header states one byte more than its length).
Bytes iccp_data(bool sound) {
  auto profile = test::icc_profile(300);
  if (!sound) profile[3] += 1;
  Bytes data = text_bytes(std::string("x\0\0", 3));
  const auto stream = test::zlib(profile);
  data.insert(data.end(), stream.begin(), stream.end());
  return data;
}

// An RGB PNG with every kind of chunk the rules name, in an order a PNG reader accepts.
Bytes png_with_all_chunks(const test::TempDir& dir, bool sound_profile = true) {
  test::write_bytes(dir / "in.ppm", test::gradient_ppm(20, 12));
  test::tool("convert '" + (dir / "in.ppm").string() + "' -strip -define png:color-type=2 '" +
             (dir / "plain.png").string() + "'");
  const auto plain = test::read_bytes(dir / "plain.png");
  auto chunks = *parse_png(plain, PngCrc::Check);
  static const Bytes chrm(32, 1), gama = {0, 0, 0xB1, 0x8F}, srgb = {0}, trns = {0, 0, 0, 0, 0, 0},
                                  phys = {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}, time = {0x07, 0xE8, 1, 2, 3, 4, 5},
                                  bkgd = {0, 0, 0, 0, 0, 0};
  static const Bytes text = text_bytes(std::string("Comment\0hello", 13));
  const Bytes iccp = iccp_data(sound_profile);
  chunks.insert(chunks.begin() + 1, {{fourcc("cHRM"), chrm, {}},
                                     {fourcc("gAMA"), gama, {}},
                                     {fourcc("iCCP"), iccp, {}},
                                     {fourcc("sRGB"), srgb, {}},
                                     {fourcc("tEXt"), text, {}},
                                     {fourcc("bKGD"), bkgd, {}},
                                     {fourcc("tRNS"), trns, {}},
                                     {fourcc("pHYs"), phys, {}},
                                     {fourcc("tIME"), time, {}}});
  auto bytes = write_png(chunks);
  // Bytes after IEND are not part of the image.
  bytes.insert(bytes.end(), {'t', 'r', 'a', 'i', 'l'});
  return bytes;
}

struct StripPngCase {
  const char* name;
  bool strip;
  bool sound_profile;
  Layout want;
};
const StripPngCase strip_png_cases[] = {
    {"colour_chunks_kept", false, true, {"IHDR", "cHRM", "gAMA", "iCCP", "sRGB", "tRNS", "IDAT", "IEND"}},
    {"colour_chunks_stripped", true, true, {"IHDR", "tRNS", "IDAT", "IEND"}},
    // A profile no re-encoding would carry is not passed on here either; the rest of the colour
    // description stays.
    {"damaged_profile_goes_alone", false, false, {"IHDR", "cHRM", "gAMA", "sRGB", "tRNS", "IDAT", "IEND"}},
};

class StripPng : public testing::TestWithParam<StripPngCase> {};
TEST_P(StripPng, KeepsTheListedChunksUnchanged) {
  test::TempDir dir;
  const auto source = png_with_all_chunks(dir, GetParam().sound_profile);
  const auto kept = candidate(source, ImageFormat::Png, GetParam().strip);
  EXPECT_EQ(test::png_layout(kept), GetParam().want);
  // Each kept chunk is byte for byte the source's.
  const auto source_chunks = *parse_png(source, PngCrc::Check);
  const auto kept_chunks = *parse_png(kept, PngCrc::Check);
  std::size_t stored_size = 8;
  for (const auto& chunk : kept_chunks) {
    stored_size += chunk.stored.size();
    const auto same = std::find_if(source_chunks.begin(), source_chunks.end(), [&](const PngChunk& s) {
      return std::equal(s.stored.begin(), s.stored.end(), chunk.stored.begin(), chunk.stored.end());
    });
    EXPECT_NE(same, source_chunks.end());
  }
  EXPECT_EQ(kept.size(), stored_size);  // nothing after IEND
  expect_same_pixels(source, kept, ImageFormat::Png);
}
INSTANTIATE_TEST_SUITE_P(Table, StripPng, testing::ValuesIn(strip_png_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StripPng, CorpusPhotoLosesTextAndTime) {
  if (!test::have_corpus()) GTEST_SKIP() << "the corpus folder is absent";
  const auto source = test::read_bytes(test::corpus_file("png-photo-2048x1536-iccp-ztxt.png"));
  const auto kept = candidate(source, ImageFormat::Png, false);
  EXPECT_EQ(test::png_layout(kept), (Layout{"IHDR", "iCCP", "IDAT", "IEND"}));
  test::TempDir dir;
  test::write_bytes(dir / "kept.png", kept);
  EXPECT_EQ(test::run_command("pngcheck -q '" + (dir / "kept.png").string() + "'").status, 0);
  expect_same_pixels(source, kept, ImageFormat::Png);
}

TEST(StripPng, WrongCrcOfAKeptChunkIsAnError) {
  test::TempDir dir;
  const auto source = png_with_all_chunks(dir);
  const auto chunks = *parse_png(source, PngCrc::Check);
  // Flip the last CRC byte of one chunk of each kind.
  auto damaged = [&](const FourCc& type) {
    Bytes copy = source;
    for (const auto& c : chunks)
      if (c.type == type) copy[static_cast<std::size_t>(c.stored.data() - source.data()) + c.stored.size() - 1] ^= 1;
    return copy;
  };
  EXPECT_FALSE(strip_original_metadata(damaged(fourcc("IHDR")), ImageFormat::Png, true).has_value());
  EXPECT_FALSE(strip_original_metadata(damaged(fourcc("gAMA")), ImageFormat::Png, false).has_value());
  const auto dropped = strip_original_metadata(damaged(fourcc("gAMA")), ImageFormat::Png, true);
  ASSERT_TRUE(dropped.has_value());
  EXPECT_TRUE(dropped->has_value());
}

// ---- WebP

std::uint8_t vp8x_flags(const Bytes& webp) { return (*parse_webp(webp))[0].payload[0]; }

TEST(StripWebp, ExifAndXmpGoAndTheirFlagsClear) {
  if (!test::have_corpus()) GTEST_SKIP() << "the corpus folder is absent";
  const auto source = test::read_bytes(test::corpus_file("webp-lossy-exif-xmp-alpha.webp"));
  ASSERT_EQ(vp8x_flags(source), 0x10 | 0x08 | 0x04);
  const auto kept = candidate(source, ImageFormat::Webp, false);
  EXPECT_EQ(test::webp_layout(kept), (Layout{"VP8X", "ALPH", "VP8 "}));
  EXPECT_EQ(vp8x_flags(kept), 0x10);
  test::TempDir dir;
  test::write_bytes(dir / "kept.webp", kept);
  EXPECT_EQ(test::run_command("webpinfo -quiet '" + (dir / "kept.webp").string() + "'").status, 0);
  expect_same_pixels(source, kept, ImageFormat::Webp);
}

// A lossy WebP carrying an odd-sized ICCP chunk (a sound profile, or one whose header states a
// byte more than its length), EXIF and XMP, its VP8X flags as given.
Bytes webp_with_icc(const test::TempDir& dir, std::uint8_t flags, bool with_iccp, bool sound_profile = true) {
  const auto simple = test::cwebp(dir, test::gradient_ppm(21, 13), "-q 70");
  const auto image = (*parse_webp(simple))[0];
  static const Bytes exif = text_bytes(std::string("MM\0\x2a\0\0\0\x08\0\0\0", 11));
  static const Bytes xmp = text_bytes("<x:xmpmeta/>");
  Bytes profile = test::icc_profile(301);
  if (!sound_profile) profile[3] += 1;
  const Bytes vp8x = {flags, 0, 0, 0, 20, 0, 0, 12, 0, 0};
  std::vector<RiffChunk> chunks{{fourcc("VP8X"), vp8x}};
  if (with_iccp) chunks.push_back({fourcc("ICCP"), profile});
  chunks.insert(chunks.end(), {image, {fourcc("EXIF"), exif}, {fourcc("XMP "), xmp}});
  return *write_webp(chunks);
}

struct StripWebpCase {
  const char* name;
  bool with_iccp;
  bool strip;
  Layout want;
  std::uint8_t want_flags;
  bool sound_profile = true;
};
const StripWebpCase strip_webp_cases[] = {
    {"profile_kept", true, false, {"VP8X", "ICCP", "VP8 "}, 0x20},
    {"profile_stripped", true, true, {"VP8X", "VP8 "}, 0x00},
    {"icc_flag_without_chunk_cleared", false, false, {"VP8X", "VP8 "}, 0x00},
    {"damaged_profile_goes", true, false, {"VP8X", "VP8 "}, 0x00, false},
};

class StripWebp : public testing::TestWithParam<StripWebpCase> {};
TEST_P(StripWebp, RewritesFlagsAndSizes) {
  const auto& c = GetParam();
  test::TempDir dir;
  const auto source = webp_with_icc(dir, 0x20 | 0x08 | 0x04, c.with_iccp, c.sound_profile);
  const auto kept = candidate(source, ImageFormat::Webp, c.strip);
  EXPECT_EQ(test::webp_layout(kept), c.want);
  EXPECT_EQ(vp8x_flags(kept), c.want_flags);
  const std::size_t riff_size = kept[4] | kept[5] << 8 | kept[6] << 16 | std::size_t{kept[7]} << 24;
  EXPECT_EQ(riff_size, kept.size() - 8);
  test::write_bytes(dir / "kept.webp", kept);
  EXPECT_EQ(test::run_command("webpinfo -quiet '" + (dir / "kept.webp").string() + "'").status, 0);
  expect_same_pixels(source, kept, ImageFormat::Webp);
}
INSTANTIATE_TEST_SUITE_P(Table, StripWebp, testing::ValuesIn(strip_webp_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StripWebp, BytesAfterTheRiffSizeGo) {
  test::TempDir dir;
  const auto source = webp_with_icc(dir, 0x20, true);
  const auto kept = candidate(source, ImageFormat::Webp, false);
  // A chunk appended past the size the RIFF header states is not part of the file.
  Bytes appended = source;
  const Bytes extra = text_bytes(std::string("ICCP\x08\0\0\0appended", 16));
  appended.insert(appended.end(), extra.begin(), extra.end());
  EXPECT_EQ(candidate(appended, ImageFormat::Webp, false), kept);
}

// ---- GIF, BMP, TIFF

// The block introducers of a GIF after its header, with the extension labels: "21F9", "2C", "3B".
Layout gif_layout(const Bytes& gif) {
  Layout names;
  std::size_t pos = 13 + ((gif[10] & 0x80) ? 3 * (std::size_t{2} << (gif[10] & 7)) : 0);
  auto skip_sub_blocks = [&](std::size_t at) {
    while (at < gif.size() && gif[at] != 0) at += 1 + gif[at];
    return at + 1;
  };
  while (pos < gif.size()) {
    char name[8];
    if (gif[pos] == 0x3B) {
      names.push_back("3B");
      break;
    }
    if (gif[pos] == 0x21) {
      std::snprintf(name, sizeof name, "21%02X", gif[pos + 1]);
      names.push_back(name);
      pos = skip_sub_blocks(pos + 2);
    } else if (gif[pos] == 0x2C) {
      names.push_back("2C");
      std::size_t at = pos + 10 + ((gif[pos + 9] & 0x80) ? 3 * (std::size_t{2} << (gif[pos + 9] & 7)) : 0);
      pos = skip_sub_blocks(at + 1);
    } else {
      names.push_back("?");
      break;
    }
  }
  return names;
}

struct StripGifCase {
  const char* name;
  const char* file;
  Layout want;
};
const StripGifCase strip_gif_cases[] = {
    {"comment_and_application_extensions_go", "gif-exiftool-8x8.gif", {"2C", "3B"}},
    {"comment_after_image_goes", "gif-87a-1x1-comment.gif", {"2C", "3B"}},
    {"graphic_control_kept", "gif-transparent.gif", {"21F9", "2C", "3B"}},
    {"loop_block_goes_frame_controls_stay",
     "gif-animated-loop-3.gif",
     {"21F9", "2C",   "21F9", "2C",   "21F9", "2C",   "21F9", "2C",   "21F9", "2C", "21F9",
      "2C",   "21F9", "2C",   "21F9", "2C",   "21F9", "2C",   "21F9", "2C",   "3B"}},
};

class StripGif : public testing::TestWithParam<StripGifCase> {};
TEST_P(StripGif, KeepsGraphicControlOnly) {
  if (!test::have_corpus()) GTEST_SKIP() << "the corpus folder is absent";
  const auto source = test::read_bytes(test::corpus_file(GetParam().file));
  const auto kept = candidate(source, ImageFormat::Gif, false);
  EXPECT_EQ(gif_layout(kept), GetParam().want);
  expect_same_pixels(source, kept, ImageFormat::Gif);
}
INSTANTIATE_TEST_SUITE_P(Table, StripGif, testing::ValuesIn(strip_gif_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// GIF89a, a 1x1 screen with a two-colour global table, one image, the trailer.
const Bytes kTinyGif = {'G',  'I',  'F',  '8',  '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,  // header, screen
                        0,    0,    0,    255,  255, 255,                          // global table
                        0x21, 0xFE, 2,    'h',  'i', 0,                            // comment
                        0x2C, 0,    0,    0,    0,   1,   0, 1, 0, 0,              // image descriptor
                        2,    2,    0x44, 0x01, 0,                                 // LZW data
                        0x3B};

Bytes cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}
Bytes with_byte(Bytes bytes, std::size_t at, std::uint8_t value) {
  bytes[at] = value;
  return bytes;
}

struct NoCandidateCase {
  const char* name;
  Bytes bytes;
  ImageFormat format;
};
const NoCandidateCase no_candidate_cases[] = {
    {"gif_without_trailer", cut(kTinyGif, kTinyGif.size() - 1), ImageFormat::Gif},
    {"gif_sub_block_past_end", cut(kTinyGif, kTinyGif.size() - 3), ImageFormat::Gif},
    {"gif_unknown_block", with_byte(kTinyGif, 19, 0x99), ImageFormat::Gif},
    {"gif_global_table_past_end", cut(kTinyGif, 15), ImageFormat::Gif},
    {"gif_header_only", cut(kTinyGif, 13), ImageFormat::Gif},
    {"gif_bad_signature", with_byte(kTinyGif, 0, 'J'), ImageFormat::Gif},
    {"bmp_bad_signature", {'B', 'N', 0, 0}, ImageFormat::Bmp},
    {"bmp_one_byte", {'B'}, ImageFormat::Bmp},
    {"webp_without_chunk_list",
     {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' ', 9, 0, 0, 0},
     ImageFormat::Webp},
    {"tiff_never", {'I', 'I', 42, 0, 8, 0, 0, 0}, ImageFormat::Tiff},
};

class NoCandidate : public testing::TestWithParam<NoCandidateCase> {};
TEST_P(NoCandidate, Refused) {
  const auto result = strip_original_metadata(GetParam().bytes, GetParam().format, false);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, std::nullopt);
}
INSTANTIATE_TEST_SUITE_P(Table, NoCandidate, testing::ValuesIn(no_candidate_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StripGif, TinyGifLosesItsComment) {
  Bytes want = kTinyGif;
  want.erase(want.begin() + 19, want.begin() + 25);
  EXPECT_EQ(candidate(kTinyGif, ImageFormat::Gif, false), want);
}

// A 3x2 24-bit BMP: file header, 40-byte INFO header, two rows of 9 bytes padded to 12.
Bytes tiny_bmp(std::uint32_t stated_size) {
  using test::le16;
  using test::le32;
  return text_bytes("BM") + le32(stated_size) + le32(0) + le32(54) +                              // file header
         le32(40) + le32(3) + le32(2) + le16(1) + le16(24) + le32(0) + le32(24) + Bytes(16, 0) +  // INFO
         Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0} + Bytes{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0};
}

struct StripBmpCase {
  const char* name;
  Bytes source;
  std::optional<Bytes> want;
};
const StripBmpCase strip_bmp_cases[] = {
    {"whole_file_unchanged", tiny_bmp(78), tiny_bmp(78)},
    {"bytes_after_the_stated_size_go", tiny_bmp(78) + text_bytes("Exif\0\0 appended"), tiny_bmp(78)},
    // The last row's padding may be missing, as the decoder allows.
    {"stated_size_without_last_padding", tiny_bmp(75), cut(tiny_bmp(75), 75)},
    {"stated_size_cutting_into_pixels", tiny_bmp(60), std::nullopt},
    {"stated_size_past_the_end", cut(tiny_bmp(78), 70), std::nullopt},
    {"too_short_for_a_size", {'B', 'M', 1, 2, 3}, std::nullopt},
};

class StripBmp : public testing::TestWithParam<StripBmpCase> {};
TEST_P(StripBmp, CutAtTheStatedSize) {
  const auto& c = GetParam();
  const auto result = strip_original_metadata(c.source, ImageFormat::Bmp, false);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, c.want);
  if (!c.want) return;
  // Our own decoder is the judge here: ImageMagick refuses a BMP whose stated size differs from
  // the file's, the very files this rule is about.
  const auto want = formats::decode_source(c.source);
  const auto kept = formats::decode_source(**result);
  ASSERT_TRUE(want && kept);
  EXPECT_TRUE(std::ranges::equal(kept->pixels.bytes(), want->pixels.bytes()));
}
INSTANTIATE_TEST_SUITE_P(Table, StripBmp, testing::ValuesIn(strip_bmp_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantorel::metadata
