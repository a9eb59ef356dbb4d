// TIFF: a writer of our own for the little-endian baseline file this program produces: the
// header, the Deflate-compressed strips, then one image directory with a fixed set of tags.
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "pipeline/detail/colour_table.h"
#include "pipeline/detail/deflate_bands.h"
#include "pipeline/detail/encoders.h"
#include "pipeline/detail/layout_view.h"
#include "pipeline/detail/parallel.h"
#include "pipeline/thread_budget.h"

namespace vantorel::pipeline::detail {

namespace {

using formats::DecodedImage;
using formats::PixelLayout;

// Every strip holds about this many uncompressed bytes: large enough for Deflate to find its
// matches, small enough that readers need not hold the whole image to decode a part of it.
constexpr std::uint64_t kStripBytes = 1'000'000;
constexpr int kDeflateLevel = 9;

enum : std::uint16_t { kShort = 3, kLong = 4, kRational = 5 };
enum : std::uint16_t { kMinIsBlack = 1, kRgb = 2, kPalette = 3 };
enum : std::uint16_t { kNoPredictor = 1, kHorizontalDifferencing = 2 };
// ExtraSamples: colour values not multiplied by alpha, as the decoded pixels hold them.
constexpr std::uint16_t kUnassociatedAlpha = 2;

struct TiffLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t samples = 0;  // per pixel: 1, 3 or 4
  std::uint16_t bits = 8;     // per sample: 8 or 16
  std::uint16_t photometric = kRgb;
  std::uint16_t predictor = kHorizontalDifferencing;
  // The last sample is alpha, not straight colour: readers learn that only from ExtraSamples.
  bool alpha = false;
  std::uint32_t rows_per_strip = 1;
  const std::array<std::uint16_t, 768>* colour_map = nullptr;  // palette files only

  std::size_t row_bytes() const { return std::size_t{width} * samples * (bits / 8); }
};

// Row y of the image in the file's sample order, 16-bit samples in the machine's byte order. A
// source that has to rearrange samples writes into `scratch` (row_bytes() long) and returns it.
using RowSource = std::function<const std::uint8_t*(std::uint32_t y, std::uint8_t* scratch)>;

std::uint32_t rows_per_strip(std::uint64_t row_bytes) {
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (kStripBytes + row_bytes - 1) / row_bytes));
}

void store16le(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// One row as it goes into the strip: horizontal differencing subtracts from every sample the
// same sample of the pixel to its left (modulo the sample size), 16-bit samples as numbers, then
// written little-endian.
void put_row(const TiffLayout& layout, const std::uint8_t* src, std::uint8_t* dst) {
  const std::size_t n = std::size_t{layout.width} * layout.samples;
  const std::size_t spp = layout.samples;
  if (layout.bits == 8) {
    if (layout.predictor != kHorizontalDifferencing) {
      std::memcpy(dst, src, n);
      return;
    }
    for (std::size_t i = 0; i < spp && i < n; ++i) dst[i] = src[i];
    for (std::size_t i = spp; i < n; ++i) dst[i] = static_cast<std::uint8_t>(src[i] - src[i - spp]);
    return;
  }
  const auto* s = reinterpret_cast<const std::uint16_t*>(src);
  const bool differencing = layout.predictor == kHorizontalDifferencing;
  if constexpr (std::endian::native == std::endian::little) {
    auto* d = reinterpret_cast<std::uint16_t*>(dst);
    if (!differencing) {
      std::memcpy(dst, src, 2 * n);
      return;
    }
    for (std::size_t i = 0; i < spp && i < n; ++i) d[i] = s[i];
    for (std::size_t i = spp; i < n; ++i) d[i] = static_cast<std::uint16_t>(s[i] - s[i - spp]);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint16_t v = differencing && i >= spp ? static_cast<std::uint16_t>(s[i] - s[i - spp]) : s[i];
      store16le(dst + 2 * i, v);
    }
  }
}

using Strips = std::vector<std::vector<std::uint8_t>>;
constexpr std::uint64_t kNoLimit = UINT64_MAX;

// Builds and compresses the strips. They are independent zlib streams, so the machine's cores
// take them in turn; each strip lands in its own slot, and the file is the same whatever the
// number of threads. Gives up (nothing) once the strips done so far reach `give_up_at` bytes:
// the file would then be at least that long.
std::expected<std::optional<Strips>, std::string> compress_strips(const TiffLayout& layout, const RowSource& rows,
                                                                  std::uint64_t give_up_at) {
  const std::size_t strip_count = (std::size_t{layout.height} + layout.rows_per_strip - 1) / layout.rows_per_strip;
  const std::size_t row_bytes = layout.row_bytes();
  const std::size_t strip_rows = std::min<std::size_t>(layout.rows_per_strip, layout.height);
  Strips strips(strip_count);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::atomic<bool> gave_up{false};
  std::atomic<std::uint64_t> compressed{0};

  auto work = [&] {
    const Compressor owner = new_compressor(kDeflateLevel);
    libdeflate_compressor* compressor = owner.get();
    if (!compressor) {
      failed = true;
      return;
    }
    // Per-thread buffers, allocated once and never cleared: every byte is written before use.
    const std::size_t raw_size = strip_rows * row_bytes;
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor, raw_size);
    const auto raw = std::make_unique_for_overwrite<std::uint8_t[]>(raw_size);
    const auto packed = std::make_unique_for_overwrite<std::uint8_t[]>(bound);
    const auto scratch = std::make_unique_for_overwrite<std::uint8_t[]>(row_bytes);
    for (std::size_t s = next++; s < strip_count && !failed && !gave_up; s = next++) {
      const std::uint32_t first = static_cast<std::uint32_t>(s * layout.rows_per_strip);
      const std::uint32_t count = std::min(layout.rows_per_strip, layout.height - first);
      for (std::uint32_t r = 0; r < count; ++r) {
        put_row(layout, rows(first + r, scratch.get()), raw.get() + r * row_bytes);
      }
      const std::size_t written =
          libdeflate_zlib_compress(compressor, raw.get(), count * row_bytes, packed.get(), bound);
      if (written == 0) {
        failed = true;
        break;
      }
      strips[s].assign(packed.get(), packed.get() + written);
      if ((compressed += written) >= give_up_at) gave_up = true;
    }
  };

  const unsigned cores = thread_budget();
  // Every task takes strips from the shared counter until none is left, so a task that runs on
  // this thread for want of another one finds its strips done or takes its share.
  const std::vector<std::function<void()>> tasks(std::min<std::size_t>(cores, strip_count), work);
  run_tasks(tasks);
  if (failed) return std::unexpected("could not compress the TIFF strips");
  if (gave_up) return std::optional<Strips>();
  return std::optional<Strips>(std::move(strips));
}

struct Entry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  std::vector<std::uint8_t> value;  // little-endian, as it stands in the file
};

Entry shorts(std::uint16_t tag, const std::vector<std::uint16_t>& values) {
  Entry e{tag, kShort, static_cast<std::uint32_t>(values.size()), {}};
  e.value.resize(2 * values.size());
  for (std::size_t i = 0; i < values.size(); ++i) store16le(e.value.data() + 2 * i, values[i]);
  return e;
}
Entry longs(std::uint16_t tag, const std::vector<std::uint32_t>& values) {
  Entry e{tag, kLong, static_cast<std::uint32_t>(values.size()), {}};
  e.value.resize(4 * values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (int b = 0; b < 4; ++b) e.value[4 * i + b] = static_cast<std::uint8_t>(values[i] >> (8 * b));
  }
  return e;
}
Entry one_to_one(std::uint16_t tag) {
  Entry e = longs(tag, {1, 1});
  e.type = kRational;
  e.count = 1;
  return e;
}

// The whole file: header, strips, padding to an even offset, the directory, then the values too
// long for a directory entry, in tag order. Offsets are 32-bit, so the file must stay below 4 GiB.
// Nothing when the file would be `give_up_at` bytes or longer.
std::expected<std::optional<std::vector<std::uint8_t>>, std::string>
write_tiff(const TiffLayout& layout, const RowSource& rows, std::uint64_t give_up_at) {
  auto compressed = compress_strips(layout, rows, give_up_at);
  if (!compressed) return std::unexpected(compressed.error());
  if (!*compressed) return std::optional<std::vector<std::uint8_t>>();
  const Strips* strips = &**compressed;

  std::vector<std::uint32_t> offsets;
  std::vector<std::uint32_t> counts;
  offsets.reserve(strips->size());
  counts.reserve(strips->size());
  constexpr std::uint64_t kLimit = 0xffffffff;
  const std::string too_large = "image too large for a TIFF file (over 4 GiB)";
  std::uint64_t position = 8;
  for (const auto& strip : *strips) {
    offsets.push_back(static_cast<std::uint32_t>(position));
    counts.push_back(static_cast<std::uint32_t>(strip.size()));
    position += strip.size();
    if (position > kLimit) return std::unexpected(too_large);
  }
  position += position & 1;  // the directory starts on a word boundary
  const std::uint64_t directory_offset = position;

  const std::vector<std::uint16_t> per_sample_bits(layout.samples, layout.bits);
  const std::vector<std::uint16_t> unsigned_integers(layout.samples, 1);
  std::vector<Entry> entries;
  entries.push_back(longs(256, {layout.width}));
  entries.push_back(longs(257, {layout.height}));
  entries.push_back(shorts(258, per_sample_bits));
  entries.push_back(shorts(259, {8}));  // Deflate with a zlib wrapper
  entries.push_back(shorts(262, {layout.photometric}));
  entries.push_back(longs(273, offsets));
  entries.push_back(shorts(277, {layout.samples}));
  entries.push_back(longs(278, {layout.rows_per_strip}));
  entries.push_back(longs(279, counts));
  entries.push_back(one_to_one(282));
  entries.push_back(one_to_one(283));
  entries.push_back(shorts(296, {1}));  // no absolute unit
  entries.push_back(shorts(317, {layout.predictor}));
  if (layout.colour_map) {
    entries.push_back(shorts(320, std::vector<std::uint16_t>(layout.colour_map->begin(), layout.colour_map->end())));
  }
  // Without it readers take the fourth sample for an unknown one, warn, and may drop it.
  if (layout.alpha) entries.push_back(shorts(338, {kUnassociatedAlpha}));
  entries.push_back(shorts(339, unsigned_integers));

  position += 2 + 12 * entries.size() + 4;
  std::vector<std::uint64_t> value_offsets(entries.size(), 0);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].value.size() <= 4) continue;
    value_offsets[i] = position;
    position += entries[i].value.size();  // always even: SHORT, LONG and RATIONAL values
  }
  if (position > kLimit) return std::unexpected(too_large);

  std::vector<std::uint8_t> file(static_cast<std::size_t>(position));
  std::uint8_t* p = file.data();
  auto put16 = [&](std::uint16_t v) {
    store16le(p, v);
    p += 2;
  };
  auto put32 = [&](std::uint32_t v) {
    for (int b = 0; b < 4; ++b) *p++ = static_cast<std::uint8_t>(v >> (8 * b));
  };
  *p++ = 'I';
  *p++ = 'I';
  put16(42);
  put32(static_cast<std::uint32_t>(directory_offset));
  for (const auto& strip : *strips) {
    std::memcpy(p, strip.data(), strip.size());
    p += strip.size();
  }
  p = file.data() + directory_offset;
  put16(static_cast<std::uint16_t>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    put16(e.tag);
    put16(e.type);
    put32(e.count);
    if (e.value.size() <= 4) {
      std::memcpy(p, e.value.data(), e.value.size());  // left-justified, the rest stays 0
      p += 4;
    } else {
      put32(static_cast<std::uint32_t>(value_offsets[i]));
      std::memcpy(file.data() + value_offsets[i], e.value.data(), e.value.size());
    }
  }
  put32(0);  // no next directory
  return std::optional(std::move(file));
}

EncodeResult write_tiff(const TiffLayout& layout, const RowSource& rows) {
  auto file = write_tiff(layout, rows, kNoLimit);
  if (!file) return std::unexpected(file.error());
  return std::move(**file);
}

TiffLayout layout_for(const DecodedImage& pixels, std::uint16_t samples, std::uint16_t bits,
                      std::uint16_t photometric) {
  TiffLayout layout;
  layout.width = pixels.width;
  layout.height = pixels.height;
  layout.samples = samples;
  layout.bits = bits;
  layout.photometric = photometric;
  // Grey with alpha has two samples, RGB with alpha four: one more than the colour takes.
  layout.alpha = samples == (photometric == kMinIsBlack ? 2 : 4);
  layout.predictor = kHorizontalDifferencing;
  layout.rows_per_strip = rows_per_strip(layout.row_bytes());
  return layout;
}

// Rows straight from an image whose layout is already the file's.
RowSource rows_of(const DecodedImage& pixels) {
  const std::uint8_t* base = pixels.samples<std::uint8_t>();
  const std::size_t row_bytes = pixels.row_bytes();
  return [base, row_bytes](std::uint32_t y, std::uint8_t*) { return base + y * row_bytes; };
}

bool every_pixel_grey(const DecodedImage& rgb) {
  const std::uint8_t* p = rgb.samples<std::uint8_t>();
  const std::size_t n = rgb.pixel_count();
  for (std::size_t i = 0; i < n; ++i, p += 3) {
    if (p[0] != p[1] || p[0] != p[2]) return false;
  }
  return true;
}

// One 8-bit index per pixel and the palette's colour map, or nothing when the image has more
// than 256 colours. Colours are numbered in the order they first appear, row by row.
struct PaletteImage {
  std::vector<std::uint8_t> indices;
  std::array<std::uint16_t, 768> colour_map{};
};

std::optional<PaletteImage> to_palette(const DecodedImage& pixels) {
  const std::size_t n = pixels.pixel_count();
  const std::size_t channels = formats::channel_count(pixels.layout);  // 1 (grey) or 3 (RGB)
  const std::uint8_t* p = pixels.samples<std::uint8_t>();
  auto colour_at = [&](std::size_t i) -> std::uint32_t {
    const std::uint8_t* s = p + i * channels;
    return channels == 1 ? std::uint32_t{s[0]} * 0x010101u
                         : std::uint32_t{s[0]} | std::uint32_t{s[1]} << 8 | std::uint32_t{s[2]} << 16;
  };
  ColourTable table;
  PaletteImage out;
  out.indices.resize(n);
  if (!number_colours(table, n, colour_at, out.indices.data())) return std::nullopt;
  const auto colours = table.colours();
  for (std::size_t i = 0; i < colours.size(); ++i) {
    out.colour_map[i] = static_cast<std::uint16_t>((colours[i] & 0xff) * 257);
    out.colour_map[256 + i] = static_cast<std::uint16_t>((colours[i] >> 8 & 0xff) * 257);
    out.colour_map[512 + i] = static_cast<std::uint16_t>((colours[i] >> 16 & 0xff) * 257);
  }
  return out;
}

// Nothing when the file would be `give_up_at` bytes or longer.
std::expected<std::optional<std::vector<std::uint8_t>>, std::string>
write_palette_tiff(const DecodedImage& pixels, const PaletteImage& palette, std::uint64_t give_up_at) {
  TiffLayout layout = layout_for(pixels, 1, 8, kPalette);
  layout.predictor = kNoPredictor;
  layout.rows_per_strip = rows_per_strip(pixels.width);
  layout.colour_map = &palette.colour_map;
  const std::uint8_t* base = palette.indices.data();
  const std::size_t width = pixels.width;
  return write_tiff(
      layout, [base, width](std::uint32_t y, std::uint8_t*) { return base + y * width; }, give_up_at);
}

EncodeResult encode_sixteen_bit(const DecodedImage& source, bool has_alpha) {
  DecodedImage storage;
  if (has_alpha) {
    const DecodedImage& rgba = in_layout(source, PixelLayout::Rgba16, storage);
    return write_tiff(layout_for(rgba, 4, 16, kRgb), rows_of(rgba));
  }
  if (formats::is_grey(source.layout)) {
    const DecodedImage& grey = in_layout(source, PixelLayout::Grey16, storage);
    return write_tiff(layout_for(grey, 1, 16, kMinIsBlack), rows_of(grey));
  }
  const DecodedImage& rgb = in_layout(source, PixelLayout::Rgb16, storage);
  return write_tiff(layout_for(rgb, 3, 16, kRgb), rows_of(rgb));
}

}  // namespace

EncodeResult encode_tiff(const PreparedImage& image) {
  const DecodedImage& source = image.pixels;
  if (source.width == 0 || source.height == 0) return std::unexpected("image has no pixels");
  if (formats::bytes_per_sample(source.layout) == 2) return encode_sixteen_bit(source, image.has_alpha);

  DecodedImage storage;
  if (image.has_alpha) {
    const DecodedImage& rgba = in_layout(source, PixelLayout::Rgba8, storage);
    return write_tiff(layout_for(rgba, 4, 8, kRgb), rows_of(rgba));
  }

  // Opaque 8-bit or float: grey when every pixel is, else RGB; the palette file instead when the
  // image has at most 256 colours and that file comes out strictly shorter.
  const bool grey_layout = formats::is_grey(source.layout);
  const DecodedImage& pixels = in_layout(source, grey_layout ? PixelLayout::Grey8 : PixelLayout::Rgb8, storage);
  TiffLayout layout;
  RowSource rows;
  if (grey_layout) {
    layout = layout_for(pixels, 1, 8, kMinIsBlack);
    rows = rows_of(pixels);
  } else if (every_pixel_grey(pixels)) {
    layout = layout_for(pixels, 1, 8, kMinIsBlack);
    const std::uint8_t* base = pixels.samples<std::uint8_t>();
    const std::size_t width = pixels.width;
    rows = [base, width](std::uint32_t y, std::uint8_t* scratch) {
      const std::uint8_t* row = base + y * width * 3;
      for (std::size_t x = 0; x < width; ++x) scratch[x] = row[3 * x];
      return static_cast<const std::uint8_t*>(scratch);
    };
  } else {
    layout = layout_for(pixels, 3, 8, kRgb);
    rows = rows_of(pixels);
  }

  const auto palette = to_palette(pixels);
  if (!palette) return write_tiff(layout, rows);

  // Both files are made and the palette one wins only when strictly shorter. The likely winner
  // goes first (the palette file for colour images of at most 256 colours, which are graphics;
  // the grey file for grey images, where differencing pays), so that the other one can stop as
  // soon as its strips add up to the winner's size: it can no longer be the shorter one then.
  // The choice is the same as writing both files in full. A failing palette file only means
  // the grey or RGB file is kept.
  if (layout.samples == 3) {
    std::optional<std::vector<std::uint8_t>> indexed;
    if (auto file = write_palette_tiff(pixels, *palette, kNoLimit); file && *file) indexed = std::move(**file);
    auto plain = write_tiff(layout, rows, indexed ? indexed->size() : kNoLimit);
    if (!plain) return std::unexpected(plain.error());
    if (!*plain || (indexed && indexed->size() < (*plain)->size())) return std::move(*indexed);
    return std::move(**plain);
  }
  auto plain = write_tiff(layout, rows);
  if (!plain) return plain;
  auto indexed = write_palette_tiff(pixels, *palette, plain->size());
  if (indexed && *indexed && (*indexed)->size() < plain->size()) return std::move(**indexed);
  return plain;
}

}  // namespace vantorel::pipeline::detail
