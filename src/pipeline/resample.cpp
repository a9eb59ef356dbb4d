#include "pipeline/resample.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>
#include <numbers>
#include <thread>
#include <vector>

#include "pipeline/thread_budget.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "base/invariant.h"
#include "pipeline/detail/parallel.h"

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
    const std::int64_t left =
        std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(centre - support)), 0, in_last);
    const std::int64_t right =
        std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(centre + support)), left + 1, in_size);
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
[[gnu::target_clones("avx2", "default")]] void scale_into(float* acc, const std::uint8_t* src, std::size_t n, float w) {
  for (std::size_t i = 0; i < n; ++i) acc[i] = 0.0f + w * static_cast<float>(src[i]);
}
[[gnu::target_clones("avx2", "default")]] void scale_into(float* acc, const std::uint16_t* src, std::size_t n,
                                                          float w) {
  for (std::size_t i = 0; i < n; ++i) acc[i] = 0.0f + w * static_cast<float>(src[i]);
}
[[gnu::target_clones("avx2", "default")]] void scale_into(float* acc, const float* src, std::size_t n, float w) {
  for (std::size_t i = 0; i < n; ++i) acc[i] = 0.0f + w * src[i];
}
[[gnu::target_clones("avx2", "default")]] void add_scaled(float* acc, const std::uint8_t* src, std::size_t n, float w) {
  for (std::size_t i = 0; i < n; ++i) acc[i] += w * static_cast<float>(src[i]);
}
[[gnu::target_clones("avx2", "default")]] void add_scaled(float* acc, const std::uint16_t* src, std::size_t n,
                                                          float w) {
  for (std::size_t i = 0; i < n; ++i) acc[i] += w * static_cast<float>(src[i]);
}
[[gnu::target_clones("avx2", "default")]] void add_scaled(float* acc, const float* src, std::size_t n, float w) {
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

#if defined(__SSE2__)
// Stores the first `n` lanes of `sum` as store_sample would store each of them.
template <class T> inline void store_lanes(__m128 sum, T* out, unsigned n) {
  // max picks its second operand when the first is NaN, as store_sample maps NaN to zero.
  sum = _mm_min_ps(_mm_max_ps(sum, _mm_setzero_ps()), _mm_set1_ps(SampleRange<T>::max));
  if constexpr (std::is_same_v<T, float>) {
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, sum);
    for (unsigned c = 0; c < n; ++c) out[c] = lanes[c];
  } else {
    // Truncate, then add one where the dropped fraction is at least a half.
    __m128i whole = _mm_cvttps_epi32(sum);
    const __m128 fraction = _mm_sub_ps(sum, _mm_cvtepi32_ps(whole));
    whole = _mm_sub_epi32(whole, _mm_castps_si128(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5f))));
    alignas(16) std::int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), whole);
    for (unsigned c = 0; c < n; ++c) out[c] = static_cast<T>(lanes[c]);
  }
}
#endif

// One output pixel of the horizontal pass: for each channel, the sum over the taps, in tap order,
// of weight times sample, starting from zero, then stored as store_sample does. Pixels of three
// and four channels take one SSE register per pixel, one lane per channel; each lane adds the same
// products in the same order as the plain loop and rounds and clamps the same way, so the result
// is the same to the last bit. With three channels the fourth lane reads the next pixel's first
// sample (or the row's padding) and is thrown away.
template <class T, unsigned C>
inline void horizontal_pixel(const float* px, const float* w, std::uint32_t count, T* out) {
#if defined(__SSE2__)
  if constexpr (C == 3 || C == 4) {
    __m128 sum = _mm_setzero_ps();
    for (std::uint32_t k = 0; k < count; ++k, px += C)
      sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(px)));
    store_lanes(sum, out, C);
    return;
  }
#endif
  float acc[C] = {};
  for (std::uint32_t k = 0; k < count; ++k, px += C)
    for (unsigned c = 0; c < C; ++c) acc[c] += w[k] * px[c];
  for (unsigned c = 0; c < C; ++c) out[c] = store_sample<T>(acc[c]);
}

// Grey and grey+alpha pixels have one or two sums each. Four sums at a time (four grey pixels or
// two grey+alpha ones) share an SSE register, one lane each, for the taps all of them have; the
// few taps left at the image's edges are added lane by lane afterwards. Each sum is still added
// in tap order from zero and stored as store_sample does. Returns the first pixel left for the
// one-at-a-time loop.
template <class T, unsigned C>
std::uint32_t horizontal_grey_pixels(const float* row, const AxisTaps& taps, std::uint32_t width, T* out) {
#if defined(__SSE2__)
  constexpr unsigned kPixels = 4 / C;
  std::uint32_t x = 0;
  for (; x + kPixels <= width; x += kPixels) {
    const float* px[kPixels];
    const float* w[kPixels];
    std::uint32_t shared = UINT32_MAX;
    for (unsigned p = 0; p < kPixels; ++p) {
      px[p] = row + std::size_t{taps.first[x + p]} * C;
      w[p] = taps.weights.data() + taps.offset[x + p];
      shared = std::min(shared, taps.count[x + p]);
    }
    __m128 sum = _mm_setzero_ps();
    for (std::uint32_t k = 0; k < shared; ++k) {
      __m128 samples, weights;
      if constexpr (C == 1) {
        samples = _mm_setr_ps(px[0][k], px[1][k], px[2][k], px[3][k]);
        weights = _mm_setr_ps(w[0][k], w[1][k], w[2][k], w[3][k]);
      } else {
        samples = _mm_setr_ps(px[0][2 * k], px[0][2 * k + 1], px[1][2 * k], px[1][2 * k + 1]);
        weights = _mm_setr_ps(w[0][k], w[0][k], w[1][k], w[1][k]);
      }
      sum = _mm_add_ps(sum, _mm_mul_ps(weights, samples));
    }
    alignas(16) float acc[4];
    _mm_store_ps(acc, sum);
    for (unsigned p = 0; p < kPixels; ++p) {
      for (std::uint32_t k = shared; k < taps.count[x + p]; ++k)
        for (unsigned c = 0; c < C; ++c) acc[p * C + c] += w[p][k] * px[p][k * C + c];
    }
    store_lanes(_mm_load_ps(acc), out + std::size_t{x} * C, 4);
  }
  return x;
#else
  return 0;
#endif
}

// Output rows [row_begin, row_end): vertical taps into one float row, then horizontal taps.
template <class T, unsigned C> void resample_rows(const DecodedImage& in, DecodedImage& out, const AxisTaps& vertical,
                                                  const AxisTaps& horizontal, std::uint32_t row_begin,
                                                  std::uint32_t row_end) {
  const std::size_t in_row_samples = std::size_t{in.width} * C;
  const std::size_t out_row_samples = std::size_t{out.width} * C;
  // One float of padding past the row for the three-channel loads (see horizontal_pixel).
  std::vector<float> row(in_row_samples + 1, 0.0f);
  const T* src = in.samples<T>();
  T* dst = out.samples<T>();
  for (std::uint32_t y = row_begin; y < row_end; ++y) {
    const float* wv = vertical.weights.data() + vertical.offset[y];
    const std::uint32_t first = vertical.first[y];
    scale_into(row.data(), src + std::size_t{first} * in_row_samples, in_row_samples, wv[0]);
    for (std::uint32_t k = 1; k < vertical.count[y]; ++k)
      add_scaled(row.data(), src + std::size_t{first + k} * in_row_samples, in_row_samples, wv[k]);

    T* out_row = dst + std::size_t{y} * out_row_samples;
    std::uint32_t x = 0;
    if constexpr (C <= 2) x = horizontal_grey_pixels<T, C>(row.data(), horizontal, out.width, out_row);
    for (; x < out.width; ++x) {
      horizontal_pixel<T, C>(row.data() + std::size_t{horizontal.first[x]} * C,
                             horizontal.weights.data() + horizontal.offset[x], horizontal.count[x],
                             out_row + std::size_t{x} * C);
    }
  }
}

template <class T, unsigned C>
void resample_all(const DecodedImage& in, DecodedImage& out, const AxisTaps& vertical, const AxisTaps& horizontal) {
  // Each output row is computed the same way whoever computes it, so splitting rows across
  // threads cannot change the result. Small images are not worth a thread.
  const std::size_t work = std::size_t{out.height} * in.width * C;
  unsigned threads = std::min(thread_budget(), 8u);
  if (work < (1u << 18) || out.height < 2) threads = 1;
  threads = std::min<unsigned>(threads, out.height);
  if (threads == 1) return resample_rows<T, C>(in, out, vertical, horizontal, 0, out.height);
  std::vector<std::function<void()>> tasks;
  const std::uint32_t per = (out.height + threads - 1) / threads;
  for (unsigned t = 0; t < threads; ++t) {
    const std::uint32_t begin = std::min(out.height, t * per);
    const std::uint32_t end = std::min(out.height, begin + per);
    if (begin < end)
      tasks.emplace_back([&, begin, end] { resample_rows<T, C>(in, out, vertical, horizontal, begin, end); });
  }
  detail::run_tasks(tasks);
}

void resample_layout(const DecodedImage& image, DecodedImage& out, const AxisTaps& vertical,
                     const AxisTaps& horizontal) {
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
}

std::expected<DecodedImage, std::string> resample(const DecodedImage& image, std::uint32_t width, std::uint32_t height,
                                                  Filter filter) {
  VANTOREL_INVARIANT(width >= 1 && height >= 1 && image.width >= 1 && image.height >= 1);
  auto made = DecodedImage::allocate(width, height, image.layout);
  if (!made) return made;
  DecodedImage& out = *made;
  // The tables and each thread's row are a few times the larger side: small next to the images,
  // but sized by them all the same.
  try {
    const AxisTaps vertical = compute_taps(image.height, height, filter);
    const AxisTaps horizontal = compute_taps(image.width, width, filter);
    resample_layout(image, out, vertical, horizontal);
  } catch (const std::bad_alloc&) { return std::unexpected("not enough memory to resample the image"); }
  return made;
}

}  // namespace

std::expected<DecodedImage, std::string> resample_lanczos3(const DecodedImage& image, std::uint32_t width,
                                                           std::uint32_t height) {
  return resample(image, width, height, Filter{lanczos3_kernel, 3.0f});
}

std::expected<DecodedImage, std::string> resample_triangle(const DecodedImage& image, std::uint32_t width,
                                                           std::uint32_t height) {
  return resample(image, width, height, Filter{triangle_kernel, 1.0f});
}

}  // namespace vantorel::pipeline
