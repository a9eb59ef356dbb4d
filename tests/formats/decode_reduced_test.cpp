// decode_source_reduced: a JPEG is decoded at the smallest of 1/8, 1/4 and 1/2 that still reaches
// the minimum the caller asks for; everything else decodes at full size.
#include "formats/decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/image_fixtures.h"

namespace vantorel::formats {
namespace {

// One row of the scale table: the minimum the callback hands back, and the size the 1000 x 601
// JPEG must then decode to.
struct ReducedCase {
  const char* name;
  std::uint32_t min_width, min_height;
  // Worked through the rows: an eighth gives 125 x 76, so a minimum width of 126 moves to a
  // quarter (250 x 151) and a minimum height of 152 to a half (500 x 301); 501 is wider than a
  // half gives, so the full 1000 x 601 is kept.
  std::uint32_t want_width, want_height;
};

// A 1000 x 601 JPEG; libjpeg rounds each scaled side up (601 / 8 -> 76).
const ReducedCase reduced_cases[] = {
    {"eighth_when_it_suffices", 100, 70, 125, 76}, {"quarter_when_an_eighth_is_too_low", 126, 10, 250, 151},
    {"half_for_the_height", 10, 152, 500, 301},    {"full_size_when_no_scale_reaches", 501, 10, 1000, 601},
    {"exact_fit_of_an_eighth", 125, 76, 125, 76},
};

class DecodeReduced : public testing::TestWithParam<ReducedCase> {};

TEST_P(DecodeReduced, TakesTheSmallestScaleThatReachesTheMinimum) {
  const auto& c = GetParam();
  test::JpegSpec spec;
  spec.width = 1000;
  spec.height = 601;
  spec.quality = 90;
  std::vector<std::uint8_t> pixels(std::size_t{1000} * 601 * 3);
  // Multiplying by 7 / 3 and wrapping at 256 gives varied samples rather than a flat picture.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 / 3);
  const auto jpeg = test::encode_jpeg(spec, pixels);
  std::uint32_t seen_width = 0, seen_height = 0;
  // The callback receives the stored size and answers with the minimum; recording its arguments
  // lets the test check that it was given 1000 x 601 and not a scaled size.
  const auto decoded = decode_source_reduced(jpeg, [&](std::uint32_t w, std::uint32_t h) {
    seen_width = w;
    seen_height = h;
    return std::pair{c.min_width, c.min_height};
  });
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(seen_width, 1000u);  // the caller is told the full stored size
  EXPECT_EQ(seen_height, 601u);
  EXPECT_EQ(decoded->width, c.want_width);
  EXPECT_EQ(decoded->height, c.want_height);
  EXPECT_EQ(decoded->layout, PixelLayout::Rgb8);
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeReduced, testing::ValuesIn(reduced_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeReduced, OtherFormatsDecodeAtFullSize) {
  test::PngSpec spec;
  spec.width = 64;
  spec.height = 32;
  const auto png = test::encode_png(spec, std::vector<std::uint8_t>(std::size_t{64} * 32 * 3, 0));
  bool asked = false;
  // The callback asks for the smallest size possible; asked staying false and the size staying 64
  // x 32 show that a PNG neither consults it nor shrinks.
  const auto decoded = decode_source_reduced(png, [&](std::uint32_t, std::uint32_t) {
    asked = true;
    return std::pair{1u, 1u};
  });
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_FALSE(asked);
  EXPECT_EQ(decoded->width, 64u);
  EXPECT_EQ(decoded->height, 32u);
}

}  // namespace
}  // namespace vantorel::formats
