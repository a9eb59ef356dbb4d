// tests/pipeline/encoded_files.h: building test images and reading encoded files back, by walking
// their structure and through Debian's own decoders (djpeg, ImageMagick).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/decoded_image.h"
#include "pipeline/prepared_image.h"
#include "support/test_support.h"

namespace vantorel::test {

using Rgba = std::array<std::uint8_t, 4>;

// A width x height RGBA 8 image from `pixel`, converted to `layout`.
formats::DecodedImage make_image(std::uint32_t width, std::uint32_t height, formats::PixelLayout layout,
                                 const std::function<Rgba(std::uint32_t x, std::uint32_t y)>& pixel);

// The image as the encoders receive it; has_alpha follows the layout.
pipeline::PreparedImage prepared(formats::DecodedImage image);

// A smooth colourful picture with some texture, a stand-in for a photo.
Rgba photo_like(std::uint32_t x, std::uint32_t y);

struct JpegSegment {
  std::uint8_t marker;
  std::vector<std::uint8_t> payload;  // without the length field
};
// The marker segments from after SOI up to and including the first SOS; empty on a malformed file.
std::vector<JpegSegment> jpeg_header_segments(const std::vector<std::uint8_t>& jpeg);
std::vector<std::uint8_t> jpeg_markers(const std::vector<std::uint8_t>& jpeg);

struct PngChunk {
  std::string type;
  std::vector<std::uint8_t> data;
  bool crc_ok;
};
// Every chunk after the signature; empty when the signature is missing or a length runs past the end.
std::vector<PngChunk> png_chunks(const std::vector<std::uint8_t>& png);
std::vector<std::string> png_chunk_types(const std::vector<std::uint8_t>& png);
// The concatenated IDAT data, inflated.
std::vector<std::uint8_t> png_inflated_idat(const std::vector<std::uint8_t>& png);

struct RawImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  unsigned channels = 0;
  unsigned depth = 8;                  // 8 or 16
  std::vector<std::uint16_t> samples;  // interleaved
};
// Decodes with djpeg to RGB 8.
std::optional<RawImage> djpeg_rgb(const std::vector<std::uint8_t>& jpeg);
// Decodes with ImageMagick to RGBA at `depth` bits.
std::optional<RawImage> magick_rgba(const std::vector<std::uint8_t>& png, unsigned depth);

}  // namespace vantorel::test
