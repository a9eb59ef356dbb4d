// pipeline/detail/png_encoder.h: the steps of the PNG encoder. encode_png runs them; they are
// declared here so that tests can check the palette, both indexed files and the choice between them.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>
#include "formats/decoded_image.h"
#include "pipeline/detail/encoders.h"

namespace vantorel::pipeline::detail {

using RgbaColour = std::array<std::uint8_t, 4>;

// Up to 256 colours numbered in the order they first occur (rows top to bottom, left to right),
// and one index per pixel.
struct PngPalette {
  std::vector<RgbaColour> colours;
  std::vector<std::uint8_t> indices;
};

// The palette of an 8-bit or float image read as 8-bit RGBA, or nothing once a 257th colour
// appears (the scan stops there).
std::optional<PngPalette> scan_palette(const formats::DecodedImage& image);

// An indexed image packed at its bit depth: 1, 2, 4 or 8 bits per index by the palette size, the
// first pixel in the high bits, each row padded to a whole byte.
struct IndexedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t bit_depth = 8;
  std::vector<RgbaColour> palette;
  std::vector<std::uint8_t> rows;

  std::size_t row_bytes() const { return (std::size_t{width} * bit_depth + 7) / 8; }
};

IndexedImage pack_indexed(PngPalette palette, std::uint32_t width, std::uint32_t height);

// The two indexed files: A with the standard settings (level 9, a filter chosen per row), B with
// one filter for all rows chosen by trial compression and a Zopfli stream where allowed.
struct IndexedPngFiles {
  EncodeResult a;
  std::optional<std::vector<std::uint8_t>> b;
  std::uint8_t b_filter = 0;  // the filter type file B uses
};
IndexedPngFiles indexed_png_files(const IndexedImage& image, bool for_estimate);

// A whole PNG file without a palette around a zlib stream of filtered rows: signature, IHDR
// (deflate, filter method 0, no interlacing), the stream in IDAT, IEND.
std::vector<std::uint8_t> png_file(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth,
                                   std::uint8_t colour_type, std::span<const std::uint8_t> zlib_stream);

// File B's filtered data at or below this size is compressed with Zopfli, unless for an estimate.
inline constexpr std::size_t kZopfliMaxBytes = 524288;
// ... with 15 iterations at or below this size, 5 above.
inline constexpr std::size_t kZopfliThoroughMaxBytes = 65536;

}  // namespace vantorel::pipeline::detail
