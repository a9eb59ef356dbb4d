#include "pipeline/resample.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace vantorel::pipeline {
namespace {

using formats::DecodedImage;
using formats::PixelLayout;

float sinc(float t) {
  if (t == 0.0f) return 1.0f;
  const float a = t * std::numbers::pi_v<float>;
  return std::sin(a) / a;
}
float lanczos3_kernel(float x) { return std::fabs(x) < 3.0f ? sinc(x) * sinc(x / 3.0f) : 0.0f; }
float triangle_kernel(float x) {
  const float a = std::fabs(x);
  return a < 1.0f ? 1.0f - a : 0.0f;
}

struct Filter {
  float (*kernel)(float);
  float support;
};

// The taps of every output position along one axis, computed once per axis.
struct AxisTaps {
  std::vector<std::uint32_t> first;  // first input index per output position
  std::vector<std::uint32_t> count;  // number of taps per output position
  std::vector<std::size_t> offset;   // start of its weights in `weights`
  std::vector<float> weights;        // normalised to sum 1
};

AxisTaps compute_taps(std::uint32_t in_size, std::uint32_t out_size, Filter filter) {
  AxisTaps taps;
  taps.first.resize(out_size);
  taps.count.resize(out_size);
  taps.offset.resize(out_size);
  const float ratio = static_cast<float>(in_size) / static_cast<float>(out_size);
  // Downscaling stretches the kernel so every input sample contributes; upscaling keeps it.
  const float stretch = ratio < 1.0f ? 1.0f : ratio;
  const float support = filter.support * stretch;
  const auto in_last = static_cast<std::int64_t>(in_size) - 1;
  for (std::uint32_t o = 0; o < out_size; ++o) {
    const float centre = (static_cast<float>(o) + 0.5f) * ratio;
    const std::int64_t left = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(std::floor(centre - support)), 0, in_last);
    const std::int64_t right = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(std::ceil(centre + support)), left + 1, in_size);
    const float sample_centre = centre - 0.5f;
    const std::size_t start = taps.weights.size();
    float sum = 0.0f;
    for (std::int64_t i = left; i < right; ++i) {
      const float w = filter.kernel((static_cast<float>(i) - sample_centre) / stretch);
      taps.weights.push_back(w);
      sum += w;
    }
    if (sum != 0.0f) {
      for (std::size_t k = start; k < taps.weights.size(); ++k) taps.weights[k] /= sum;
    } else {
      // Cannot happen for these kernels (the nearest tap always has weight); keep the output
      // defined rather than dividing by zero.
      std::fill(taps.weights.begin() + static_cast<std::ptrdiff_t>(start), taps.weights.end(), 0.0f);
      taps.weights[start] = 1.0f;
    }
    taps.first[o] = static_cast<std::uint32_t>(left);
    taps.count[o] = static_cast<std::uint32_t>(right - left);
    taps.offset[o] = start;
  }
  return taps;
}

// acc[i] (+)= w * src[i]; the vertical pass spends nearly all its time here, so each sample type
// gets an AVX2 clone beside the baseline one. No FMA: fused rounding would make the result depend
// on the machine.
[[gnu::target_clones("avx2", "default")]] void scale_into(float* acc, const std::uint8_t* src,
                                                          std::size_t n, float w) {
  for (std::size_t i = 0; i < n; ++i) acc[i] = 0.0f + w * static_cast<float>(src[i]);
}
[[gnu::target_clones("avx2", "default")]] void scale_into(float* acc, const std::uint16_t* src,
                                                          std::size_t n, float w) {
  for (std::size_t i = 0; i < n; ++i) acc[i] = 0.0f + w * static_cast<float>(src[i]);
}
[[gnu::target_clones("avx2", "default")]] void scale_into(float* acc, const float* src,
                                                          std::size_t n, float w) {
  for (std::size_t i = 0; i < n; ++i) acc[i] = 0.0f + w * src[i];
}
[[gnu::target_clones("avx2", "default")]] void add_scaled(float* acc, const std::uint8_t* src,
                                                          std::size_t n, float w) {
  for (std::size_t i = 0; i < n; ++i) acc[i] += w * static_cast<float>(src[i]);
}
[[gnu::target_clones("avx2", "default")]] void add_scaled(float* acc, const std::uint16_t* src,
                                                          std::size_t n, float w) {
  for (std::size_t i = 0; i < n; ++i) acc[i] += w * static_cast<float>(src[i]);
}
[[gnu::target_clones("avx2", "default")]] void add_scaled(float* acc, const float* src,
                                                          std::size_t n, float w) {
  for (std::size_t i = 0; i < n; ++i) acc[i] += w * src[i];
}

template <class T> struct SampleRange;
template <> struct SampleRange<std::uint8_t> { static constexpr float max = 255.0f; };
template <> struct SampleRange<std::uint16_t> { static constexpr float max = 65535.0f; };
template <> struct SampleRange<float> { static constexpr float max = 1.0f; };

template <class T> inline T store_sample(float v) {
  if (!(v > 0.0f)) v = 0.0f;  // negative ringing, and NaN from a float source
  if (v > SampleRange<T>::max) v = SampleRange<T>::max;
  if constexpr (std::is_same_v<T, float>) {
    return v;
  } else {
    // Round half away from zero; v is non-negative here.
    float t = std::trunc(v);
    if (v - t >= 0.5f) t += 1.0f;
    return static_cast<T>(t);
  }
}

// Output rows [row_begin, row_end): vertical taps into one float row, then horizontal taps.
template <class T, unsigned C>
void resample_rows(const DecodedImage& in, DecodedImage& out, const AxisTaps& vertical,
                   const AxisTaps& horizontal, std::uint32_t row_begin, std::uint32_t row_end) {
  const std::size_t in_row_samples = std::size_t{in.width} * C;
  const std::size_t out_row_samples = std::size_t{out.width} * C;
  std::vector<float> row(in_row_samples);
  const T* src = in.samples<T>();
  T* dst = out.samples<T>();
  for (std::uint32_t y = row_begin; y < row_end; ++y) {
    const float* wv = vertical.weights.data() + vertical.offset[y];
    const std::uint32_t first = vertical.first[y];
    scale_into(row.data(), src + std::size_t{first} * in_row_samples, in_row_samples, wv[0]);
    for (std::uint32_t k = 1; k < vertical.count[y]; ++k)
      add_scaled(row.data(), src + std::size_t{first + k} * in_row_samples, in_row_samples, wv[k]);

    T* out_row = dst + std::size_t{y} * out_row_samples;
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const float* wh = horizontal.weights.data() + horizontal.offset[x];
      const float* px = row.data() + std::size_t{horizontal.first[x]} * C;
      float acc[C] = {};
      for (std::uint32_t k = 0; k < horizontal.count[x]; ++k, px += C)
        for (unsigned c = 0; c < C; ++c) acc[c] += wh[k] * px[c];
      for (unsigned c = 0; c < C; ++c) out_row[std::size_t{x} * C + c] = store_sample<T>(acc[c]);
    }
  }
}

template <class T, unsigned C>
void resample_all(const DecodedImage& in, DecodedImage& out, const AxisTaps& vertical,
                  const AxisTaps& horizontal) {
  // Each output row is computed the same way whoever computes it, so splitting rows across
  // threads cannot change the result. Small images are not worth a thread.
  const std::size_t work = std::size_t{out.height} * in.width * C;
  unsigned threads = std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
  if (work < (1u << 18) || out.height < 2) threads = 1;
  threads = std::min<unsigned>(threads, out.height);
  if (threads == 1) return resample_rows<T, C>(in, out, vertical, horizontal, 0, out.height);
  std::vector<std::jthread> pool;
  const std::uint32_t per = (out.height + threads - 1) / threads;
  for (unsigned t = 1; t < threads; ++t) {
    const std::uint32_t begin = std::min(out.height, t * per);
    const std::uint32_t end = std::min(out.height, begin + per);
    if (begin < end)
      pool.emplace_back([&, begin, end] { resample_rows<T, C>(in, out, vertical, horizontal, begin, end); });
  }
  resample_rows<T, C>(in, out, vertical, horizontal, 0, std::min(out.height, per));
}

DecodedImage resample(const DecodedImage& image, std::uint32_t width, std::uint32_t height, Filter filter) {
  assert(width >= 1 && height >= 1 && image.width >= 1 && image.height >= 1);
  auto made = DecodedImage::allocate(width, height, image.layout);
  assert(made);  // geometry bounds every output at 100 megapixels
  DecodedImage out = std::move(*made);
  const AxisTaps vertical = compute_taps(image.height, height, filter);
  const AxisTaps horizontal = compute_taps(image.width, width, filter);
  switch (image.layout) {
    case PixelLayout::Grey8: resample_all<std::uint8_t, 1>(image, out, vertical, horizontal); break;
    case PixelLayout::GreyAlpha8: resample_all<std::uint8_t, 2>(image, out, vertical, horizontal); break;
    case PixelLayout::Rgb8: resample_all<std::uint8_t, 3>(image, out, vertical, horizontal); break;
    case PixelLayout::Rgba8: resample_all<std::uint8_t, 4>(image, out, vertical, horizontal); break;
    case PixelLayout::Grey16: resample_all<std::uint16_t, 1>(image, out, vertical, horizontal); break;
    case PixelLayout::GreyAlpha16: resample_all<std::uint16_t, 2>(image, out, vertical, horizontal); break;
    case PixelLayout::Rgb16: resample_all<std::uint16_t, 3>(image, out, vertical, horizontal); break;
    case PixelLayout::Rgba16: resample_all<std::uint16_t, 4>(image, out, vertical, horizontal); break;
    case PixelLayout::RgbF32: resample_all<float, 3>(image, out, vertical, horizontal); break;
    case PixelLayout::RgbaF32: resample_all<float, 4>(image, out, vertical, horizontal); break;
  }
  return out;
}

}  // namespace

DecodedImage resample_lanczos3(const DecodedImage& image, std::uint32_t width, std::uint32_t height) {
  return resample(image, width, height, Filter{lanczos3_kernel, 3.0f});
}

DecodedImage resample_triangle(const DecodedImage& image, std::uint32_t width, std::uint32_t height) {
  return resample(image, width, height, Filter{triangle_kernel, 1.0f});
}

}  // namespace vantorel::pipeline
