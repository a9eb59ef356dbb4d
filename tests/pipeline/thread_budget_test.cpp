// A conversion's bytes do not depend on how many threads it may use: the window's conversion (every
// processor) and one of a command-line batch (one thread each) write the same file.
#include "pipeline/thread_budget.h"

#include <cstring>

#include <gtest/gtest.h>

#include "pipeline/encode.h"
#include "pipeline/resample.h"
#include "pipeline/sample_images.h"

namespace vantorel::test {
namespace {

using formats::ImageFormat;

// Four colours in blocks: few enough for PNG's palette candidates, which run side by side.
Rgba four_colours(std::uint32_t x, std::uint32_t y) {
  static constexpr Rgba colours[] = {{200, 30, 30, 255}, {30, 200, 30, 255}, {30, 30, 200, 128}, {250, 250, 250, 0}};
  return colours[(x / 16 + y / 16) % 4];
}

struct BudgetCase {
  const char* name;
  ImageFormat format;
  PixelLayout layout;
  Rgba (*pixel)(std::uint32_t, std::uint32_t);
};

// 640 x 480 is past every size at which a stage splits its work: the JPEG passes, PNG's filtering
// and compression bands, its palette candidates, TIFF's strips.
const BudgetCase budget_cases[] = {
    {"jpeg_passes", ImageFormat::Jpeg, PixelLayout::Rgb8, photo_like},
    {"png_bands", ImageFormat::Png, PixelLayout::Rgba8, photo_like},
    {"png_palette_candidates", ImageFormat::Png, PixelLayout::Rgba8, four_colours},
    {"tiff_strips", ImageFormat::Tiff, PixelLayout::Rgb8, photo_like},
};

class ThreadBudgetBytes : public testing::TestWithParam<BudgetCase> {};

TEST_P(ThreadBudgetBytes, SameFileOnOneThreadAsOnFour) {
  const auto image = prepared(make_image(640, 480, GetParam().layout, GetParam().pixel));
  pipeline::JobConfig config;
  config.target_format = GetParam().format;
  auto encode = [&](unsigned threads) {
    const pipeline::ThreadBudget budget(threads);
    auto bytes = pipeline::encode_image(image, 85, config);
    EXPECT_TRUE(bytes) << bytes.error();
    return bytes.value_or(std::vector<std::uint8_t>{});
  };
  const auto alone = encode(1);
  EXPECT_FALSE(alone.empty());
  EXPECT_EQ(alone, encode(4));
}

INSTANTIATE_TEST_SUITE_P(Table, ThreadBudgetBytes, testing::ValuesIn(budget_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ThreadBudget, ResampleIsTheSameAndTheBudgetEndsWithItsScope) {
  const auto image = make_image(640, 480, PixelLayout::Rgb8, photo_like);
  const unsigned before = pipeline::thread_budget();
  formats::DecodedImage alone, shared;
  {
    const pipeline::ThreadBudget outer(4);
    {
      const pipeline::ThreadBudget inner(1);
      EXPECT_EQ(pipeline::thread_budget(), 1u);
      auto resized = pipeline::resample_lanczos3(image, 213, 160);
      ASSERT_TRUE(resized.has_value()) << resized.error();
      alone = std::move(*resized);
    }
    EXPECT_EQ(pipeline::thread_budget(), 4u);
    auto resized = pipeline::resample_lanczos3(image, 213, 160);
    ASSERT_TRUE(resized.has_value()) << resized.error();
    shared = std::move(*resized);
  }
  EXPECT_EQ(pipeline::thread_budget(), before);
  ASSERT_EQ(alone.pixels.size(), shared.pixels.size());
  EXPECT_EQ(std::memcmp(alone.pixels.data(), shared.pixels.data(), alone.pixels.size()), 0);
}

}  // namespace
}  // namespace vantorel::test
