#include "formats/source_check.h"

#include <cstring>

#include "formats/detail/bytes.h"

namespace vantorel::formats {

using detail::be16;
using detail::be32;
using detail::has_at;
using detail::le32;

std::string_view describe(SourceCheckError error) {
  switch (error) {
    case SourceCheckError::Empty: return "file is empty";
    case SourceCheckError::UnsupportedFormat:
      return "unrecognized or unsupported image format (only JPEG, PNG, WebP, TIFF, GIF, and BMP "
             "are supported as input)";
    case SourceCheckError::Truncated:
      return "file appears to be truncated or incomplete (missing end-of-file marker)";
    case SourceCheckError::Animated:
      return "animated images aren't supported: processing would keep only the first frame and "
             "silently discard the animation";
  }
  return {};
}

std::optional<ImageFormat> sniff_format(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  static constexpr std::uint8_t jpeg[] = {0xFF, 0xD8, 0xFF};
  if (has_at(bytes, 0, png)) return ImageFormat::Png;
  if (has_at(bytes, 0, jpeg)) return ImageFormat::Jpeg;
  if (has_at(bytes, 0, "GIF89a") || has_at(bytes, 0, "GIF87a")) return ImageFormat::Gif;
  if (has_at(bytes, 0, "RIFF") && has_at(bytes, 8, "WEBP")) return ImageFormat::Webp;
  static constexpr std::uint8_t tiff_be[] = {'M', 'M', 0x00, 0x2A};
  static constexpr std::uint8_t tiff_le[] = {'I', 'I', 0x2A, 0x00};
  if (has_at(bytes, 0, tiff_be) || has_at(bytes, 0, tiff_le)) return ImageFormat::Tiff;
  if (has_at(bytes, 0, "BM")) return ImageFormat::Bmp;
  return std::nullopt;
}

namespace {

// Index of the next FF at or after i, or n. Entropy-coded data is most of a JPEG; memchr
// steps over it many bytes at a time.
std::size_t next_ff(std::span<const std::uint8_t> b, std::size_t i) {
  if (i >= b.size()) return b.size();
  const void* at = std::memchr(b.data() + i, 0xFF, b.size() - i);
  return at ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(at) - b.data()) : b.size();
}

}  // namespace

// Walks the marker segments up to the end-of-image marker; the entropy-coded data after each
// start-of-scan is stepped over byte by byte, since only its stuffed FF 00 and restart markers
// may contain FF.
std::optional<JpegExtent> jpeg_extent(std::span<const std::uint8_t> b) {
  const std::size_t n = b.size();
  if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
  JpegExtent extent;
  std::size_t i = 2;
  for (;;) {
    i = next_ff(b, i);
    if (i >= n) return std::nullopt;
    // JPEG allows any number of FF fill bytes before a marker code.
    while (i < n && b[i] == 0xFF) ++i;
    if (i >= n) return std::nullopt;
    const std::uint8_t code = b[i++];
    if (code == 0xD9) {
      extent.length = i;
      return extent;
    }
    if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD8)) continue;
    if (n - i < 2) return std::nullopt;
    const std::size_t length = be16(b.data() + i);
    // The length counts its own two bytes; i <= n - 2 here, so n - i cannot wrap.
    if (length < 2 || length > n - i) return std::nullopt;
    i += length;
    if (code != 0xDA) continue;
    ++extent.scans;
    for (;;) {
      i = next_ff(b, i);
      if (i >= n || i == n - 1) return std::nullopt;
      const std::uint8_t next = b[i + 1];
      if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
        i += 2;
        continue;
      }
      break;  // a real marker: the walk above picks it up at this FF
    }
  }
}

namespace {

bool png_truncated(std::span<const std::uint8_t> b) {
  static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const std::size_t n = b.size();
  if (n < 16 || !has_at(b, 0, signature)) return true;
  std::size_t pos = 8;
  bool seen_idat = false;
  for (;;) {
    // At least 8 bytes remain at pos (checked before each step), enough for length and type.
    const std::uint64_t chunk = std::uint64_t{be32(b.data() + pos)} + 12;
    if (chunk > n - pos) return true;
    if (has_at(b, pos + 4, "IEND")) return false;
    if (has_at(b, pos + 4, "IDAT")) seen_idat = true;
    pos += static_cast<std::size_t>(chunk);
    if (n - pos < 8) return !seen_idat;
  }
}

bool webp_truncated(std::span<const std::uint8_t> b) {
  if (b.size() < 12 || !has_at(b, 0, "RIFF") || !has_at(b, 8, "WEBP")) return true;
  return std::uint64_t{b.size()} < std::uint64_t{le32(b.data() + 4)} + 8;
}

bool bmp_truncated(std::span<const std::uint8_t> b) {
  if (b.size() < 6 || !has_at(b, 0, "BM")) return true;
  return b.size() < le32(b.data() + 2);
}

// Skips GIF data sub-blocks (a length byte, that many bytes, until a zero length). Returns
// false when the data runs out first.
bool skip_sub_blocks(std::span<const std::uint8_t> b, std::size_t& pos) {
  for (;;) {
    if (pos >= b.size()) return false;
    const std::size_t length = b[pos++];
    if (length == 0) return true;
    if (length > b.size() - pos) return false;
    pos += length;
  }
}

// Colour tables hold 2^(n+1) RGB triples, n being the low three bits of the packed byte.
std::size_t gif_colour_table_bytes(std::uint8_t packed) {
  return (packed & 0x80) ? 3u * (std::size_t{2} << (packed & 7)) : 0;
}

bool gif_animated(std::span<const std::uint8_t> b) {
  if (b.size() < 13 || !has_at(b, 0, "GIF")) return false;
  std::size_t pos = 13 + gif_colour_table_bytes(b[10]);
  bool seen_image = false;
  while (pos < b.size()) {
    const std::uint8_t block = b[pos];
    if (block == 0x2C) {
      if (seen_image) return true;
      if (b.size() - pos <= 9) return false;
      const std::uint8_t packed = b[pos + 9];
      const std::size_t skip = 10 + gif_colour_table_bytes(packed) + 1;  // + LZW minimum code size
      if (skip > b.size() - pos) return false;
      pos += skip;
      if (!skip_sub_blocks(b, pos)) return false;
      seen_image = true;
    } else if (block == 0x21) {
      if (b.size() - pos < 2) return false;
      pos += 2;
      if (!skip_sub_blocks(b, pos)) return false;
    } else {
      return false;
    }
  }
  return false;
}

bool webp_animated(std::span<const std::uint8_t> b) {
  return b.size() >= 21 && has_at(b, 12, "VP8X") && (b[20] & 0x02) != 0;
}

// Only an acTL ahead of the first IDAT makes an APNG; later ones are not looked for.
bool png_animated(std::span<const std::uint8_t> b) {
  const std::size_t n = b.size();
  if (n < 16) return false;
  std::size_t pos = 8;
  for (;;) {
    if (has_at(b, pos + 4, "acTL")) return true;
    if (has_at(b, pos + 4, "IDAT") || has_at(b, pos + 4, "IEND")) return false;
    const std::uint64_t chunk = std::uint64_t{be32(b.data() + pos)} + 12;
    if (chunk > n - pos || n - pos - chunk < 8) return false;
    pos += static_cast<std::size_t>(chunk);
  }
}

}  // namespace

bool check_truncated(std::span<const std::uint8_t> bytes, ImageFormat format) {
  switch (format) {
    case ImageFormat::Jpeg: return !jpeg_extent(bytes).has_value();
    case ImageFormat::Png: return png_truncated(bytes);
    case ImageFormat::Webp: return webp_truncated(bytes);
    case ImageFormat::Gif: return bytes.empty() || bytes.back() != 0x3B;
    case ImageFormat::Bmp: return bmp_truncated(bytes);
    case ImageFormat::Tiff:  // a damaged TIFF is left to the decoder
    case ImageFormat::Avif: return false;
  }
  return false;
}

bool check_animated(std::span<const std::uint8_t> bytes, ImageFormat format) {
  switch (format) {
    case ImageFormat::Gif: return gif_animated(bytes);
    case ImageFormat::Webp: return webp_animated(bytes);
    case ImageFormat::Png: return png_animated(bytes);
    default: return false;
  }
}

std::expected<ImageFormat, SourceCheckError> check_source(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::unexpected(SourceCheckError::Empty);
  const auto format = sniff_format(bytes);
  if (!format) return std::unexpected(SourceCheckError::UnsupportedFormat);
  if (check_truncated(bytes, *format)) return std::unexpected(SourceCheckError::Truncated);
  if (check_animated(bytes, *format)) return std::unexpected(SourceCheckError::Animated);
  return *format;
}

}  // namespace vantorel::formats
