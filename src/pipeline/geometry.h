// pipeline/geometry.h: the resize or crop of a conversion, on the upright image.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include "formats/decoded_image.h"
#include "pipeline/job_config.h"
#include "pipeline/job_control.h"

namespace vantorel::pipeline {

// Requested sides are bounded to 1..20000 and the result to 100 megapixels.
inline constexpr std::uint32_t kMaxSide = 20000;
inline constexpr std::uint64_t kMaxPixels = 100'000'000;

struct TargetSize {
  std::uint32_t width;
  std::uint32_t height;
};

// The size a percentage asks for: 32-bit float scale and rounding, saturating conversion, bounds.
TargetSize percentage_size(std::uint32_t width, std::uint32_t height, float percent);
// 0 becomes 1, values above kMaxSide become kMaxSide.
std::uint32_t bound_side(std::uint32_t v);
// The size fitWithin shrinks to; only called when the image does not fit in the box.
TargetSize fit_within_size(std::uint32_t width, std::uint32_t height, TargetSize box);

// Applies `resize` to the upright image. "Resizing" goes to `progress` (when given) whenever any
// work is done, after the size-limit check. The errors are the size-limit message and, when the
// new image's memory cannot be had, "could not resize image: " and the reason.
[[nodiscard]] std::expected<formats::DecodedImage, std::string>
apply_geometry(formats::DecodedImage image, const ResizeMode& resize, const ProgressFn* progress);

}  // namespace vantorel::pipeline
