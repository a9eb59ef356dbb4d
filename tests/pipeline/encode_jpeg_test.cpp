/*
 * Tests the JPEG encoder at two levels, the single passes and the full encode_image pipeline. The
 * baseline pass must produce a fixed marker layout with the Annex K quantisation tables scaled for
 * quality. The B1 and B2 passes must produce the expected frame type, chroma sampling and scan
 * count. Alpha is flattened onto a background colour through prepare_jpeg_rgb. encode_image must
 * pick, among baseline, B1 and B2, the result the winner rule and PSNR check allow. Every pixel
 * layout must decode back close to its prepared pixels, and sizes outside the writable range must
 * fail with the limit in the error text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "encoded_files.h"
#include "pipeline/detail/jpeg_encoder.h"
#include "pipeline/encode.h"

namespace vantorel::pipeline {
namespace {

using detail::JpegPass;
using formats::PixelLayout;
using test::Rgba;

// Builds a JPEG job config; the background is the colour partly or fully transparent pixels are
// blended onto, white unless given.
JobConfig jpeg_config(std::array<std::uint8_t, 3> background = {255, 255, 255}) {
  JobConfig config;
  config.target_format = ImageFormat::Jpeg;
  config.jpeg_background = background;
  return config;
}

// ITU-T T.81 Annex K, tables K.1 and K.2, in natural (row by row) order.
constexpr int kLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr int kChrominance[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                  24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// DQT segments list the 64 values in zig-zag order; entry k is the natural index of the k-th value.
constexpr int kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                             41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                             30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Returns one DQT table payload: the table id byte, then 64 scaled values in zig-zag order (65
// bytes). Quality 50 gives s = 100 and keeps each base value, since (b * 100 + 50) / 100 = b.
// Quality 10 gives s = 500, so the first luminance value 16 becomes 80. Quality 1 and 100 both hit
// the clamp: 16 * 5000 scales to 800 and becomes 255, while s = 0 gives 0 and becomes 1.
std::vector<std::uint8_t> scaled_table(const int* base, int quality, std::uint8_t id) {
  // quality must be at least 1, since 5000 / quality has no value at 0; below 50 the factor falls
  // with quality as 5000 / q, from 50 upward linearly as 200 - 2q.
  const int s = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  std::vector<std::uint8_t> payload{id};
  for (int k = 0; k < 64; ++k) {
    // The k-th written value is the base value at natural index kZigZag[k]; for example k = 2
    // reads natural index 8, the first entry of the second row (12 in the luminance table).
    payload.push_back(static_cast<std::uint8_t>(std::clamp((base[kZigZag[k]] * s + 50) / 100, 1, 255)));
  }
  return payload;
}

// The BITS counts of the four standard Huffman tables of T.81 Annex K.3.
const std::vector<std::uint8_t> kDcLuminanceBits{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
// The AC counts sum to 162 codes and the DC counts above and below to 12, which the DHT size check
// in the baseline test relies on.
const std::vector<std::uint8_t> kAcLuminanceBits{0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const std::vector<std::uint8_t> kDcChrominanceBits{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const std::vector<std::uint8_t> kAcChrominanceBits{0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};

// Counts SOS markers in the whole file. Inside entropy-coded data 0xFF is always followed by a
// stuffed zero or a marker, so the byte pair cannot occur by accident.
int scan_count(const std::vector<std::uint8_t>& jpeg) {
  int count = 0;
  // The comparison yields a bool, which adds 1 for each 0xFF 0xDA pair.
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) count += jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA;
  return count;
}

// True if any RST0..RST7 marker (0xFFD0 to 0xFFD7) appears anywhere in the file, which would mean
// a restart interval is in use.
bool has_restart_markers(const std::vector<std::uint8_t>& jpeg) {
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7) return true;
  }
  return false;
}

// The prepared buffer may point into the image's pixels (on the heap), so the two travel together.
struct ColourImage {
  // Holds the image whose pixels rgb may refer to, so it has to outlive every use of rgb.
  PreparedImage image;
  detail::JpegRgb rgb;
};

// Builds a photo-like RGB8 image of the given size, prepares it and flattens it over white.
ColourImage colour_image(std::uint32_t w, std::uint32_t h) {
  ColourImage c;
  c.image = test::prepared(test::make_image(w, h, PixelLayout::Rgb8, test::photo_like));
  c.rgb = detail::prepare_jpeg_rgb(c.image, {255, 255, 255});
  return c;
}

// The last field is the number of interleaved samples per pixel: 3 here, 1 for the grey planes
// built in the tests below.
detail::JpegSource source_of(const detail::JpegRgb& rgb) { return {rgb.width, rgb.height, rgb.rgb, 3}; }

// ---------------------------------------------------------------------------------------------

class JpegBaselineQuality : public testing::TestWithParam<int> {};

// Neither 45 nor 21 is a multiple of 8, so the image ends in partial 8 x 8 blocks at both edges.
TEST_P(JpegBaselineQuality, HasTheFixedMarkerLayoutAndScaledAnnexKTables) {
  const int quality = GetParam();
  const auto colour = colour_image(45, 21);
  const auto& rgb = colour.rgb;
  const auto jpeg =
      detail::encode_jpeg_pass(source_of(rgb), static_cast<std::uint8_t>(quality), JpegPass::Baseline).value();
  // Segments are in file order, so index 1 is SOF0, which stores the height (21) before the width
  // (45).
  const auto segments = test::jpeg_header_segments(jpeg);
  // APP0 (JFIF), SOF0, two DQT, four DHT and SOS, in that order and nothing else before the scan.
  ASSERT_EQ(test::jpeg_markers(jpeg),
            (std::vector<std::uint8_t>{0xE0, 0xC0, 0xDB, 0xDB, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}));
  // JFIF 1.02, density units 0, density 1 x 1, no thumbnail.
  EXPECT_EQ(segments[0].payload, (std::vector<std::uint8_t>{'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0}));
  // 8-bit, 21 x 45, Y Cb Cr with ids 1 2 3, all sampled 1 x 1, tables 0 1 1.
  EXPECT_EQ(segments[1].payload, (std::vector<std::uint8_t>{8, 0, 21, 0, 45, 3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1}));
  // Table 0 is luminance and table 1 chrominance, matching the table selectors 0 1 1 written in
  // SOF for Y, Cb, Cr.
  EXPECT_EQ(segments[2].payload, scaled_table(kLuminance, quality, 0));
  EXPECT_EQ(segments[3].payload, scaled_table(kChrominance, quality, 1));
  // Each pair is the DHT class/id byte (class << 4 | id) and the expected BITS counts: DC 0, AC 0,
  // DC 1, AC 1.
  const std::vector<std::pair<std::uint8_t, const std::vector<std::uint8_t>*>> tables{
      {0x00, &kDcLuminanceBits}, {0x10, &kAcLuminanceBits}, {0x01, &kDcChrominanceBits}, {0x11, &kAcChrominanceBits}};
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const auto& dht = segments[4 + i].payload;
    // A DHT payload is one class/id byte, 16 BITS counts, then one symbol per code: 12 for DC
    // tables and 162 for AC, so 29 or 179 bytes.
    ASSERT_EQ(dht.size(), 17u + (i % 2 == 0 ? 12u : 162u)) << "DHT " << i;
    EXPECT_EQ(dht[0], tables[i].first) << "DHT " << i;
    // Only the code-length counts are compared; the symbol values after them are covered by the
    // size check alone.
    EXPECT_EQ(std::vector<std::uint8_t>(dht.begin() + 1, dht.begin() + 17), *tables[i].second);
  }
  // Three components, spectral selection 0..63, no successive approximation.
  EXPECT_EQ(segments[8].payload, (std::vector<std::uint8_t>{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
  EXPECT_FALSE(has_restart_markers(jpeg));
  // The file must end with the EOI marker 0xFFD9.
  EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
  EXPECT_EQ(jpeg.back(), 0xD9);
}

// Qualities on both sides of 50, where the scale formula switches, and the extremes 1 and 100,
// where the clamp to 1..255 takes effect.
INSTANTIATE_TEST_SUITE_P(Qualities, JpegBaselineQuality, testing::Values(1, 10, 49, 50, 51, 85, 99, 100));

// ---------------------------------------------------------------------------------------------

struct AlternativeCase {
  const char* name;
  bool grey;
  int quality;
  JpegPass pass;
  std::uint8_t sof;
  std::vector<std::uint8_t> sampling;  // per component, as in SOF (h << 4 | v)
  // Expected number of SOS markers in the whole file.
  int scans;
};

// Colour below quality 90 is 4:2:0 (luma sampled 2 x 2), from 90 upward 4:4:4. B1 is sequential
// SOF0 with a single scan and B2 progressive SOF2 with 10 scans for colour or 4 for grey.
const AlternativeCase alternative_cases[] = {
    {"colour_q85_b1_is_420", false, 85, JpegPass::B1, 0xC0, {0x22, 0x11, 0x11}, 1},
    {"colour_q85_b2_is_progressive_420", false, 85, JpegPass::B2, 0xC2, {0x22, 0x11, 0x11}, 10},
    {"colour_q89_still_420", false, 89, JpegPass::B1, 0xC0, {0x22, 0x11, 0x11}, 1},
    {"colour_q90_is_444", false, 90, JpegPass::B1, 0xC0, {0x11, 0x11, 0x11}, 1},
    {"colour_q95_b2_is_444", false, 95, JpegPass::B2, 0xC2, {0x11, 0x11, 0x11}, 10},
    {"grey_b1_one_component", true, 80, JpegPass::B1, 0xC0, {0x11}, 1},
    {"grey_b2_one_component", true, 80, JpegPass::B2, 0xC2, {0x11}, 4},
};

class JpegAlternativePass : public testing::TestWithParam<AlternativeCase> {};

TEST_P(JpegAlternativePass, HasItsFrameTypeSamplingAndScans) {
  const auto& c = GetParam();
  // 64 x 48 splits into whole 16 x 16 blocks, so the 4:2:0 cases have no partial MCU.
  const auto colour = colour_image(64, 48);
  const auto& rgb = colour.rgb;
  std::vector<std::uint8_t> grey_plane(std::size_t{64} * 48, 0);
  // The grey plane takes the red sample of each flattened pixel.
  for (std::size_t i = 0; i < grey_plane.size(); ++i) grey_plane[i] = rgb.rgb[3 * i];
  // Grey cases pass a one-component source and colour cases the three-component one.
  const detail::JpegSource source = c.grey ? detail::JpegSource{64, 48, grey_plane.data(), 1} : source_of(rgb);
  const auto jpeg = detail::encode_jpeg_pass(source, static_cast<std::uint8_t>(c.quality), c.pass).value();
  const auto segments = test::jpeg_header_segments(jpeg);
  ASSERT_FALSE(segments.empty());
  // JFIF with density 1 x 1 and no units.
  ASSERT_EQ(segments[0].marker, 0xE0);
  // JFIF payload bytes 5 and 6 are the version; bytes 7 to 11 are the density unit and the X and Y
  // densities, checked here.
  EXPECT_EQ(std::vector<std::uint8_t>(segments[0].payload.begin() + 7, segments[0].payload.begin() + 12),
            (std::vector<std::uint8_t>{0, 0, 1, 0, 1}));
  const auto sof = std::find_if(segments.begin(), segments.end(),
                                [](const auto& s) { return s.marker == 0xC0 || s.marker == 0xC2; });
  ASSERT_NE(sof, segments.end());
  EXPECT_EQ(sof->marker, c.sof);
  // SOF payload byte 5 is the component count; component i then has its id at 6 + 3i, sampling at
  // 7 + 3i and table at 8 + 3i.
  ASSERT_EQ(sof->payload[5], c.sampling.size());
  for (std::size_t i = 0; i < c.sampling.size(); ++i) EXPECT_EQ(sof->payload[7 + 3 * i], c.sampling[i]);
  EXPECT_EQ(scan_count(jpeg), c.scans);
  // Both passes use the same scaled Annex K tables as the baseline pass.
  const auto dqt = std::find_if(segments.begin(), segments.end(), [](const auto& s) { return s.marker == 0xDB; });
  ASSERT_NE(dqt, segments.end());
  // Only the first 65 bytes of the first DQT are compared, its id byte and the luminance table,
  // since a grey frame may have only that table.
  EXPECT_EQ(std::vector<std::uint8_t>(dqt->payload.begin(), dqt->payload.begin() + 65),
            scaled_table(kLuminance, c.quality, 0));
}

// Names each instance after the case's name field.
INSTANTIATE_TEST_SUITE_P(Table, JpegAlternativePass, testing::ValuesIn(alternative_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

struct FlattenCase {
  const char* name;
  PixelLayout layout;
  Rgba pixel;
  std::array<std::uint8_t, 3> background;
  // Expected flattened R, G, B of the single pixel.
  std::array<int, 3> want;
};

// round(c * 0.50196 + 255 * 0.49804) for alpha 128 over white: 100 -> 177, 7 -> 131, 254 -> 254.
const FlattenCase flatten_cases[] = {
    {"half_alpha_over_white", PixelLayout::Rgba8, {100, 7, 254, 128}, {255, 255, 255}, {177, 131, 254}},
    {"transparent_becomes_background", PixelLayout::Rgba8, {10, 200, 30, 0}, {255, 0, 0}, {255, 0, 0}},
    {"opaque_keeps_its_colour", PixelLayout::Rgba8, {10, 200, 30, 255}, {255, 0, 0}, {10, 200, 30}},
    {"grey_alpha_16_read_as_8_bit", PixelLayout::GreyAlpha16, {200, 200, 200, 128}, {0, 0, 0}, {100, 100, 100}},
    {"rgba_16_half_over_white", PixelLayout::Rgba16, {100, 7, 254, 128}, {255, 255, 255}, {177, 131, 254}},
    {"no_alpha_ignores_background", PixelLayout::Rgb16, {10, 200, 30, 255}, {255, 0, 0}, {10, 200, 30}},
};

class JpegFlatten : public testing::TestWithParam<FlattenCase> {};

TEST_P(JpegFlatten, BlendsOntoTheBackground) {
  const auto& c = GetParam();
  // A 1 x 1 image whose only pixel is the case's colour, stored in the case's layout.
  const auto image = test::prepared(test::make_image(1, 1, c.layout, [&](auto, auto) { return c.pixel; }));
  const auto rgb = detail::prepare_jpeg_rgb(image, c.background);
  // Only the first pixel's three flattened samples are compared.
  EXPECT_EQ((std::array<int, 3>{rgb.rgb[0], rgb.rgb[1], rgb.rgb[2]}), c.want);
}

INSTANTIATE_TEST_SUITE_P(Table, JpegFlatten, testing::ValuesIn(flatten_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every sample value at alpha 128 over white, through the table used for large images as well as
// the direct formula used for small ones.
TEST(JpegFlatten, HalfAlphaOverWhiteMatchesTheRoundedFormulaForEverySample) {
  // At width 256 each sample value occurs once; at 65536 each occurs 256 times, and only the first
  // 256 pixels are checked.
  for (const std::uint32_t width : {256u, 65536u}) {
    const auto image = test::prepared(test::make_image(width, 1, PixelLayout::Rgba8, [](std::uint32_t x, auto) {
      const auto c = static_cast<std::uint8_t>(x % 256);
      return Rgba{c, c, c, 128};
    }));
    const auto rgb = detail::prepare_jpeg_rgb(image, {255, 255, 255});
    for (int c = 0; c < 256; ++c) {
      // Sample 0 must give lround(127.0) = 127, and sample 255 gives 255.
      ASSERT_EQ(rgb.rgb[3 * c], std::lround(c * 0.50196 + 255 * 0.49804)) << "sample " << c << " width " << width;
    }
  }
}

TEST(JpegFlatten, FullyTransparentImageOnRedIsAUniformlyRedJpeg) {
  // The colour varies across the image, but alpha 0 everywhere means the flattened image is
  // background only.
  const auto image = test::prepared(test::make_image(40, 24, PixelLayout::Rgba8, [](std::uint32_t x, std::uint32_t y) {
    return Rgba{static_cast<std::uint8_t>(x * 6), static_cast<std::uint8_t>(y * 10), 77, 0};
  }));
  // Goes through the full encode_image path at quality 85, not a single pass.
  const auto jpeg = encode_image(image, 85, jpeg_config({255, 0, 0})).value();
  const auto decoded = test::djpeg_rgb(jpeg).value();
  ASSERT_EQ(decoded.width, 40u);
  ASSERT_EQ(decoded.height, 24u);
  // Every decoded pixel must equal the first, whatever that value is; the bounds below then check
  // it is red.
  for (std::size_t i = 0; i < decoded.samples.size(); i += 3) {
    ASSERT_EQ(decoded.samples[i], decoded.samples[0]);
    ASSERT_EQ(decoded.samples[i + 1], decoded.samples[1]);
    ASSERT_EQ(decoded.samples[i + 2], decoded.samples[2]);
  }
  // JPEG's colour conversion of pure red comes back within a step or two.
  EXPECT_GE(decoded.samples[0], 252);
  EXPECT_LE(decoded.samples[1], 2);
  EXPECT_LE(decoded.samples[2], 2);
}

// ---------------------------------------------------------------------------------------------

struct WinnerCase {
  const char* name;
  // Colour of each pixel from its column and row.
  std::function<Rgba(std::uint32_t, std::uint32_t)> pixel;
  std::uint32_t width, height;
  int quality;
  // Pass whose output encode_image is expected to return.
  JpegPass want;
  // Whether the smaller of B1 and B2 is strictly shorter than the baseline output.
  bool alternative_shorter_than_baseline;
};

// Copies the green sample of the photo pattern into all three channels, so all_grey holds for the
// result.
Rgba grey_photo(std::uint32_t x, std::uint32_t y) {
  const auto c = test::photo_like(x, y);
  return {c[1], c[1], c[1], 255};
}

// One-pixel red/blue checks: 4:2:0 averages the chroma away, and at quality 1 nothing survives of
// the luma difference, so the alternatives are short but far from the picture.
Rgba red_blue_checks(std::uint32_t x, std::uint32_t y) {
  // The colour depends on the parity of x + y, so horizontal and vertical neighbours always
  // differ.
  return (x + y) % 2 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
}

// Photo and grey cases expect B2 to win; the checkerboard cases expect the baseline even though an
// alternative is shorter.
const WinnerCase winner_cases[] = {
    {"photo_q85_takes_progressive", test::photo_like, 320, 240, 85, JpegPass::B2, true},
    {"photo_q95_takes_progressive_444", test::photo_like, 320, 240, 95, JpegPass::B2, true},
    // Large enough for the threads; odd sides leave partial blocks and MCUs at the edges.
    {"photo_q85_odd_sides_takes_progressive", test::photo_like, 331, 251, 85, JpegPass::B2, true},
    {"grey_q80_takes_one_component", grey_photo, 320, 240, 80, JpegPass::B2, true},
    {"failed_psnr_check_keeps_baseline", red_blue_checks, 64, 64, 1, JpegPass::Baseline, true},
    {"failed_psnr_check_keeps_baseline_with_threads", red_blue_checks, 320, 240, 1, JpegPass::Baseline, true},
};

class JpegWinner : public testing::TestWithParam<WinnerCase> {};

// Rebuilds the three candidates independently and checks that encode_image returns the one the
// rule picks.
TEST_P(JpegWinner, KeepsTheSmallestCandidateThatPassesTheCheck) {
  const auto& c = GetParam();
  const auto image = test::prepared(test::make_image(c.width, c.height, PixelLayout::Rgb8, c.pixel));
  const auto quality = static_cast<std::uint8_t>(c.quality);
  const auto rgb = detail::prepare_jpeg_rgb(image, {255, 255, 255});
  detail::JpegSource alternative = source_of(rgb);
  std::vector<std::uint8_t> red(std::size_t{c.width} * c.height);
  // For all-grey images the alternatives get a one-component plane of red samples, while the
  // baseline pass keeps the three-component source.
  if (detail::all_grey(rgb)) {
    for (std::size_t i = 0; i < red.size(); ++i) red[i] = rgb.rgb[3 * i];
    alternative = {c.width, c.height, red.data(), 1};
  }
  const auto baseline = detail::encode_jpeg_pass(source_of(rgb), quality, JpegPass::Baseline).value();
  const auto b1 = detail::encode_jpeg_pass(alternative, quality, JpegPass::B1).value();
  const auto b2 = detail::encode_jpeg_pass(alternative, quality, JpegPass::B2).value();
  EXPECT_EQ(std::min(b1.size(), b2.size()) < baseline.size(), c.alternative_shorter_than_baseline);

  const auto out = encode_image(image, quality, jpeg_config()).value();
  // Picks the expected bytes from the case's want field.
  const auto& want = c.want == JpegPass::Baseline ? baseline : c.want == JpegPass::B1 ? b1 : b2;
  EXPECT_EQ(out, want);
  // When the baseline wins despite a shorter alternative, the alternative the rule would have
  // tried must fail the closeness check; B2 only when strictly shorter than B1, matching the tie
  // rule below.
  if (c.want == JpegPass::Baseline && c.alternative_shorter_than_baseline) {
    EXPECT_FALSE(detail::jpeg_decodes_close_to(b2.size() < b1.size() ? b2 : b1, rgb));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, JpegWinner, testing::ValuesIn(winner_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JpegWinnerRule, ShorterAlternativeFirstB1OnTiesOnlyWhenStrictlyShorterThanBaseline) {
  using detail::jpeg_alternative_to_verify;
  // Arguments are the baseline, B1 and B2 lengths, each alternative optional. 90 against 80 keeps
  // the shorter B2; equal lengths of 80 go to B1.
  EXPECT_EQ(jpeg_alternative_to_verify(100, 90, 80), JpegPass::B2);
  EXPECT_EQ(jpeg_alternative_to_verify(100, 80, 80), JpegPass::B1);
  // B1 equal to the baseline is not strictly shorter, so the baseline stays.
  EXPECT_EQ(jpeg_alternative_to_verify(100, 100, std::nullopt), JpegPass::Baseline);
  EXPECT_EQ(jpeg_alternative_to_verify(100, std::nullopt, 99), JpegPass::B2);
  EXPECT_EQ(jpeg_alternative_to_verify(100, std::nullopt, std::nullopt), JpegPass::Baseline);
}

TEST(JpegWinnerRule, FifteenDecibelsIsTheLimit) {
  // 65025 / 10^1.5 = 2056.3: a mean squared error of 2056 passes, 2057 does not.
  EXPECT_TRUE(detail::psnr_at_least_15db(2056 * 10, 10));
  EXPECT_FALSE(detail::psnr_at_least_15db(2057 * 10, 10));
  // With no samples the sum of squared errors is 0 and the check passes.
  EXPECT_TRUE(detail::psnr_at_least_15db(0, 0));
}

// ---------------------------------------------------------------------------------------------

struct LayoutCase {
  PixelLayout layout;
  std::uint32_t width, height;
};

// Every layout from the enum's first value up to RgbaF32, each at 1 x 1, a single column, a single
// row and 33 x 17.
std::vector<LayoutCase> layout_cases() {
  std::vector<LayoutCase> cases;
  for (int l = 0; l <= static_cast<int>(PixelLayout::RgbaF32); ++l) {
    for (const auto& [w, h] : {std::pair{1u, 1u}, {1u, 9u}, {9u, 1u}, {33u, 17u}}) {
      cases.push_back({static_cast<PixelLayout>(l), w, h});
    }
  }
  return cases;
}

class JpegLayouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(JpegLayouts, DecodesBackAtSizeCloseToThePreparedPixels) {
  const auto& c = GetParam();
  const auto image = test::prepared(test::make_image(c.width, c.height, c.layout, [](std::uint32_t x, std::uint32_t y) {
    auto p = test::photo_like(x * 3, y * 3);
    // Alpha falls by 7 per column: 255 at x = 0 down to 31 at x = 32, the last column of the
    // widest case.
    p[3] = static_cast<std::uint8_t>(255 - x * 7);
    return p;
  }));
  // A background that differs in every channel, so mistakes in blending show up per channel.
  const auto jpeg = encode_image(image, 90, jpeg_config({0, 64, 255})).value();
  const auto decoded = test::djpeg_rgb(jpeg).value();
  ASSERT_EQ(decoded.width, c.width);
  ASSERT_EQ(decoded.height, c.height);
  // The reference is the flattened prepared image, so the error measures only the JPEG round trip.
  const auto rgb = detail::prepare_jpeg_rgb(image, {0, 64, 255});
  double sum = 0;
  for (std::size_t i = 0; i < decoded.samples.size(); ++i) {
    const double d = static_cast<double>(rgb.rgb[i]) - decoded.samples[i];
    sum += d * d;
  }
  // Quality 90 keeps the mean squared error well under 50 (above 31 dB).
  EXPECT_LT(sum / static_cast<double>(decoded.samples.size()), 50.0);
}

// Test names carry the layout's enum number and the size, such as layout0_33x17.
INSTANTIATE_TEST_SUITE_P(Table, JpegLayouts, testing::ValuesIn(layout_cases()), [](const auto& info) {
  return "layout" + std::to_string(static_cast<int>(info.param.layout)) + "_" + std::to_string(info.param.width) + "x" +
         std::to_string(info.param.height);
});

struct SizeCase {
  const char* name;
  std::uint32_t width, height;
};

// Zero-sized sides and sides past the limit: 65501 is one over 65500, and 70000 is over 65535, the
// largest value SOF's 16-bit size fields can hold.
const SizeCase unwritable_sizes[] = {{"no_columns", 0, 5},
                                     {"no_rows", 5, 0},
                                     {"wider_than_the_library_writes", 65501, 1},
                                     {"taller_than_the_format_holds", 1, 70000}};

class JpegUnwritableSize : public testing::TestWithParam<SizeCase> {};

TEST_P(JpegUnwritableSize, FailsWithTheLimitInTheText) {
  const auto& c = GetParam();
  PreparedImage image;
  // allocate accepts the zero-sized cases as well; the failure has to come from encode_image.
  image.pixels = formats::DecodedImage::allocate(c.width, c.height, PixelLayout::Rgb8).value();
  std::fill_n(image.pixels.samples<std::uint8_t>(), image.pixels.pixels.size(), 0);
  const auto result = encode_image(image, 80, jpeg_config());
  ASSERT_FALSE(result.has_value());
  // Each case, including the zero-sized ones, must name the 65500 limit in its error text.
  EXPECT_NE(result.error().find("65500"), std::string::npos) << result.error();
}

INSTANTIATE_TEST_SUITE_P(Table, JpegUnwritableSize, testing::ValuesIn(unwritable_sizes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JpegSize, WidestWritableImageRoundTrips) {
  // A 2-row image at the largest side the encoder accepts must encode and decode at full width.
  const auto image = test::prepared(test::make_image(detail::kJpegMaxSide, 2, PixelLayout::Rgb8, test::photo_like));
  const auto decoded = test::djpeg_rgb(encode_image(image, 75, jpeg_config()).value()).value();
  EXPECT_EQ(decoded.width, detail::kJpegMaxSide);
  EXPECT_EQ(decoded.height, 2u);
}

}  // namespace
}  // namespace vantorel::pipeline
