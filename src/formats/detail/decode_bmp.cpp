// BMP, decoded here: OS/2 1.x and 2.x headers and the Windows INFO, V2 to V5 headers; 1, 2, 4
// and 8-bit palettes, 16, 24 and 32-bit pixels with the default or BITFIELDS masks, RLE8 and
// RLE4, bottom-up and top-down rows. Embedded JPEG or PNG data is not supported.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "formats/container/bytes.h"
#include "formats/detail/decoders.h"

namespace vantorel::formats::detail {

using container::has_at;
using container::le16;
using container::le32;

namespace {

enum Compression : std::uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitfields = 3,
  kJpeg = 4,
  kPng = 5,
  kAlphaBitfields = 6
};

struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool top_down = false;
  unsigned bpp = 0;
  std::uint32_t compression = kRgb;
  std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha; used for 16 and 32 bits
  std::size_t palette_at = 0;
  std::size_t palette_entry = 4;  // OS/2 1.x palettes hold BGR triples, the others BGRX
  std::size_t palette_count = 0;
  std::size_t pixels_at = 0;
};

std::expected<Header, std::string> read_header(Bytes b) {
  if (b.size() < 18 || !has_at(b, 0, "BM")) return std::unexpected("not a BMP file");
  const std::uint32_t header_size = le32(b.data() + 14);
  if (header_size < 12 || header_size > b.size() - 14) return std::unexpected("BMP header is damaged");
  const std::uint8_t* h = b.data() + 14;
  Header out;
  std::int64_t width = 0, height = 0;
  std::uint32_t colours_used = 0;
  bool windows = false;
  if (header_size == 12) {  // OS/2 1.x: 16-bit unsigned width and height, planes, bit count
    width = le16(h + 4);
    height = le16(h + 6);
    out.bpp = le16(h + 10);
    out.palette_entry = 3;
  } else if (header_size < 16) {
    return std::unexpected("BMP header is damaged");
  } else {
    // OS/2 2.x headers (16 to 64 bytes, 64 in full) share the INFO layout of their first 40
    // bytes but may stop early; the Windows INFO header is 40 bytes and its successors longer.
    windows = header_size >= 40 && header_size != 64;
    width = static_cast<std::int32_t>(le32(h + 4));
    height = static_cast<std::int32_t>(le32(h + 8));
    out.bpp = le16(h + 14);
    if (header_size >= 20) out.compression = le32(h + 16);
    if (header_size >= 36) colours_used = le32(h + 32);
  }
  if (width <= 0) return std::unexpected("BMP width is not positive");
  if (height == 0) return std::unexpected("BMP height is zero");
  out.top_down = height < 0;
  out.width = static_cast<std::uint32_t>(width);
  out.height = static_cast<std::uint32_t>(height < 0 ? -height : height);
  out.palette_at = 14 + std::size_t{header_size};

  switch (out.compression) {
    case kRgb: break;
    case kRle8:
      if (out.bpp != 8) return std::unexpected("BMP RLE8 data needs 8 bits per pixel");
      break;
    case kRle4:
      if (out.bpp != 4) return std::unexpected("BMP RLE4 data needs 4 bits per pixel");
      break;
    case kBitfields:
    case kAlphaBitfields:
      if (!windows) return std::unexpected("unsupported OS/2 BMP compression");
      if (out.bpp != 16 && out.bpp != 32) return std::unexpected("BMP bit fields need 16 or 32 bits per pixel");
      break;
    case kJpeg:
    case kPng: return std::unexpected("BMP files with embedded JPEG or PNG data are not supported");
    default: return std::unexpected("unsupported BMP compression " + std::to_string(out.compression));
  }
  switch (out.bpp) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: return std::unexpected("unsupported BMP bit depth " + std::to_string(out.bpp));
  }

  if (out.compression == kBitfields || out.compression == kAlphaBitfields) {
    // V2 and later headers carry the masks; after a 40-byte header they follow it.
    const std::size_t count = out.compression == kAlphaBitfields ? 4 : 3;
    std::size_t at = 14 + 40;
    if (header_size == 40) {
      if (count * 4 > b.size() - at) return std::unexpected("BMP bit field masks are missing");
      out.palette_at += count * 4;
    }
    const std::size_t present = header_size == 40 ? count : std::min<std::size_t>(4, (header_size - 40) / 4);
    for (std::size_t i = 0; i < std::min(count, present); ++i) out.masks[i] = le32(b.data() + at + 4 * i);
    if (out.compression == kBitfields && header_size >= 56) out.masks[3] = le32(b.data() + at + 12);
  } else if (out.bpp == 16) {
    out.masks = {0x7C00, 0x03E0, 0x001F, 0};  // 5-5-5, top bit unused
  } else if (out.bpp == 32) {
    out.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};  // the top byte is unused
  }

  const std::uint32_t offset = le32(b.data() + 10);
  if (offset > b.size()) return std::unexpected("BMP pixel data lies outside the file");
  out.pixels_at = offset;
  if (out.bpp <= 8) {
    // More entries than the depth can index are of no use; a palette that runs into the pixel
    // data or off the end of the file is cut where it stops.
    const std::size_t depth_max = std::size_t{1} << out.bpp;
    std::size_t count = colours_used ? std::min<std::size_t>(colours_used, depth_max) : depth_max;
    std::size_t end = b.size();
    if (out.pixels_at > out.palette_at) end = out.pixels_at;
    const std::size_t room = end > out.palette_at ? (end - out.palette_at) / out.palette_entry : 0;
    out.palette_count = std::min(count, room);
  }
  return out;
}

// A channel mask as shift and maximum, so that a sample scales to 0..255 exactly.
struct Channel {
  unsigned shift = 0;
  std::uint32_t max = 0;  // 0 when the channel is absent
  // The scaled value of every sample when the mask is at most 16 bits wide (all real files):
  // a look-up per sample instead of a 64-bit division per sample.
  std::vector<std::uint8_t> scaled;
  static std::uint8_t scale(std::uint64_t v, std::uint32_t max) {
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  }
  std::uint8_t operator()(std::uint32_t pixel) const {
    if (max == 0) return 0;
    const std::uint32_t v = (pixel >> shift) & max;
    return scaled.empty() ? scale(v, max) : scaled[v];
  }
};

Channel channel(std::uint32_t mask) {
  if (mask == 0) return {};
  const unsigned shift = static_cast<unsigned>(std::countr_zero(mask));
  Channel c{shift, mask >> shift, {}};
  if (c.max <= 0xFFFF) {
    c.scaled.resize(std::size_t{c.max} + 1);
    for (std::uint32_t v = 0; v <= c.max; ++v) c.scaled[v] = Channel::scale(v, c.max);
  }
  return c;
}

using Palette = std::array<std::array<std::uint8_t, 3>, 256>;

Palette read_palette(Bytes b, const Header& h) {
  Palette palette{};  // indices past the palette show black
  for (std::size_t i = 0; i < h.palette_count; ++i) {
    const std::uint8_t* e = b.data() + h.palette_at + i * h.palette_entry;
    palette[i] = {e[2], e[1], e[0]};
  }
  return palette;
}

// One row of palette indices to RGB. The depth is a constant so that finding a pixel's bits
// takes shifts, not a division per pixel.
template <unsigned Bits>
void palette_row(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width, const Palette& palette) {
  constexpr unsigned per_byte = 8 / Bits;
  constexpr unsigned mask = (1u << Bits) - 1;
  for (std::uint32_t x = 0; x < width; ++x, dst += 3) {
    const unsigned shift = (per_byte - 1 - x % per_byte) * Bits;  // leftmost pixel in the high bits
    const auto& c = palette[(src[x / per_byte] >> shift) & mask];
    dst[0] = c[0];
    dst[1] = c[1];
    dst[2] = c[2];
  }
}

constexpr const char* kPastPalette = "BMP pixel names a colour past the palette";

// Whether every index of a row of palette indices lies inside the palette's `count` entries.
template <unsigned Bits> bool row_within_palette(const std::uint8_t* src, std::uint32_t width, std::size_t count) {
  constexpr unsigned per_byte = 8 / Bits;
  constexpr unsigned mask = (1u << Bits) - 1;
  for (std::uint32_t x = 0; x < width; ++x) {
    const unsigned shift = (per_byte - 1 - x % per_byte) * Bits;
    if (((src[x / per_byte] >> shift) & mask) >= count) return false;
  }
  return true;
}

Decoded decode_uncompressed(Bytes b, const Header& h, Keep keep, Damage damage) {
  const std::uint64_t row_bits = std::uint64_t{h.width} * h.bpp;
  const std::uint64_t stride = (row_bits + 31) / 32 * 4;  // rows are padded to 4 bytes
  const std::uint64_t used = (row_bits + 7) / 8;
  const std::uint64_t available = b.size() - h.pixels_at;
  // The last row may lack its padding; everything else must be there.
  if (used > available || (std::uint64_t{h.height} - 1) > (available - used) / stride)
    return std::unexpected("BMP pixel data is shorter than the image");
  if (damage == Damage::Refuse) {
    if (h.height > available / stride) return std::unexpected("BMP pixel data lacks the padding of its last row");
    // Indices past the palette show black here; other readers may show anything.
    if (h.bpp <= 8 && h.palette_count < (std::size_t{1} << h.bpp)) {
      for (std::uint32_t y = 0; y < h.height; ++y) {
        const std::uint8_t* src = b.data() + h.pixels_at + y * stride;
        bool fits = false;
        switch (h.bpp) {
          case 1: fits = row_within_palette<1>(src, h.width, h.palette_count); break;
          case 2: fits = row_within_palette<2>(src, h.width, h.palette_count); break;
          case 4: fits = row_within_palette<4>(src, h.width, h.palette_count); break;
          default: fits = row_within_palette<8>(src, h.width, h.palette_count); break;
        }
        if (!fits) return std::unexpected(kPastPalette);
      }
    }
  }

  const Channel red = channel(h.masks[0]), green = channel(h.masks[1]), blue = channel(h.masks[2]);
  const Channel alpha = channel(h.masks[3]);
  const bool has_alpha = h.bpp >= 16 && alpha.max != 0;
  // Once the rows are known to be there, every pixel decodes: nothing is left that could fail.
  if (keep == Keep::SizeOnly) return size_only(h.width, h.height, has_alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8);
  auto made =
      DecodedImage::allocate(h.width, h.height, has_alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8, kMaxDecodedBytes);
  if (!made) return std::unexpected(made.error());
  DecodedImage image = std::move(*made);
  const Palette palette = read_palette(b, h);
  const unsigned channels = has_alpha ? 4 : 3;
  bool any_alpha = false;

  for (std::uint32_t y = 0; y < h.height; ++y) {
    const std::uint32_t file_row = h.top_down ? y : h.height - 1 - y;
    const std::uint8_t* src = b.data() + h.pixels_at + file_row * stride;
    std::uint8_t* dst = image.samples<std::uint8_t>() + y * image.row_bytes();
    if (h.bpp <= 8) {
      switch (h.bpp) {
        case 1: palette_row<1>(src, dst, h.width, palette); break;
        case 2: palette_row<2>(src, dst, h.width, palette); break;
        case 4: palette_row<4>(src, dst, h.width, palette); break;
        default: palette_row<8>(src, dst, h.width, palette); break;
      }
    } else if (h.bpp == 24) {
      for (std::uint32_t x = 0; x < h.width; ++x, src += 3, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
      }
    } else {
      for (std::uint32_t x = 0; x < h.width; ++x, dst += channels) {
        const std::uint32_t px = h.bpp == 16 ? le16(src + 2 * std::size_t{x}) : le32(src + 4 * std::size_t{x});
        dst[0] = red(px);
        dst[1] = green(px);
        dst[2] = blue(px);
        if (has_alpha) {
          dst[3] = alpha(px);
          any_alpha |= dst[3] != 0;
        }
      }
    }
  }
  // Many writers declare an alpha mask and leave every alpha at zero; such a picture is meant
  // to be seen, so it is made opaque, as browsers do.
  if (has_alpha && !any_alpha) {
    std::uint8_t* p = image.samples<std::uint8_t>();
    for (std::size_t i = 0; i < image.pixel_count(); ++i) p[4 * i + 3] = 255;
  }
  return image;
}

constexpr const char* kRleCut = "BMP RLE data ends before the image does";

// Walks RLE8 or RLE4 data and calls put(x, y, index) for every pixel inside the image, y
// counting rows in file order. Runs that overshoot a row are cut (refused under Damage::Refuse,
// as is a move past the image or a last literal run without its pad byte). Fails when the data
// runs out before the end-of-bitmap code or the last row: the header then claims a picture the
// file does not hold.
template <class Put> std::expected<void, std::string> walk_rle(Bytes data, bool rle4, std::uint32_t width,
                                                               std::uint32_t height, Damage damage, Put put) {
  constexpr const char* kPastEdge = "BMP RLE data runs past the edge of the image";
  const bool refuse = damage == Damage::Refuse;
  std::size_t i = 0;
  std::uint64_t x = 0, y = 0;
  auto emit = [&](std::size_t count, auto index_of) {
    for (std::size_t k = 0; k < count; ++k, ++x)
      put(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), index_of(k));
  };
  while (y < height) {
    if (data.size() - i < 2) return std::unexpected(kRleCut);
    const std::uint8_t a = data[i], b = data[i + 1];
    i += 2;
    if (a > 0) {  // a pixels from the one byte b (two alternating nibbles in RLE4)
      const std::size_t count = x < width ? std::min<std::uint64_t>(a, width - x) : 0;
      if (refuse && count < a) return std::unexpected(kPastEdge);
      emit(count, [&](std::size_t k) { return rle4 ? ((k & 1) ? b & 15 : b >> 4) : b; });
      x += a - count;
    } else if (b == 0) {  // end of line
      x = 0;
      ++y;
    } else if (b == 1) {  // end of bitmap: the pixels not yet set stay unset
      return {};
    } else if (b == 2) {  // move right and down
      if (data.size() - i < 2) return std::unexpected(kRleCut);
      x += data[i];
      y += data[i + 1];
      i += 2;
      if (refuse && (x > width || y > height)) return std::unexpected(kPastEdge);
    } else {  // b literal pixels, padded to an even number of bytes
      const std::size_t bytes = rle4 ? (b + 1u) / 2 : b;
      if (bytes > data.size() - i) return std::unexpected(kRleCut);
      const std::uint8_t* literal = data.data() + i;
      const std::size_t count = x < width ? std::min<std::uint64_t>(b, width - x) : 0;
      if (refuse && count < b) return std::unexpected(kPastEdge);
      if (refuse && bytes + (bytes & 1) > data.size() - i) return std::unexpected(kRleCut);
      emit(count,
           [&](std::size_t k) { return rle4 ? ((k & 1) ? literal[k / 2] & 15 : literal[k / 2] >> 4) : literal[k]; });
      x += b - count;
      i += std::min(data.size() - i, bytes + (bytes & 1));
    }
  }
  return {};
}

Decoded decode_rle(Bytes b, const Header& h, Keep keep, Damage damage) {
  const Bytes data = b.subspan(h.pixels_at);
  const bool rle4 = h.compression == kRle4;
  // A first pass counts the pixels the data sets; pixels it skips are transparent, so the
  // layout needs alpha only when some are skipped. Each pixel is set at most once (the walk
  // never moves back), so the count tells.
  std::uint64_t set = 0;
  bool past_palette = false;
  const auto walked =
      walk_rle(data, rle4, h.width, h.height, damage, [&](std::uint32_t, std::uint32_t, unsigned index) {
        ++set;
        past_palette |= index >= h.palette_count;
      });
  if (!walked) return std::unexpected(walked.error());
  if (damage == Damage::Refuse && past_palette) return std::unexpected(kPastPalette);
  const bool alpha = set != std::uint64_t{h.width} * h.height;
  // The walk above has met every code; the second walk only places the pixels.
  if (keep == Keep::SizeOnly) return size_only(h.width, h.height, alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8);
  auto made =
      DecodedImage::allocate(h.width, h.height, alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8, kMaxDecodedBytes);
  if (!made) return std::unexpected(made.error());
  DecodedImage image = std::move(*made);
  if (alpha) std::memset(image.pixels.data(), 0, image.pixels.size());
  const Palette palette = read_palette(b, h);
  const unsigned channels = alpha ? 4 : 3;
  (void)walk_rle(data, rle4, h.width, h.height, damage, [&](std::uint32_t x, std::uint32_t y, unsigned index) {
    const std::uint32_t row = h.top_down ? y : h.height - 1 - y;
    std::uint8_t* dst = image.samples<std::uint8_t>() + row * image.row_bytes() + std::size_t{x} * channels;
    const auto& c = palette[index];
    dst[0] = c[0];
    dst[1] = c[1];
    dst[2] = c[2];
    if (alpha) dst[3] = 255;
  });
  return image;
}

}  // namespace

Decoded decode_bmp(Bytes bytes, Keep keep, Damage damage) {
  auto header = read_header(bytes);
  if (!header) return std::unexpected(header.error());
  const Header& h = *header;
  const bool rle = h.compression == kRle8 || h.compression == kRle4;
  // RLE data is walked once before the layout is known; refusing an oversized image first keeps
  // that walk within the cap's pixel count too. The chosen layout is checked again on allocation.
  if (auto size = capped_byte_size(h.width, h.height, PixelLayout::Rgb8, kMaxDecodedBytes); !size)
    return std::unexpected(size.error());
  return rle ? decode_rle(bytes, h, keep, damage) : decode_uncompressed(bytes, h, keep, damage);
}

}  // namespace vantorel::formats::detail
