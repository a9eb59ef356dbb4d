#include "formats/orientation.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "formats/container/bytes.h"
#include "formats/container/jpeg_segments.h"
#include "formats/container/png_chunks.h"
#include "formats/container/riff_chunks.h"
#include "formats/container/tiff_ifd.h"
#include "base/invariant.h"
#include "formats/source_check.h"

namespace vantorel::formats {

namespace {

using container::fourcc;
using container::has_at;

using Bytes = std::span<const std::uint8_t>;

// Some writers put the JPEG APP1 identifier in front of the TIFF header in PNG and WebP too.
Bytes without_exif_prefix(Bytes block) {
  if (has_at(block, 0, "Exif\0\0")) return block.subspan(6);
  return block;
}

// The payload of the first APP1 segment that starts "Exif\0\0", up to the first scan (EXIF always
// precedes the image data). Stray bytes are stepped over as decoders do.
std::optional<Bytes> jpeg_exif(Bytes b) {
  container::JpegWalk walk(b, {.skip_stray_bytes = true});
  while (const auto marker = walk.next()) {
    if (marker->code == container::kJpegEoi || marker->code == container::kJpegSos) return std::nullopt;
    if (marker->code == 0xE1 && has_at(marker->payload, 0, "Exif\0\0")) return marker->payload.subspan(6);
  }
  return std::nullopt;
}

// The first eXIf chunk before IEND; its data is used even when the file cuts off its CRC.
std::optional<Bytes> png_exif(Bytes b) {
  container::PngWalk walk(b, {.data_without_crc = true});
  while (const auto chunk = walk.next()) {
    if (chunk->type == fourcc("eXIf")) return without_exif_prefix(chunk->data);
  }
  return std::nullopt;
}

std::optional<Bytes> webp_exif(Bytes b) {
  container::RiffWalk walk(b);
  while (const auto chunk = walk.next()) {
    if (chunk->type == fourcc("EXIF")) return without_exif_prefix(chunk->payload);
  }
  return std::nullopt;
}

std::optional<Bytes> exif_block(Bytes bytes) {
  const auto format = sniff_format(bytes);
  if (!format) return std::nullopt;
  switch (*format) {
    case ImageFormat::Jpeg: return jpeg_exif(bytes);
    case ImageFormat::Png: return png_exif(bytes);
    case ImageFormat::Webp: return webp_exif(bytes);
    case ImageFormat::Tiff: return bytes;  // the file is its own EXIF structure
    default: return std::nullopt;
  }
}

}  // namespace

std::uint8_t read_orientation(std::span<const std::uint8_t> bytes) {
  const auto block = exif_block(bytes);
  if (!block) return 1;
  const auto tiff = container::TiffStructure::open(*block);
  if (!tiff) return 1;
  const auto entry = tiff->find_ifd0_entry(274);
  if (!entry) return 1;
  const auto values = tiff->unsigned_values(*entry, 1);
  if (!values || values->empty()) return 1;
  const std::uint32_t value = values->front();
  return value >= 2 && value <= 8 ? static_cast<std::uint8_t>(value) : 1;
}

namespace {

// Each destination pixel (x, y) comes from source pixel index origin + x * step_x + y * step_y
// (index = sy * width + sx): the source position is affine in x and y for all eight cases.
struct Mapping {
  std::ptrdiff_t origin;
  std::ptrdiff_t step_x;
  std::ptrdiff_t step_y;
};

// N is the pixel size in bytes; a constant-size memcpy compiles to plain moves.
template <std::size_t N>
void remap(const std::uint8_t* src, std::uint8_t* dst, std::size_t dst_width, std::size_t dst_height, Mapping m) {
  if (m.step_x == 1 || m.step_x == -1) {
    // Rows stay rows: walk each destination row in one sweep.
    for (std::size_t y = 0; y < dst_height; ++y) {
      const std::ptrdiff_t row = m.origin + static_cast<std::ptrdiff_t>(y) * m.step_y;
      std::uint8_t* d = dst + y * dst_width * N;
      if (m.step_x == 1) {
        std::memcpy(d, src + row * static_cast<std::ptrdiff_t>(N), dst_width * N);
      } else {
        for (std::size_t x = 0; x < dst_width; ++x)
          std::memcpy(d + x * N, src + (row - static_cast<std::ptrdiff_t>(x)) * static_cast<std::ptrdiff_t>(N), N);
      }
    }
    return;
  }
  // Rows become columns: work in square tiles so that both sides stay in cache.
  constexpr std::size_t tile = 64;
  for (std::size_t ty = 0; ty < dst_height; ty += tile) {
    const std::size_t y_end = std::min(dst_height, ty + tile);
    for (std::size_t tx = 0; tx < dst_width; tx += tile) {
      const std::size_t x_end = std::min(dst_width, tx + tile);
      for (std::size_t y = ty; y < y_end; ++y) {
        std::ptrdiff_t s =
            m.origin + static_cast<std::ptrdiff_t>(y) * m.step_y + static_cast<std::ptrdiff_t>(tx) * m.step_x;
        std::uint8_t* d = dst + y * dst_width * N;
        for (std::size_t x = tx; x < x_end; ++x, s += m.step_x)
          std::memcpy(d + x * N, src + s * static_cast<std::ptrdiff_t>(N), N);
      }
    }
  }
}

}  // namespace

std::expected<DecodedImage, std::string> apply_orientation(DecodedImage image, std::uint8_t orientation) {
  if (orientation < 2 || orientation > 8 || image.pixel_count() == 0) return image;
  const auto w = static_cast<std::ptrdiff_t>(image.width);
  const auto h = static_cast<std::ptrdiff_t>(image.height);
  const bool swaps = orientation >= 5;
  // Source pixel index is sy * w + sx. The table lists, per orientation, where destination
  // (x, y) reads from; it is the inverse of the operation named in the comment.
  Mapping m{};
  switch (orientation) {
    case 2: m = {w - 1, -1, w}; break;                 // mirror: (w-1-x, y)
    case 3: m = {(h - 1) * w + w - 1, -1, -w}; break;  // 180: (w-1-x, h-1-y)
    case 4: m = {(h - 1) * w, 1, -w}; break;           // flip: (x, h-1-y)
    case 5: m = {0, w, 1}; break;                      // transpose: (y, x)
    case 6: m = {(h - 1) * w, -w, 1}; break;           // 90 cw: (y, h-1-x)
    case 7: m = {(h - 1) * w + w - 1, -w, -1}; break;  // transverse: (w-1-y, h-1-x)
    case 8: m = {w - 1, w, -1}; break;                 // 270 cw: (w-1-y, x)
  }
  const std::uint32_t out_w = swaps ? image.height : image.width;
  const std::uint32_t out_h = swaps ? image.width : image.height;
  auto made = DecodedImage::allocate(out_w, out_h, image.layout);
  if (!made) return made;
  const auto* src = image.pixels.bytes().data();
  auto* dst = made->pixels.bytes().data();
  switch (bytes_per_pixel(image.layout)) {
    case 1: remap<1>(src, dst, out_w, out_h, m); break;
    case 2: remap<2>(src, dst, out_w, out_h, m); break;
    case 3: remap<3>(src, dst, out_w, out_h, m); break;
    case 4: remap<4>(src, dst, out_w, out_h, m); break;
    case 6: remap<6>(src, dst, out_w, out_h, m); break;
    case 8: remap<8>(src, dst, out_w, out_h, m); break;
    case 12: remap<12>(src, dst, out_w, out_h, m); break;
    case 16: remap<16>(src, dst, out_w, out_h, m); break;
    default: VANTOREL_INVARIANT(!"a pixel size of one of the ten layouts");
  }
  return made;
}

}  // namespace vantorel::formats
