// pipeline/preview.h: a small picture of an image file for the page, as a data: URL.
#pragma once
#include <cstdint>
#include <expected>
#include <string>

namespace vantorel::pipeline {

// An AVIF file (up to 12 MiB) is returned as it is; any other file is decoded, turned upright and
// scaled with a triangle filter to fit a maxDim square (enlarging small images; maxDim 0 counts as
// 1), then sent as an RGBA PNG. At most three previews work at once; the others wait. Errors are
// shown alone: the system's full read error, the decoder's or the encoder's description.
[[nodiscard]] std::expected<std::string, std::string> make_preview(const std::string& path, std::uint32_t max_dim);

namespace detail {
// The most previews that have held a slot at the same time since the last reset (for tests).
unsigned preview_peak_concurrency();
void reset_preview_peak_concurrency();
}  // namespace detail

}  // namespace vantorel::pipeline
