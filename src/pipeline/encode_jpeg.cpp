// The JPEG encoder: a fixed-layout baseline pass and two alternative passes (baseline with standard
// tables, progressive with optimised tables), of which the smallest acceptable file is kept.
//
// The two alternative passes carry the same quantised coefficients and differ only in their
// entropy coding. B1 runs the whole compressor and keeps every block on its way to the entropy
// coder; B2 is then written from those blocks through libjpeg's transcoding entry point. Each scan
// of B2 is self-contained, so on large images every scan is written on its own, the scans shared
// out between two threads, and the scans are joined into one file. A file written from the same
// coefficients is byte for byte the file the compressor writes on its own. For the same reason B1
// and B2 decode to the same pixels, so the check of the kept alternative decodes B1, which is much
// quicker to decode than a progressive file.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <functional>
#include <latch>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "formats/decoded_image.h"
#include "pipeline/detail/encoders.h"
#include "pipeline/detail/jpeg_compress.h"
#include "pipeline/detail/jpeg_encoder.h"
#include "pipeline/detail/jpeg_splice.h"
#include "pipeline/detail/jpeg_verify.h"
#include "pipeline/detail/layout_view.h"
#include "pipeline/detail/parallel.h"
#include "pipeline/thread_budget.h"

namespace vantorel::pipeline::detail {

namespace {

using formats::DecodedImage;
using formats::PixelBuffer;
using formats::PixelLayout;

// ---------------------------------------------------------------------------------------------
// Preparing the pixels.

// c * a + bg * (1 - a) in 32-bit float, rounded half away from zero (std::round), then clamped.
inline std::uint8_t flatten_sample(std::uint8_t c, float a, std::uint8_t bg) {
  const float v = static_cast<float>(c) * a + static_cast<float>(bg) * (1.0f - a);
  return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
}

void flatten_rgba(const std::uint8_t* rgba, std::size_t pixels, std::array<std::uint8_t, 3> bg, std::uint8_t* rgb) {
  // Large images go through a table of every (alpha, sample) result per channel, filled with the
  // same formula, so the per-pixel cost is three lookups.
  if (pixels >= 65536) {
    std::vector<std::uint8_t> table(3 * 256 * 256);
    for (int ch = 0; ch < 3; ++ch) {
      for (int alpha = 0; alpha < 256; ++alpha) {
        const float a = static_cast<float>(alpha) / 255.0f;
        std::uint8_t* row = table.data() + (ch * 256 + alpha) * 256;
        for (int c = 0; c < 256; ++c) row[c] = flatten_sample(static_cast<std::uint8_t>(c), a, bg[ch]);
      }
    }
    for (std::size_t i = 0; i < pixels; ++i, rgba += 4, rgb += 3) {
      const std::size_t alpha = rgba[3];
      rgb[0] = table[(0 * 256 + alpha) * 256 + rgba[0]];
      rgb[1] = table[(1 * 256 + alpha) * 256 + rgba[1]];
      rgb[2] = table[(2 * 256 + alpha) * 256 + rgba[2]];
    }
    return;
  }
  for (std::size_t i = 0; i < pixels; ++i, rgba += 4, rgb += 3) {
    const float a = static_cast<float>(rgba[3]) / 255.0f;
    for (int ch = 0; ch < 3; ++ch) rgb[ch] = flatten_sample(rgba[ch], a, bg[ch]);
  }
}

// The red samples of the RGB buffer, which for an all-grey image are its grey values.
PixelBuffer red_plane(const JpegRgb& rgb) {
  PixelBuffer plane(std::size_t{rgb.width} * rgb.height);
  const std::uint8_t* in = rgb.rgb;
  std::uint8_t* out = plane.bytes().data();
  for (std::size_t i = 0, n = plane.size(); i < n; ++i) out[i] = in[3 * i];
  return plane;
}

// The encoder's text for a size no pass can write.
std::optional<std::string> unwritable_size(std::uint32_t width, std::uint32_t height) {
  if (width != 0 && height != 0 && width <= kJpegMaxSide && height <= kJpegMaxSide) return std::nullopt;
  return "a JPEG image must be 1 to " + std::to_string(kJpegMaxSide) + " pixels wide and high, this one is " +
         std::to_string(width) + "x" + std::to_string(height);
}

// Below this many pixels the candidates run one after another: a thread costs more than it saves.
constexpr std::size_t kParallelPixels = 1u << 16;

// The work that follows B1 on large images, in the order in which two threads take it as they come
// free: scan numbers of the script, and kCheck for the check of B1. Most expensive first, so that
// the threads end close together. The last luma refinement (scan 3) writes one correction bit per
// call for nearly every coefficient and costs about twice the check, the other two luma scans and
// the check about as much as all six chroma scans together, and the shared DC scan next to nothing.
constexpr int kCheck = -1;
constexpr std::array<int, 11> kColourWork{3, kCheck, 2, 1, 6, 9, 5, 8, 4, 7, 0};
constexpr std::array<int, 5> kGreyWork{3, kCheck, 2, 1, 0};

std::span<const int> work_after_b1(int components) {
  if (components == 3) return kColourWork;
  return kGreyWork;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

JpegRgb prepare_jpeg_rgb(const PreparedImage& image, std::array<std::uint8_t, 3> background) {
  const DecodedImage& pixels = image.pixels;
  JpegRgb out;
  out.width = pixels.width;
  out.height = pixels.height;
  if (!image.has_alpha) {
    if (pixels.layout == PixelLayout::Rgb8) {
      out.rgb = pixels.samples<std::uint8_t>();
      return out;
    }
    out.storage = std::move(converted(pixels, PixelLayout::Rgb8).pixels);
    out.rgb = out.storage.bytes().data();
    return out;
  }
  DecodedImage storage;
  const DecodedImage& rgba = in_layout(pixels, PixelLayout::Rgba8, storage);
  out.storage = PixelBuffer(out.byte_size());
  flatten_rgba(rgba.samples<std::uint8_t>(), rgba.pixel_count(), background, out.storage.bytes().data());
  out.rgb = out.storage.bytes().data();
  return out;
}

bool all_grey(const JpegRgb& rgb) {
  if (rgb.grey != nullptr) return true;
  const std::uint8_t* p = rgb.rgb;
  const std::size_t pixels = std::size_t{rgb.width} * rgb.height;
  // Rows at a time with a branch-free inner loop; most colour images fail in the first row.
  const std::size_t chunk = std::max<std::size_t>(rgb.width, 1);
  for (std::size_t start = 0; start < pixels; start += chunk) {
    const std::size_t end = std::min(pixels, start + chunk);
    unsigned differ = 0;
    for (std::size_t i = start; i < end; ++i) {
      differ |= unsigned(p[3 * i] ^ p[3 * i + 1]) | unsigned(p[3 * i] ^ p[3 * i + 2]);
    }
    if (differ != 0) return false;
  }
  return true;
}

EncodeResult encode_jpeg_pass(const JpegSource& source, std::uint8_t quality, JpegPass pass) {
  if (auto problem = unwritable_size(source.width, source.height)) return std::unexpected(*problem);
  std::vector<std::uint8_t> out;
  CompressJob job{};
  job.source = source;
  job.quality = std::clamp<std::uint8_t>(quality, 1, 100);
  job.pass = pass;
  job.out = &out;
  if (!run_compress(job)) return std::unexpected(std::string(job.err.message));
  if (pass == JpegPass::Baseline && !move_frame_header_before_tables(out)) {
    return std::unexpected("unexpected marker layout from the JPEG library");
  }
  return out;
}

JpegPass jpeg_alternative_to_verify(std::size_t baseline_size, std::optional<std::size_t> b1_size,
                                    std::optional<std::size_t> b2_size) {
  std::optional<std::pair<JpegPass, std::size_t>> kept;
  if (b1_size) kept = {JpegPass::B1, *b1_size};
  if (b2_size && (!kept || *b2_size < kept->second)) kept = {JpegPass::B2, *b2_size};
  if (!kept || kept->second >= baseline_size) return JpegPass::Baseline;
  return kept->first;
}

namespace {

// B1, keeping its blocks in `store` for B2.
EncodeResult encode_b1_keeping(const JpegSource& source, std::uint8_t quality, CoefficientStore& store) {
  std::vector<std::uint8_t> out;
  CompressJob job{};
  job.source = source;
  job.quality = quality;
  job.pass = JpegPass::B1;
  job.out = &out;
  job.keep = &store;
  if (!run_compress(job)) return std::unexpected(std::string(job.err.message));
  return out;
}

// The length of the baseline pass without keeping its bytes: it seldom wins, and when it does it
// is written again. Moving the frame header does not change the length.
std::expected<std::size_t, std::string> baseline_length(const JpegSource& source, std::uint8_t quality) {
  CompressJob job{};
  job.source = source;
  job.quality = quality;
  job.pass = JpegPass::Baseline;
  job.out = nullptr;
  if (!run_compress(job)) return std::unexpected(std::string(job.err.message));
  return job.counter.count;
}

TranscodeJob b2_job(const JpegSource& source, std::uint8_t quality, const CoefficientStore& store,
                    std::uint32_t wanted) {
  TranscodeJob job{};
  job.shape = source;
  job.quality = quality;
  job.scans = full_script(source.components);
  job.wanted = wanted;
  job.store = &store;
  return job;
}

// The whole B2 file from the blocks B1 kept.
EncodeResult encode_b2(const JpegSource& source, std::uint8_t quality, const CoefficientStore& store) {
  std::vector<std::uint8_t> out;
  TranscodeJob job = b2_job(source, quality, store, (1u << full_script(source.components).size()) - 1);
  job.out = &out;
  if (!run_transcode(job)) return std::unexpected(std::string(job.err.message));
  return out;
}

// The file of B2 in which only scan `scan` is written, left in the memory it was written to.
struct ScanFile {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
};
std::expected<ScanFile, std::string> encode_b2_scan(const JpegSource& source, std::uint8_t quality,
                                                    const CoefficientStore& store, std::size_t scan) {
  TranscodeJob job = b2_job(source, quality, store, 1u << scan);
  job.out = nullptr;
  if (!run_transcode(job)) return std::unexpected(std::string(job.err.message));
  return ScanFile{std::move(job.dest.buffer), job.dest.size};
}

// B2 from files of one scan each, file i holding scan i.
EncodeResult join_b2(std::span<const std::expected<ScanFile, std::string>> files) {
  std::vector<std::span<const std::uint8_t>> parts;
  std::vector<std::size_t> writer;
  for (const auto& file : files) {
    if (!file) return std::unexpected(file.error());
    writer.push_back(parts.size());
    parts.emplace_back(file->bytes.get(), file->size);
  }
  auto joined = join_scans(parts, writer);
  if (!joined) return std::unexpected("unexpected marker layout from the JPEG library");
  return std::move(*joined);
}

}  // namespace

JpegAlternatives encode_jpeg_alternatives(const JpegSource& source, std::uint8_t quality, const JpegRgb* check) {
  if (auto problem = unwritable_size(source.width, source.height))
    return {std::unexpected(*problem), std::unexpected(*problem)};
  const std::uint8_t q = std::clamp<std::uint8_t>(quality, 1, 100);
  CoefficientStore store;
  JpegAlternatives out;
  out.b1 = encode_b1_keeping(source, q, store);
  if (!out.b1) {
    out.b2 = std::unexpected(out.b1.error());
    return out;
  }
  // One file per scan, joined: the way large images are written.
  std::vector<std::expected<ScanFile, std::string>> files;
  for (std::size_t i = 0; i < full_script(source.components).size(); ++i)
    files.push_back(encode_b2_scan(source, q, store, i));
  out.b2 = join_b2(files);
  if (check != nullptr) out.b1_squared_error = squared_error_from_blocks(*out.b1, store, *check);
  return out;
}

std::expected<JpegInput, std::string> prepare_jpeg_input(const PreparedImage& image, const JobConfig& config) {
  const std::uint32_t width = image.pixels.width;
  const std::uint32_t height = image.pixels.height;
  if (auto problem = unwritable_size(width, height)) return std::unexpected(*problem);
  JpegInput input;
  if (image.pixels.layout == PixelLayout::Grey8 && !image.has_alpha) {
    // Grey stays one plane: the baseline pass gets it as RGB a few rows at a time, the check
    // compares against it directly, and the alternatives encode it as it is.
    input.rgb.width = width;
    input.rgb.height = height;
    input.rgb.grey = image.pixels.samples<std::uint8_t>();
    input.colour = JpegSource{width, height, input.rgb.grey, 3, true};
    input.alternative = JpegSource{width, height, input.rgb.grey, 1};
    return input;
  }
  input.rgb = prepare_jpeg_rgb(image, config.jpeg_background);
  input.colour = JpegSource{width, height, input.rgb.rgb, 3};
  // The alternative passes encode one grey component when the image has no colour at all.
  input.alternative = input.colour;
  if (all_grey(input.rgb)) {
    input.alternative.components = 1;
    input.grey_storage = red_plane(input.rgb);
    input.alternative.pixels = input.grey_storage.bytes().data();
  }
  return input;
}

EncodeResult encode_jpeg(const PreparedImage& image, std::uint8_t quality, const JobConfig& config) {
  auto input = prepare_jpeg_input(image, config);
  if (!input) return std::unexpected(std::move(input.error()));
  return encode_jpeg_input(*input, quality);
}

EncodeResult encode_jpeg_input(const JpegInput& input, std::uint8_t quality) {
  const std::uint8_t q = std::clamp<std::uint8_t>(quality, 1, 100);
  const JpegRgb& rgb = input.rgb;
  const JpegSource& colour = input.colour;
  const JpegSource& alternative = input.alternative;
  const std::uint32_t width = colour.width;
  const std::uint32_t height = colour.height;

  CoefficientStore store;
  std::expected<std::size_t, std::string> baseline = std::unexpected(std::string());
  // B1 counts as failed until it has run, so that nothing reads a store it never filled.
  EncodeResult b1 = std::unexpected(std::string()), b2;
  std::optional<bool> checked;  // B1's decode against the pixels; B2 decodes to the same pixels
  if (std::size_t{width} * height >= kParallelPixels && thread_budget() >= 2) {
    // Two threads: B1 on one, the baseline pass on the other; then both take the scans of B2
    // and the check of B1 from one list until it is done. The check is made before it is known
    // to be needed, because an alternative nearly always wins.
    const std::span<const int> order = work_after_b1(alternative.components);
    std::vector<std::expected<ScanFile, std::string>> scans(full_script(alternative.components).size());
    std::atomic<std::size_t> next{0};
    auto take_work = [&] {
      for (std::size_t i; (i = next.fetch_add(1)) < order.size();) {
        if (order[i] == kCheck) {
          const auto error = squared_error_from_blocks(*b1, store, rgb);
          checked = error && psnr_at_least_15db(*error, rgb.byte_size());
        } else {
          const auto scan = static_cast<std::size_t>(order[i]);
          scans[scan] = encode_b2_scan(alternative, q, store, scan);
        }
      }
    };
    std::latch b1_done(1);
    const std::function<void()> halves[] = {
        [&] {
          {
            // Counted down however B1 ends, an exception included, so the other thread never
            // waits for good.
            struct Done {
              std::latch& latch;
              ~Done() { latch.count_down(); }
            } done{b1_done};
            b1 = encode_b1_keeping(alternative, q, store);
          }
          if (b1) take_work();
        },
        [&] {
          baseline = baseline_length(colour, q);
          b1_done.wait();
          if (b1) take_work();
        },
    };
    run_tasks(halves);
    store.release();
    if (b1) b2 = join_b2(scans);
  } else {
    baseline = baseline_length(colour, q);
    b1 = encode_b1_keeping(alternative, q, store);
    if (b1) b2 = encode_b2(alternative, q, store);
  }
  store.release();
  if (!baseline) return std::unexpected(baseline.error());
  if (!b1) b2 = std::unexpected(b1.error());

  auto size_of = [](const EncodeResult& r) -> std::optional<std::size_t> {
    if (!r) return std::nullopt;
    return r->size();
  };
  const JpegPass kept = jpeg_alternative_to_verify(*baseline, size_of(b1), size_of(b2));
  if (kept != JpegPass::Baseline) {
    if (!checked) checked = jpeg_decodes_close_to(*b1, rgb);
    if (*checked) return kept == JpegPass::B1 ? std::move(b1) : std::move(b2);
  }
  return encode_jpeg_pass(colour, q, JpegPass::Baseline);
}

}  // namespace vantorel::pipeline::detail
