// pipeline/detail/encoder_settings.h: the numbers the WebP, TIFF, GIF, BMP and AVIF encoders
// derive from an image or a quality, exposed so that tests can pin them without encoding.
#pragma once
#include <cstdint>
#include <expected>
#include <string>

namespace vantorel::pipeline::detail {

// The colour quantiser for a quality of 1..100 on the 0 (best) .. 255 (worst) scale of AV1's
// quantiser index, computed in 32-bit float: 100 -> 0, 90 -> 66, 80 -> 121, 50 -> 159, 1 -> 252.
std::uint8_t avif_quantizer(std::uint8_t quality);

// The same quantiser on the 0..63 scale that libavif hands to the aom encoder (see the mapping
// in encode_avif.cpp).
int aom_quantizer(std::uint8_t quantizer_255);

// The whole size of a BMP file of this size, 24-bit with a 40-byte header or 32-bit with a
// 108-byte one, or the writer's text when it would not fit the format's 32-bit size field.
std::expected<std::uint32_t, std::string> bmp_file_size(std::uint32_t width, std::uint32_t height, bool with_alpha);

}  // namespace vantorel::pipeline::detail
