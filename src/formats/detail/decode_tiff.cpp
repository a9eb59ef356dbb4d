// TIFF through libtiff, read from memory. Grey and RGB images with or without alpha, 1 to 32
// bits per sample, integer or float, strips or tiles, contiguous or planar, are read sample by
// sample into the nearest of our layouts (16-bit stays 16-bit, float stays float). 1, 2 and
// 4-bit palettes become RGB. Anything else libtiff can turn into RGBA (YCbCr, CMYK, Lab, ...)
// goes through its RGBA reader. Palette images with 8 or 16-bit indices are refused here; the
// caller recovers the 8-bit ones by applying the colour map itself.
//
// The TIFF Orientation tag is not applied: rows come out as stored, and the EXIF orientation
// step turns them upright like those of every other format.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <tiffio.h>

#include "formats/container/tiff_ifd.h"
#include "formats/detail/decoders.h"

namespace vantorel::formats::detail {

namespace {

// ---- libtiff over a memory buffer ---------------------------------------------------------

struct Memory {
  Bytes bytes;
  std::uint64_t pos;
};

tsize_t on_read(thandle_t handle, tdata_t out, tsize_t size) {
  auto* m = static_cast<Memory*>(handle);
  if (size <= 0 || m->pos >= m->bytes.size()) return 0;
  const std::size_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), m->bytes.size() - m->pos);
  std::memcpy(out, m->bytes.data() + m->pos, n);
  m->pos += n;
  return static_cast<tsize_t>(n);
}

tsize_t on_write(thandle_t, tdata_t, tsize_t) { return -1; }

toff_t on_seek(thandle_t handle, toff_t offset, int whence) {
  auto* m = static_cast<Memory*>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = m->pos;
  else if (whence == SEEK_END) base = m->bytes.size();
  else if (whence != SEEK_SET) return static_cast<toff_t>(-1);
  // Offsets are unsigned; a wrapped sum means a seek before the start.
  if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
  m->pos = base + offset;
  return m->pos;
}

int on_close(thandle_t) { return 0; }
toff_t on_size(thandle_t handle) { return static_cast<Memory*>(handle)->bytes.size(); }

// Mapping the "file" lets libtiff read strips in place instead of copying them; libtiff never
// writes through the mapping of a file opened for reading.
int on_map(thandle_t handle, tdata_t* base, toff_t* size) {
  auto* m = static_cast<Memory*>(handle);
  *base = const_cast<std::uint8_t*>(m->bytes.data());
  *size = m->bytes.size();
  return 1;
}
void on_unmap(thandle_t, tdata_t, toff_t) {}

// The first error libtiff reports is the one the user sees; later ones follow from it.
struct Errors {
  char first[256];
  bool any;
  // While pixels are read: the first error or running out of data. The fax decoders report a
  // bad code word as an error, and data that runs out only as a warning, yet hand back the whole
  // strip with the missing rows painted white, so a few bytes could claim a huge, valid-looking
  // image. Every other codec fails its read on such data; this makes fax data fail the same way.
  bool reading;
  bool damaged;
  char damage[256];
};

void format_message(char (&into)[256], const char* module, const char* format, va_list args) {
  char message[200];
  std::vsnprintf(message, sizeof message, format, args);
  if (module && *module) std::snprintf(into, sizeof into, "%s: %s", module, message);
  else std::snprintf(into, sizeof into, "%s", message);
}

int on_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* errors = static_cast<Errors*>(user);
  va_list copy;
  va_copy(copy, args);
  if (!errors->any) {
    format_message(errors->first, module, format, args);
    errors->any = true;
  }
  if (errors->reading && !errors->damaged) {
    format_message(errors->damage, module, format, copy);
    errors->damaged = true;
  }
  va_end(copy);
  return 1;  // handled: nothing reaches libtiff's process-wide handlers
}

int on_warning(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* errors = static_cast<Errors*>(user);
  if (errors->reading && !errors->damaged && std::string_view(format).starts_with("Premature EOF")) {
    format_message(errors->damage, module, format, args);
    errors->damaged = true;
  }
  return 1;
}

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

TiffPtr open_memory(Memory& memory, Errors& errors) {
  // A few libtiff paths still report through the process-wide handlers, which print to
  // stderr; nothing else in the program relies on them.
  static std::once_flag silenced;
  std::call_once(silenced, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
  if (!options) return nullptr;
  // No single allocation inside libtiff (strip buffers, tag arrays) may exceed the cap.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxDecodedBytes));
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &errors);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, &errors);
  return TiffPtr(TIFFClientOpenExt("image", "r", &memory, on_read, on_write, on_seek, on_close, on_size, on_map,
                                   on_unmap, options.get()));
}

// ---- what the file holds and what we make of it -------------------------------------------

enum class Kind { U1, U2, U4, U8, U16, U32, I8, I16, I32, F16, F32, F64 };

std::optional<Kind> sample_kind(std::uint16_t format, std::uint16_t bits) {
  if (format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_VOID) {
    switch (bits) {
      case 1: return Kind::U1;
      case 2: return Kind::U2;
      case 4: return Kind::U4;
      case 8: return Kind::U8;
      case 16: return Kind::U16;
      case 32: return Kind::U32;
    }
  } else if (format == SAMPLEFORMAT_INT) {
    switch (bits) {
      case 8: return Kind::I8;
      case 16: return Kind::I16;
      case 32: return Kind::I32;
    }
  } else if (format == SAMPLEFORMAT_IEEEFP) {
    switch (bits) {
      case 16: return Kind::F16;
      case 32: return Kind::F32;
      case 64: return Kind::F64;
    }
  }
  return std::nullopt;
}

bool is_float(Kind k) { return k == Kind::F16 || k == Kind::F32 || k == Kind::F64; }
bool is_wide(Kind k) { return k == Kind::U16 || k == Kind::U32 || k == Kind::I16 || k == Kind::I32; }
unsigned kind_bits(Kind k) {
  switch (k) {
    case Kind::U1: return 1;
    case Kind::U2: return 2;
    case Kind::U4: return 4;
    case Kind::U8:
    case Kind::I8: return 8;
    case Kind::U16:
    case Kind::I16:
    case Kind::F16: return 16;
    case Kind::U32:
    case Kind::I32:
    case Kind::F32: return 32;
    case Kind::F64: return 64;
  }
  return 8;
}

float half_to_float(std::uint16_t h) {
  const std::uint32_t sign = (h & 0x8000u) << 16;
  const std::uint32_t exponent = (h >> 10) & 0x1F;
  const std::uint32_t mantissa = h & 0x3FF;
  float magnitude;
  if (exponent == 0) magnitude = std::ldexp(static_cast<float>(mantissa), -24);
  else if (exponent == 31)
    magnitude = mantissa ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
  else magnitude = std::ldexp(static_cast<float>(mantissa | 0x400), static_cast<int>(exponent) - 25);
  return sign ? -magnitude : magnitude;
}

template <class T> T load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Sample `index` of a row, in the output's sample type: 8-bit for up to 8 bits, 16-bit for 16
// and 32-bit integers (signed ones shifted to unsigned), float for floats.
template <class Out> Out fetch(Kind k, const std::uint8_t* row, std::size_t index);

template <> std::uint8_t fetch<std::uint8_t>(Kind k, const std::uint8_t* row, std::size_t index) {
  switch (k) {
    case Kind::U1:
    case Kind::U2:
    case Kind::U4: {
      const unsigned bits = kind_bits(k);
      const std::size_t bit = index * bits;
      const unsigned mask = (1u << bits) - 1;
      const unsigned v = (row[bit / 8] >> (8 - bits - bit % 8)) & mask;
      return static_cast<std::uint8_t>(v * 255 / mask);
    }
    case Kind::I8: return static_cast<std::uint8_t>(static_cast<std::int8_t>(row[index]) + 128);
    default: return row[index];
  }
}

template <> std::uint16_t fetch<std::uint16_t>(Kind k, const std::uint8_t* row, std::size_t index) {
  switch (k) {
    case Kind::U32: return static_cast<std::uint16_t>(load<std::uint32_t>(row + 4 * index) >> 16);
    case Kind::I32:
      return static_cast<std::uint16_t>(
          (static_cast<std::uint32_t>(load<std::int32_t>(row + 4 * index)) + 0x80000000u) >> 16);
    case Kind::I16: return static_cast<std::uint16_t>(load<std::int16_t>(row + 2 * index) + 32768);
    default: return load<std::uint16_t>(row + 2 * index);
  }
}

template <> float fetch<float>(Kind k, const std::uint8_t* row, std::size_t index) {
  switch (k) {
    case Kind::F16: return half_to_float(load<std::uint16_t>(row + 2 * index));
    case Kind::F64: return static_cast<float>(load<double>(row + 8 * index));
    default: return load<float>(row + 4 * index);
  }
}

template <class T> T invert(T v) {
  if constexpr (std::is_floating_point_v<T>) return 1.0f - v;
  else return static_cast<T>(std::numeric_limits<T>::max() - v);
}

// Which output channel takes which sample of a pixel.
struct Route {
  unsigned out_channel;
  unsigned sample;
  bool invert;  // min-is-white grey
};

struct Plan {
  std::uint32_t width, height;
  Kind kind;
  unsigned samples;       // samples per pixel in the file
  bool planar;            // one plane per sample
  bool palette;           // 1, 2 or 4-bit indices into `map`
  bool associated_alpha;  // colour samples are premultiplied by alpha
  PixelLayout layout;
  std::vector<Route> routes;
  const std::uint16_t* map[3];  // palette colour map (red, green, blue)
};

// Converts the rows of one decoded strip or tile (plane `plane`, or all samples when
// contiguous) into the image at (x0, y0).
template <class Out> void convert_block(const Plan& p, const std::uint8_t* block, std::size_t block_row_bytes,
                                        std::uint32_t x0, std::uint32_t y0, std::uint32_t cols, std::uint32_t rows,
                                        unsigned plane, DecodedImage& image) {
  const unsigned out_channels = channel_count(image.layout);
  const unsigned stride = p.planar ? 1 : p.samples;
  for (std::uint32_t r = 0; r < rows; ++r) {
    const std::uint8_t* src = block + r * block_row_bytes;
    Out* dst =
        image.samples<Out>() + (std::size_t{y0} + r) * image.width * out_channels + std::size_t{x0} * out_channels;
    for (const Route& route : p.routes) {
      if (p.planar && route.sample != plane) continue;
      const unsigned offset = p.planar ? 0 : route.sample;
      Out* d = dst + route.out_channel;
      for (std::uint32_t c = 0; c < cols; ++c, d += out_channels) {
        const Out v = fetch<Out>(p.kind, src, std::size_t{c} * stride + offset);
        *d = route.invert ? invert(v) : v;
      }
    }
  }
}

void convert_palette_block(const Plan& p, const std::uint8_t* block, std::size_t block_row_bytes, std::uint32_t x0,
                           std::uint32_t y0, std::uint32_t cols, std::uint32_t rows, DecodedImage& image) {
  const unsigned bits = kind_bits(p.kind);
  const unsigned mask = (1u << bits) - 1;
  for (std::uint32_t r = 0; r < rows; ++r) {
    const std::uint8_t* src = block + r * block_row_bytes;
    std::uint8_t* dst = image.samples<std::uint8_t>() + ((std::size_t{y0} + r) * image.width + x0) * 3;
    for (std::uint32_t c = 0; c < cols; ++c, dst += 3) {
      const std::size_t bit = std::size_t{c} * bits;
      const unsigned index = (src[bit / 8] >> (8 - bits - bit % 8)) & mask;
      // The high byte of each 16-bit colour map entry, as for 8-bit palettes.
      dst[0] = static_cast<std::uint8_t>(p.map[0][index] >> 8);
      dst[1] = static_cast<std::uint8_t>(p.map[1][index] >> 8);
      dst[2] = static_cast<std::uint8_t>(p.map[2][index] >> 8);
    }
  }
}

void convert_any(const Plan& p, const std::uint8_t* block, std::size_t block_row_bytes, std::uint32_t x0,
                 std::uint32_t y0, std::uint32_t cols, std::uint32_t rows, unsigned plane, DecodedImage& image) {
  if (p.palette) return convert_palette_block(p, block, block_row_bytes, x0, y0, cols, rows, image);
  switch (bytes_per_sample(image.layout)) {
    case 1: return convert_block<std::uint8_t>(p, block, block_row_bytes, x0, y0, cols, rows, plane, image);
    case 2: return convert_block<std::uint16_t>(p, block, block_row_bytes, x0, y0, cols, rows, plane, image);
    default: return convert_block<float>(p, block, block_row_bytes, x0, y0, cols, rows, plane, image);
  }
}

// Premultiplied colour back to straight colour; a fully transparent pixel keeps zero colour.
template <class T> void unpremultiply(DecodedImage& image) {
  const unsigned channels = channel_count(image.layout);
  T* p = image.samples<T>();
  for (std::size_t i = 0; i < image.pixel_count(); ++i, p += channels) {
    const T a = p[channels - 1];
    for (unsigned c = 0; c + 1 < channels; ++c) {
      if constexpr (std::is_floating_point_v<T>) {
        p[c] = a > 0 ? p[c] / a : 0;
      } else {
        constexpr std::uint64_t max = std::numeric_limits<T>::max();
        p[c] = a ? static_cast<T>(std::min<std::uint64_t>(max, (std::uint64_t{p[c]} * max + a / 2) / a)) : 0;
      }
    }
  }
}

std::string failure(const Errors& errors, const char* fallback) {
  return errors.any ? std::string(errors.first) : std::string(fallback);
}

// A strip whose decoded size is above this is read a row at a time (libtiff decodes a strip's
// rows in order), so that a file of one huge strip needs no strip-sized scratch buffer, and a
// size-only decode holds no more than a row. Smaller strips are read whole, which is quicker.
constexpr std::uint64_t kMaxStripScratch = 4u << 20;

// Reads every strip or tile of the first directory and converts it into the image; with `keep`
// SizeOnly every block is still decoded (and every failure met) but nothing is stored.
std::expected<void, std::string> read_samples(TIFF* tif, const Plan& p, DecodedImage& image, Errors& errors,
                                              Keep keep) {
  const bool tiled = TIFFIsTiled(tif);
  std::uint32_t block_w = p.width, block_h = p.height;
  std::uint64_t row_bytes = 0, block_bytes = 0;
  if (tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &block_w);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &block_h);
    row_bytes = TIFFTileRowSize64(tif);
    block_bytes = TIFFTileSize64(tif);
  } else {
    std::uint32_t rows_per_strip = p.height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    block_h = std::clamp<std::uint32_t>(rows_per_strip, 1, p.height);
    row_bytes = TIFFScanlineSize64(tif);
    block_bytes = TIFFStripSize64(tif);
  }
  if (block_w == 0 || block_h == 0 || row_bytes == 0 || block_bytes == 0)
    return std::unexpected(failure(errors, "TIFF strip or tile layout is damaged"));
  if (block_bytes > kMaxDecodedBytes || row_bytes > block_bytes || std::uint64_t{block_h} > block_bytes / row_bytes)
    return std::unexpected("TIFF strips or tiles are larger than the image size limit");

  const bool store = keep == Keep::Pixels;
  // Contiguous 8 or 16-bit strips whose samples are already ours are decoded in place.
  const bool direct = store && !tiled && !p.planar && !p.palette && !p.associated_alpha &&
                      (p.kind == Kind::U8 || p.kind == Kind::U16) && p.samples == channel_count(image.layout) &&
                      std::none_of(p.routes.begin(), p.routes.end(), [](const Route& r) { return r.invert; }) &&
                      row_bytes == image.row_bytes();
  const bool by_rows = !tiled && block_bytes > kMaxStripScratch;
  std::vector<std::uint8_t> scratch;
  if (!direct) scratch.resize(static_cast<std::size_t>(by_rows ? row_bytes : block_bytes));

  const unsigned planes = p.planar ? p.samples : 1;
  errors.reading = true;
  for (unsigned plane = 0; by_rows && plane < planes; ++plane) {
    for (std::uint32_t y = 0; y < p.height; ++y) {
      std::uint8_t* into = direct ? image.samples<std::uint8_t>() + std::size_t{y} * image.row_bytes() : scratch.data();
      if (TIFFReadScanline(tif, into, y, static_cast<std::uint16_t>(plane)) < 0)
        return std::unexpected(failure(errors, "could not read a TIFF strip"));
      if (errors.damaged) return std::unexpected(std::string(errors.damage));
      if (store && !direct)
        convert_any(p, scratch.data(), static_cast<std::size_t>(row_bytes), 0, y, p.width, 1, plane, image);
    }
  }
  for (unsigned plane = 0; !by_rows && plane < planes; ++plane) {
    for (std::uint32_t y = 0; y < p.height; y += block_h) {
      const std::uint32_t rows = std::min(block_h, p.height - y);
      for (std::uint32_t x = 0; x < p.width; x += block_w) {
        const std::uint32_t cols = std::min(block_w, p.width - x);
        if (tiled) {
          const std::uint32_t tile = TIFFComputeTile(tif, x, y, 0, static_cast<std::uint16_t>(plane));
          if (TIFFReadEncodedTile(tif, tile, scratch.data(), static_cast<tmsize_t>(block_bytes)) < 0)
            return std::unexpected(failure(errors, "could not read a TIFF tile"));
        } else {
          const std::uint32_t strip = TIFFComputeStrip(tif, y, static_cast<std::uint16_t>(plane));
          const tmsize_t wanted = static_cast<tmsize_t>(rows * row_bytes);
          std::uint8_t* into =
              direct ? image.samples<std::uint8_t>() + std::size_t{y} * image.row_bytes() : scratch.data();
          if (TIFFReadEncodedStrip(tif, strip, into, wanted) != wanted)
            return std::unexpected(failure(errors, "could not read a TIFF strip"));
        }
        if (errors.damaged) return std::unexpected(std::string(errors.damage));
        if (store && !direct)
          convert_any(p, scratch.data(), static_cast<std::size_t>(row_bytes), x, y, cols, rows, plane, image);
      }
    }
  }
  if (store && p.associated_alpha) {
    switch (bytes_per_sample(image.layout)) {
      case 1: unpremultiply<std::uint8_t>(image); break;
      case 2: unpremultiply<std::uint16_t>(image); break;
      default: unpremultiply<float>(image); break;
    }
  }
  return {};
}

// libtiff's RGBA reader for everything the sample reader does not handle. Rows are fetched a
// strip or tile row at a time so each strip is decoded once and no second full-size raster is
// needed.
Decoded read_rgba(TIFF* tif, std::uint32_t width, std::uint32_t height, Errors& errors, Keep keep) {
  char message[1024] = "";
  if (!TIFFRGBAImageOK(tif, message)) return std::unexpected(std::string(message));
  TIFFRGBAImage reader{};
  if (!TIFFRGBAImageBegin(&reader, tif, 1, message)) return std::unexpected(std::string(message));
  struct End {
    TIFFRGBAImage* r;
    ~End() { TIFFRGBAImageEnd(r); }
  } end{&reader};
  // Keep the stored row order: the EXIF orientation step turns the picture upright.
  reader.orientation = ORIENTATION_TOPLEFT;
  reader.req_orientation = ORIENTATION_TOPLEFT;

  const bool alpha = reader.alpha != 0;
  const PixelLayout layout = alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
  const bool store = keep == Keep::Pixels;
  auto made =
      store ? DecodedImage::allocate(width, height, layout, kMaxDecodedBytes) : size_only(width, height, layout);
  if (!made) return std::unexpected(made.error());
  DecodedImage image = std::move(*made);

  std::uint32_t chunk = height;
  if (TIFFIsTiled(tif)) TIFFGetField(tif, TIFFTAG_TILELENGTH, &chunk);
  else TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &chunk);
  chunk = std::clamp<std::uint32_t>(chunk, 1, height);
  // The raster chunk is never larger than the image's own RGBA raster would be.
  if (std::uint64_t{width} * chunk * 4 > kMaxDecodedBytes)
    chunk = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(kMaxDecodedBytes / (std::uint64_t{width} * 4)));
  std::vector<std::uint32_t> raster(std::size_t{width} * chunk);
  const unsigned channels = alpha ? 4 : 3;
  errors.reading = true;
  for (std::uint32_t y = 0; y < height; y += chunk) {
    const std::uint32_t rows = std::min(chunk, height - y);
    reader.row_offset = static_cast<int>(y);
    if (!TIFFRGBAImageGet(&reader, raster.data(), width, rows))
      return std::unexpected(failure(errors, "could not read the TIFF image"));
    if (errors.damaged) return std::unexpected(std::string(errors.damage));
    if (!store) continue;
    std::uint8_t* dst = image.samples<std::uint8_t>() + std::size_t{y} * image.row_bytes();
    for (std::size_t i = 0; i < std::size_t{width} * rows; ++i, dst += channels) {
      const std::uint32_t v = raster[i];
      std::uint32_t r = TIFFGetR(v), g = TIFFGetG(v), b = TIFFGetB(v);
      if (alpha) {
        // The RGBA reader always hands out premultiplied colour.
        const std::uint32_t a = TIFFGetA(v);
        if (a == 0) r = g = b = 0;
        else if (a < 255) {
          r = std::min<std::uint32_t>(255, (r * 255 + a / 2) / a);
          g = std::min<std::uint32_t>(255, (g * 255 + a / 2) / a);
          b = std::min<std::uint32_t>(255, (b * 255 + a / 2) / a);
        }
        dst[3] = static_cast<std::uint8_t>(a);
      }
      dst[0] = static_cast<std::uint8_t>(r);
      dst[1] = static_cast<std::uint8_t>(g);
      dst[2] = static_cast<std::uint8_t>(b);
    }
  }
  return image;
}

// The PhotometricInterpretation value of the first directory as stored in the file.
std::optional<std::uint16_t> stored_photometric(Bytes bytes) {
  const auto tiff = container::TiffStructure::open(bytes);
  if (!tiff) return std::nullopt;
  const auto entry = tiff->find_ifd0_entry(TIFFTAG_PHOTOMETRIC);
  if (!entry) return std::nullopt;
  return tiff->u16(*entry + 8);
}

}  // namespace

Decoded decode_tiff(Bytes bytes, Keep keep) {
  Memory memory{bytes, 0};
  Errors errors{};
  TiffPtr tif = open_memory(memory, errors);
  if (!tif) return std::unexpected(failure(errors, "not a readable TIFF file"));

  std::uint32_t width = 0, height = 0;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height) ||
      width == 0 || height == 0)
    return std::unexpected(failure(errors, "TIFF image has no pixels"));
  std::uint16_t bits = 1, samples = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
  std::uint16_t photometric = 0;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
  if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric))
    photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  std::uint16_t extra_count = 0;
  std::uint16_t* extra_types = nullptr;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &extra_count, &extra_types);
  if (samples == 0) return std::unexpected("TIFF image has no samples");

  // libtiff quietly reads a palette image whose colour map it rejects as grey; what the file
  // itself says decides, so such files reach the colour-map recovery too.
  if (stored_photometric(bytes) == PHOTOMETRIC_PALETTE) photometric = PHOTOMETRIC_PALETTE;
  if (photometric == PHOTOMETRIC_PALETTE && bits >= 8)
    return std::unexpected("TIFF palette images with " + std::to_string(bits) + "-bit indices are not supported");

  const auto kind = sample_kind(format, bits);
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  const bool rgb = photometric == PHOTOMETRIC_RGB && samples >= 3;
  const bool palette = photometric == PHOTOMETRIC_PALETTE && samples == 1 && kind &&
                       (*kind == Kind::U1 || *kind == Kind::U2 || *kind == Kind::U4);
  const bool sub_byte = kind && kind_bits(*kind) < 8;
  if (!kind || !(grey || rgb || palette) || (rgb && sub_byte) || (sub_byte && planar == PLANARCONFIG_SEPARATE))
    return read_rgba(tif.get(), width, height, errors, keep);

  Plan p{};
  p.width = width;
  p.height = height;
  p.kind = *kind;
  p.samples = samples;
  p.planar = planar == PLANARCONFIG_SEPARATE && samples > 1;
  p.palette = palette;
  if (palette) {
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!TIFFGetField(tif.get(), TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
      return std::unexpected(failure(errors, "TIFF palette image has no colour map"));
    p.map[0] = red;
    p.map[1] = green;
    p.map[2] = blue;
    p.layout = PixelLayout::Rgb8;
  } else {
    const unsigned colour = rgb ? 3 : 1;
    const bool alpha = samples > colour;
    p.associated_alpha = alpha && extra_count > 0 && extra_types && extra_types[0] == EXTRASAMPLE_ASSOCALPHA;
    const bool invert = photometric == PHOTOMETRIC_MINISWHITE;
    if (grey && is_float(*kind)) {  // no grey float layout: the grey sample fills R, G and B
      p.routes = {{0, 0, invert}, {1, 0, invert}, {2, 0, invert}};
      if (alpha) p.routes.push_back({3, 1, false});
    } else {
      for (unsigned c = 0; c < colour; ++c) p.routes.push_back({c, c, invert});
      if (alpha) p.routes.push_back({colour, colour, false});
    }
    const unsigned out_channels = static_cast<unsigned>(p.routes.size());
    if (is_float(*kind)) p.layout = out_channels == 4 ? PixelLayout::RgbaF32 : PixelLayout::RgbF32;
    else if (is_wide(*kind)) {
      constexpr PixelLayout wide[] = {PixelLayout::Grey16, PixelLayout::GreyAlpha16, PixelLayout::Rgb16,
                                      PixelLayout::Rgba16};
      p.layout = wide[out_channels - 1];
    } else {
      constexpr PixelLayout narrow[] = {PixelLayout::Grey8, PixelLayout::GreyAlpha8, PixelLayout::Rgb8,
                                        PixelLayout::Rgba8};
      p.layout = narrow[out_channels - 1];
    }
  }

  auto made = keep == Keep::Pixels ? DecodedImage::allocate(width, height, p.layout, kMaxDecodedBytes)
                                   : size_only(width, height, p.layout);
  if (!made) return std::unexpected(made.error());
  DecodedImage image = std::move(*made);
  if (auto read = read_samples(tif.get(), p, image, errors, keep); !read) return std::unexpected(read.error());
  return image;
}

}  // namespace vantorel::formats::detail
