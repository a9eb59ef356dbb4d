// The JPEG encoder: a fixed-layout baseline pass and two alternative passes (baseline with standard
// tables, progressive with optimised tables), of which the smallest acceptable file is kept.
#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <csetjmp>
#include <cstddef>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include <jpeglib.h>
#include <jerror.h>

#include "formats/decoded_image.h"
#include "pipeline/detail/encoders.h"
#include "pipeline/detail/jpeg_encoder.h"

namespace vantorel::pipeline::detail {

namespace {

using formats::DecodedImage;
using formats::PixelBuffer;
using formats::PixelLayout;

// ---------------------------------------------------------------------------------------------
// libjpeg glue. libjpeg reports fatal errors through error_exit, which must not return; we jump
// back to the function that started the operation. Every function that calls setjmp keeps its
// state in a caller-owned struct, so nothing with a destructor is skipped by the jump and no local
// changes value across it.

struct ErrorManager {
  jpeg_error_mgr pub;  // first member: libjpeg sees only this part
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  int warnings;
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Level -1 is a warning about corrupt data; traces (level >= 0) are ignored.
void on_message(j_common_ptr cinfo, int level) {
  if (level < 0) ++reinterpret_cast<ErrorManager*>(cinfo->err)->warnings;
}

void install_errors(ErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = on_error;
  err.pub.emit_message = on_message;
  err.message[0] = '\0';
  err.warnings = 0;
}

// A destination that grows a std::vector, so the finished file needs no further copy.
struct VectorDestination {
  jpeg_destination_mgr pub;  // first member
  std::vector<std::uint8_t>* out;
  std::size_t initial;
};

void destination_init(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  dest->out->resize(dest->initial);
  dest->pub.next_output_byte = dest->out->data();
  dest->pub.free_in_buffer = dest->out->size();
}

// Called when the whole buffer is full.
boolean destination_grow(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  const std::size_t used = dest->out->size();
  dest->out->resize(used * 2);
  dest->pub.next_output_byte = dest->out->data() + used;
  dest->pub.free_in_buffer = dest->out->size() - used;
  return TRUE;
}

void destination_term(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  dest->out->resize(dest->out->size() - dest->pub.free_in_buffer);
}

// A file handed from the thread that encodes it to the thread that verifies it while it is still
// being written: the verification decode of the progressive pass follows the encoder scan by scan
// instead of starting when it ends. Chunks never move once published.
class StreamedFile {
 public:
  static constexpr std::size_t kChunkBytes = 64 * 1024;

  // Writer side.
  std::uint8_t* new_chunk() {
    std::lock_guard lock(mutex_);
    writing_ = std::make_unique_for_overwrite<std::uint8_t[]>(kChunkBytes);
    return writing_.get();
  }
  // An empty chunk is dropped: to the reader an empty chunk means the end.
  void publish(std::size_t used) {
    {
      std::lock_guard lock(mutex_);
      if (used == 0) return;
      chunks_.push_back({std::move(writing_), used});
    }
    changed_.notify_all();
  }
  void finish(bool ok) {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
      ok_ = ok;
    }
    changed_.notify_all();
  }

  // Reader side: chunk `index`, waiting until it is published; empty once the file has ended
  // (or the encoder failed) without it.
  std::span<const std::uint8_t> chunk(std::size_t index) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return index < chunks_.size() || done_; });
    if (index >= chunks_.size()) return {};
    return {chunks_[index].data.get(), chunks_[index].size};
  }

  // After the writer finished: the whole file, or nothing when encoding failed.
  std::optional<std::vector<std::uint8_t>> assemble() {
    std::lock_guard lock(mutex_);
    if (!done_ || !ok_) return std::nullopt;
    std::size_t total = 0;
    for (const auto& c : chunks_) total += c.size;
    std::vector<std::uint8_t> out;
    out.reserve(total);
    for (const auto& c : chunks_) out.insert(out.end(), c.data.get(), c.data.get() + c.size);
    return out;
  }

 private:
  struct Chunk {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::unique_ptr<std::uint8_t[]> writing_;
  std::vector<Chunk> chunks_;
  bool done_ = false;
  bool ok_ = false;
};

struct StreamDestination {
  jpeg_destination_mgr pub;  // first member
  StreamedFile* file;
};

void stream_init(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  dest->pub.next_output_byte = dest->file->new_chunk();
  dest->pub.free_in_buffer = StreamedFile::kChunkBytes;
}

boolean stream_next(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  dest->file->publish(StreamedFile::kChunkBytes);
  stream_init(cinfo);
  return TRUE;
}

void stream_term(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  dest->file->publish(StreamedFile::kChunkBytes - dest->pub.free_in_buffer);
}

struct StreamSource {
  jpeg_source_mgr pub;  // first member
  StreamedFile* file;
  std::size_t next;
};

void stream_source_init(j_decompress_ptr) {}

// Blocks until the encoder has written more. Past the end, an EOI marker after a warning, as
// libjpeg's own sources do; the warning fails the verification.
boolean stream_fill(j_decompress_ptr cinfo) {
  static const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
  auto* src = reinterpret_cast<StreamSource*>(cinfo->src);
  const auto chunk = src->file->chunk(src->next);
  if (chunk.empty()) {
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->pub.next_input_byte = kEndOfImage;
    src->pub.bytes_in_buffer = 2;
    return TRUE;
  }
  ++src->next;
  src->pub.next_input_byte = chunk.data();
  src->pub.bytes_in_buffer = chunk.size();
  return TRUE;
}

void stream_skip(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  auto* src = &cinfo->src[0];
  auto remaining = static_cast<std::size_t>(count);
  while (remaining > src->bytes_in_buffer) {
    remaining -= src->bytes_in_buffer;
    (*src->fill_input_buffer)(cinfo);
  }
  src->next_input_byte += remaining;
  src->bytes_in_buffer -= remaining;
}

void stream_source_term(j_decompress_ptr) {}

// Progressive scripts of the B2 pass: a scan count of 4 per component, the shared DC scan and
// three AC scans. Luma sends all AC coefficients with two bits dropped and refines them in two
// steps; chroma sends the two lowest AC coefficients exactly and the rest with one refinement.
// Of the four-scan scripts we measured on photos at qualities 50 to 95 this was the smallest or
// close to it, and it beat libjpeg's ten-scan default script in eleven of twelve photo and quality
// pairs (losing the twelfth by 0.3%). Refinement scans cost time to write and to decode; scripts
// of spectral bands only are about 30% faster and 1% larger.
constexpr std::array<jpeg_scan_info, 10> kColourScans{{
    {3, {0, 1, 2, 0}, 0, 0, 0, 0},
    {1, {0, 0, 0, 0}, 1, 63, 0, 2},
    {1, {0, 0, 0, 0}, 1, 63, 2, 1},
    {1, {0, 0, 0, 0}, 1, 63, 1, 0},
    {1, {1, 0, 0, 0}, 1, 2, 0, 0},
    {1, {1, 0, 0, 0}, 3, 63, 0, 1},
    {1, {1, 0, 0, 0}, 3, 63, 1, 0},
    {1, {2, 0, 0, 0}, 1, 2, 0, 0},
    {1, {2, 0, 0, 0}, 3, 63, 0, 1},
    {1, {2, 0, 0, 0}, 3, 63, 1, 0},
}};
constexpr std::array<jpeg_scan_info, 4> kGreyScans{{
    {1, {0, 0, 0, 0}, 0, 0, 0, 0},
    {1, {0, 0, 0, 0}, 1, 63, 0, 2},
    {1, {0, 0, 0, 0}, 1, 63, 2, 1},
    {1, {0, 0, 0, 0}, 1, 63, 1, 0},
}};

struct CompressJob {
  JpegSource source;
  std::uint8_t quality;
  JpegPass pass;
  std::vector<std::uint8_t>* out;  // written through `dest` unless `streamed` is set
  StreamedFile* streamed;
  jpeg_compress_struct cinfo;
  ErrorManager err;
  VectorDestination dest;
  StreamDestination stream;
};

// Returns false with job.err.message set when libjpeg fails.
bool run_compress(CompressJob& job) {
  jpeg_compress_struct& cinfo = job.cinfo;
  install_errors(job.err);
  cinfo.err = &job.err.pub;
  if (setjmp(job.err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);

  if (job.streamed != nullptr) {
    job.stream.pub.init_destination = stream_init;
    job.stream.pub.empty_output_buffer = stream_next;
    job.stream.pub.term_destination = stream_term;
    job.stream.file = job.streamed;
    cinfo.dest = &job.stream.pub;
  } else {
    job.dest.pub.init_destination = destination_init;
    job.dest.pub.empty_output_buffer = destination_grow;
    job.dest.pub.term_destination = destination_term;
    job.dest.out = job.out;
    // A photo at mid qualities compresses to about a tenth of its RGB size.
    job.dest.initial = std::max<std::size_t>(
        16384, std::size_t{job.source.width} * job.source.height * job.source.components / 8);
    cinfo.dest = &job.dest.pub;
  }

  cinfo.image_width = job.source.width;
  cinfo.image_height = job.source.height;
  cinfo.input_components = job.source.components;
  cinfo.in_color_space = job.source.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // Annex K tables scaled by libjpeg's quality rule (5000/q below 50, else 200 - 2q), values
  // clamped to 1..255 so that every table fits 8-bit baseline precision.
  jpeg_set_quality(&cinfo, job.quality, TRUE);
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.restart_interval = 0;
  cinfo.restart_in_rows = 0;
  cinfo.write_JFIF_header = TRUE;
  cinfo.density_unit = 0;
  cinfo.X_density = 1;
  cinfo.Y_density = 1;

  if (job.pass == JpegPass::Baseline) {
    cinfo.JFIF_major_version = 1;
    cinfo.JFIF_minor_version = 2;
    cinfo.optimize_coding = FALSE;
    for (int c = 0; c < cinfo.num_components; ++c) {
      cinfo.comp_info[c].h_samp_factor = 1;
      cinfo.comp_info[c].v_samp_factor = 1;
    }
  } else {
    if (cinfo.num_components == 3) {
      // 4:2:0 below quality 90: two by two luma samples per chroma sample.
      const int factor = job.quality < 90 ? 2 : 1;
      cinfo.comp_info[0].h_samp_factor = factor;
      cinfo.comp_info[0].v_samp_factor = factor;
      for (int c = 1; c < 3; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
      }
    }
    if (job.pass == JpegPass::B2) {
      cinfo.optimize_coding = TRUE;
      if (cinfo.num_components == 3) {
        cinfo.scan_info = kColourScans.data();
        cinfo.num_scans = static_cast<int>(kColourScans.size());
      } else {
        cinfo.scan_info = kGreyScans.data();
        cinfo.num_scans = static_cast<int>(kGreyScans.size());
      }
    } else {
      cinfo.optimize_coding = FALSE;
    }
  }

  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t row_bytes = std::size_t{job.source.width} * job.source.components;
  constexpr JDIMENSION kRowsPerCall = 32;
  JSAMPROW rows[kRowsPerCall];
  while (cinfo.next_scanline < cinfo.image_height) {
    const JDIMENSION count = std::min(kRowsPerCall, cinfo.image_height - cinfo.next_scanline);
    for (JDIMENSION i = 0; i < count; ++i) {
      // libjpeg's row type is non-const but compression only reads the rows.
      rows[i] = const_cast<JSAMPROW>(job.source.pixels + (cinfo.next_scanline + i) * row_bytes);
    }
    jpeg_write_scanlines(&cinfo, rows, count);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// libjpeg writes the tables before the frame header (DQT, DQT, SOF0); our baseline layout puts the
// frame header first (SOF0, DQT, DQT), which the format allows just as well. Both orders have the
// same length, so the segments are rotated in place.
bool move_frame_header_before_tables(std::vector<std::uint8_t>& jpeg) {
  std::size_t first_dqt = 0;
  std::size_t pos = 2;  // after SOI
  while (pos + 4 <= jpeg.size()) {
    if (jpeg[pos] != 0xFF) return false;
    const std::uint8_t marker = jpeg[pos + 1];
    const std::size_t length = (std::size_t{jpeg[pos + 2]} << 8) | jpeg[pos + 3];
    if (length < 2 || length > jpeg.size() - pos - 2) return false;
    const std::size_t end = pos + 2 + length;
    if (marker == 0xDB && first_dqt == 0) first_dqt = pos;
    if (marker == 0xC0) {
      if (first_dqt == 0) return true;  // already first
      std::rotate(jpeg.begin() + static_cast<std::ptrdiff_t>(first_dqt),
                  jpeg.begin() + static_cast<std::ptrdiff_t>(pos),
                  jpeg.begin() + static_cast<std::ptrdiff_t>(end));
      return true;
    }
    if (marker == 0xDA) return false;
    pos = end;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Verification decode.

struct DecodeJob {
  std::span<const std::uint8_t> jpeg;  // read from memory unless `streamed` is set
  StreamedFile* streamed;
  StreamSource stream;
  const JpegRgb* rgb;
  std::vector<std::uint8_t> strip;
  std::uint64_t squared_error;
  jpeg_decompress_struct cinfo;
  ErrorManager err;
};

// Sum of squared differences, accumulated in 32 bits over pieces short enough not to overflow
// (255^2 * 32768 < 2^32) so that the loop vectorises.
std::uint64_t squared_error(const std::uint8_t* a, const std::uint8_t* b, std::size_t count) {
  std::uint64_t total = 0;
  while (count > 0) {
    const std::size_t piece = std::min<std::size_t>(count, 32768);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < piece; ++i) {
      const int d = int{a[i]} - int{b[i]};
      sum += static_cast<std::uint32_t>(d * d);
    }
    total += sum;
    a += piece;
    b += piece;
    count -= piece;
  }
  return total;
}

// Returns true when the file decoded without error or warning at the prepared size; the squared
// error is then in job.squared_error.
bool run_decode(DecodeJob& job) {
  jpeg_decompress_struct& cinfo = job.cinfo;
  install_errors(job.err);
  cinfo.err = &job.err.pub;
  if (setjmp(job.err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  if (job.streamed != nullptr) {
    job.stream.pub.init_source = stream_source_init;
    job.stream.pub.fill_input_buffer = stream_fill;
    job.stream.pub.skip_input_data = stream_skip;
    job.stream.pub.resync_to_restart = jpeg_resync_to_restart;
    job.stream.pub.term_source = stream_source_term;
    job.stream.pub.bytes_in_buffer = 0;
    job.stream.pub.next_input_byte = nullptr;
    job.stream.file = job.streamed;
    job.stream.next = 0;
    cinfo.src = &job.stream.pub;
  } else {
    jpeg_mem_src(&cinfo, job.jpeg.data(), static_cast<unsigned long>(job.jpeg.size()));
  }
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.image_width != job.rgb->width || cinfo.image_height != job.rgb->height) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = JCS_RGB;  // grey files come out with the grey copied to R, G and B
  jpeg_start_decompress(&cinfo);
  const std::size_t row_bytes = std::size_t{cinfo.output_width} * 3;
  constexpr JDIMENSION kStripRows = 16;
  job.strip.resize(row_bytes * kStripRows);
  job.squared_error = 0;
  JSAMPROW rows[kStripRows];
  for (JDIMENSION i = 0; i < kStripRows; ++i) rows[i] = job.strip.data() + i * row_bytes;
  while (cinfo.output_scanline < cinfo.output_height) {
    const JDIMENSION first = cinfo.output_scanline;
    const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, kStripRows);
    job.squared_error +=
        squared_error(job.strip.data(), job.rgb->rgb + first * row_bytes, got * row_bytes);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return job.err.warnings == 0;
}

// ---------------------------------------------------------------------------------------------
// Preparing the pixels.

// c * a + bg * (1 - a) in 32-bit float, rounded half away from zero (std::round), then clamped.
inline std::uint8_t flatten_sample(std::uint8_t c, float a, std::uint8_t bg) {
  const float v = static_cast<float>(c) * a + static_cast<float>(bg) * (1.0f - a);
  return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
}

void flatten_rgba(const std::uint8_t* rgba, std::size_t pixels, std::array<std::uint8_t, 3> bg,
                  std::uint8_t* rgb) {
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
  return "a JPEG image must be 1 to " + std::to_string(kJpegMaxSide) +
         " pixels wide and high, this one is " + std::to_string(width) + "x" + std::to_string(height);
}

// Below this many pixels the candidates run one after another: a thread costs more than it saves.
constexpr std::size_t kParallelPixels = 1u << 16;

EncodeResult verified_or_baseline(EncodeResult& baseline, EncodeResult& alternative, bool verified) {
  return verified ? std::move(alternative) : std::move(baseline);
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
    DecodedImage converted = formats::convert_layout(pixels, PixelLayout::Rgb8);
    out.storage = std::move(converted.pixels);
    out.rgb = out.storage.bytes().data();
    return out;
  }
  DecodedImage converted;
  const DecodedImage* rgba = &pixels;
  if (pixels.layout != PixelLayout::Rgba8) {
    converted = formats::convert_layout(pixels, PixelLayout::Rgba8);
    rgba = &converted;
  }
  out.storage = PixelBuffer(out.byte_size());
  flatten_rgba(rgba->samples<std::uint8_t>(), rgba->pixel_count(), background,
               out.storage.bytes().data());
  out.rgb = out.storage.bytes().data();
  return out;
}

bool all_grey(const JpegRgb& rgb) {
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

bool psnr_at_least_15db(std::uint64_t squared_error_sum, std::size_t byte_count) {
  if (squared_error_sum == 0) return true;
  const double mse = static_cast<double>(squared_error_sum) /
                     static_cast<double>(byte_count == 0 ? 1 : byte_count);
  return 10.0 * std::log10(65025.0 / mse) >= 15.0;
}

bool jpeg_decodes_close_to(std::span<const std::uint8_t> jpeg, const JpegRgb& rgb) {
  DecodeJob job{};
  job.jpeg = jpeg;
  job.rgb = &rgb;
  if (!run_decode(job)) return false;
  return psnr_at_least_15db(job.squared_error, rgb.byte_size());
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

// The progressive pass written into `file` for a concurrent reader; `file` is finished either way.
void encode_streamed(const JpegSource& source, std::uint8_t quality, JpegPass pass, StreamedFile& file) {
  CompressJob job{};
  job.source = source;
  job.quality = std::clamp<std::uint8_t>(quality, 1, 100);
  job.pass = pass;
  job.streamed = &file;
  file.finish(run_compress(job));
}

bool streamed_decodes_close_to(StreamedFile& file, const JpegRgb& rgb) {
  DecodeJob job{};
  job.streamed = &file;
  job.rgb = &rgb;
  if (!run_decode(job)) return false;
  return psnr_at_least_15db(job.squared_error, rgb.byte_size());
}

}  // namespace

EncodeResult encode_jpeg(const PreparedImage& image, std::uint8_t quality, const JobConfig& config) {
  const std::uint32_t width = image.pixels.width;
  const std::uint32_t height = image.pixels.height;
  if (auto problem = unwritable_size(width, height)) return std::unexpected(*problem);
  const JpegRgb rgb = prepare_jpeg_rgb(image, config.jpeg_background);
  const JpegSource colour{width, height, rgb.rgb, 3};

  // The alternative passes encode one grey component when the image has no colour at all.
  PixelBuffer grey_storage;
  JpegSource alternative = colour;
  if (all_grey(rgb)) {
    alternative.components = 1;
    if (image.pixels.layout == PixelLayout::Grey8 && !image.has_alpha) {
      alternative.pixels = image.pixels.samples<std::uint8_t>();
    } else {
      grey_storage = red_plane(rgb);
      alternative.pixels = grey_storage.bytes().data();
    }
  }

  EncodeResult baseline, b1, b2;
  bool b2_verified = false;
  const bool parallel = std::size_t{width} * height >= kParallelPixels;
  if (parallel) {
    // The progressive pass costs as much as the other two together, so it has a thread of its
    // own. It is nearly always the one kept: once the baseline encodes are done, this thread
    // verifies it, decoding each scan as soon as the encoder has written it.
    StreamedFile streamed;
    std::thread worker([&] { encode_streamed(alternative, quality, JpegPass::B2, streamed); });
    baseline = encode_jpeg_pass(colour, quality, JpegPass::Baseline);
    b1 = encode_jpeg_pass(alternative, quality, JpegPass::B1);
    b2_verified = streamed_decodes_close_to(streamed, rgb);
    worker.join();
    if (auto bytes = streamed.assemble()) {
      b2 = std::move(*bytes);
    } else {
      b2 = std::unexpected("the progressive pass failed");
    }
  } else {
    baseline = encode_jpeg_pass(colour, quality, JpegPass::Baseline);
    b1 = encode_jpeg_pass(alternative, quality, JpegPass::B1);
    b2 = encode_jpeg_pass(alternative, quality, JpegPass::B2);
  }
  if (!baseline) return baseline;

  auto size_of = [](const EncodeResult& r) -> std::optional<std::size_t> {
    if (!r) return std::nullopt;
    return r->size();
  };
  switch (jpeg_alternative_to_verify(baseline->size(), size_of(b1), size_of(b2))) {
    case JpegPass::Baseline: return baseline;
    case JpegPass::B1: return verified_or_baseline(baseline, b1, jpeg_decodes_close_to(*b1, rgb));
    case JpegPass::B2:
      if (!parallel) b2_verified = jpeg_decodes_close_to(*b2, rgb);
      return verified_or_baseline(baseline, b2, b2_verified);
  }
  return baseline;
}

}  // namespace vantorel::pipeline::detail
