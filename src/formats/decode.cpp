#include "formats/decode.h"

#include <algorithm>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "formats/container/tiff_ifd.h"
#include "formats/detail/decoders.h"
#include "formats/source_check.h"

namespace vantorel::formats {

namespace {

using detail::Bytes;
using detail::Keep;

std::expected<DecodedImage, std::string> decode_one(Bytes bytes, Keep keep, const MinimumSize* minimum) {
  const auto format = sniff_format(bytes);
  if (!format) return std::unexpected(std::string(kUnrecognizedFormat));
  switch (*format) {
    case ImageFormat::Jpeg: return detail::decode_jpeg(bytes, keep, minimum);
    case ImageFormat::Png: return detail::decode_png(bytes, keep);
    case ImageFormat::Webp: return detail::decode_webp(bytes);
    case ImageFormat::Tiff: return detail::decode_tiff(bytes, keep);
    case ImageFormat::Gif: return detail::decode_gif(bytes, keep);
    case ImageFormat::Bmp: return detail::decode_bmp(bytes, keep);
    case ImageFormat::Avif: break;
  }
  return std::unexpected(std::string(kUnrecognizedFormat));
}

// Scratch buffers of the decoders (a strip, a row batch) are ordinary allocations within the
// cap; when memory runs out the decode fails instead of ending the process. The decoders'
// library calls never see the exception: it can only come from our own frames.
std::expected<DecodedImage, std::string> decode_by_format(Bytes bytes, Keep keep,
                                                          const MinimumSize* minimum = nullptr) {
  try {
    return decode_one(bytes, keep, minimum);
  } catch (const std::bad_alloc&) { return std::unexpected("not enough memory to decode the image"); }
}

constexpr std::uint16_t kPhotometricTag = 262;
constexpr std::uint16_t kColorMapTag = 320;

// Palette TIFFs with 8-bit indices, which the TIFF decoder refuses: decode a copy that claims
// to be grey (so the indices come out as grey levels) and look each index up in the colour map
// of the original. Any step that does not work out means no recovery; its reason is never
// shown, the decoder's first failure is.
std::optional<DecodedImage> recover_palette_tiff(Bytes bytes) {
  if (bytes.size() <= 7) return std::nullopt;
  const auto tiff = container::TiffStructure::open(bytes);
  if (!tiff) return std::nullopt;
  const auto entry = tiff->find_ifd0_entry(kPhotometricTag);
  if (!entry) return std::nullopt;
  const std::size_t value_at = *entry + 8;
  if (tiff->u16(value_at) != std::optional<std::uint16_t>(3)) return std::nullopt;

  std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
  // 1 is BlackIsZero, written in the file's own byte order.
  copy[value_at] = tiff->big_endian() ? 0 : 1;
  copy[value_at + 1] = tiff->big_endian() ? 1 : 0;
  auto grey = decode_by_format(copy, Keep::Pixels);
  if (!grey || grey->layout != PixelLayout::Grey8) return std::nullopt;
  copy = {};

  const auto colour_map = tiff->find_ifd0_entry(kColorMapTag);
  if (!colour_map) return std::nullopt;
  // Read as 16-bit values: SHORT, or BYTE widened; a LONG list is not a list of 16-bit values.
  const auto type = tiff->u16(*colour_map + 2);
  if (type != std::optional<std::uint16_t>(3) && type != std::optional<std::uint16_t>(1)) return std::nullopt;
  // A colour map has at most three entries per file byte pair; the limit only guards the read.
  const auto values = tiff->unsigned_values(*colour_map, bytes.size());
  if (!values || values->size() <= 2) return std::nullopt;
  const std::size_t n = values->size() / 3;
  const std::uint32_t* red = values->data();
  const std::uint32_t* green = red + n;
  const std::uint32_t* blue = green + n;

  auto made = DecodedImage::allocate(grey->width, grey->height, PixelLayout::Rgb8, kMaxDecodedBytes);
  if (!made) return std::nullopt;
  const std::uint8_t* in = grey->samples<std::uint8_t>();
  std::uint8_t* out = made->samples<std::uint8_t>();
  for (std::size_t i = 0; i < grey->pixel_count(); ++i, out += 3) {
    // An index past the map takes its last entry; each channel is the entry's high byte.
    const std::size_t index = std::min<std::size_t>(in[i], n - 1);
    out[0] = static_cast<std::uint8_t>(red[index] >> 8);
    out[1] = static_cast<std::uint8_t>(green[index] >> 8);
    out[2] = static_cast<std::uint8_t>(blue[index] >> 8);
  }
  return std::move(*made);
}

std::expected<DecodedImage, std::string> decode_with_recovery(Bytes bytes, Keep keep,
                                                              const MinimumSize* minimum = nullptr) {
  auto decoded = decode_by_format(bytes, keep, minimum);
  if (decoded) return decoded;
  try {
    if (auto recovered = recover_palette_tiff(bytes)) return std::move(*recovered);
  } catch (const std::bad_alloc&) {
    // The recovery copies the file and holds two images; without that memory there is none.
  }
  return decoded;
}

}  // namespace

std::expected<DecodedImage, std::string> decode_source(std::span<const std::uint8_t> bytes) {
  return decode_with_recovery(bytes, Keep::Pixels);
}

std::expected<DecodedImage, std::string> decode_source_reduced(std::span<const std::uint8_t> bytes,
                                                               const MinimumSize& minimum) {
  return decode_with_recovery(bytes, Keep::Pixels, &minimum);
}

std::expected<void, std::string> check_jpeg_header(std::span<const std::uint8_t> bytes) {
  return detail::check_jpeg_header(bytes);
}

std::expected<void, std::string> check_clean_decode(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                                    std::uint32_t height) {
  using detail::Damage;
  const auto format = sniff_format(bytes);
  if (!format) return std::unexpected(std::string(kUnrecognizedFormat));
  // A JPEG's size is its frame's, whatever scale it is decoded at.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> frame;
  const MinimumSize smallest = [&frame](std::uint32_t w, std::uint32_t h) {
    frame.emplace(w, h);
    return std::pair<std::uint32_t, std::uint32_t>{1, 1};
  };
  std::expected<DecodedImage, std::string> decoded = std::unexpected(std::string(kUnrecognizedFormat));
  try {
    switch (*format) {
      case ImageFormat::Jpeg: decoded = detail::decode_jpeg(bytes, Keep::SizeOnly, &smallest, Damage::Refuse); break;
      case ImageFormat::Png: decoded = detail::decode_png(bytes, Keep::SizeOnly, Damage::Refuse); break;
      case ImageFormat::Webp: decoded = detail::decode_webp(bytes); break;
      case ImageFormat::Tiff: decoded = detail::decode_tiff(bytes, Keep::SizeOnly); break;
      case ImageFormat::Gif: decoded = detail::decode_gif(bytes, Keep::SizeOnly, Damage::Refuse); break;
      case ImageFormat::Bmp: decoded = detail::decode_bmp(bytes, Keep::SizeOnly, Damage::Refuse); break;
      case ImageFormat::Avif: break;
    }
  } catch (const std::bad_alloc&) { return std::unexpected("not enough memory to decode the image"); }
  if (!decoded) return std::unexpected(decoded.error());
  const auto [w, h] = frame.value_or(std::pair{decoded->width, decoded->height});
  if (w != width || h != height)
    return std::unexpected("the file decodes to " + std::to_string(w) + "x" + std::to_string(h) + ", not " +
                           std::to_string(width) + "x" + std::to_string(height));
  return {};
}

std::expected<DecodedSize, std::string> decode_source_size(std::span<const std::uint8_t> bytes) {
  auto decoded = decode_with_recovery(bytes, Keep::SizeOnly);
  if (!decoded) return std::unexpected(decoded.error());
  return DecodedSize{decoded->width, decoded->height};
}

}  // namespace vantorel::formats
