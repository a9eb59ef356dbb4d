/*
 * Tests image byte-size limits and layout conversion: size overflow and the cap, scaling and
 * channel mapping between layouts, and pass-through when the layout is unchanged. A helper builds
 * one-pixel images from raw sample arrays.
 */
#include "formats/decoded_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vantorel::formats {
namespace {

// Copies exactly bytes_per_pixel(layout) bytes, so samples must hold a full pixel in that layout.
DecodedImage one_pixel(PixelLayout layout, const void* samples) {
  auto image = DecodedImage::allocate(1, 1, layout);
  EXPECT_TRUE(image.has_value());
  std::memcpy(image->pixels.data(), samples, bytes_per_pixel(layout));
  return std::move(*image);
}

TEST(ImageByteSize, RefusesOverflowAndRespectsTheCap) {
  EXPECT_EQ(image_byte_size(10, 10, PixelLayout::Rgba16).value(), 800u);
  // The width, height and sample-size product overflows, so no size is returned.
  EXPECT_FALSE(image_byte_size(0xFFFFFFFFu, 0xFFFFFFFFu, PixelLayout::RgbaF32).has_value());
  // 16-bit RGBA at 10,000 x 10,000 is 800,000,000 bytes, over the 512 MiB cap.
  EXPECT_FALSE(DecodedImage::allocate(10000, 10000, PixelLayout::Rgba16, kMaxDecodedBytes).has_value());
  // Exactly 512 MiB is still accepted (checked by size only: 16384 x 8192 x 4).
  EXPECT_EQ(image_byte_size(16384, 8192, PixelLayout::Rgba8).value(), kMaxDecodedBytes);
}

TEST(ConvertLayout, ScalesSamplesAndMapsChannels) {
  // 257 * 200 narrows back to 200; alpha 32768 / 257 is about 127.5 and rounds to 128.
  const std::uint16_t grey_alpha16[] = {257 * 200, 32768};
  auto rgba8 = convert_layout(one_pixel(PixelLayout::GreyAlpha16, grey_alpha16), PixelLayout::Rgba8).value();
  const auto* p = rgba8.samples<std::uint8_t>();
  EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{200, 200, 200, 128}));

  // Floats clamp to [0, 1] before scaling: -0.5 gives 0, 0.5 gives 128, 2.0 gives 255, and the
  // added alpha is opaque 255.
  const float rgbf[] = {-0.5f, 0.5f, 2.0f};
  auto rgb8 = convert_layout(one_pixel(PixelLayout::RgbF32, rgbf), PixelLayout::Rgba8).value();
  const auto* q = rgb8.samples<std::uint8_t>();
  EXPECT_EQ(std::vector<int>(q, q + 4), (std::vector<int>{0, 128, 255, 255}));

  const std::uint8_t rgba[] = {10, 20, 30, 40};
  // Widening multiplies by 257 (10 gives 2570) and the alpha is dropped.
  auto rgb16 = convert_layout(one_pixel(PixelLayout::Rgba8, rgba), PixelLayout::Rgb16).value();
  const auto* r = rgb16.samples<std::uint16_t>();
  EXPECT_EQ(std::vector<int>(r, r + 3), (std::vector<int>{2570, 5140, 7710}));
}

TEST(ConvertLayout, SameLayoutMovesThroughWithoutCopy) {
  const std::uint8_t rgb[] = {1, 2, 3};
  auto image = one_pixel(PixelLayout::Rgb8, rgb);
  // Same layout should hand back the same buffer, so the data pointer must not change.
  const std::byte* before = image.pixels.data();
  auto same = convert_layout(std::move(image), PixelLayout::Rgb8).value();
  EXPECT_EQ(same.pixels.data(), before);
}

}  // namespace
}  // namespace vantorel::formats
