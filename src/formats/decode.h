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

}  // namespace vantorel::formats
