// The PNG encoder: 16-bit images stay 16-bit; 8-bit and float images become indexed when they have
// at most 256 colours (the shorter of two indexed files), otherwise 8-bit RGB or RGBA.
//
// The "standard settings" file (level 9, a filter chosen per row, only IHDR, PLTE, tRNS, IDAT and
// IEND) is written here rather than through libpng so that its DEFLATE stream can come from
// libdeflate, which at level 9 is about three times faster than zlib and a few percent smaller,
// and, for large images, from two bands compressed at once. The per-row filter choice is libpng's
// adaptive heuristic: the filter whose output has the smallest sum of absolute values (bytes read
// as signed), earlier types winning ties.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <libdeflate.h>
#include <zopfli/zopfli.h>

#include "formats/container/png_chunks.h"
#include "formats/decoded_image.h"
#include "pipeline/detail/colour_table.h"
#include "pipeline/detail/deflate_bands.h"
#include "pipeline/detail/encoders.h"
#include "pipeline/detail/layout_view.h"
#include "pipeline/detail/parallel.h"
#include "pipeline/detail/png_encoder.h"
#include "pipeline/thread_budget.h"

namespace vantorel::pipeline::detail {

namespace {

using formats::DecodedImage;
using formats::PixelLayout;
using formats::container::append_be32;
using formats::container::kPngSignature;
using Bytes = std::vector<std::uint8_t>;

// Below this much filtered data, a second thread costs more than it saves.
constexpr std::size_t kParallelBytes = 1u << 20;

// PNG stores lengths and sizes as 31-bit values.
constexpr std::uint32_t kPngMaxInt = 0x7FFFFFFF;

// ---------------------------------------------------------------------------------------------
// Row filters (PNG filter method 0). `bpp` is the filter distance in bytes (at least 1), `prev` the
// unfiltered row above (all zeros for the first row).

enum FilterType : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

inline std::uint8_t paeth_predictor(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  return static_cast<std::uint8_t>((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

void filter_row(FilterType type, const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, unsigned bpp,
                std::uint8_t* out) {
  const std::size_t lead = std::min<std::size_t>(bpp, n);
  switch (type) {
    case kNone: std::memcpy(out, row, n); return;
    case kSub:
      for (std::size_t i = 0; i < lead; ++i) out[i] = row[i];
      for (std::size_t i = lead; i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
      return;
    case kUp:
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - prev[i]);
      return;
    case kAverage:
      for (std::size_t i = 0; i < lead; ++i) out[i] = static_cast<std::uint8_t>(row[i] - (prev[i] >> 1));
      for (std::size_t i = lead; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - ((unsigned{row[i - bpp]} + prev[i]) >> 1));
      }
      return;
    case kPaeth:
      for (std::size_t i = 0; i < lead; ++i) out[i] = static_cast<std::uint8_t>(row[i] - prev[i]);
      for (std::size_t i = lead; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - paeth_predictor(row[i - bpp], prev[i], prev[i - bpp]));
      }
      return;
  }
}

// libpng's measure of a filtered row: bytes as signed values, summed by magnitude.
std::uint64_t signed_magnitude_sum(const std::uint8_t* p, std::size_t n) {
  std::uint64_t total = 0;
  while (n > 0) {
    const std::size_t piece = std::min<std::size_t>(n, 1u << 20);  // 128 * 2^20 fits 32 bits
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < piece; ++i) sum += p[i] < 128 ? p[i] : 256u - p[i];
    total += sum;
    p += piece;
    n -= piece;
  }
  return total;
}

// ---------------------------------------------------------------------------------------------
// Zopfli, for file B's small streams. Level-9 streams come from zlib_level9_in_bands.

std::optional<Bytes> zopfli_zlib(std::span<const std::uint8_t> data, int iterations) {
  ZopfliOptions options;
  ZopfliInitOptions(&options);
  options.numiterations = iterations;
  unsigned char* out = nullptr;
  std::size_t size = 0;
  ZopfliCompress(&options, ZOPFLI_FORMAT_ZLIB, data.data(), data.size(), &out, &size);
  if (out == nullptr || size == 0) {
    std::free(out);
    return std::nullopt;
  }
  Bytes result(out, out + size);
  std::free(out);
  return result;
}

// ---------------------------------------------------------------------------------------------
// File layout.

void put_chunk(Bytes& out, const char type[4], std::span<const std::uint8_t> data) {
  append_be32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const std::uint32_t crc = libdeflate_crc32(0, out.data() + type_at, out.size() - type_at);
  append_be32(out, crc);
}

struct Header {
  std::uint32_t width;
  std::uint32_t height;
  std::uint8_t bit_depth;
  std::uint8_t colour_type;  // 2 RGB, 3 indexed, 6 RGBA
  const std::vector<RgbaColour>* palette;
};

// Signature, IHDR, and for indexed images PLTE and (only when some entry is not opaque) tRNS with
// every entry's alpha.
Bytes file_start(const Header& h, std::size_t reserve) {
  Bytes out;
  out.reserve(reserve);
  for (const std::uint8_t b : kPngSignature) out.push_back(b);
  // Width, height, bit depth, colour type, then deflate, filter method 0 and no interlacing.
  Bytes ihdr;
  append_be32(ihdr, h.width);
  append_be32(ihdr, h.height);
  ihdr.push_back(h.bit_depth);
  ihdr.push_back(h.colour_type);
  ihdr.resize(13);
  put_chunk(out, "IHDR", ihdr);
  if (h.palette != nullptr) {
    Bytes plte, trns;
    bool translucent = false;
    for (const RgbaColour& c : *h.palette) {
      plte.push_back(c[0]);
      plte.push_back(c[1]);
      plte.push_back(c[2]);
      trns.push_back(c[3]);
      translucent = translucent || c[3] != 255;
    }
    put_chunk(out, "PLTE", plte);
    if (translucent) put_chunk(out, "tRNS", trns);
  }
  return out;
}

Bytes finish_file(Bytes out, std::span<const std::uint8_t> zlib_stream) {
  // One IDAT when the stream fits a chunk, which it always does below the decoders' 512 MiB cap.
  std::size_t offset = 0;
  do {
    const std::size_t piece = std::min<std::size_t>(zlib_stream.size() - offset, kPngMaxInt);
    put_chunk(out, "IDAT", zlib_stream.subspan(offset, piece));
    offset += piece;
  } while (offset < zlib_stream.size());
  put_chunk(out, "IEND", {});
  return out;
}

std::optional<std::string> check_size(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width > kPngMaxInt || height > kPngMaxInt) {
    return "a PNG image must be 1 to " + std::to_string(kPngMaxInt) + " pixels wide and high, this one is " +
           std::to_string(width) + "x" + std::to_string(height);
  }
  return std::nullopt;
}

// Rows as the standard writer reads them: `height` rows of `row_bytes` bytes from `data`.
// 16-bit samples are native-endian in memory and written big-endian.
struct RowSource {
  Header header;
  std::size_t row_bytes;
  unsigned bpp;
  const std::uint8_t* data;
  bool swap16;
};

// The filtered stream size, or nothing when it would not fit in memory's address range.
std::optional<std::size_t> filtered_size(std::size_t row_bytes, std::uint32_t height) {
  if (row_bytes >= std::numeric_limits<std::size_t>::max() / height - 1) return std::nullopt;
  return (row_bytes + 1) * height;
}

void swap16_row(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  for (std::size_t i = 0; i + 1 < n; i += 2) {
    out[i] = in[i + 1];
    out[i + 1] = in[i];
  }
}

// Filters rows [first, last) with libpng's adaptive choice into `out`, which receives row `first`
// first. Rows depend only on the unfiltered row above, so ranges can be filtered independently.
void adaptive_filter_rows(const RowSource& src, std::uint32_t first, std::uint32_t last, std::uint8_t* out) {
  const std::size_t n = src.row_bytes;
  std::vector<std::uint8_t> above(n, 0), current, scratch(4 * n);
  if (src.swap16) current.resize(n);
  auto row_at = [&](std::uint32_t y, std::uint8_t* swapped) -> const std::uint8_t* {
    const std::uint8_t* row = src.data + std::size_t{y} * n;
    if (!src.swap16) return row;
    swap16_row(row, n, swapped);
    return swapped;
  };
  const std::uint8_t* prev = first == 0 ? above.data() : row_at(first - 1, above.data());
  for (std::uint32_t y = first; y < last; ++y, out += n + 1) {
    const std::uint8_t* row = row_at(y, current.data());
    // None is measured in place; the others are written to scratch, the winner copied out.
    std::uint8_t best = kNone;
    std::uint64_t best_sum = signed_magnitude_sum(row, n);
    for (std::uint8_t type = kSub; type <= kPaeth; ++type) {
      std::uint8_t* candidate = scratch.data() + (type - 1) * n;
      filter_row(static_cast<FilterType>(type), row, prev, n, src.bpp, candidate);
      const std::uint64_t sum = signed_magnitude_sum(candidate, n);
      if (sum < best_sum) {
        best_sum = sum;
        best = type;
      }
    }
    out[0] = best;
    std::memcpy(out + 1, best == kNone ? row : scratch.data() + (best - 1) * n, n);
    if (src.swap16) {
      std::swap(above, current);
      prev = above.data();
    } else {
      prev = row;
    }
  }
}

// Every row filtered into one buffer, the two halves of the image at once when `threads` is 2.
std::unique_ptr<std::uint8_t[]> adaptive_filter(const RowSource& src, std::size_t total, unsigned threads) {
  auto filtered = std::make_unique_for_overwrite<std::uint8_t[]>(total);
  const std::uint32_t height = src.header.height;
  if (threads < 2 || height < 2) {
    adaptive_filter_rows(src, 0, height, filtered.get());
    return filtered;
  }
  const std::uint32_t middle = height / 2;
  const std::function<void()> halves[] = {
      [&] { adaptive_filter_rows(src, middle, height, filtered.get() + std::size_t{middle} * (src.row_bytes + 1)); },
      [&] { adaptive_filter_rows(src, 0, middle, filtered.get()); },
  };
  run_tasks(halves);
  return filtered;
}

// `threads` is how many threads the filtering and compression may use (1 or 2).
EncodeResult write_standard(const RowSource& src, unsigned threads) {
  if (auto problem = check_size(src.header.width, src.header.height)) return std::unexpected(*problem);
  const auto total = filtered_size(src.row_bytes, src.header.height);
  if (!total) return std::unexpected("image is too large for PNG");
  auto filtered = adaptive_filter(src, *total, *total >= kParallelBytes ? threads : 1);
  // The filtered rows, the largest buffer here, go as soon as they are compressed.
  auto stream = zlib_level9_in_bands({filtered.get(), *total}, threads, [&filtered] { filtered.reset(); });
  if (!stream) return std::unexpected("could not compress the PNG image data");
  return finish_file(file_start(src.header, stream->size() + 1024), *stream);
}

// ---------------------------------------------------------------------------------------------
// Palette scan.

template <unsigned Channels> inline std::uint32_t pack_rgba(const std::uint8_t* p) {
  if constexpr (Channels == 1) return p[0] * 0x010101u | 0xFF000000u;
  if constexpr (Channels == 2) return p[0] * 0x010101u | std::uint32_t{p[1]} << 24;
  if constexpr (Channels == 3) return p[0] | p[1] << 8 | p[2] << 16 | 0xFF000000u;
  if constexpr (Channels == 4) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24; }
}

template <unsigned Channels> std::optional<PngPalette> scan_palette_8(const std::uint8_t* px, std::size_t count) {
  PngPalette palette;
  palette.indices.resize(count);
  ColourTable table;
  const auto colour_at = [px](std::size_t i) { return pack_rgba<Channels>(px + i * Channels); };
  if (!number_colours(table, count, colour_at, palette.indices.data())) return std::nullopt;
  palette.colours.reserve(table.colours().size());
  for (const std::uint32_t c : table.colours()) {
    palette.colours.push_back({static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                               static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 24)});
  }
  return palette;
}

std::uint8_t bit_depth_for(std::size_t colours) {
  if (colours <= 2) return 1;
  if (colours <= 4) return 2;
  if (colours <= 16) return 4;
  return 8;
}

// ---------------------------------------------------------------------------------------------
// File B: one filter type for all rows.
//
// The five trial compressions decide the filter type by their lengths. They run at level 9 through
// libdeflate rather than zlib: the same format and level at a third of the time, which is what
// keeps a large indexed image in step with other tools. The winner's stream is the file's own
// stream whenever Zopfli does not replace it.

void filter_all_rows(const IndexedImage& image, FilterType type, std::uint8_t* out) {
  const std::size_t n = image.row_bytes();
  const std::vector<std::uint8_t> zeros(n, 0);
  const std::uint8_t* prev = zeros.data();
  for (std::uint32_t y = 0; y < image.height; ++y, out += n + 1) {
    const std::uint8_t* row = image.rows.data() + std::size_t{y} * n;
    out[0] = type;
    filter_row(type, row, prev, n, 1, out + 1);
    prev = row;
  }
}

std::optional<Bytes> trial_stream(const IndexedImage& image, FilterType type, std::size_t total) {
  auto filtered = std::make_unique_for_overwrite<std::uint8_t[]>(total);
  filter_all_rows(image, type, filtered.get());
  return zlib_level9_in_bands({filtered.get(), total}, 1);
}

// File B from the five trial streams (type 0 to 4; any missing means a failed compression).
std::optional<Bytes> own_indexed_file(const IndexedImage& image, std::size_t total,
                                      std::array<std::optional<Bytes>, 5>& trials, bool for_estimate,
                                      std::uint8_t& filter) {
  std::optional<std::size_t> best;
  for (std::size_t type = 0; type < trials.size(); ++type) {
    if (!trials[type]) return std::nullopt;
    // A later type replaces the kept one only when strictly shorter.
    if (!best || trials[type]->size() < trials[*best]->size()) best = type;
  }
  filter = static_cast<std::uint8_t>(*best);
  std::optional<Bytes> stream = std::move(trials[*best]);
  if (!for_estimate && total <= kZopfliMaxBytes) {
    auto filtered = std::make_unique_for_overwrite<std::uint8_t[]>(total);
    filter_all_rows(image, static_cast<FilterType>(filter), filtered.get());
    stream = zopfli_zlib({filtered.get(), total}, total <= kZopfliThoroughMaxBytes ? 15 : 5);
    if (!stream) return std::nullopt;
  }
  const Header header{image.width, image.height, image.bit_depth, 3, &image.palette};
  return finish_file(file_start(header, stream->size() + 1024), *stream);
}

// Below this many pixels the two indexed files are made on one thread: a thread costs more than it
// saves.
constexpr std::size_t kParallelPixels = 1u << 16;

}  // namespace

// ---------------------------------------------------------------------------------------------

std::optional<PngPalette> scan_palette(const DecodedImage& image) {
  const std::size_t count = image.pixel_count();
  switch (image.layout) {
    case PixelLayout::Grey8: return scan_palette_8<1>(image.samples<std::uint8_t>(), count);
    case PixelLayout::GreyAlpha8: return scan_palette_8<2>(image.samples<std::uint8_t>(), count);
    case PixelLayout::Rgb8: return scan_palette_8<3>(image.samples<std::uint8_t>(), count);
    case PixelLayout::Rgba8: return scan_palette_8<4>(image.samples<std::uint8_t>(), count);
    default: {
      const DecodedImage rgba = converted(image, PixelLayout::Rgba8);
      return scan_palette_8<4>(rgba.samples<std::uint8_t>(), count);
    }
  }
}

std::vector<std::uint8_t> png_file(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth,
                                   std::uint8_t colour_type, std::span<const std::uint8_t> zlib_stream) {
  const Header header{width, height, bit_depth, colour_type, nullptr};
  return finish_file(file_start(header, zlib_stream.size() + 64), zlib_stream);
}

IndexedImage pack_indexed(PngPalette palette, std::uint32_t width, std::uint32_t height) {
  IndexedImage image;
  image.width = width;
  image.height = height;
  image.bit_depth = bit_depth_for(palette.colours.size());
  image.palette = std::move(palette.colours);
  if (image.bit_depth == 8) {
    image.rows = std::move(palette.indices);
    return image;
  }
  const std::size_t row_bytes = image.row_bytes();
  const unsigned depth = image.bit_depth;
  const unsigned per_byte = 8 / depth;
  image.rows.assign(row_bytes * height, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* in = palette.indices.data() + std::size_t{y} * width;
    std::uint8_t* out = image.rows.data() + std::size_t{y} * row_bytes;
    for (std::uint32_t x = 0; x < width; ++x) {
      const unsigned shift = 8 - depth * (x % per_byte + 1);
      out[x / per_byte] |= static_cast<std::uint8_t>(in[x] << shift);
    }
  }
  return image;
}

IndexedPngFiles indexed_png_files(const IndexedImage& image, bool for_estimate) {
  const Header header{image.width, image.height, image.bit_depth, 3, &image.palette};
  const RowSource rows{header, image.row_bytes(), 1, image.rows.data(), false};
  IndexedPngFiles files;
  const auto total = filtered_size(image.row_bytes(), image.height);
  if (!total) {
    files.a = std::unexpected("image is too large for PNG");
    return files;
  }
  // Six independent tasks: file A, then the five trial compressions. Two threads take them in turn
  // from a shared counter; each result has its own slot, read only after both threads are done.
  std::array<std::optional<Bytes>, 5> trials;
  std::atomic<int> next{0};
  auto work = [&] {
    for (int task; (task = next.fetch_add(1)) < 6;) {
      if (task == 0) files.a = write_standard(rows, 1);
      else trials[task - 1] = trial_stream(image, static_cast<FilterType>(task - 1), *total);
    }
  };
  if (std::size_t{image.width} * image.height >= kParallelPixels && thread_budget() >= 2) {
    const std::function<void()> both[] = {work, work};
    run_tasks(both);
  } else {
    work();
  }
  files.b = own_indexed_file(image, *total, trials, for_estimate, files.b_filter);
  return files;
}

EncodeResult encode_png(const PreparedImage& image, const JobConfig& config) {
  const DecodedImage& pixels = image.pixels;
  if (auto problem = check_size(pixels.width, pixels.height)) return std::unexpected(*problem);

  const bool sixteen = formats::bytes_per_sample(pixels.layout) == 2;
  if (sixteen) {
    const PixelLayout target = image.has_alpha ? PixelLayout::Rgba16 : PixelLayout::Rgb16;
    DecodedImage storage;
    const DecodedImage& src = in_layout(pixels, target, storage);
    const Header header{pixels.width, pixels.height, 16, std::uint8_t(image.has_alpha ? 6 : 2), nullptr};
    const unsigned bpp = formats::bytes_per_pixel(target);
    return write_standard({header, src.row_bytes(), bpp, src.samples<std::uint8_t>(), true},
                          std::min(2u, thread_budget()));
  }

  // Float images are read as 8-bit RGBA once, for the palette scan and, with alpha, the file.
  DecodedImage rgba;
  const DecodedImage* scanned = &pixels;
  if (formats::bytes_per_sample(pixels.layout) == 4) {
    rgba = converted(pixels, PixelLayout::Rgba8);
    scanned = &rgba;
  }
  if (auto palette = scan_palette(*scanned)) {
    const IndexedImage indexed = pack_indexed(std::move(*palette), pixels.width, pixels.height);
    IndexedPngFiles files = indexed_png_files(indexed, config.for_estimate);
    if (!files.a) return files.a;
    if (files.b && files.b->size() < files.a->size()) return std::move(*files.b);
    return files.a;
  }

  const PixelLayout target = image.has_alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
  DecodedImage storage;
  const DecodedImage& src = in_layout(*scanned, target, storage);
  const Header header{pixels.width, pixels.height, 8, std::uint8_t(image.has_alpha ? 6 : 2), nullptr};
  return write_standard({header, src.row_bytes(), formats::bytes_per_pixel(target), src.samples<std::uint8_t>(), false},
                        std::min(2u, thread_budget()));
}

}  // namespace vantorel::pipeline::detail
