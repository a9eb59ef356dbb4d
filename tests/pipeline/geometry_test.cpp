/*
 * Tests apply_geometry and resample_lanczos3 through tables of cases: the output size for each
 * resize mode, refusals over the megapixel limit that come before any progress text, pixel copying
 * for the original and crop modes, Lanczos3 values worked out by hand, and flat images staying
 * flat in every pixel layout. The helpers grey and grey_values build Grey8 images from byte lists
 * and read them back, so expectations can be written as short integer lists.
 */
#include "pipeline/geometry.h"
#include "pipeline/resample.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vantorel::pipeline {
namespace {

using formats::DecodedImage;
using formats::PixelLayout;

// Builds a Grey8 image; with no values every pixel is zero. Otherwise the copy takes values.size()
// bytes, so callers give one byte per pixel in row order.
DecodedImage grey(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> values = {}) {
  auto image = DecodedImage::allocate(w, h, PixelLayout::Grey8).value();
  if (values.empty()) values.resize(std::size_t{w} * h, 0);
  std::memcpy(image.pixels.data(), values.data(), values.size());
  return image;
}

// Returns ints so the result compares directly with the int vectors in the tables.
std::vector<int> grey_values(const DecodedImage& image) {
  const auto* p = image.samples<std::uint8_t>();
  return {p, p + image.pixel_count()};
}

struct SizeCase {
  const char* name;
  std::uint32_t w, h;
  ResizeMode resize;
  std::uint32_t want_w, want_h;
};
// Worked numbers: 1001x333 at 50% is 500.5x166.5, rounded up to 501x167. Fitting 4000x3000 into
// 1920x1080 uses the smaller ratio, 1080/3000 = 0.36, which gives 1440x1080. A crop at (30,25)
// asking for 100x100 on a 40x30 image keeps 40-30 = 10 columns and 30-25 = 5 rows.
const SizeCase size_cases[] = {
    {"half_rounds_halves_up", 1001, 333, ResizePercentage{50}, 501, 167},
    {"one_percent_never_below_one", 40, 40, ResizePercentage{1}, 1, 1},
    {"below_one_percent_counts_as_one", 400, 200, ResizePercentage{0.5f}, 4, 2},
    {"hundred_percent_keeps_size", 37, 11, ResizePercentage{100}, 37, 11},
    {"fit_shrinks_keeping_aspect", 4000, 3000, ResizeFitWithin{1920, 1080}, 1440, 1080},
    {"fit_never_enlarges", 800, 600, ResizeFitWithin{1920, 1080}, 800, 600},
    {"fit_keeps_one_pixel_height", 3000, 1, ResizeFitWithin{1000, 1000}, 1000, 1},
    {"stretch_zero_width_is_one", 10, 10, ResizeExactStretch{0, 7}, 1, 7},
    {"stretch_exactly_the_limit", 4, 4, ResizeExactStretch{10000, 10000}, 10000, 10000},
    {"crop_empty_rect_is_top_left_pixel", 40, 30, ResizeCrop{0, 0, 0, 0}, 1, 1},
    {"crop_past_right_edge_is_last_column", 40, 30, ResizeCrop{5000, 0, 10, 10}, 1, 10},
    {"crop_clamped_to_image", 40, 30, ResizeCrop{30, 25, 100, 100}, 10, 5},
};
class GeometrySize : public testing::TestWithParam<SizeCase> {};
TEST_P(GeometrySize, GivesTheRequestedSize) {
  const auto& c = GetParam();
  std::vector<std::string> stages;
  ProgressFn progress = [&](std::string_view s) { stages.emplace_back(s); };
  auto out = apply_geometry(grey(c.w, c.h), c.resize, &progress);
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(out->width, c.want_w);
  EXPECT_EQ(out->height, c.want_h);
  // Every case sends exactly one "Resizing" stage, including those whose size does not change.
  EXPECT_EQ(stages, std::vector<std::string>{"Resizing"});
}
INSTANTIATE_TEST_SUITE_P(Table, GeometrySize, testing::ValuesIn(size_cases),
                         [](const auto& c) { return std::string(c.param.name); });

struct LimitCase {
  const char* name;
  std::uint32_t w, h;
  ResizeMode resize;
  const char* message;
};
// For example, 3000x2000 at 500% is 15000x10000 = 150 MP. The second case expects 20000x20000
// rather than 25000x20000, so the width is held at 20000 before the check. 10000x10001 is
// 100,010,000 pixels: it prints as 100 megapixels and is still refused, so the check is made on
// the pixel count and not on the rounded figure. The box in the last case is checked even though a
// 10x10 image would not be enlarged.
const LimitCase limit_cases[] = {
    {"percentage_over_limit", 3000, 2000, ResizePercentage{500},
     "that resize would produce a 15000x10000 image (150 megapixels); the limit is 100 megapixels -- choose a smaller size"},
    {"percentage_bounded_then_refused", 5000, 4000, ResizePercentage{500},
     "that resize would produce a 20000x20000 image (400 megapixels); the limit is 100 megapixels -- choose a smaller size"},
    {"percentage_hundred_of_108_megapixels", 12000, 9000, ResizePercentage{100},
     "that resize would produce a 12000x9000 image (108 megapixels); the limit is 100 megapixels -- choose a smaller size"},
    {"stretch_one_row_over", 4, 4, ResizeExactStretch{10000, 10001},
     "that resize would produce a 10000x10001 image (100 megapixels); the limit is 100 megapixels -- choose a smaller size"},
    {"fit_box_checked_even_when_image_fits", 10, 10, ResizeFitWithin{20000, 20000},
     "that resize would produce a 20000x20000 image (400 megapixels); the limit is 100 megapixels -- choose a smaller size"},
};
class GeometryLimit : public testing::TestWithParam<LimitCase> {};
TEST_P(GeometryLimit, RefusesBeforeAnyStageText) {
  const auto& c = GetParam();
  int stages = 0;
  ProgressFn progress = [&](std::string_view) { ++stages; };
  // Only the header matters for the limit: a 1x1 image stands in for the big one where the size
  // comes from the request alone.
  auto image = grey(c.w <= 64 ? c.w : 1, c.h <= 64 ? c.h : 1);
  image.width = c.w;  // pretend size; the check must refuse before touching pixels
  image.height = c.h;
  auto out = apply_geometry(std::move(image), c.resize, &progress);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error(), c.message);
  // Zero stages shows that the refusal comes before any progress text is sent.
  EXPECT_EQ(stages, 0);
}
INSTANTIATE_TEST_SUITE_P(Table, GeometryLimit, testing::ValuesIn(limit_cases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(Geometry, OriginalSendsNothingAndCropCopiesPixels) {
  int stages = 0;
  ProgressFn progress = [&](std::string_view) { ++stages; };
  auto same = apply_geometry(grey(3, 2, {1, 2, 3, 4, 5, 6}), ResizeOriginal{}, &progress);
  EXPECT_EQ(stages, 0);
  EXPECT_EQ(grey_values(*same), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  // The crop starts at (1,1) and is clamped to 2x1 on a 3x2 image, which leaves the bottom row's
  // last two values, 5 and 6. A null progress pointer is accepted.
  auto cut = apply_geometry(grey(3, 2, {1, 2, 3, 4, 5, 6}), ResizeCrop{1, 1, 5, 5}, nullptr);
  EXPECT_EQ(grey_values(*cut), (std::vector<int>{5, 6}));
}

// Expected values worked out by hand from the windowed-sinc weights (normalised, centre
// (i + 0.5) * r, kernel stretched by r when shrinking), rounded half away from zero and clamped.
struct ResampleCase {
  const char* name;
  std::vector<std::uint8_t> in;
  std::uint32_t out_width;
  std::vector<int> want;
};
// In these cases the output stays within 0 to 255. In the first case the halved step gives 18 and
// 237, which mirror each other because the input step is symmetric.
const ResampleCase resample_cases[] = {
    {"halve_a_step", {0, 0, 255, 255}, 2, {18, 237}},
    {"double_two_pixels_clamps_ringing", {0, 255}, 4, {0, 59, 196, 255}},
    {"seven_to_three", {10, 200, 30, 90, 250, 0, 128}, 3, {84, 123, 104}},
    {"six_to_four_edge", {0, 0, 0, 255, 255, 255}, 4, {0, 10, 245, 255}},
};
class Lanczos3Row : public testing::TestWithParam<ResampleCase> {};
TEST_P(Lanczos3Row, MatchesHandComputedWeights) {
  const auto& c = GetParam();
  const auto w = static_cast<std::uint32_t>(c.in.size());
  // The same row as a row and as a column: both passes must give the same numbers.
  auto row = resample_lanczos3(grey(w, 1, c.in), c.out_width, 1).value();
  EXPECT_EQ(grey_values(row), c.want);
  // A width-1 column runs the same data through the vertical pass.
  auto column = resample_lanczos3(grey(1, w, c.in), 1, c.out_width).value();
  EXPECT_EQ(grey_values(column), c.want);
}
INSTANTIATE_TEST_SUITE_P(Table, Lanczos3Row, testing::ValuesIn(resample_cases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(Resample, KeepsLayoutAndFlatAreasForEveryLayout) {
  for (auto layout :
       {PixelLayout::Grey8, PixelLayout::GreyAlpha8, PixelLayout::Rgb8, PixelLayout::Rgba8, PixelLayout::Grey16,
        PixelLayout::GreyAlpha16, PixelLayout::Rgb16, PixelLayout::Rgba16, PixelLayout::RgbF32, PixelLayout::RgbaF32}) {
    // The image is always filled as Rgba8 and then converted, so every layout starts from the same
    // colour: 200, 100, 50, alpha 128.
    auto image = DecodedImage::allocate(33, 17, PixelLayout::Rgba8).value();
    auto* p = image.samples<std::uint8_t>();
    for (std::size_t i = 0; i < image.pixel_count(); ++i) {
      p[4 * i] = 200;
      p[4 * i + 1] = 100;
      p[4 * i + 2] = 50;
      p[4 * i + 3] = 128;
    }
    auto converted = formats::convert_layout(image, layout).value();
    // Both a shrink (7x5) and an enlargement (100x40) of the 33x17 source are checked.
    for (auto [w, h] : {std::pair{7u, 5u}, std::pair{100u, 40u}}) {
      auto out = resample_lanczos3(converted, w, h).value();
      EXPECT_EQ(out.layout, layout);
      auto back = formats::convert_layout(out, PixelLayout::Rgba8).value();
      // The expected pixel is the source taken through its own layout and back to Rgba8, so any
      // loss from the layout itself, such as grey dropping colour, is not counted against the
      // resampler.
      auto want =
          formats::convert_layout(formats::convert_layout(converted, PixelLayout::Rgba8).value(), PixelLayout::Rgba8)
              .value();
      // A flat image stays flat whatever the scale: the weights sum to one.
      EXPECT_EQ(std::memcmp(back.pixels.data(), want.pixels.data(), 4), 0);
      // Every output pixel must equal the first one byte for byte.
      const auto* b = back.samples<std::uint8_t>();
      for (std::size_t i = 0; i < back.pixel_count(); ++i)
        ASSERT_EQ(std::memcmp(b + 4 * i, b, 4), 0) << "layout " << int(layout) << " pixel " << i;
    }
  }
}

}  // namespace
}  // namespace vantorel::pipeline
