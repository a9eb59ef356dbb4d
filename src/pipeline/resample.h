// pipeline/resample.h: separable resampling of a decoded image to a new size.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include "formats/decoded_image.h"

namespace vantorel::pipeline {

// Lanczos3 (windowed sinc, a = 3), the filter of every resize the user asks for. The vertical pass
// runs first into 32-bit floats, then the horizontal one; each channel (alpha too) is filtered on
// its own. Integer layouts are rounded half away from zero and clamped to their range; float
// layouts are clamped to 0..1. The layout is kept. Width and height must be at least 1; equal
// sizes still filter (callers copy instead). The result does not depend on the thread count. The
// only failure is the memory for the result (or the filter's tables) not being had.
[[nodiscard]] std::expected<formats::DecodedImage, std::string>
resample_lanczos3(const formats::DecodedImage& image, std::uint32_t width, std::uint32_t height);

// The same with a triangle (bilinear) kernel of support 1, for previews.
[[nodiscard]] std::expected<formats::DecodedImage, std::string>
resample_triangle(const formats::DecodedImage& image, std::uint32_t width, std::uint32_t height);

}  // namespace vantorel::pipeline
