// BMP: 24-bit BGR with a BITMAPINFOHEADER, or 32-bit BGRA with a BITMAPV4HEADER when the image
// has alpha. Rows are stored bottom-up, each padded with zero bytes to a multiple of 4.
#include <cstring>

#include "pipeline/detail/encoder_settings.h"
#include "pipeline/detail/encoders.h"
#include "pipeline/detail/layout_view.h"

namespace vantorel::pipeline::detail {

namespace {

using formats::PixelLayout;

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER
constexpr std::uint32_t kV4HeaderSize = 108;   // BITMAPV4HEADER
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kSrgbColourSpace = 0x73524742;  // "sRGB" read as a little-endian word

void put16(std::uint8_t*& p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p += 2;
}
void put32(std::uint8_t*& p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
  p += 4;
}

std::uint64_t padded_row_bytes(std::uint32_t width, bool with_alpha) {
  const std::uint64_t row = std::uint64_t{width} * (with_alpha ? 4 : 3);
  return (row + 3) & ~std::uint64_t{3};
}

}  // namespace

std::expected<std::uint32_t, std::string> bmp_file_size(std::uint32_t width, std::uint32_t height, bool with_alpha) {
  const std::uint64_t headers = kFileHeaderSize + (with_alpha ? kV4HeaderSize : kInfoHeaderSize);
  // Rows are at most 4 * 2^32 bytes and there are at most 2^32 of them, so the product can
  // overflow 64 bits: compare by division instead.
  const std::uint64_t row = padded_row_bytes(width, with_alpha);
  const std::uint64_t room = std::uint64_t{0xffffffff} - headers;
  if (height != 0 && row > room / height) {
    return std::unexpected("image too large for a BMP file (" + std::to_string(width) + "x" + std::to_string(height) +
                           " needs more than 4 GiB)");
  }
  return static_cast<std::uint32_t>(headers + row * height);
}

EncodeResult encode_bmp(const PreparedImage& image) {
  const formats::DecodedImage& source = image.pixels;
  if (source.width == 0 || source.height == 0) return std::unexpected("image has no pixels");
  const bool alpha = image.has_alpha;
  // Checked before any conversion, so an image the format cannot hold costs no copy.
  auto file_size = bmp_file_size(source.width, source.height, alpha);
  if (!file_size) return std::unexpected(file_size.error());

  formats::DecodedImage storage;
  const formats::DecodedImage& pixels = in_layout(source, alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8, storage);

  const std::uint32_t header_size = alpha ? kV4HeaderSize : kInfoHeaderSize;
  const std::uint32_t data_offset = kFileHeaderSize + header_size;
  const auto row_bytes = static_cast<std::size_t>(padded_row_bytes(pixels.width, alpha));
  std::vector<std::uint8_t> file(*file_size);
  std::uint8_t* p = file.data();

  // File header: magic, file size, two reserved words, offset of the pixel rows.
  *p++ = 'B';
  *p++ = 'M';
  put32(p, *file_size);
  put32(p, 0);
  put32(p, data_offset);
  // Both headers start with the BITMAPINFOHEADER fields. A positive height means bottom-up rows;
  // bmp_file_size bounds both sides well below 2^31.
  put32(p, header_size);
  put32(p, pixels.width);
  put32(p, pixels.height);
  put16(p, 1);                // planes
  put16(p, alpha ? 32 : 24);  // bits per pixel
  put32(p, alpha ? kBiBitfields : kBiRgb);
  put32(p, *file_size - data_offset);  // size of the pixel data
  put32(p, 0);                         // horizontal pixels per metre
  put32(p, 0);                         // vertical pixels per metre
  put32(p, 0);                         // colours used
  put32(p, 0);                         // important colours
  if (alpha) {
    put32(p, 0x00ff0000);  // red mask
    put32(p, 0x0000ff00);  // green mask
    put32(p, 0x000000ff);  // blue mask
    put32(p, 0xff000000);  // alpha mask
    put32(p, kSrgbColourSpace);
    std::memset(p, 0, 36 + 12);  // CIE end points and the three gammas: unused for sRGB
    p += 36 + 12;
  }

  const std::size_t channels = alpha ? 4 : 3;
  const std::size_t width = pixels.width;
  const std::uint8_t* samples = pixels.samples<std::uint8_t>();
  for (std::size_t y = 0; y < pixels.height; ++y) {
    const std::uint8_t* src = samples + (pixels.height - 1 - y) * width * channels;
    std::uint8_t* dst = file.data() + data_offset + y * row_bytes;
    if (alpha) {
      for (std::size_t x = 0; x < width; ++x) {
        dst[4 * x + 0] = src[4 * x + 2];
        dst[4 * x + 1] = src[4 * x + 1];
        dst[4 * x + 2] = src[4 * x + 0];
        dst[4 * x + 3] = src[4 * x + 3];
      }
    } else {
      for (std::size_t x = 0; x < width; ++x) {
        dst[3 * x + 0] = src[3 * x + 2];
        dst[3 * x + 1] = src[3 * x + 1];
        dst[3 * x + 2] = src[3 * x + 0];
      }
      // The vector is zero-initialised, so the padding bytes are already 0.
    }
  }
  return file;
}

}  // namespace vantorel::pipeline::detail
