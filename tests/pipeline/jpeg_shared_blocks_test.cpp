// The JPEG encoder writes B2 from the blocks B1 kept, each scan on its own and then joined. Both
// alternatives must be byte for byte the passes the compressor writes on its own, at every quality
// and edge: odd numbers of blocks leave dummy blocks in the MCUs at the right and bottom edges. B1
// and B2 must also decode to the same pixels, since the encoder checks B1's decode in place of
// B2's, and the check that rebuilds B1's pixels from the kept blocks must find the squared error
// a full decode of B1 finds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/decode.h"
#include "pipeline/detail/jpeg_encoder.h"
#include "pipeline/encode.h"
#include "pipeline/encoded_files.h"

namespace vantorel::pipeline {
namespace {

using detail::JpegPass;

struct SharedCase {
  const char* name;
  std::uint32_t width, height;
  bool grey;
  int quality;
};

const SharedCase shared_cases[] = {
    {"colour_q85_dummy_blocks_right_and_bottom", 37, 23, false, 85},
    {"colour_q85_one_pixel", 1, 1, false, 85},
    {"colour_q1", 64, 48, false, 1},
    {"colour_q50_one_mcu_row", 129, 9, false, 50},
    {"colour_q89_last_subsampled", 100, 75, false, 89},
    {"colour_q90_full_chroma", 33, 47, false, 90},
    {"colour_q100", 50, 50, false, 100},
    {"colour_q75_photo", 320, 240, false, 75},
    {"grey_q80", 37, 23, true, 80},
    {"grey_q95_tall", 9, 300, true, 95},
};

class JpegSharedBlocks : public testing::TestWithParam<SharedCase> {};

TEST_P(JpegSharedBlocks, AlternativesAreThePassesByteForByteAndDecodeAlike) {
  const auto& c = GetParam();
  const unsigned components = c.grey ? 1 : 3;
  std::vector<std::uint8_t> pixels(std::size_t{c.width} * c.height * components);
  for (std::uint32_t y = 0; y < c.height; ++y) {
    for (std::uint32_t x = 0; x < c.width; ++x) {
      const auto p = test::photo_like(x, y);
      for (unsigned k = 0; k < components; ++k)
        pixels[(std::size_t{y} * c.width + x) * components + k] = c.grey ? p[1] : p[k];
    }
  }
  const detail::JpegSource source{c.width, c.height, pixels.data(), static_cast<int>(components)};
  const auto quality = static_cast<std::uint8_t>(c.quality);
  detail::JpegRgb prepared;
  prepared.width = c.width;
  prepared.height = c.height;
  (c.grey ? prepared.grey : prepared.rgb) = pixels.data();

  const auto shared = detail::encode_jpeg_alternatives(source, quality, &prepared);
  ASSERT_TRUE(shared.b1) << shared.b1.error();
  ASSERT_TRUE(shared.b2) << shared.b2.error();
  EXPECT_EQ(*shared.b1, detail::encode_jpeg_pass(source, quality, JpegPass::B1).value());
  EXPECT_EQ(*shared.b2, detail::encode_jpeg_pass(source, quality, JpegPass::B2).value());
  const auto decoded_error = detail::jpeg_squared_error(*shared.b1, prepared);
  ASSERT_TRUE(decoded_error && shared.b1_squared_error);
  EXPECT_EQ(*shared.b1_squared_error, *decoded_error);

  const auto b1 = formats::decode_source(*shared.b1);
  const auto b2 = formats::decode_source(*shared.b2);
  ASSERT_TRUE(b1 && b2);
  ASSERT_EQ(b1->pixels.size(), b2->pixels.size());
  EXPECT_TRUE(std::equal(b1->pixels.bytes().begin(), b1->pixels.bytes().end(), b2->pixels.bytes().begin()));
}

INSTANTIATE_TEST_SUITE_P(Table, JpegSharedBlocks, testing::ValuesIn(shared_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// An 8-bit grey image is never expanded to RGB as a whole; its file must be the one its RGB form
// (grey in all three channels) gives, on the small path and on the two-thread one.
TEST(JpegGreyPlane, EncodesAsItsRgbForm) {
  for (auto [width, height] : {std::pair{37u, 23u}, std::pair{300u, 240u}}) {
    const auto grey = test::make_image(width, height, formats::PixelLayout::Grey8, test::photo_like);
    const auto rgb = formats::convert_layout(grey, formats::PixelLayout::Rgb8).value();
    for (int quality : {50, 95}) {
      const auto q = static_cast<std::uint8_t>(quality);
      const JobConfig config;
      const auto from_grey = encode_image(test::prepared(grey.clone().value()), q, config);
      const auto from_rgb = encode_image(test::prepared(rgb.clone().value()), q, config);
      ASSERT_TRUE(from_grey && from_rgb);
      EXPECT_EQ(*from_grey, *from_rgb) << width << "x" << height << " q" << quality;
    }
  }
}

}  // namespace
}  // namespace vantorel::pipeline
