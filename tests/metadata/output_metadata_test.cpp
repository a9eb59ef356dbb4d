/*
 * Tests finish_metadata, which rewrites an encoded JPEG, PNG or WebP so that it carries the given
 * ICC profile and drops other metadata, or drops the profile too when stripping. Each test builds
 * its input with external encoders, rewrites it, then checks the container's entry layout and
 * reads the profile back with extract_icc_profile or ImageMagick. It also compares the pixels
 * decoded before and after, so a rewrite that moved or damaged image data shows. Further tables
 * check that a profile is embedded only when its colour space matches the file's channels, and
 * that other formats pass through unchanged.
 */
#include "metadata/output_metadata.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "metadata/metadata_support.h"
#include "metadata/segment_editor.h"
#include "metadata/source_facts.h"

namespace vantorel::metadata {
namespace {

using formats::ImageFormat;
using test::Bytes;
using test::PrintTo;
using test::text_bytes;
using Layout = std::vector<std::string>;

// Bytes that show any reordering or loss: each position holds a different mix. From 20 bytes on
// the header names `space` as its colour space (bytes 16 to 19), like a real profile's.
Bytes patterned(std::size_t size, const char (&space)[5] = "RGB ") { return test::icc_profile(size, space); }

std::size_t riff_size(const Bytes& webp) {
  // Bytes 4 to 7 hold the RIFF size in little-endian order; the top byte is widened to size_t
  // first, so a value of 0x80 or more is not shifted into int's sign bit.
  return webp[4] | webp[5] << 8 | webp[6] << 16 | static_cast<std::size_t>(webp[7]) << 24;
}

Layout inserted(Layout layout, std::size_t at, const Layout& names) {
  // Works on a copy of layout and inserts names before index at, so a base of {E0, C0, DB, ...}
  // with at = 3 puts the ICC chunks right after the first DQT.
  layout.insert(layout.begin() + static_cast<std::ptrdiff_t>(at), names.begin(), names.end());
  return layout;
}

// cjpeg writes APP0, the tables, then the frame header; our own encoder writes the frame header
// right after APP0. Moving it there gives the layout "APP0, SOF0, first DQT" that the ICC chunks
// follow; libjpeg only needs the tables before the scan.
Bytes jpeg_frame_header_first(const test::TempDir& dir) {
  const auto original = test::cjpeg(dir, test::gradient_ppm(40, 24), "-quality 90");
  auto file = parse_jpeg(original);
  EXPECT_TRUE(file.has_value());
  auto sof =
      std::find_if(file->segments.begin(), file->segments.end(), [](const JpegSegment& s) { return s.marker == 0xC0; });
  // The segment is copied before erase, because erase invalidates sof.
  const JpegSegment frame = *sof;
  file->segments.erase(sof);
  // Index 1 follows APP0, because the parsed segment list begins with APP0 and does not include
  // SOI.
  file->segments.insert(file->segments.begin() + 1, frame);
  return write_jpeg(*file);
}

// ---- finish_metadata: JPEG

struct FinishJpegCase {
  const char* name;
  std::size_t profile_size;
  bool strip;
  Layout icc_segments;  // as they appear from position 3 on
};
// Each chunk carries at most 65519 profile bytes: the 65535 of a segment length, less its own 2
// bytes and the 14 of mark, sequence and count. A size that fills its chunks exactly gets an extra
// empty chunk, so 65519 takes two chunks and 2 * 65519 takes three.
const FinishJpegCase finish_jpeg_cases[] = {
    {"profile_3000_one_chunk", 3000, false, {"E2:ICC 1/1"}},
    {"profile_3000_stripped", 3000, true, {}},
    {"exactly_65519_ends_with_empty_chunk", 65519, false, {"E2:ICC 2/2", "E2:ICC 1/2"}},
    {"one_more_than_a_chunk", 65520, false, {"E2:ICC 2/2", "E2:ICC 1/2"}},
    {"two_full_chunks_and_an_empty_one", 2 * 65519, false, {"E2:ICC 3/3", "E2:ICC 2/3", "E2:ICC 1/3"}},
};

class FinishJpeg : public testing::TestWithParam<FinishJpegCase> {};
TEST_P(FinishJpeg, InsertsChunksInDescendingOrderAtPosition3) {
  const auto& c = GetParam();
  test::TempDir dir;
  const auto encoded = jpeg_frame_header_first(dir);
  const Layout base = test::jpeg_layout(encoded);
  ASSERT_EQ(Layout(base.begin(), base.begin() + 3), (Layout{"E0:JFIF", "C0", "DB"}));
  const auto profile = patterned(c.profile_size);

  const auto finished = finish_metadata(encoded, ImageFormat::Jpeg, c.strip, profile, false);
  ASSERT_TRUE(finished.has_value()) << finished.error();
  // The chunks are expected after APP0, SOF0 and the first DQT, with every original segment kept
  // in order; a stripped row inserts nothing and expects base unchanged.
  EXPECT_EQ(test::jpeg_layout(*finished), inserted(base, 3, c.icc_segments));
  if (!c.strip) { EXPECT_EQ(extract_icc_profile(*finished, ImageFormat::Jpeg), profile); }
  if (c.profile_size % 65519 == 0 && !c.strip) {
    // The highest-numbered chunk comes first and holds only the mark and the numbers.
    const auto segments = parse_jpeg(*finished)->segments;
    EXPECT_EQ(segments[3].payload.size(), 14u);
  }
  // djpeg decodes both files; equal pixels show that the inserted segments left the scan
  // untouched.
  const auto want_pixels = test::decoded_pixels(dir, encoded, ImageFormat::Jpeg);
  ASSERT_FALSE(want_pixels.empty());
  EXPECT_EQ(test::decoded_pixels(dir, *finished, ImageFormat::Jpeg), want_pixels);
}
INSTANTIATE_TEST_SUITE_P(Table, FinishJpeg, testing::ValuesIn(finish_jpeg_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FinishJpeg, RemovesExifOldProfileAndEveryOtherApplicationSegment) {
  test::TempDir dir;
  const auto encoded = jpeg_frame_header_first(dir);
  auto file = *parse_jpeg(encoded);
  const Bytes exif = text_bytes(std::string("Exif\0\0MM", 8));
  const Bytes old_icc = text_bytes(std::string("ICC_PROFILE\0\1\1old", 17));
  const Bytes xmp = text_bytes("http://ns.adobe.com/xap/1.0/");
  const Bytes comment = text_bytes("comment");
  // The four segments go in after APP0, ahead of the frame header.
  file.segments.insert(file.segments.begin() + 1,
                       {{0xE1, true, exif}, {0xE2, true, old_icc}, {0xE1, true, xmp}, {0xFE, true, comment}});
  const auto with_metadata = write_jpeg(file);

  const auto finished = finish_metadata(with_metadata, ImageFormat::Jpeg, false, std::nullopt, false);
  ASSERT_TRUE(finished.has_value());
  const auto base = test::jpeg_layout(encoded);
  // Equal layouts mean all four inserted segments are gone, the 0xFE one included, and no profile
  // was added because none was given.
  EXPECT_EQ(test::jpeg_layout(*finished), base);
}

TEST(FinishJpeg, ProfileNeeding256ChunksIsLeftOut) {
  test::TempDir dir;
  const auto encoded = jpeg_frame_header_first(dir);
  const auto count_icc = [](const Bytes& jpeg) {
    const auto segments = parse_jpeg(jpeg)->segments;
    return std::count_if(segments.begin(), segments.end(), [](const JpegSegment& s) { return s.marker == 0xE2; });
  };
  // 255 * 65519 - 1 fills 255 chunks, the last one byte short of full. 255 * 65519 exactly would
  // need a 256th, empty chunk, which the one-byte count cannot number.
  const auto largest = patterned(255 * 65519 - 1);
  const auto fits = finish_metadata(encoded, ImageFormat::Jpeg, false, largest, false);
  ASSERT_TRUE(fits.has_value());
  EXPECT_EQ(count_icc(*fits), 255);
  // Far larger than any profile a source hands on, so the chunks are joined here.
  auto segments = parse_jpeg(*fits)->segments;
  std::erase_if(segments, [](const JpegSegment& s) { return s.marker != 0xE2; });
  // Byte 12 is the sequence number; the writer stores the chunks highest first, so sorting puts
  // the profile back in order.
  std::stable_sort(segments.begin(), segments.end(),
                   [](const JpegSegment& a, const JpegSegment& b) { return a.payload[12] < b.payload[12]; });
  Bytes joined;
  // Each piece starts after the 12-byte mark and the two number bytes.
  for (const auto& s : segments) joined.insert(joined.end(), s.payload.begin() + 14, s.payload.end());
  EXPECT_EQ(joined, largest);

  const auto too_large = finish_metadata(encoded, ImageFormat::Jpeg, false, patterned(255 * 65519), false);
  ASSERT_TRUE(too_large.has_value());
  // The profile is left out, yet the call still succeeds.
  EXPECT_EQ(count_icc(*too_large), 0);
}

TEST(FinishJpeg, ImageMagickReadsTheEmbeddedProfile) {
  const auto profile = test::srgb_profile();
  if (profile.empty()) GTEST_SKIP() << "the corpus folder is absent";
  test::TempDir dir;
  const auto finished = finish_metadata(jpeg_frame_header_first(dir), ImageFormat::Jpeg, false, profile, false);
  ASSERT_TRUE(finished.has_value());
  EXPECT_EQ(test::imagemagick_profile(dir, *finished, "jpg"), profile);
}

// ---- finish_metadata: PNG

// An RGB PNG from ImageMagick with an eXIf and an old iCCP chunk added before IDAT.
Bytes png_with_metadata(const test::TempDir& dir) {
  test::write_bytes(dir / "in.ppm", test::gradient_ppm(40, 24));
  test::tool("convert '" + (dir / "in.ppm").string() + "' -strip -define png:color-type=2 '" +
             (dir / "plain.png").string() + "'");
  const auto plain = test::read_bytes(dir / "plain.png");
  auto chunks = *parse_png(plain, PngCrc::Check);
  const Bytes exif = text_bytes(std::string("MM\0\x2a\0\0\0\x08\0\0", 10));
  const Bytes old_iccp = text_bytes(std::string("old\0\0\x78\x9c\x03\0\0\0\0\x01", 13));
  // Index 1 puts both chunks right after IHDR, iCCP first, which gives the layout checked at the
  // start of the test.
  chunks.insert(chunks.begin() + 1, {{fourcc("iCCP"), old_iccp, {}}, {fourcc("eXIf"), exif, {}}});
  return write_png(chunks);
}

Bytes inflate_all(std::span<const std::uint8_t> stream) {
  // Output is capped at 1 MiB; a larger result makes uncompress fail, and the expectation fails
  // with it.
  Bytes out(1 << 20);
  uLongf size = out.size();
  EXPECT_EQ(uncompress(out.data(), &size, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
  out.resize(size);
  return out;
}

TEST(FinishPng, IccpRightAfterIhdrAtHighestLevel) {
  test::TempDir dir;
  const auto encoded = png_with_metadata(dir);
  ASSERT_EQ(test::png_layout(encoded), (Layout{"IHDR", "iCCP", "eXIf", "IDAT", "IEND"}));
  const auto profile = test::srgb_profile().empty() ? patterned(3000) : test::srgb_profile();

  const auto finished = finish_metadata(encoded, ImageFormat::Png, false, profile, true);
  ASSERT_TRUE(finished.has_value()) << finished.error();
  EXPECT_EQ(test::png_layout(*finished), (Layout{"IHDR", "iCCP", "IDAT", "IEND"}));
  // Index 1 is iCCP, as the layout just checked shows.
  const auto iccp = (*parse_png(*finished, PngCrc::Check))[1];
  ASSERT_GE(iccp.data.size(), 7u);
  // The chunk opens with the name "icc", its terminating zero and compression method 0.
  EXPECT_EQ(Bytes(iccp.data.begin(), iccp.data.begin() + 5), text_bytes(std::string("icc\0\0", 5)));
  // The zlib header's level field (top two bits of the second byte) says "maximum compression".
  EXPECT_EQ(iccp.data[5], 0x78);
  EXPECT_EQ(iccp.data[6] >> 6, 3);
  // subspan(5) skips those five bytes, leaving only the zlib stream.
  EXPECT_EQ(inflate_all(iccp.data.subspan(5)), profile);

  test::write_bytes(dir / "finished.png", *finished);
  // pngcheck checks the structure of the rewritten file on its own, apart from this module's
  // parser.
  EXPECT_EQ(test::run_command("pngcheck -q '" + (dir / "finished.png").string() + "'").status, 0);
  if (!test::srgb_profile().empty()) { EXPECT_EQ(test::imagemagick_profile(dir, *finished, "png"), profile); }
  EXPECT_EQ(test::decoded_pixels(dir, *finished, ImageFormat::Png),
            test::decoded_pixels(dir, encoded, ImageFormat::Png));

  const auto stripped = finish_metadata(encoded, ImageFormat::Png, true, profile, false);
  ASSERT_TRUE(stripped.has_value());
  // Stripping removes iCCP and eXIf even though a profile is given.
  EXPECT_EQ(test::png_layout(*stripped), (Layout{"IHDR", "IDAT", "IEND"}));
}

// ---- finish_metadata: WebP

struct FinishWebpCase {
  const char* name;
  std::string cwebp_options;
  const char* image_chunk;
};
const FinishWebpCase finish_webp_cases[] = {
    {"lossy_vp8", "-q 80", "VP8 "},
    {"lossless_vp8l", "-lossless", "VP8L"},
};

class FinishWebp : public testing::TestWithParam<FinishWebpCase> {};
TEST_P(FinishWebp, OpaqueImageGetsVp8xAndIccp) {
  test::TempDir dir;
  // Odd sizes: the canvas fields hold width - 1 and height - 1.
  const auto encoded = test::cwebp(dir, test::gradient_ppm(37, 21), GetParam().cwebp_options);
  // cwebp's output here holds only the image chunk, with no VP8X.
  ASSERT_EQ(test::webp_layout(encoded), (Layout{GetParam().image_chunk}));
  const auto profile = test::srgb_profile().empty() ? patterned(3001) : test::srgb_profile();

  const auto finished = finish_metadata(encoded, ImageFormat::Webp, false, profile, false);
  ASSERT_TRUE(finished.has_value()) << finished.error();
  EXPECT_EQ(test::webp_layout(*finished), (Layout{"VP8X", "ICCP", GetParam().image_chunk}));
  const auto chunks = *parse_webp(*finished);
  // Bytes 4 to 6 hold 36 = 37 - 1 and bytes 7 to 9 hold 20 = 21 - 1, each as 24-bit little-endian;
  // of the flag bytes, only one bit of the first is set.
  EXPECT_EQ(Bytes(chunks[0].payload.begin(), chunks[0].payload.end()), (Bytes{0x20, 0, 0, 0, 36, 0, 0, 20, 0, 0}));
  // The RIFF size counts everything after the 8 bytes of "RIFF" and the size field itself.
  EXPECT_EQ(riff_size(*finished), finished->size() - 8);
  EXPECT_EQ(extract_icc_profile(*finished, ImageFormat::Webp), profile);

  test::write_bytes(dir / "finished.webp", *finished);
  const auto info = test::run_command("webpinfo '" + (dir / "finished.webp").string() + "'");
  EXPECT_EQ(info.status, 0) << info.out;
  // webpinfo must succeed and must report one ICCP chunk.
  EXPECT_NE(info.out.find("ICCP: 1"), std::string::npos) << info.out;
  EXPECT_EQ(test::decoded_pixels(dir, *finished, ImageFormat::Webp),
            test::decoded_pixels(dir, encoded, ImageFormat::Webp));

  // Neither a call with alpha set nor a strip request gains VP8X or ICCP: both must return the
  // cwebp bytes unchanged.
  for (const auto& [strip, alpha] : {std::pair{false, true}, std::pair{true, false}}) {
    const auto unchanged = finish_metadata(encoded, ImageFormat::Webp, strip, profile, alpha);
    ASSERT_TRUE(unchanged.has_value());
    EXPECT_EQ(*unchanged, encoded) << "strip " << strip << " alpha " << alpha;
  }
}
INSTANTIATE_TEST_SUITE_P(Table, FinishWebp, testing::ValuesIn(finish_webp_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- finish_metadata: only a profile of the file's own colour model

// A small file of each kind our encoders write, made by Debian's tools.
Bytes encoded_as(const test::TempDir& dir, const std::string& kind) {
  const auto ppm = test::gradient_ppm(24, 16);
  if (kind == "jpeg_rgb") return test::cjpeg(dir, ppm, "");
  if (kind == "jpeg_grey") return test::cjpeg(dir, ppm, "-grayscale");
  if (kind == "webp") return test::cwebp(dir, ppm, "-q 80");
  // PNG colour types: 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA.
  test::write_bytes(dir / "in.ppm", ppm);
  // kind is "png_" followed by the colour type, so "png_3" gives "3" and the 16-colour palette
  // options.
  const std::string type = kind.substr(4);
  const std::string grey = type == "0" || type == "4" ? " -colorspace gray" : "";
  const std::string alpha = type == "4" || type == "6" ? " -alpha set" : "";
  const std::string palette = type == "3" ? " -colors 16" : "";
  test::tool("convert '" + (dir / "in.ppm").string() + "'" + grey + alpha + palette +
             " -define png:color-type=" + type + " '" + (dir / "out.png").string() + "'");
  return test::read_bytes(dir / "out.png");
}

struct SpaceCase {
  const char* name;
  const char* kind;  // see encoded_as
  ImageFormat format;
  Bytes profile;
  // Whether the profile must come back out of the finished file.
  bool embedded;
};
// A profile's colour space is bytes 16 to 19 of its header; patterned(19) is one byte too short to
// hold them, so nothing names a space and the profile is refused.
const SpaceCase space_cases[] = {
    {"jpeg_rgb_takes_rgb", "jpeg_rgb", ImageFormat::Jpeg, patterned(600, "RGB "), true},
    {"jpeg_rgb_refuses_cmyk", "jpeg_rgb", ImageFormat::Jpeg, patterned(600, "CMYK"), false},
    {"jpeg_rgb_refuses_grey", "jpeg_rgb", ImageFormat::Jpeg, patterned(600, "GRAY"), false},
    {"jpeg_grey_takes_grey", "jpeg_grey", ImageFormat::Jpeg, patterned(600, "GRAY"), true},
    {"jpeg_grey_refuses_rgb", "jpeg_grey", ImageFormat::Jpeg, patterned(600, "RGB "), false},
    {"png_rgb_refuses_grey", "png_2", ImageFormat::Png, patterned(600, "GRAY"), false},
    {"png_rgba_refuses_cmyk", "png_6", ImageFormat::Png, patterned(600, "CMYK"), false},
    {"png_palette_takes_rgb", "png_3", ImageFormat::Png, patterned(600, "RGB "), true},
    {"png_grey_takes_grey", "png_0", ImageFormat::Png, patterned(600, "GRAY"), true},
    {"png_grey_alpha_refuses_rgb", "png_4", ImageFormat::Png, patterned(600, "RGB "), false},
    {"webp_takes_rgb", "webp", ImageFormat::Webp, patterned(600, "RGB "), true},
    {"webp_refuses_cmyk", "webp", ImageFormat::Webp, patterned(600, "CMYK"), false},
    {"header_too_short_to_name_a_space", "jpeg_rgb", ImageFormat::Jpeg, patterned(19), false},
};

class FinishColourSpace : public testing::TestWithParam<SpaceCase> {};
TEST_P(FinishColourSpace, EmbedsOnlyAProfileOfTheFilesChannels) {
  const auto& c = GetParam();
  test::TempDir dir;
  const auto encoded = encoded_as(dir, c.kind);
  const auto finished = finish_metadata(encoded, c.format, false, c.profile, false);
  ASSERT_TRUE(finished.has_value()) << finished.error();
  EXPECT_EQ(extract_icc_profile(*finished, c.format), c.embedded ? std::optional(c.profile) : std::nullopt);
  // A refused profile leaves the finished file at the encoded size, so nothing was put in its
  // place.
  if (!c.embedded) { EXPECT_EQ(finished->size(), encoded.size()); }
}
INSTANTIATE_TEST_SUITE_P(Table, FinishColourSpace, testing::ValuesIn(space_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FinishOther, TiffGifBmpAvifNeverCarryTheProfile) {
  const Bytes encoded = text_bytes("any encoded bytes");
  for (auto format : {ImageFormat::Tiff, ImageFormat::Gif, ImageFormat::Bmp, ImageFormat::Avif}) {
    const auto finished = finish_metadata(encoded, format, false, patterned(100), false);
    ASSERT_TRUE(finished.has_value());
    // The bytes are not an image at all, so equality shows that these formats come back without
    // being parsed.
    EXPECT_EQ(*finished, encoded);
  }
}

TEST(FinishOther, UnparsableFilesGiveTheEditorsText) {
  for (auto format : {ImageFormat::Jpeg, ImageFormat::Png}) {
    const auto finished = finish_metadata(text_bytes("not an image"), format, false, patterned(100), false);
    ASSERT_FALSE(finished.has_value());
    // For JPEG and PNG the error carries the text from the segment editor's parser.
    EXPECT_FALSE(finished.error().empty());
  }
  // The WebP input stops right after the VP8X chunk type; only the failure is checked, not its
  // text.
  EXPECT_FALSE(
      finish_metadata(text_bytes("RIFF\0\0\0\0WEBPVP8X"), ImageFormat::Webp, false, patterned(100), false).has_value());
}

}  // namespace
}  // namespace vantorel::metadata
