// formats/decoded_image.h: an image in memory, as decoders produce it and every later stage takes it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

namespace vantorel::formats {

// Ten layouts; every consumer accepts all of them. Samples are interleaved, rows top to bottom,
// no row padding. 16-bit samples are native-endian std::uint16_t, float samples are 0..1 floats.
enum class PixelLayout : std::uint8_t {
  Grey8,
  GreyAlpha8,
  Rgb8,
  Rgba8,
  Grey16,
  GreyAlpha16,
  Rgb16,
  Rgba16,
  RgbF32,
  RgbaF32,
};

constexpr unsigned channel_count(PixelLayout l) {
  switch (l) {
    case PixelLayout::Grey8:
    case PixelLayout::Grey16: return 1;
    case PixelLayout::GreyAlpha8:
    case PixelLayout::GreyAlpha16: return 2;
    case PixelLayout::Rgb8:
    case PixelLayout::Rgb16:
    case PixelLayout::RgbF32: return 3;
    case PixelLayout::Rgba8:
    case PixelLayout::Rgba16:
    case PixelLayout::RgbaF32: return 4;
  }
  return 0;
}
constexpr unsigned bytes_per_sample(PixelLayout l) {
  switch (l) {
    case PixelLayout::Grey8:
    case PixelLayout::GreyAlpha8:
    case PixelLayout::Rgb8:
    case PixelLayout::Rgba8: return 1;
    case PixelLayout::Grey16:
    case PixelLayout::GreyAlpha16:
    case PixelLayout::Rgb16:
    case PixelLayout::Rgba16: return 2;
    case PixelLayout::RgbF32:
    case PixelLayout::RgbaF32: return 4;
  }
  return 0;
}
constexpr bool has_alpha(PixelLayout l) {
  return l == PixelLayout::GreyAlpha8 || l == PixelLayout::Rgba8 || l == PixelLayout::GreyAlpha16 ||
         l == PixelLayout::Rgba16 || l == PixelLayout::RgbaF32;
}
constexpr bool is_grey(PixelLayout l) { return channel_count(l) <= 2; }
constexpr unsigned bytes_per_pixel(PixelLayout l) { return channel_count(l) * bytes_per_sample(l); }

// The largest pixel buffer any decoder may produce: 512 MiB (exactly 512 MiB is allowed).
inline constexpr std::size_t kMaxDecodedBytes = 536870912;

// Byte size of a width x height image in `layout`, or nothing when it would not fit in size_t.
std::expected<std::size_t, std::string> image_byte_size(std::uint32_t width, std::uint32_t height, PixelLayout layout);

// image_byte_size, refused with a sentence naming the size when it exceeds `cap`. Decoders call
// it on the header's dimensions before taking any pixel memory.
std::expected<std::size_t, std::string> capped_byte_size(std::uint32_t width, std::uint32_t height, PixelLayout layout,
                                                         std::size_t cap);

// Owns the pixel bytes. Storage comes from new std::byte[], so it may hold u16 and float samples;
// it is not zero-filled (decoders overwrite every byte).
class PixelBuffer {
 public:
  PixelBuffer() = default;
  explicit PixelBuffer(std::size_t size);
  std::byte* data() { return data_.get(); }
  const std::byte* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  std::span<std::uint8_t> bytes() { return {reinterpret_cast<std::uint8_t*>(data_.get()), size_}; }
  std::span<const std::uint8_t> bytes() const { return {reinterpret_cast<const std::uint8_t*>(data_.get()), size_}; }

 private:
  std::unique_ptr<std::byte[]> data_;
  std::size_t size_ = 0;
};

struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelLayout layout = PixelLayout::Rgb8;
  PixelBuffer pixels;

  // An image of this size and layout with uninitialised pixels. Fails (without allocating) when
  // the buffer would exceed `cap` bytes, which decoders set to kMaxDecodedBytes, and fails
  // rather than throws when the memory cannot be had.
  [[nodiscard]] static std::expected<DecodedImage, std::string>
  allocate(std::uint32_t width, std::uint32_t height, PixelLayout layout, std::size_t cap = SIZE_MAX);

  std::size_t row_bytes() const { return std::size_t{width} * bytes_per_pixel(layout); }
  std::size_t pixel_count() const { return std::size_t{width} * height; }
  template <class T> T* samples() { return reinterpret_cast<T*>(pixels.data()); }
  template <class T> const T* samples() const { return reinterpret_cast<const T*>(pixels.data()); }
  // A copy, or the allocation's failure.
  [[nodiscard]] std::expected<DecodedImage, std::string> clone() const;
};

// Layout conversions. Grey goes to all three colour channels; colour to grey takes the BT.601
// luma; a missing alpha becomes fully opaque; a dropped alpha is discarded (no blending).
// 16-bit to 8-bit rounds to nearest (v * 255 / 65535); float is clamped to 0..1 then scaled and
// rounded. The overload taking an rvalue hands the image through untouched when it is already in
// `target`, so callers that no longer need the input pay no copy. The new buffer is sized by the
// image, so it can fail for want of memory; the text then says so.
[[nodiscard]] std::expected<DecodedImage, std::string> convert_layout(const DecodedImage& image, PixelLayout target);
[[nodiscard]] std::expected<DecodedImage, std::string> convert_layout(DecodedImage&& image, PixelLayout target);

// The same conversion for `count` pixels from `src` (in `from`) into `dst` (in `to`), for callers
// that work a band of rows at a time. The two must not overlap.
void convert_pixels(const void* src, PixelLayout from, void* dst, PixelLayout to, std::size_t count);

}  // namespace vantorel::formats
