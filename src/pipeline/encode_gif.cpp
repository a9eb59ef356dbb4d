// GIF: one frame, its palette in a local colour table, LZW-compressed indices. Images of up to
// 256 distinct colours keep them exactly; more are quantised with NeuQuant.
#include <algorithm>
#include <array>
#include <numeric>
#include <optional>

#include "pipeline/detail/colour_table.h"
#include "pipeline/detail/encoders.h"
#include "pipeline/detail/layout_view.h"
#include "pipeline/detail/neuquant.h"

namespace vantorel::pipeline::detail {

namespace {

using formats::DecodedImage;
using formats::PixelLayout;

constexpr std::uint32_t kMaxSide = 65535;        // the format's 16-bit sides
constexpr std::size_t kLargePixels = 1'000'000;  // above this, quantise from every tenth pixel

struct IndexedFrame {
  std::vector<std::array<std::uint8_t, 3>> palette;  // RGB, at most 256 entries
  std::vector<std::uint8_t> indices;                 // one per pixel
  std::optional<std::uint8_t> transparent;
};

// Pixels that are neither opaque nor fully transparent cannot be shown by GIF: they are blended
// onto the background colour in integers, rounded to nearest, and become opaque.
void blend_partial_alpha(std::uint8_t* rgba, std::size_t pixels, const std::array<std::uint8_t, 3>& bg) {
  for (std::size_t i = 0; i < pixels; ++i, rgba += 4) {
    const unsigned a = rgba[3];
    if (a == 255) continue;
    if (a == 0) {
      rgba[0] = rgba[1] = rgba[2] = 0;
      continue;
    }
    for (int c = 0; c < 3; ++c) rgba[c] = static_cast<std::uint8_t>((a * rgba[c] + bg[c] * (255 - a) + 127) / 255);
    rgba[3] = 255;
  }
}

// GIF knows only opaque and transparent pixels, and one transparent index: every visible pixel
// becomes opaque and every transparent one takes the colour of the first, so that they all count
// as one colour. Returns whether any pixel is transparent.
bool to_frame_pixels(std::uint8_t* rgba, std::size_t pixels) {
  std::size_t first = pixels;
  for (std::size_t i = 0; i < pixels; ++i) {
    if (rgba[4 * i + 3] == 0) {
      first = i;
      break;
    }
  }
  if (first == pixels) {
    for (std::size_t i = 0; i < pixels; ++i) rgba[4 * i + 3] = 255;
    return false;
  }
  const std::array<std::uint8_t, 3> shared{rgba[4 * first], rgba[4 * first + 1], rgba[4 * first + 2]};
  for (std::size_t i = 0; i < pixels; ++i, rgba += 4) {
    if (rgba[3] != 0) {
      rgba[3] = 255;
    } else {
      rgba[0] = shared[0];
      rgba[1] = shared[1];
      rgba[2] = shared[2];
    }
  }
  return true;
}

std::uint32_t load_rgba(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Up to 256 colours: the palette is exactly the image's colours in ascending (R, G, B, A) order.
// Nothing when there are more.
std::optional<IndexedFrame> exact_palette(const std::uint8_t* rgba, std::size_t pixels) {
  ColourTable table;
  IndexedFrame frame;
  frame.indices.resize(pixels);
  const auto colour_at = [rgba](std::size_t i) { return load_rgba(rgba + 4 * i); };
  if (!number_colours(table, pixels, colour_at, frame.indices.data())) return std::nullopt;
  const auto colours = table.colours();
  // Sort by (R, G, B, A): the packed word read with red as its most significant byte.
  auto sort_key = [](std::uint32_t c) {
    return (c & 0xff) << 24 | (c >> 8 & 0xff) << 16 | (c >> 16 & 0xff) << 8 | c >> 24;
  };
  std::vector<std::uint8_t> order(colours.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](std::uint8_t a, std::uint8_t b) { return sort_key(colours[a]) < sort_key(colours[b]); });
  std::array<std::uint8_t, 256> new_index{};
  frame.palette.resize(colours.size());
  for (std::size_t rank = 0; rank < order.size(); ++rank) {
    const std::uint32_t c = colours[order[rank]];
    new_index[order[rank]] = static_cast<std::uint8_t>(rank);
    frame.palette[rank] = {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                           static_cast<std::uint8_t>(c >> 16)};
    if ((c >> 24) == 0) frame.transparent = static_cast<std::uint8_t>(rank);
  }
  for (auto& index : frame.indices) index = new_index[index];
  return frame;
}

// More than 256 colours: NeuQuant learns 256 and every pixel takes its nearest. The transparent
// index is the entry nearest to the shared transparent colour; visible pixels are matched among
// the other entries, so that no visible pixel can turn transparent (when the network learned no
// neuron of its own for rare transparent pixels, the nearest entry is a visible colour).
IndexedFrame quantised_palette(const std::uint8_t* rgba, std::size_t pixels, bool any_transparent, int sample_factor) {
  const NeuQuant quantiser({rgba, 4 * pixels}, sample_factor);
  IndexedFrame frame;
  frame.palette.resize(NeuQuant::kColours);
  for (int i = 0; i < NeuQuant::kColours; ++i) {
    const auto& e = quantiser.palette()[i];
    frame.palette[i] = {e[0], e[1], e[2]};
  }
  int skip = -1;
  std::uint32_t transparent_colour = 0;
  if (any_transparent) {
    const std::uint8_t* first = rgba;
    while (first[3] != 0) first += 4;
    transparent_colour = load_rgba(first);
    skip = quantiser.nearest(first);
    frame.transparent = static_cast<std::uint8_t>(skip);
  }
  frame.indices.resize(pixels);
  // Photos repeat colours often enough that a small direct-mapped cache of recent answers
  // saves most searches.
  constexpr std::size_t kCacheBits = 14;
  std::vector<std::uint64_t> cache(std::size_t{1} << kCacheBits, 0);
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = rgba + 4 * i;
    const std::uint32_t colour = load_rgba(p);
    if (any_transparent && colour == transparent_colour) {
      frame.indices[i] = static_cast<std::uint8_t>(skip);
      continue;
    }
    const std::size_t slot = (colour * 2654435761u) >> (32 - kCacheBits);
    const std::uint64_t tagged = std::uint64_t{colour} << 9 | 0x100;
    if ((cache[slot] & ~std::uint64_t{0xff}) == tagged) {
      frame.indices[i] = static_cast<std::uint8_t>(cache[slot]);
      continue;
    }
    const int index = quantiser.nearest(p, skip);
    cache[slot] = tagged | static_cast<std::uint64_t>(index);
    frame.indices[i] = static_cast<std::uint8_t>(index);
  }
  return frame;
}

// GIF's LZW: variable-width codes from min_code_size + 1 up to 12 bits, packed from the least
// significant bit, with a clear code first and whenever the 4096-entry table is full.
std::vector<std::uint8_t> lzw_compress(const std::vector<std::uint8_t>& indices, int min_code_size) {
  const int clear = 1 << min_code_size;
  const int end = clear + 1;
  constexpr int kMaxCodes = 4096;
  // The string table as a hash from (prefix code, next index) to the code of that string: 16,384
  // slots for at most 4,096 strings keep probes short, and at 64 KiB it stays in cache.
  constexpr int kSlotBits = 14;
  constexpr std::uint32_t kSlotMask = (1u << kSlotBits) - 1;
  constexpr std::uint32_t kEmpty = 0xffffffff;
  std::vector<std::uint32_t> keys(std::size_t{1} << kSlotBits, kEmpty);
  std::vector<std::uint16_t> codes(std::size_t{1} << kSlotBits);

  std::vector<std::uint8_t> out;
  out.reserve(indices.size() / 2 + 16);
  std::uint64_t bits = 0;
  int bit_count = 0;
  int code_size = min_code_size + 1;
  int next_code = clear + 2;
  auto emit = [&](int code) {
    bits |= static_cast<std::uint64_t>(code) << bit_count;
    bit_count += code_size;
    if (bit_count >= 32) {
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
      bits >>= 32;
      bit_count -= 32;
    }
  };
  // A decoder widens its codes once the next code it will assign no longer fits; the encoder
  // widens at the same point, after the code that precedes that assignment.
  auto widen = [&] {
    if (next_code >= (1 << code_size) && code_size < 12) ++code_size;
  };

  emit(clear);
  std::uint32_t prefix = indices[0];
  for (std::size_t i = 1; i < indices.size(); ++i) {
    const std::uint32_t key = prefix << 8 | indices[i];
    std::uint32_t slot = (key * 2654435761u) >> (32 - kSlotBits);
    while (keys[slot] != kEmpty && keys[slot] != key) slot = (slot + 1) & kSlotMask;
    if (keys[slot] == key) {
      prefix = codes[slot];
      continue;
    }
    emit(static_cast<int>(prefix));
    widen();
    if (next_code < kMaxCodes) {
      keys[slot] = key;
      codes[slot] = static_cast<std::uint16_t>(next_code++);
    } else {
      emit(clear);
      std::fill(keys.begin(), keys.end(), kEmpty);
      code_size = min_code_size + 1;
      next_code = clear + 2;
    }
    prefix = indices[i];
  }
  emit(static_cast<int>(prefix));
  widen();
  emit(end);
  for (; bit_count > 0; bit_count -= 8, bits >>= 8) out.push_back(static_cast<std::uint8_t>(bits));
  return out;
}

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

std::vector<std::uint8_t> write_gif(std::uint32_t width, std::uint32_t height, const IndexedFrame& frame) {
  // The local table holds 2^(s+1) entries, the fewest that hold the palette, at least 2.
  int s = 0;
  while ((std::size_t{1} << (s + 1)) < frame.palette.size()) ++s;
  const std::size_t table_entries = std::size_t{1} << (s + 1);
  // LZW needs a minimum code size of 2 even for a two-colour table.
  const auto data = lzw_compress(frame.indices, std::max(2, s + 1));

  std::vector<std::uint8_t> out;
  out.reserve(64 + 3 * table_entries + data.size() + data.size() / 255 + 4);
  for (char c : std::string_view("GIF89a")) out.push_back(static_cast<std::uint8_t>(c));
  // Logical screen: a global table of two black entries, which the local table overrides;
  // decoders that ignore local tables at least see a well-formed file.
  put16(out, width);
  put16(out, height);
  out.push_back(0x80);
  out.push_back(0);  // background index
  out.push_back(0);  // no aspect ratio
  out.insert(out.end(), 6, 0);
  // Graphic control extension: disposal 2 (restore to background), the transparency flag when
  // there is a transparent index, no delay.
  out.insert(out.end(), {0x21, 0xF9, 0x04});
  out.push_back(frame.transparent ? 0x09 : 0x08);
  put16(out, 0);
  out.push_back(frame.transparent.value_or(0));
  out.push_back(0);
  // Image descriptor with its local colour table.
  out.push_back(0x2C);
  put16(out, 0);
  put16(out, 0);
  put16(out, width);
  put16(out, height);
  out.push_back(static_cast<std::uint8_t>(0x80 | s));
  for (const auto& colour : frame.palette) out.insert(out.end(), colour.begin(), colour.end());
  out.insert(out.end(), 3 * (table_entries - frame.palette.size()), 0);
  // Image data: the minimum code size, then the codes in sub-blocks of at most 255 bytes.
  out.push_back(static_cast<std::uint8_t>(std::max(2, s + 1)));
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - at);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out.push_back(0);
  out.push_back(0x3B);
  return out;
}

}  // namespace

EncodeResult encode_gif(const PreparedImage& image, const JobConfig& config) {
  const DecodedImage& source = image.pixels;
  if (source.width == 0 || source.height == 0) return std::unexpected("image has no pixels");
  if (source.width > kMaxSide || source.height > kMaxSide) {
    return std::unexpected("image too large for a GIF file (" + std::to_string(source.width) + "x" +
                           std::to_string(source.height) + "; sides are limited to 65535 pixels)");
  }
  // The frame is built in place, so this is a working copy even when the layout is RGBA already.
  DecodedImage rgba = converted(source, PixelLayout::Rgba8);
  std::uint8_t* pixels = rgba.samples<std::uint8_t>();
  const std::size_t count = rgba.pixel_count();
  if (image.has_alpha) blend_partial_alpha(pixels, count, config.jpeg_background);
  const int sample_factor = config.for_estimate || count > kLargePixels ? 10 : 1;
  // Without an alpha channel every pixel is opaque already and the frame needs no pass.
  const bool any_transparent = formats::has_alpha(source.layout) && to_frame_pixels(pixels, count);

  auto frame = exact_palette(pixels, count);
  if (!frame) frame = quantised_palette(pixels, count, any_transparent, sample_factor);
  return write_gif(source.width, source.height, *frame);
}

}  // namespace vantorel::pipeline::detail
