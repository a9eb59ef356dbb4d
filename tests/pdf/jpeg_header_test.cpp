// The marker walk that finds a JPEG's size and colour space without decoding it.
#include <gtest/gtest.h>

#include "pdf/prepare_image.h"
#include "support/test_support.h"

namespace vantorel::pdf {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Concatenates the byte fragments in the given order, so the table rows below can be assembled
// from named pieces.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
// Start-of-image marker. Every valid case begins with it, and dropping it gives the "missing SOI"
// detail.
const Bytes soi = {0xFF, 0xD8};
// Frame header: length 8, precision 8, height 0x0102, width 0x0304, then the component count.
Bytes sof(std::uint8_t code, std::uint8_t components) {
  // The length field 8 counts itself (2), the precision (1), the height (2), the width (2) and the
  // component count (1). No per-component specs follow, and the scanner accepts that.
  return {0xFF, code, 0x00, 0x08, 0x08, 0x01, 0x02, 0x03, 0x04, components};
}
// APP14 with "Adobe", version 100, flags 0, 0, transform 2: a payload of 12 bytes.
const Bytes adobe = {0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e', 0x00, 0x64, 0, 0, 0, 0, 0x02};

// One table row. A row whose error is nullptr must scan successfully with the given colour space
// and inversion flag, which default to RGB and no inversion.
struct ScanCase {
  const char* name;
  Bytes bytes;
  const char* error;  // nullptr when the scan succeeds
  ColorSpace space = ColorSpace::DeviceRGB;
  bool invert = false;
};

// Failing rows stop at the first broken structure. "frame_header_five_bytes" declares length 7,
// one byte short of a frame header. "frame_past_end" declares 8 but ends early. Passing rows show
// that 0xFF fill bytes and length-less markers (0x01, 0xD0) are stepped over. They also show that
// 0xC4, 0xC8 and 0xCC are skipped as ordinary segments even though they share the 0xC0–0xCF range
// with frame markers. The Adobe flag only inverts four-component images, and only when its payload
// is the full 12 bytes: length 0x0D leaves 11, so no inversion.
const ScanCase scan_cases[] = {
    {"three_bytes_only", {0xFF, 0xD8, 0xFF}, "not a valid JPEG (missing SOI)"},
    {"no_start_of_image", cat({{0xFF, 0xD9}, sof(0xC0, 3)}), "not a valid JPEG (missing SOI)"},
    {"garbage_where_marker_expected", cat({soi, {0x00}, sof(0xC0, 3)}), "expected marker byte (0xFF)"},
    {"ends_in_fill_bytes", cat({soi, {0xFF, 0xFF, 0xFF}}), "no SOF marker found before end of file"},
    {"ends_before_length", cat({soi, {0xFF, 0xE0, 0x00}}), "no SOF marker found before end of file"},
    {"ends_at_end_of_image", cat({soi, {0xFF, 0xD9}}), "no SOF marker found before end of file"},
    {"length_below_two", cat({soi, {0xFF, 0xE0, 0x00, 0x01}, sof(0xC0, 3)}), "invalid (too short) segment length"},
    {"segment_past_end", cat({soi, {0xFF, 0xE0, 0x00, 0x10, 0x00}}), "segment extends past end of file"},
    {"frame_header_five_bytes", cat({soi, {0xFF, 0xC0, 0x00, 0x07, 0x08, 0x01, 0x02, 0x03, 0x04}}),
     "SOF segment too short"},
    {"frame_past_end", cat({soi, {0xFF, 0xC0, 0x00, 0x08, 0x08, 0x01, 0x02, 0x03, 0x04}}),
     "segment extends past end of file"},
    {"two_components", cat({soi, sof(0xC0, 2)}), "unsupported JPEG component count: 2"},
    {"zero_components", cat({soi, sof(0xC0, 0)}), "unsupported JPEG component count: 0"},
    {"baseline_rgb", cat({soi, sof(0xC0, 3)}), nullptr, ColorSpace::DeviceRGB},
    {"greyscale", cat({soi, sof(0xC0, 1)}), nullptr, ColorSpace::DeviceGray},
    {"cmyk_without_adobe", cat({soi, sof(0xC0, 4)}), nullptr, ColorSpace::DeviceCMYK, false},
    {"cmyk_after_adobe", cat({soi, adobe, sof(0xC0, 4)}), nullptr, ColorSpace::DeviceCMYK, true},
    {"adobe_ignored_for_rgb", cat({soi, adobe, sof(0xC0, 3)}), nullptr, ColorSpace::DeviceRGB, false},
    {"adobe_payload_eleven_bytes",
     cat({soi, {0xFF, 0xEE, 0x00, 0x0D, 'A', 'd', 'o', 'b', 'e', 0, 0x64, 0, 0, 0, 0}, sof(0xC0, 4)}), nullptr,
     ColorSpace::DeviceCMYK, false},
    {"fill_bytes_and_lone_markers_skipped", cat({soi, {0xFF, 0xFF, 0x01, 0xFF, 0xD0, 0xFF, 0xFF}, sof(0xC2, 3)}),
     nullptr},
    {"tables_share_the_range",
     cat({soi, {0xFF, 0xC4, 0x00, 0x02, 0xFF, 0xC8, 0x00, 0x02, 0xFF, 0xCC, 0x00, 0x02}, sof(0xC9, 1)}), nullptr,
     ColorSpace::DeviceGray},
    {"lossless_frame", cat({soi, sof(0xC3, 1)}), nullptr, ColorSpace::DeviceGray},
    {"hierarchical_last_code", cat({soi, sof(0xCF, 3)}), nullptr},
};

// Gives gtest the row name to print instead of a byte dump of the struct.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }
class ScanJpegHeader : public testing::TestWithParam<ScanCase> {};

// Every passing row uses sof(), so the expected width and height are the same constants for all
// rows.
TEST_P(ScanJpegHeader, DetailOrHeader) {
  const ScanCase& c = GetParam();
  const auto header = scan_jpeg_header(c.bytes);
  if (c.error) {
    ASSERT_FALSE(header);
    EXPECT_EQ(header.error(), c.error);
    return;
  }
  ASSERT_TRUE(header) << header.error();
  EXPECT_EQ(header->width, 0x0304u);
  EXPECT_EQ(header->height, 0x0102u);
  EXPECT_EQ(header->color_space, c.space);
  EXPECT_EQ(header->invert_cmyk, c.invert);
}

INSTANTIATE_TEST_SUITE_P(Table, ScanJpegHeader, testing::ValuesIn(scan_cases),
                         [](const auto& c) { return std::string(c.param.name); });

// The APP0 segment (length 4, two payload bytes) and the Adobe segment put skipped segments ahead
// of the frame. This way the prefixes cut through several segment kinds before the SOF. Only the
// complete buffer holds a whole frame header, so only n == full.size() may succeed.
TEST(ScanJpegHeader, NeverReadsPastAnyPrefix) {
  // Every prefix of a valid header ends in a detail or a header, never a read past the end
  // (the sanitizer build turns such a read into a failure).
  const Bytes full = cat({soi, {0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00}, adobe, sof(0xC0, 4)});
  for (std::size_t n = 0; n <= full.size(); ++n) {
    // The cast turns the unsigned count into the signed difference type that iterator arithmetic
    // takes.
    const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    const auto header = scan_jpeg_header(prefix);
    EXPECT_EQ(header.has_value(), n == full.size()) << n;
  }
}

// A real file from the corpus, with every frame-header field the scan reports, including the frame
// marker and sample precision.
struct CorpusCase {
  const char* file;
  std::uint8_t frame_marker, precision;
  std::uint32_t width, height;
  ColorSpace space;
  bool invert;
};
const CorpusCase corpus_cases[] = {
    {"jpeg-grayscale.jpg", 0xC0, 8, 227, 149, ColorSpace::DeviceGray, false},
    {"jpeg-12bit.jpg", 0xC1, 12, 227, 149, ColorSpace::DeviceRGB, false},
    {"jpeg-progressive.jpg", 0xC2, 8, 150, 103, ColorSpace::DeviceRGB, false},
    {"jpeg-arithmetic-coded-fuzz-derived.jpg", 0xC9, 8, 32, 288, ColorSpace::DeviceRGB, false},
    {"jpeg-lossless-sof3-8bit.jpg", 0xC3, 8, 512, 512, ColorSpace::DeviceGray, false},
    {"jpeg-cmyk-ycck-adobe-no-profile.jpg", 0xC0, 8, 500, 333, ColorSpace::DeviceCMYK, true},
    {"jpeg-cmyk-adobe-transform0-jfif.jpg", 0xC0, 8, 150, 103, ColorSpace::DeviceCMYK, true},
    {"jpeg-xmp-iptc-icc.jpg", 0xC0, 8, 2000, 1072, ColorSpace::DeviceRGB, false},
};

void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.file; }
class ScanCorpusJpeg : public testing::TestWithParam<CorpusCase> {};

TEST_P(ScanCorpusJpeg, FrameHeaderFacts) {
  if (!test::have_corpus()) GTEST_SKIP() << "corpus not present";
  const CorpusCase& c = GetParam();
  const auto header = scan_jpeg_header(test::read_bytes(test::corpus_file(c.file)));
  ASSERT_TRUE(header) << header.error();
  EXPECT_EQ(header->frame_marker, c.frame_marker);
  EXPECT_EQ(header->precision, c.precision);
  EXPECT_EQ(header->width, c.width);
  EXPECT_EQ(header->height, c.height);
  EXPECT_EQ(header->color_space, c.space);
  EXPECT_EQ(header->invert_cmyk, c.invert);
}

// Parameter names may only hold letters, digits and underscores, so "jpeg-grayscale.jpg" becomes
// "jpeg_grayscale_jpg".
INSTANTIATE_TEST_SUITE_P(Corpus, ScanCorpusJpeg, testing::ValuesIn(corpus_cases), [](const auto& c) {
  std::string name = c.param.file;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

// Indices 1 to 8 are the orientation codes. The {} entries at 0, 1 and 9 expect no turn and no
// mirror. The codes 0 and 9 lie outside 1–8, so this also covers out-of-range input. For example,
// code 5 expects a mirror then a 270 turn, and code 6 a plain 90 turn.
TEST(TurnForOrientation, EveryOrientationFlipsThenTurns) {
  const PageTurn want[10] = {{},          {},          {0, true},  {180, false}, {180, true},
                             {270, true}, {90, false}, {90, true}, {270, false}, {}};  // index = orientation
  for (std::uint8_t o = 0; o <= 9; ++o) {
    EXPECT_EQ(turn_for_orientation(o).rotation, want[o].rotation) << int(o);
    EXPECT_EQ(turn_for_orientation(o).mirrored, want[o].mirrored) << int(o);
  }
}

}  // namespace
}  // namespace vantorel::pdf
