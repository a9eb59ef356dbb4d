/*
 * Sizes pixel buffers with overflow and cap checks, allocates images that report failure as text
 * instead of throwing, and converts pixels between the ten layouts. image_byte_size feeds
 * capped_byte_size, which DecodedImage::allocate calls before any memory is taken; clone and
 * convert_layout build their results through allocate. convert_pixels dispatches on the source
 * layout to convert_from, which dispatches on the target layout to a convert_run instantiated for
 * that pair, so each inner loop knows its sample types and channel counts at compile time.
 */
#include "formats/decoded_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "platform/process.h"

namespace vantorel::formats {

std::expected<std::size_t, std::string> image_byte_size(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
  // 2^32 * 2^32 * 16 overflows 64 bits, so check by division rather than multiply blindly.
  const std::size_t bpp = bytes_per_pixel(layout);
  const std::size_t pixels = std::size_t{width} * std::size_t{height};
  // Where size_t is 32 bits the product can wrap, and dividing back exposes it: 65536 x 65536
  // wraps to 0, and 0 / 65536 is not 65536, so the size is refused.
  if (height != 0 && pixels / height != width) return std::unexpected("image dimensions overflow");
  // The pixels != 0 guard avoids dividing by zero; a zero-area image simply has size 0.
  if (pixels != 0 && bpp > std::numeric_limits<std::size_t>::max() / pixels)
    return std::unexpected("image dimensions overflow");
  // For example, 1000 x 500 in Rgb16 gives 500000 pixels times 6 bytes, 3000000.
  return pixels * bpp;
}

std::expected<std::size_t, std::string> capped_byte_size(std::uint32_t width, std::uint32_t height, PixelLayout layout,
                                                         std::size_t cap) {
  auto size = image_byte_size(width, height, layout);
  if (!size) return std::unexpected(size.error());
  // The cap is inclusive: a size exactly equal to it passes.
  if (*size > cap) {
    return std::unexpected("image of " + std::to_string(width) + "x" + std::to_string(height) + " needs " +
                           std::to_string(*size) + " bytes, more than the limit of " + std::to_string(cap));
  }
  return *size;
}

// The bytes are left uninitialised; a bad_alloc from the allocation reaches the caller before the
// page hint runs.
PixelBuffer::PixelBuffer(std::size_t size) : data_(std::make_unique_for_overwrite<std::byte[]>(size)), size_(size) {
  platform::prefer_huge_pages(data_.get(), size);
}

std::expected<DecodedImage, std::string> DecodedImage::allocate(std::uint32_t width, std::uint32_t height,
                                                                PixelLayout layout, std::size_t cap) {
  // Checked before any member is set, so an oversized or overflowing request takes no memory at
  // all.
  auto size = capped_byte_size(width, height, layout, cap);
  if (!size) return std::unexpected(size.error());
  DecodedImage image;
  image.width = width;
  image.height = height;
  image.layout = layout;
  try {
    // PixelBuffer construction is the only step here that allocates, so this catch turns every
    // allocation failure into the returned text.
    image.pixels = PixelBuffer(*size);
  } catch (const std::bad_alloc&) {
    return std::unexpected("not enough memory for an image of " + std::to_string(width) + "x" + std::to_string(height));
  }
  return image;
}

std::expected<DecodedImage, std::string> DecodedImage::clone() const {
  // No cap is passed (SIZE_MAX), so copying an image larger than kMaxDecodedBytes fails only for
  // want of memory.
  auto copy = allocate(width, height, layout);
  if (!copy) return copy;
  // An empty image has a null buffer, and memcpy with a null pointer is undefined even for zero
  // bytes, so it is skipped.
  if (pixels.size() != 0) std::memcpy(copy->pixels.data(), pixels.data(), pixels.size());
  return copy;
}

namespace {

// Sample scaling between the three sample types. u16 -> u8 is round(v * 255 / 65535), which for
// v = 257 * x gives x back exactly.
template <class To, class From> inline To scale_sample(From v);
template <> inline std::uint8_t scale_sample<std::uint8_t>(std::uint8_t v) { return v; }
// The product fits 32 bits: 65535 * 255 + 32767 is 16744192. For v = 257 (x = 1): 65535 + 32767 =
// 98302, divided by 65535 gives 1.
template <> inline std::uint8_t scale_sample<std::uint8_t>(std::uint16_t v) {
  return static_cast<std::uint8_t>((std::uint32_t{v} * 255u + 32767u) / 65535u);
}
template <> inline std::uint8_t scale_sample<std::uint8_t>(float v) {
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 1.0f) return 255;
  // The value lies strictly inside 0..1 here, so adding 0.5 before truncation rounds to nearest:
  // 0.5 gives 128.
  return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}
template <> inline std::uint16_t scale_sample<std::uint16_t>(std::uint8_t v) {
  // Multiplying by 257 copies the byte into both halves: 0x12 becomes 0x1212 and 255 becomes
  // 65535, the inverse of the u16 to u8 scaling.
  return static_cast<std::uint16_t>(v * 257u);
}
template <> inline std::uint16_t scale_sample<std::uint16_t>(std::uint16_t v) { return v; }
template <> inline std::uint16_t scale_sample<std::uint16_t>(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 65535;
  return static_cast<std::uint16_t>(v * 65535.0f + 0.5f);
}
template <> inline float scale_sample<float>(std::uint8_t v) { return v * (1.0f / 255.0f); }
template <> inline float scale_sample<float>(std::uint16_t v) { return v * (1.0f / 65535.0f); }
template <> inline float scale_sample<float>(float v) { return v; }

// The fully opaque alpha in each sample type, written when the target has alpha and the source has
// none.
template <class T> constexpr T opaque();
template <> constexpr std::uint8_t opaque<std::uint8_t>() { return 255; }
template <> constexpr std::uint16_t opaque<std::uint16_t>() { return 65535; }
template <> constexpr float opaque<float>() { return 1.0f; }

template <class S> inline float to_unit(S v) { return scale_sample<float>(v); }

// One converter per (source type, source channels, target type, target channels); the channel
// mapping is resolved at compile time so the inner loop vectorises.
template <class S, unsigned SC, class D, unsigned DC> void convert_run(const S* src, D* dst, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, src += SC, dst += DC) {
    // Branches, in order: colour to grey, grey to colour, grey to grey, colour to colour. Rgba8 to
    // GreyAlpha16 takes the luma branch and then scales alpha 255 to 65535.
    if constexpr (SC >= 3 && DC <= 2) {
      // Colour to grey: BT.601 luma computed in float on the 0..1 scale.
      const float y = 0.299f * to_unit(src[0]) + 0.587f * to_unit(src[1]) + 0.114f * to_unit(src[2]);
      // The weights sum to 1, so white lands at about 1.0; scale_sample clamps anything at or
      // above 1.0 to the maximum, absorbing float error.
      dst[0] = scale_sample<D>(y);
    } else if constexpr (SC <= 2 && DC >= 3) {
      const D g = scale_sample<D>(src[0]);
      dst[0] = g;
      dst[1] = g;
      dst[2] = g;
    } else if constexpr (SC <= 2) {
      dst[0] = scale_sample<D>(src[0]);
    } else {
      dst[0] = scale_sample<D>(src[0]);
      dst[1] = scale_sample<D>(src[1]);
      dst[2] = scale_sample<D>(src[2]);
    }
    // Layouts with 2 or 4 channels carry alpha in their last sample.
    constexpr bool src_alpha = SC == 2 || SC == 4;
    constexpr bool dst_alpha = DC == 2 || DC == 4;
    if constexpr (dst_alpha) {
      // When only the source has alpha, nothing is written for it, which is how a dropped alpha is
      // discarded.
      if constexpr (src_alpha) dst[DC - 1] = scale_sample<D>(src[SC - 1]);
      else dst[DC - 1] = opaque<D>();
    }
  }
}

template <class S, unsigned SC> void convert_from(const S* src, void* dst, PixelLayout to, std::size_t n) {
  // Ten targets for each of the ten source instantiations makes one hundred convert_run loops.
  switch (to) {
    case PixelLayout::Grey8: return convert_run<S, SC, std::uint8_t, 1>(src, static_cast<std::uint8_t*>(dst), n);
    case PixelLayout::GreyAlpha8: return convert_run<S, SC, std::uint8_t, 2>(src, static_cast<std::uint8_t*>(dst), n);
    case PixelLayout::Rgb8: return convert_run<S, SC, std::uint8_t, 3>(src, static_cast<std::uint8_t*>(dst), n);
    case PixelLayout::Rgba8: return convert_run<S, SC, std::uint8_t, 4>(src, static_cast<std::uint8_t*>(dst), n);
    case PixelLayout::Grey16: return convert_run<S, SC, std::uint16_t, 1>(src, static_cast<std::uint16_t*>(dst), n);
    case PixelLayout::GreyAlpha16:
      return convert_run<S, SC, std::uint16_t, 2>(src, static_cast<std::uint16_t*>(dst), n);
    case PixelLayout::Rgb16: return convert_run<S, SC, std::uint16_t, 3>(src, static_cast<std::uint16_t*>(dst), n);
    case PixelLayout::Rgba16: return convert_run<S, SC, std::uint16_t, 4>(src, static_cast<std::uint16_t*>(dst), n);
    case PixelLayout::RgbF32: return convert_run<S, SC, float, 3>(src, static_cast<float*>(dst), n);
    case PixelLayout::RgbaF32: return convert_run<S, SC, float, 4>(src, static_cast<float*>(dst), n);
  }
}

}  // namespace

// `count` is in pixels, not bytes or samples; the caller sizes both buffers for their own layouts.
void convert_pixels(const void* src, PixelLayout from, void* dst, PixelLayout to, std::size_t count) {
  switch (from) {
    case PixelLayout::Grey8:
      return convert_from<std::uint8_t, 1>(static_cast<const std::uint8_t*>(src), dst, to, count);
    case PixelLayout::GreyAlpha8:
      return convert_from<std::uint8_t, 2>(static_cast<const std::uint8_t*>(src), dst, to, count);
    case PixelLayout::Rgb8: return convert_from<std::uint8_t, 3>(static_cast<const std::uint8_t*>(src), dst, to, count);
    case PixelLayout::Rgba8:
      return convert_from<std::uint8_t, 4>(static_cast<const std::uint8_t*>(src), dst, to, count);
    case PixelLayout::Grey16:
      return convert_from<std::uint16_t, 1>(static_cast<const std::uint16_t*>(src), dst, to, count);
    case PixelLayout::GreyAlpha16:
      return convert_from<std::uint16_t, 2>(static_cast<const std::uint16_t*>(src), dst, to, count);
    case PixelLayout::Rgb16:
      return convert_from<std::uint16_t, 3>(static_cast<const std::uint16_t*>(src), dst, to, count);
    case PixelLayout::Rgba16:
      return convert_from<std::uint16_t, 4>(static_cast<const std::uint16_t*>(src), dst, to, count);
    case PixelLayout::RgbF32: return convert_from<float, 3>(static_cast<const float*>(src), dst, to, count);
    case PixelLayout::RgbaF32: return convert_from<float, 4>(static_cast<const float*>(src), dst, to, count);
  }
}

std::expected<DecodedImage, std::string> convert_layout(const DecodedImage& image, PixelLayout target) {
  // Same layout still yields a fresh copy, since the const input is kept.
  if (image.layout == target) return image.clone();
  auto made = DecodedImage::allocate(image.width, image.height, target);
  if (!made) return made;
  // made has the input's width and height, so the pixel count fits both buffers.
  convert_pixels(image.pixels.data(), image.layout, made->pixels.data(), target, image.pixel_count());
  return made;
}

std::expected<DecodedImage, std::string> convert_layout(DecodedImage&& image, PixelLayout target) {
  // Otherwise the const overload only reads the argument; it is not moved from.
  if (image.layout == target) return std::move(image);
  return convert_layout(static_cast<const DecodedImage&>(image), target);
}

}  // namespace vantorel::formats
