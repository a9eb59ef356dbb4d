// pipeline/detail/jpeg_verify.h: the check of a kept alternative, made from the blocks B1 kept.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "pipeline/detail/jpeg_compress.h"
#include "pipeline/detail/jpeg_encoder.h"

namespace vantorel::pipeline::detail {

// The squared error of B1 against the prepared pixels the way large images take it: its pixels
// rebuilt by the decoder from the blocks its entropy coder was given. Nothing when it does not
// decode without warnings at the prepared size.
std::optional<std::uint64_t> squared_error_from_blocks(std::span<const std::uint8_t> b1, const CoefficientStore& store,
                                                       const JpegRgb& rgb);

}  // namespace vantorel::pipeline::detail
