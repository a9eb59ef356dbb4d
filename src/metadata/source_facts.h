// metadata/source_facts.h: what a source's bytes tell beyond its pixels. None of these fail: a
// malformed input gives no profile, no quality or no chunk list.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>
#include "formats/image_format.h"

namespace vantorel::metadata {

// The embedded ICC profile: JPEG APP2 chunks joined in sequence order, PNG iCCP inflated, WebP
// ICCP. TIFF, GIF and BMP never give one. Only a sound profile is given: at most 4 MiB, the size
// its header states equal to its length, its tag table inside it; any other counts as none (a
// PNG's profile is not inflated past 4 MiB).
std::optional<std::vector<std::uint8_t>> extract_icc_profile(std::span<const std::uint8_t> bytes,
                                                             formats::ImageFormat format);

// The standard quality 1..100 whose scaled luminance table the JPEG carries exactly.
std::optional<std::uint8_t> estimate_jpeg_quality(std::span<const std::uint8_t> bytes);

struct WebpChunk {
  std::array<std::uint8_t, 4> type;
  std::size_t payload_begin;  // offsets into the file's bytes
  std::size_t payload_end;
};

// The chunks of a RIFF/WEBP file in file order, or nothing when a chunk runs past the end.
std::optional<std::vector<WebpChunk>> list_webp_chunks(std::span<const std::uint8_t> bytes);

}  // namespace vantorel::metadata
