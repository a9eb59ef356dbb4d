#include "pipeline/preview.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include <libdeflate.h>

#include "base/system_error.h"
#include "formats/decode.h"
#include "formats/orientation.h"
#include "formats/source_check.h"
#include "formats/source_file.h"
#include "pipeline/base64.h"
#include "pipeline/detail/deflate_bands.h"
#include "pipeline/detail/png_encoder.h"
#include "pipeline/resample.h"

namespace vantorel::pipeline {
namespace {

using formats::DecodedImage;
using formats::PixelLayout;

constexpr unsigned kPreviewSlots = 3;
constexpr std::size_t kMaxAvifPreviewBytes = 12'582'912;

// Previews decode whole images, so at most three run at once whatever the page asks for.
class PreviewSlots {
 public:
  void take() {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [this] { return busy_ < kPreviewSlots; });
    ++busy_;
    peak_ = std::max(peak_, busy_);
  }
  unsigned peak() {
    std::lock_guard lock(mutex_);
    return peak_;
  }
  void reset_peak() {
    std::lock_guard lock(mutex_);
    peak_ = busy_;
  }
  void give_back() {
    {
      std::lock_guard lock(mutex_);
      --busy_;
    }
    freed_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  unsigned busy_ = 0;
  unsigned peak_ = 0;
};

PreviewSlots& slots() {
  static PreviewSlots instance;
  return instance;
}

// Held for the whole preview and given back on every path.
struct SlotGuard {
  SlotGuard() { slots().take(); }
  ~SlotGuard() { slots().give_back(); }
  SlotGuard(const SlotGuard&) = delete;
  SlotGuard& operator=(const SlotGuard&) = delete;
};

bool is_avif(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12 || std::memcmp(bytes.data() + 4, "ftyp", 4) != 0) return false;
  return std::memcmp(bytes.data() + 8, "avif", 4) == 0 || std::memcmp(bytes.data() + 8, "avis", 4) == 0;
}

// A non-interlaced 8-bit RGBA PNG with a fast deflate: previews are small and shown at once. Each
// buffer goes as soon as the next one is made from it.
std::expected<std::vector<std::uint8_t>, std::string> encode_preview_png(DecodedImage rgba) {
  const std::uint32_t width = rgba.width, height = rgba.height;
  const std::size_t row = rgba.row_bytes();
  std::vector<std::uint8_t> filtered((row + 1) * height);
  const auto* src = rgba.samples<std::uint8_t>();
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* dst = filtered.data() + y * (row + 1);
    const std::uint8_t* line = src + y * row;
    dst[0] = 1;  // Sub: cheap and much smaller than None on photographs
    for (std::size_t i = 0; i < row; ++i) dst[1 + i] = static_cast<std::uint8_t>(line[i] - (i >= 4 ? line[i - 4] : 0));
  }
  rgba = DecodedImage{};
  const detail::Compressor compressor = detail::new_compressor(1);
  if (!compressor) return std::unexpected("could not allocate the PNG compressor");
  std::vector<std::uint8_t> zdata(libdeflate_zlib_compress_bound(compressor.get(), filtered.size()));
  const std::size_t zsize =
      libdeflate_zlib_compress(compressor.get(), filtered.data(), filtered.size(), zdata.data(), zdata.size());
  if (zsize == 0) return std::unexpected("could not compress the preview");
  std::vector<std::uint8_t>{}.swap(filtered);
  return detail::png_file(width, height, 8, 6, {zdata.data(), zsize});  // 8-bit RGBA
}

// What a preview of w x h made from a picture in `layout` holds beyond the decoded source, counted
// as if all of it were held at once: the scaled picture, its RGBA copy, the filtered rows, the
// compressed stream (at most a little longer than its input), the PNG around it and the Base64
// text. Nothing when that is more than the decode cap, which bounds the preview as a whole: the
// page asks for 96 to 480 pixels, and an absurd maxDim must not cost more than a decode may.
std::optional<std::uint64_t> preview_bytes(std::uint32_t w, std::uint32_t h, PixelLayout layout) {
  const std::uint64_t cap = formats::kMaxDecodedBytes;
  const std::uint64_t pixels = std::uint64_t{w} * h;  // both sides are below 2^32
  if (pixels > cap / 4) return std::nullopt;          // the RGBA copy alone would be more
  const std::uint64_t scaled = pixels * formats::bytes_per_pixel(layout);
  const std::uint64_t rgba = pixels * 4;
  const std::uint64_t filtered = rgba + h;
  const std::uint64_t compressed = filtered + filtered / 64 + 1024;
  const std::uint64_t png = compressed + 1024;
  const std::uint64_t text = (png + 2) / 3 * 4 + 64;
  const std::uint64_t total = scaled + rgba + filtered + compressed + png + text;
  if (total > cap) return std::nullopt;
  return total;
}

// The size that fits an m x m square keeping the aspect ratio, small images enlarged.
std::pair<std::uint32_t, std::uint32_t> preview_size(std::uint32_t w, std::uint32_t h, std::uint32_t m) {
  if (w == m && h == m) return {w, h};
  const double r = std::min(static_cast<double>(m) / w, static_cast<double>(m) / h);
  const auto side = [r](std::uint32_t v) {
    const double scaled = std::round(v * r);
    return scaled < 1.0 ? 1u : static_cast<std::uint32_t>(std::min(scaled, 4294967295.0));
  };
  return {side(w), side(h)};
}

std::uint32_t twice(std::uint32_t v) { return v > UINT32_MAX / 2 ? UINT32_MAX : 2 * v; }

}  // namespace

namespace detail {
unsigned preview_peak_concurrency() { return slots().peak(); }
void reset_preview_peak_concurrency() { slots().reset_peak(); }
}  // namespace detail

namespace {

// The whole file, once its first bytes show a file worth reading: an AVIF of at most 12 MiB, or
// a format the decoders read no larger than the largest image of it they accept. Anything else is
// turned down in the words reading it whole would have ended in.
std::expected<std::vector<std::uint8_t>, std::string> read_previewable(const std::string& path) {
  std::optional<std::string> refused;
  auto bytes = formats::read_file_after_look(path, [&refused](std::span<const std::uint8_t> start, std::uint64_t size) {
    if (is_avif(start)) {
      if (size > kMaxAvifPreviewBytes) refused = "AVIF is too large to preview";
    } else if (const auto format = formats::sniff_format(start)) {
      if (size > formats::max_source_bytes(*format)) refused = formats::describe(formats::SourceCheckError::TooLarge);
    } else if (size > 0) {
      refused = formats::kUnrecognizedFormat;
    }
    return !refused;
  });
  if (refused) return std::unexpected(std::move(*refused));
  if (!bytes) return std::unexpected(base::os_error_text(bytes.error()));
  return std::move(*bytes);
}

std::expected<std::string, std::string> preview_unguarded(const std::string& path, std::uint32_t max_dim) {
  auto bytes = read_previewable(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));

  if (is_avif(*bytes)) {
    if (bytes->size() > kMaxAvifPreviewBytes) return std::unexpected("AVIF is too large to preview");
    std::string url = "data:image/avif;base64,";
    append_base64(url, *bytes);
    return url;
  }

  const std::uint8_t orientation = formats::read_orientation(*bytes);
  const std::uint32_t m = max_dim == 0 ? 1 : max_dim;
  // The preview's size comes from the full upright size. A JPEG much larger than the preview is
  // decoded at 1/2, 1/4 or 1/8 scale, as long as that keeps at least twice the preview's size
  // on both sides; the triangle filter then takes it the rest of the way.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> target;
  const bool transposed = orientation >= 5 && orientation <= 8;
  const formats::MinimumSize minimum = [&](std::uint32_t width, std::uint32_t height) {
    if (transposed) std::swap(width, height);
    target = preview_size(width, height, m);
    std::pair<std::uint32_t, std::uint32_t> least{twice(target->first), twice(target->second)};
    if (transposed) std::swap(least.first, least.second);
    return least;
  };
  auto decoded = formats::decode_source_reduced(*bytes, minimum);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  bytes->clear();
  bytes->shrink_to_fit();
  auto upright = formats::apply_orientation(std::move(*decoded), orientation);
  if (!upright) return std::unexpected(std::move(upright.error()));
  DecodedImage image = std::move(*upright);

  // Only the JPEG decoder asks for the minimum; other images are at their full size here.
  const auto [w, h] = target ? *target : preview_size(image.width, image.height, m);
  if (!preview_bytes(w, h, image.layout))
    return std::unexpected("a preview of " + std::to_string(w) + "x" + std::to_string(h) + " would be too large");
  if (w != image.width || h != image.height) {
    auto scaled = resample_triangle(image, w, h);
    if (!scaled) return std::unexpected(std::move(scaled.error()));
    image = std::move(*scaled);
  }
  auto rgba = formats::convert_layout(std::move(image), PixelLayout::Rgba8);
  if (!rgba) return std::unexpected(std::move(rgba.error()));

  auto png = encode_preview_png(std::move(*rgba));
  if (!png) return std::unexpected(std::move(png.error()));
  std::string url = "data:image/png;base64,";
  url.reserve(url.size() + (png->size() + 2) / 3 * 4);
  append_base64(url, *png);
  return url;
}

}  // namespace

std::expected<std::string, std::string> make_preview(const std::string& path, std::uint32_t max_dim) {
  SlotGuard slot;
  // Beyond the steps that say so themselves, the preview's own buffers (filtered rows, the PNG,
  // its text) are sized by the picture.
  try {
    return preview_unguarded(path, max_dim);
  } catch (const std::bad_alloc&) { return std::unexpected("not enough memory to make the preview"); }
}

}  // namespace vantorel::pipeline
