/*
 * Turns a resize mode into new pixels for the upright image. Original mode hands the image back
 * untouched. Crop copies a rectangle clamped into the image. Percentage, fit-within and
 * exact-stretch first reduce to a target size, bound each side to 1..kMaxSide, and refuse results
 * over kMaxPixels before any progress text or allocation. Lanczos-3 resampling then produces the
 * result, and a failed allocation comes back as a "could not resize image: " message.
 */
#include "pipeline/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pipeline/resample.h"

namespace vantorel::pipeline {
namespace {

using formats::DecodedImage;

// A float to u32 as a saturating cast: NaN and negatives give 0, too large gives the maximum.
std::uint32_t saturate_u32(float v) {
  // Written as !(v > 0) so NaN, which fails every comparison, also lands here.
  if (!(v > 0.0f)) return 0;
  // 4294967296 is 2^32; anything at or above it would overflow the cast.
  if (v >= 4294967296.0f) return UINT32_MAX;
  return static_cast<std::uint32_t>(v);
}

std::string limit_message(TargetSize size) {
  // Widened to 64 bits first: 20000 x 20000 is 400,000,000, which still fits, but a u32 product of
  // unbounded sides could wrap.
  const std::uint64_t pixels = std::uint64_t{size.width} * size.height;
  return "that resize would produce a " + std::to_string(size.width) + "x" + std::to_string(size.height) + " image (" +
         std::to_string(pixels / 1'000'000) + " megapixels); the limit is " + std::to_string(kMaxPixels / 1'000'000) +
         " megapixels -- choose a smaller size";
}

bool over_limit(TargetSize size) { return std::uint64_t{size.width} * size.height > kMaxPixels; }

void say_resizing(const ProgressFn* progress) {
  if (progress && *progress) (*progress)("Resizing");
}

// The words of a failed resize or crop; the only failure is memory.
std::string no_memory(const std::string& detail) { return "could not resize image: " + detail; }

// Equal sizes cost nothing: the image is handed back; no filtering.
std::expected<DecodedImage, std::string> resize_to(DecodedImage image, TargetSize size) {
  if (image.width == size.width && image.height == size.height) return image;
  auto resized = resample_lanczos3(image, size.width, size.height);
  if (!resized) return std::unexpected(no_memory(resized.error()));
  return resized;
}

std::expected<DecodedImage, std::string> crop(const DecodedImage& image, const ResizeCrop& rect) {
  // A start past the edge is pulled onto the last column or row, e.g. x = 150 in a 100-wide image
  // gives x = 99 and a width of at most 1.
  const std::uint32_t x = std::min(rect.x, image.width - 1);
  const std::uint32_t y = std::min(rect.y, image.height - 1);
  // Width is cut to what remains right of x and never drops below 1, so a zero-sized rectangle
  // still yields one pixel.
  const std::uint32_t width = std::max<std::uint32_t>(std::min(rect.width, image.width - x), 1);
  const std::uint32_t height = std::max<std::uint32_t>(std::min(rect.height, image.height - y), 1);
  auto made = DecodedImage::allocate(width, height, image.layout);
  if (!made) return std::unexpected(no_memory(made.error()));
  DecodedImage& out = *made;
  const std::size_t bpp = formats::bytes_per_pixel(image.layout);
  const std::size_t in_row = image.row_bytes();
  const std::size_t out_row = out.row_bytes();
  const auto* src = reinterpret_cast<const std::uint8_t*>(image.pixels.data());
  auto* dst = reinterpret_cast<std::uint8_t*>(out.pixels.data());
  // Each output row is out_row bytes (width times bpp) taken from source row y + r, starting x *
  // bpp bytes in.
  for (std::uint32_t r = 0; r < height; ++r)
    std::memcpy(dst + r * out_row, src + (std::size_t{y} + r) * in_row + x * bpp, out_row);
  return made;
}

}  // namespace

std::uint32_t bound_side(std::uint32_t v) { return std::clamp<std::uint32_t>(v, 1, kMaxSide); }

TargetSize percentage_size(std::uint32_t width, std::uint32_t height, float percent) {
  // f32 max: a NaN percent loses to 1, as does anything below 1.
  const float p = std::isnan(percent) ? 1.0f : std::max(percent, 1.0f);
  // Example: 4000x3000 at 50% gives scale 0.5 and a 2000x1500 target; at 0.001% the percent is
  // raised to 1, giving 40x30.
  const float scale = p / 100.0f;
  const float w = std::round(static_cast<float>(width) * scale);
  const float h = std::round(static_cast<float>(height) * scale);
  return {bound_side(saturate_u32(w)), bound_side(saturate_u32(h))};
}

TargetSize fit_within_size(std::uint32_t width, std::uint32_t height, TargetSize box) {
  // The smaller ratio keeps the aspect: 4000x3000 into 1000x1000 takes min(0.25, 0.333) = 0.25,
  // giving 1000x750.
  const double ratio = std::min(static_cast<double>(box.width) / width, static_cast<double>(box.height) / height);
  const auto side = [ratio](std::uint32_t v) {
    return std::max<std::uint32_t>(static_cast<std::uint32_t>(std::round(v * ratio)), 1);
  };
  return {side(width), side(height)};
}

std::expected<DecodedImage, std::string> apply_geometry(DecodedImage image, const ResizeMode& resize,
                                                        const ProgressFn* progress) {
  if (std::holds_alternative<ResizeOriginal>(resize)) return image;

  // A crop never outgrows its source, so it skips the pixel-limit check.
  if (const auto* rect = std::get_if<ResizeCrop>(&resize)) {
    say_resizing(progress);
    return crop(image, *rect);
  }

  TargetSize size{};
  if (const auto* p = std::get_if<ResizePercentage>(&resize)) {
    size = percentage_size(image.width, image.height, p->percent);
  } else if (const auto* f = std::get_if<ResizeFitWithin>(&resize)) {
    size = {bound_side(f->width), bound_side(f->height)};  // the box is checked even when it fits
  } else if (const auto* e = std::get_if<ResizeExactStretch>(&resize)) {
    size = {bound_side(e->width), bound_side(e->height)};
  }
  if (over_limit(size)) return std::unexpected(limit_message(size));
  say_resizing(progress);

  if (std::holds_alternative<ResizeFitWithin>(resize)) {
    // fitWithin only shrinks: an image inside the box comes back unchanged.
    if (image.width <= size.width && image.height <= size.height) return image;
    const TargetSize fitted = fit_within_size(image.width, image.height, size);
    return resize_to(std::move(image), fitted);
  }
  return resize_to(std::move(image), size);
}

}  // namespace vantorel::pipeline
