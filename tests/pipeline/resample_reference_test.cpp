// The resampler against a plain rendering of its own rules: taps and normalised weights per
// output position, the vertical pass into 32-bit floats (taps in order, starting from zero), then
// the horizontal pass the same way, rounded half away from zero and clamped. The fast one splits
// rows over threads and uses SIMD; every sample must still come out the same, for every layout,
// shrinking and enlarging, with NaN and infinities in float images.
#include "pipeline/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace vantorel::pipeline {
namespace {

using formats::DecodedImage;
using formats::PixelLayout;

// Normalised sinc, sin(pi t)/(pi t), with the removable singularity at zero returned as exactly 1.
float sinc(float t) {
  if (t == 0.0f) return 1.0f;
  const float a = t * std::numbers::pi_v<float>;
  return std::sin(a) / a;
}
// Lanczos with a = 3 is zero from |x| = 3 outward and the triangle from 1 outward; these distances
// are the support values the test passes to reference.
float lanczos3(float x) { return std::fabs(x) < 3.0f ? sinc(x) * sinc(x / 3.0f) : 0.0f; }
float triangle(float x) { return std::fabs(x) < 1.0f ? 1.0f - std::fabs(x) : 0.0f; }

// Contiguous input taps for one output position: weights[k] belongs to input index first + k.
struct Taps {
  std::int64_t first;
  std::vector<float> weights;
};

// The centre maps output o back into input coordinates, and when shrinking the kernel is widened
// by the ratio. Example: 37 inputs to 100 outputs with Lanczos gives ratio 0.37, stretch 1 and
// reach 3. Output 0 has centre 0.185, so left is floor(-2.815) clamped to 0 and right is
// ceil(3.185) = 4, giving taps 0 to 3. Right is kept at least left + 1, so there is always one
// tap.
Taps taps_for(std::uint32_t o, std::uint32_t in_size, std::uint32_t out_size, float (*kernel)(float), float support) {
  const float ratio = static_cast<float>(in_size) / static_cast<float>(out_size);
  const float stretch = ratio < 1.0f ? 1.0f : ratio;
  const float reach = support * stretch;
  const float centre = (static_cast<float>(o) + 0.5f) * ratio;
  const std::int64_t last = static_cast<std::int64_t>(in_size) - 1;
  const std::int64_t left = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(centre - reach)), 0, last);
  const std::int64_t right =
      std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(centre + reach)), left + 1, in_size);
  Taps t{left, {}};
  float sum = 0.0f;
  for (std::int64_t i = left; i < right; ++i) {
    t.weights.push_back(kernel((static_cast<float>(i) - (centre - 0.5f)) / stretch));
    sum += t.weights.back();
  }
  // Dividing by the sum makes the weights add to one, so a flat input stays flat even where taps
  // were clipped at an edge.
  for (float& w : t.weights) w /= sum;
  return t;
}

// Reads sample i as a double from whichever width the layout stores; 4-byte layouts are read as
// float.
double sample(const DecodedImage& image, std::size_t i) {
  switch (formats::bytes_per_sample(image.layout)) {
    case 1: return image.samples<std::uint8_t>()[i];
    case 2: return image.samples<std::uint16_t>()[i];
    default: return image.samples<float>()[i];
  }
}

// Clamps an accumulated value to what the layout can hold. NaN and negatives become 0, because !(v
// > 0) is true for NaN. Values above 255, 65535 or 1.0 are clamped. Integer layouts then round
// half up, which is half away from zero since v is never negative here. Example: 127.5 truncates
// to 127, and the 0.5 fraction lifts it to 128.
float stored(float v, PixelLayout layout) {
  const float max = formats::bytes_per_sample(layout) == 1   ? 255.0f
                    : formats::bytes_per_sample(layout) == 2 ? 65535.0f
                                                             : 1.0f;
  if (!(v > 0.0f)) v = 0.0f;
  if (v > max) v = max;
  if (formats::bytes_per_sample(layout) == 4) return v;
  float t = std::trunc(v);
  if (v - t >= 0.5f) t += 1.0f;
  return t;
}

// Every output sample, as a float.
std::vector<float> reference(const DecodedImage& in, std::uint32_t width, std::uint32_t height, float (*kernel)(float),
                             float support) {
  const unsigned c = formats::channel_count(in.layout);
  const std::size_t row = std::size_t{in.width} * c;
  std::vector<float> out;
  std::vector<float> mid(row);
  // Each output row gets a vertical pass over whole input rows into mid, then a horizontal pass
  // over mid. The order of the float additions is kept fixed because float addition is not
  // associative and the comparison is bit-exact.
  for (std::uint32_t y = 0; y < height; ++y) {
    const Taps v = taps_for(y, in.height, height, kernel, support);
    for (std::size_t i = 0; i < row; ++i) {
      float acc = 0.0f;
      for (std::size_t k = 0; k < v.weights.size(); ++k)
        acc += v.weights[k] * static_cast<float>(sample(in, (static_cast<std::size_t>(v.first) + k) * row + i));
      mid[i] = acc;
    }
    for (std::uint32_t x = 0; x < width; ++x) {
      const Taps h = taps_for(x, in.width, width, kernel, support);
      for (unsigned ch = 0; ch < c; ++ch) {
        float acc = 0.0f;
        for (std::size_t k = 0; k < h.weights.size(); ++k)
          acc += h.weights[k] * mid[(static_cast<std::size_t>(h.first) + k) * c + ch];
        out.push_back(stored(acc, in.layout));
      }
    }
  }
  return out;
}

// The seed comes from the size alone, so every run gets the same image. Float samples spread over
// -0.2 to about 1.2, which exercises clamping at both ends, and three fixed positions get NaN,
// +inf and -inf.
DecodedImage noise(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
  auto image = DecodedImage::allocate(width, height, layout).value();
  std::mt19937 random(width * 7919u + height);
  const std::size_t n = image.pixel_count() * formats::channel_count(layout);
  for (std::size_t i = 0; i < n; ++i) {
    switch (formats::bytes_per_sample(layout)) {
      case 1: image.samples<std::uint8_t>()[i] = static_cast<std::uint8_t>(random()); break;
      case 2: image.samples<std::uint16_t>()[i] = static_cast<std::uint16_t>(random()); break;
      default: image.samples<float>()[i] = static_cast<float>(random() % 1400) / 1000.0f - 0.2f; break;
    }
  }
  if (formats::bytes_per_sample(layout) == 4) {
    image.samples<float>()[n / 3] = NAN;
    image.samples<float>()[n / 2] = INFINITY;
    image.samples<float>()[n - 1] = -INFINITY;
  }
  return image;
}

struct ReferenceCase {
  const char* name;
  std::uint32_t in_width, in_height, out_width, out_height;
};

// The last case is large enough to be split over threads.
const ReferenceCase reference_cases[] = {
    {"enlarge", 37, 23, 100, 40},
    {"shrink_one_way_enlarge_the_other", 300, 200, 71, 413},
    {"shrink_to_one_pixel", 64, 48, 1, 1},
    {"shrink_split_over_threads", 640, 480, 213, 160},
};

class ResampleReference : public testing::TestWithParam<ReferenceCase> {};

TEST_P(ResampleReference, EverySampleAsTheRulesGiveIt) {
  const auto& c = GetParam();
  for (auto layout :
       {PixelLayout::Grey8, PixelLayout::GreyAlpha8, PixelLayout::Rgb8, PixelLayout::Rgba8, PixelLayout::Grey16,
        PixelLayout::GreyAlpha16, PixelLayout::Rgb16, PixelLayout::Rgba16, PixelLayout::RgbF32, PixelLayout::RgbaF32}) {
    const DecodedImage in = noise(c.in_width, c.in_height, layout);
    for (bool lanczos : {true, false}) {
      const DecodedImage out = lanczos ? resample_lanczos3(in, c.out_width, c.out_height).value()
                                       : resample_triangle(in, c.out_width, c.out_height).value();
      const auto want = lanczos ? reference(in, c.out_width, c.out_height, lanczos3, 3.0f)
                                : reference(in, c.out_width, c.out_height, triangle, 1.0f);
      ASSERT_EQ(out.layout, layout);
      ASSERT_EQ(out.pixel_count() * formats::channel_count(layout), want.size());
      std::size_t differ = 0;
      // Samples are compared as bit patterns, so a result that differs only in the sign of zero
      // still counts as different.
      for (std::size_t i = 0; i < want.size(); ++i) {
        const auto got = static_cast<float>(sample(out, i));
        if (std::memcmp(&got, &want[i], sizeof got) != 0) ++differ;
      }
      EXPECT_EQ(differ, 0u) << "layout " << static_cast<int>(layout) << (lanczos ? " lanczos3" : " triangle");
    }
  }
}

// Each case is named by its name field, which gtest requires to be letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, ResampleReference, testing::ValuesIn(reference_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantorel::pipeline
