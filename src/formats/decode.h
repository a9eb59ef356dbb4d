// formats/decode.h: one decode-from-memory call for every input format.
#pragma once
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include "formats/decoded_image.h"

namespace vantorel::formats {

// Decodes the first image of a JPEG, PNG, WebP, TIFF, GIF or BMP file held in memory. The format
// is recognised from the content. Images whose pixel buffer would exceed kMaxDecodedBytes are
// refused from their header before any pixel memory is taken. A palette TIFF that the TIFF
// decoder refuses is recovered by applying its colour map ourselves. On failure the text is the
// decoder's own description, without any "could not decode image: " prefix.
[[nodiscard]] std::expected<DecodedImage, std::string> decode_source(std::span<const std::uint8_t> bytes);

struct DecodedSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The outcome of decode_source (the same failures, the same cap, the same recovery and the
// size of the image it would return) for callers that only need to know whether a file decodes
// and how large it is. The whole image is still decoded, but a JPEG streams through a few
// scratch rows instead of a full pixel buffer, which is what makes validating a large photo
// cost one decode and little more than its coefficient memory.
[[nodiscard]] std::expected<DecodedSize, std::string> decode_source_size(std::span<const std::uint8_t> bytes);

}  // namespace vantorel::formats
