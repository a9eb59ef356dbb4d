#include "formats/source_check.h"

#include "formats/container/gif_blocks.h"
#include "formats/container/jpeg_segments.h"
#include "formats/container/png_chunks.h"
#include "formats/container/riff_chunks.h"
#include "formats/decoded_image.h"

namespace vantorel::formats {

using container::has_at;
using container::le32;

std::string_view describe(SourceCheckError error) {
  switch (error) {
    case SourceCheckError::Empty: return "file is empty";
    case SourceCheckError::UnsupportedFormat:
      return "unrecognized or unsupported image format (only JPEG, PNG, WebP, TIFF, GIF, and BMP "
             "are supported as input)";
    case SourceCheckError::Truncated: return "file appears to be truncated or incomplete (missing end-of-file marker)";
    case SourceCheckError::Animated:
      return "animated images aren't supported: processing would keep only the first frame and "
             "silently discard the animation";
    case SourceCheckError::TooLarge:
      return "file is too large to be a supported image (no image within the 512 MiB decoding limit is this "
             "large)";
  }
  return {};
}

std::uint64_t max_source_bytes(ImageFormat format) {
  // A TIFF addresses its data with 32-bit offsets, and one whose first page fits the cap may hold
  // further pages (a scanned document) or layers up to that size.
  if (format == ImageFormat::Tiff) return std::uint64_t{1} << 32;
  // Four times the cap for the rest. A picture at the cap stays well below it in its densest real
  // encodings: a quality-100 JPEG of pure noise takes about 1.6 bytes per decoded byte (grey; 1.4
  // in colour), a PNG stored without compression at most 2 (one filter byte per row of a picture
  // one pixel wide), a 32-bit BMP 4/3 of its RGB decode, a 12-bit GIF code 1.5 per decoded pixel;
  // the further pictures of a multi-picture JPEG (a second view, a gain map) are no larger than
  // the first. WebP and BMP files cannot state more than 4 GiB at all.
  return 4 * std::uint64_t{kMaxDecodedBytes};
}

std::optional<ImageFormat> sniff_format(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t jpeg[] = {0xFF, 0xD8, 0xFF};
  if (container::has_png_signature(bytes)) return ImageFormat::Png;
  if (has_at(bytes, 0, jpeg)) return ImageFormat::Jpeg;
  if (has_at(bytes, 0, "GIF89a") || has_at(bytes, 0, "GIF87a")) return ImageFormat::Gif;
  if (container::has_webp_header(bytes)) return ImageFormat::Webp;
  static constexpr std::uint8_t tiff_be[] = {'M', 'M', 0x00, 0x2A};
  static constexpr std::uint8_t tiff_le[] = {'I', 'I', 0x2A, 0x00};
  if (has_at(bytes, 0, tiff_be) || has_at(bytes, 0, tiff_le)) return ImageFormat::Tiff;
  if (has_at(bytes, 0, "BM")) return ImageFormat::Bmp;
  return std::nullopt;
}

// The truncation check's walk: stray bytes are stepped over as decoders do, and so is the
// entropy-coded data of every scan, up to the end-of-image marker of the first frame.
std::optional<JpegExtent> jpeg_extent(std::span<const std::uint8_t> b) {
  if (b.size() < 4 || b[0] != 0xFF || b[1] != container::kJpegSoi) return std::nullopt;
  JpegExtent extent;
  container::JpegWalk walk(b, {.skip_stray_bytes = true, .at_scan = container::AtScan::StepOver});
  while (const auto marker = walk.next()) {
    if (marker->code == container::kJpegEoi) {
      extent.length = marker->end;
      return extent;
    }
    if (marker->code == container::kJpegSos) ++extent.scans;
  }
  return std::nullopt;
}

namespace {

// A PNG is whole once IEND is; one that stops cleanly after a chunk, without IEND, is whole
// enough when it has image data.
bool png_truncated(std::span<const std::uint8_t> b) {
  if (b.size() < 16 || !container::has_png_signature(b)) return true;
  container::PngWalk walk(b);
  bool seen_idat = false;
  while (const auto chunk = walk.next()) {
    if (chunk->type == container::fourcc("IEND")) return false;
    if (chunk->type == container::fourcc("IDAT")) seen_idat = true;
  }
  return walk.end() != container::PngWalkEnd::EndOfData || !seen_idat;
}

bool webp_truncated(std::span<const std::uint8_t> b) {
  if (b.size() < 12 || !container::has_webp_header(b)) return true;
  return std::uint64_t{b.size()} < std::uint64_t{le32(b.data() + 4)} + 8;
}

bool bmp_truncated(std::span<const std::uint8_t> b) {
  if (b.size() < 6 || !has_at(b, 0, "BM")) return true;
  return b.size() < le32(b.data() + 2);
}

// A second image makes an animation; so does the start of one that the file then cuts short.
bool gif_animated(std::span<const std::uint8_t> b) {
  if (b.size() < 13 || !has_at(b, 0, "GIF")) return false;
  container::GifWalk walk(b);
  bool seen_image = false;
  while (const auto block = walk.next()) {
    if (block->introducer != container::kGifImage) continue;
    if (seen_image) return true;
    seen_image = true;
  }
  return seen_image && walk.end() == container::GifWalkEnd::Cut && b[walk.end_offset()] == container::kGifImage;
}

bool webp_animated(std::span<const std::uint8_t> b) {
  return b.size() >= 21 && has_at(b, 12, "VP8X") && (b[20] & 0x02) != 0;
}

// Only an acTL ahead of the first IDAT makes an APNG; later ones are not looked for.
bool png_animated(std::span<const std::uint8_t> b) {
  if (b.size() < 16) return false;
  container::PngWalk walk(b);
  while (const auto chunk = walk.next()) {
    if (chunk->type == container::fourcc("acTL")) return true;
    if (chunk->type == container::fourcc("IDAT") || chunk->type == container::fourcc("IEND")) return false;
  }
  return false;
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
