// pdf/pdf_image.h: one picture ready to become a PDF image object.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vantorel::pdf {

enum class ColorSpace : std::uint8_t { DeviceGray, DeviceRGB, DeviceCMYK };
enum class StreamFilter : std::uint8_t { DCTDecode, FlateDecode };

std::string_view name_of(ColorSpace space);
std::string_view name_of(StreamFilter filter);

struct PdfImage {
  // The stream data exactly as they go into the file: a whole JPEG file, or zlib data.
  std::vector<std::uint8_t> data;
  ColorSpace color_space = ColorSpace::DeviceRGB;
  StreamFilter filter = StreamFilter::FlateDecode;
  // The transparency (8-bit DeviceGray, same size), written as its own image and named by SMask.
  std::unique_ptr<PdfImage> soft_mask;
  // Adobe CMYK JPEGs store inverted samples; the image then gets Decode [1 0 1 0 1 0 1 0].
  bool invert_cmyk = false;
  // Stored pixel size, before the turn below.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Clockwise degrees (0, 90, 180, 270) by which the page turns the picture, after flipping it
  // left to right when `mirrored`; only JPEGs, whose bytes are embedded unchanged, carry a turn.
  std::uint16_t rotation = 0;
  bool mirrored = false;
  std::uint8_t bits_per_component = 8;
};

}  // namespace vantorel::pdf
