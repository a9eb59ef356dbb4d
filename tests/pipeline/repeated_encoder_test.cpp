// RepeatedEncoder keeps what one image's encodes share (for JPEG the RGB buffer with alpha
// flattened and the colour test) between qualities; each encode must still be exactly
// encode_image's bytes, in whatever order the qualities come.
#include "pipeline/encode.h"

#include <gtest/gtest.h>

#include <string>

#include "pipeline/encoded_files.h"

namespace vantorel::pipeline {
namespace {

using formats::PixelLayout;

// translucent sets alpha to (x * 7 + y) % 256, so the pixels cover the range from transparent to
// opaque.
struct RepeatedCase {
  const char* name;
  ImageFormat format;
  PixelLayout layout;
  bool translucent;
};

const RepeatedCase repeated_cases[] = {
    {"jpeg_rgb", ImageFormat::Jpeg, PixelLayout::Rgb8, false},
    {"jpeg_rgba_flattened", ImageFormat::Jpeg, PixelLayout::Rgba8, true},
    {"jpeg_grey_one_component", ImageFormat::Jpeg, PixelLayout::Grey8, false},
    {"jpeg_grey16_converted", ImageFormat::Jpeg, PixelLayout::Grey16, false},
    {"webp_passes_through", ImageFormat::Webp, PixelLayout::Rgba8, true},
};

class Repeated : public testing::TestWithParam<RepeatedCase> {};

TEST_P(Repeated, EveryEncodeIsEncodeImage) {
  const auto& c = GetParam();
  const auto image = test::prepared(test::make_image(300, 240, c.layout, [&](std::uint32_t x, std::uint32_t y) {
    auto p = test::photo_like(x, y);
    if (c.translucent) p[3] = static_cast<std::uint8_t>((x * 7 + y) % 256);
    return p;
  }));
  JobConfig config;
  config.target_format = c.format;
  // Setting a background colour makes the flattening of translucent pixels show up in the JPEG
  // bytes.
  config.jpeg_background = {20, 200, 90};
  RepeatedEncoder encoder(image, config);
  // The qualities are not in order, so anything kept from one encode that wrongly depended on the
  // previous quality would make a later encode differ from the fresh encode_image.
  for (int quality : {1, 48, 95, 72, 90}) {
    const auto q = static_cast<std::uint8_t>(quality);
    const auto repeated = encoder.encode(q);
    const auto once = encode_image(image, q, config);
    ASSERT_TRUE(repeated && once);
    EXPECT_EQ(*repeated, *once) << "quality " << quality;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Repeated, testing::ValuesIn(repeated_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Repeated, AnUnwritableSizeFailsEveryTimeWithTheEncodersText) {
  // The test relies on a 65501x1 image failing for the default format. Calling twice checks that a
  // failed encode leaves nothing kept that changes the next failure's text.
  const auto image = test::prepared(test::make_image(65501, 1, PixelLayout::Grey8, test::photo_like));
  JobConfig config;
  RepeatedEncoder encoder(image, config);
  for (int i = 0; i < 2; ++i) {
    const auto result = encoder.encode(50);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), encode_image(image, 50, config).error());
  }
}

}  // namespace
}  // namespace vantorel::pipeline
