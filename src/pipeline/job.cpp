#include "pipeline/job.h"

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "atomicio/output_files.h"
#include "base/system_error.h"
#include "formats/decode.h"
#include "formats/orientation.h"
#include "formats/source_check.h"
#include "formats/source_file.h"
#include "metadata/output_metadata.h"
#include "metadata/source_facts.h"
#include "pipeline/encode.h"
#include "pipeline/geometry.h"
#include "pipeline/prepared_image.h"
#include "pipeline/search.h"

namespace vantorel::pipeline {
namespace {

using formats::DecodedImage;
using formats::PixelLayout;
using Bytes = std::vector<std::uint8_t>;

// What the stages share. A null `cancel` or `progress` is an estimate's: no texts, no checks.
struct JobContext {
  const CancelFlag* cancel = nullptr;
  const ProgressFn* progress = nullptr;
};

struct EncodedOutput {
  Bytes bytes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool kept_original_encoding = false;
  bool target_size_missed = false;
};

JobError error(JobErrorKind kind, std::string detail) { return JobError{kind, std::move(detail)}; }

constexpr const char* kNoMemory = "not enough memory";

void say(const JobContext& ctx, std::string_view stage) {
  if (ctx.progress && *ctx.progress) (*ctx.progress)(stage);
}

bool cancelled(const JobContext& ctx) { return ctx.cancel && ctx.cancel->load(); }

// Drops an alpha channel whose every sample is at its maximum; the scan stops at the first
// sample below it. RGBA float is left alone. Fails only when the smaller copy cannot be had.
std::expected<DecodedImage, std::string> drop_opaque_alpha(DecodedImage image) {
  PixelLayout without;
  switch (image.layout) {
    case PixelLayout::GreyAlpha8: without = PixelLayout::Grey8; break;
    case PixelLayout::Rgba8: without = PixelLayout::Rgb8; break;
    case PixelLayout::GreyAlpha16: without = PixelLayout::Grey16; break;
    case PixelLayout::Rgba16: without = PixelLayout::Rgb16; break;
    default: return image;
  }
  const unsigned channels = formats::channel_count(image.layout);
  const std::size_t count = image.pixel_count();
  bool opaque = true;
  if (formats::bytes_per_sample(image.layout) == 1) {
    const auto* a = image.samples<std::uint8_t>() + channels - 1;
    for (std::size_t i = 0; i < count && opaque; ++i) opaque = a[i * channels] == 255;
  } else {
    const auto* a = image.samples<std::uint16_t>() + channels - 1;
    for (std::size_t i = 0; i < count && opaque; ++i) opaque = a[i * channels] == 65535;
  }
  if (!opaque) return image;
  return formats::convert_layout(std::move(image), without);
}

// The source's own encoding without its metadata, when the conversion would not change format,
// size or orientation.
std::optional<Bytes> original_candidate(std::span<const std::uint8_t> source, ImageFormat source_format,
                                        std::uint8_t orientation, const JobConfig& config) {
  if (config.target_format != source_format) return std::nullopt;
  if (!std::holds_alternative<ResizeOriginal>(config.resize)) return std::nullopt;
  switch (source_format) {
    case ImageFormat::Jpeg:
    case ImageFormat::Png:
    case ImageFormat::Webp:
    case ImageFormat::Gif:
    case ImageFormat::Bmp: break;
    default: return std::nullopt;
  }
  if (orientation != 1) return std::nullopt;
  if (source_format == ImageFormat::Webp) {
    // A lossy source is kept only for lossy output and a lossless one only for lossless output.
    auto chunks = metadata::list_webp_chunks(source);
    if (!chunks) return std::nullopt;
    auto image_chunk = std::find_if(chunks->begin(), chunks->end(), [](const metadata::WebpChunk& c) {
      return c.type == std::array<std::uint8_t, 4>{'V', 'P', '8', ' '} ||
             c.type == std::array<std::uint8_t, 4>{'V', 'P', '8', 'L'};
    });
    if (image_chunk == chunks->end()) return std::nullopt;
    const bool lossless = image_chunk->type[3] == 'L';
    if (lossless != config.webp_lossless) return std::nullopt;
  }
  auto stripped = metadata::strip_original_metadata(source, source_format, config.strip_color_profile);
  if (!stripped || !*stripped) return std::nullopt;  // an error counts as no candidate
  return std::move(**stripped);
}

std::uint8_t clamp_quality(std::uint8_t q, std::uint8_t cap) {
  return std::min<std::uint8_t>(std::clamp<std::uint8_t>(q, 1, 100), cap);
}

// Steps up to the choice of the bytes to write; shared by the job and the estimate. The source
// bytes are let go once the original candidate and the quality cap are settled: the encoders
// never need them, and a large photo's file is worth its memory at the busiest point of the job.
std::expected<EncodedOutput, JobError> convert(Bytes source, const JobConfig& config, const JobContext& ctx) {
  if (cancelled(ctx)) return std::unexpected(error(JobErrorKind::Cancelled, {}));

  auto checked = formats::check_source(source);
  if (!checked) return std::unexpected(error(JobErrorKind::Source, std::string(formats::describe(checked.error()))));
  const ImageFormat source_format = *checked;

  const std::uint8_t orientation = formats::read_orientation(source);
  PreparedImage prepared;
  prepared.profile = metadata::extract_icc_profile(source, source_format);
  prepared.source_format = source_format;

  say(ctx, "Decoding image");
  auto decoded = formats::decode_source(source);
  if (!decoded) return std::unexpected(error(JobErrorKind::Decode, std::move(decoded.error())));
  // Turning the picture upright is the last step of decoding it, and fails in the same words.
  auto upright = formats::apply_orientation(std::move(*decoded), orientation);
  if (!upright) return std::unexpected(error(JobErrorKind::Decode, std::move(upright.error())));

  auto resized = apply_geometry(std::move(*upright), config.resize, ctx.progress);
  if (!resized) return std::unexpected(error(JobErrorKind::Message, resized.error()));
  auto opaque = drop_opaque_alpha(std::move(*resized));
  if (!opaque) return std::unexpected(error(JobErrorKind::Encode, std::move(opaque.error())));
  prepared.pixels = std::move(*opaque);
  prepared.has_alpha = formats::has_alpha(prepared.pixels.layout);

  if (cancelled(ctx)) return std::unexpected(error(JobErrorKind::Cancelled, {}));

  // The metadata steps copy whole files (the source stripped, the output finished); when that
  // memory cannot be had, the job fails in their words.
  std::optional<Bytes> original;
  try {
    original = original_candidate(source, source_format, orientation, config);
  } catch (const std::bad_alloc&) { return std::unexpected(error(JobErrorKind::Metadata, kNoMemory)); }
  // A candidate is written only if it decodes by itself, cleanly, to the picture's size: without
  // its metadata a damaged file may no longer decode at all (a WebP decoder reads on from damaged
  // image data into the chunks after it), and what a decoder steps over (bytes between a JPEG's
  // last scan and its end, which may hold anything) would be passed on unseen. That costs a
  // decode, so it is proved where it decides something: before encoding when whether it stands
  // decides a JPEG's quality cap, otherwise only once the candidate has won on size.
  const std::uint32_t width = prepared.pixels.width, height = prepared.pixels.height;
  bool proved = false;
  auto prove_original = [&] {
    proved = true;
    if (original && !formats::check_clean_decode(*original, width, height)) original.reset();
  };
  std::uint8_t cap = 100;
  if (source_format == ImageFormat::Jpeg && config.target_format == ImageFormat::Jpeg) {
    const auto quality = metadata::estimate_jpeg_quality(source);
    const auto* asked = std::get_if<QualityMode>(&config.compression);
    const bool cap_bites = quality && (!asked || clamp_quality(asked->quality, 100) > *quality);
    if (original && cap_bites) prove_original();
    // A JPEG saved at quality 72 is never re-encoded above 72.
    if (!original) cap = quality.value_or(100);
  }
  Bytes{}.swap(source);

  Bytes encoded;
  if (const auto* q = std::get_if<QualityMode>(&config.compression)) {
    say(ctx, "Encoding");
    auto bytes = encode_image(prepared, clamp_quality(q->quality, cap), config);
    if (!bytes) return std::unexpected(error(JobErrorKind::Encode, std::move(bytes.error())));
    encoded = std::move(*bytes);
  } else {
    auto outcome = search_target_size(prepared, config, cap, ctx.cancel, ctx.progress);
    if (auto* u = std::get_if<SearchUnsupported>(&outcome))
      return std::unexpected(error(JobErrorKind::Message, std::move(u->detail)));
    if (auto* f = std::get_if<SearchEncodeFailed>(&outcome))
      return std::unexpected(error(JobErrorKind::Encode, std::move(f->detail)));
    if (std::holds_alternative<SearchCancelled>(outcome)) return std::unexpected(error(JobErrorKind::Cancelled, {}));
    encoded = std::move(std::get<Bytes>(outcome));
  }

  if (cancelled(ctx)) return std::unexpected(error(JobErrorKind::Cancelled, {}));

  say(ctx, "Finishing up");
  std::expected<Bytes, std::string> finished = std::unexpected(kNoMemory);
  try {
    finished = metadata::finish_metadata(std::move(encoded), config.target_format, config.strip_color_profile,
                                         prepared.profile, prepared.has_alpha);
  } catch (const std::bad_alloc&) {
    // `finished` keeps its failure.
  }
  if (!finished) return std::unexpected(error(JobErrorKind::Metadata, std::move(finished.error())));

  EncodedOutput output;
  output.width = width;
  output.height = height;
  // Equal lengths write the re-encoding.
  if (original && original->size() < finished->size() && !proved) {
    prepared.pixels = DecodedImage{};  // done with; the proof may decode a picture as large
    prove_original();
  }
  if (original && original->size() < finished->size()) {
    output.bytes = std::move(*original);
    output.kept_original_encoding = true;
  } else {
    output.bytes = std::move(*finished);
  }
  if (const auto* t = std::get_if<TargetSizeMode>(&config.compression))
    output.target_size_missed = output.bytes.size() > std::uint64_t{t->max_kb} * 1024u;
  return output;
}

}  // namespace

std::string describe(const JobError& error) {
  switch (error.kind) {
    case JobErrorKind::Decode: return "could not decode image: " + error.detail;
    case JobErrorKind::Encode: return "could not encode image: " + error.detail;
    case JobErrorKind::Metadata: return "could not process metadata: " + error.detail;
    case JobErrorKind::Cancelled: return "cancelled";
    case JobErrorKind::Source:
    case JobErrorKind::Message: return error.detail;
  }
  return error.detail;
}

std::expected<ProcessResult, JobError> process_job(const std::string& path, const JobConfig& config,
                                                   const std::string& output_dir, const CancelFlag& cancel,
                                                   const ProgressFn& progress) {
  const JobContext ctx{&cancel, &progress};
  say(ctx, "Reading file");
  auto source = formats::read_source_file(path);
  if (!source) return std::unexpected(error(JobErrorKind::Source, formats::describe_read_error(source.error())));

  const std::uint64_t bytes_before = source->size();
  auto output = convert(std::move(*source), config, ctx);
  if (!output) return std::unexpected(std::move(output.error()));

  if (cancelled(ctx)) return std::unexpected(error(JobErrorKind::Cancelled, {}));
  say(ctx, "Saving file");
  auto saved = atomicio::save_output(output_dir, atomicio::output_stem(path),
                                     atomicio::output_extension(config.target_format), output->bytes);
  if (!saved) return std::unexpected(error(JobErrorKind::Message, atomicio::describe(saved.error())));

  ProcessResult result;
  result.output_path = std::move(*saved);
  result.bytes_before = bytes_before;
  result.bytes_after = output->bytes.size();
  result.width = output->width;
  result.height = output->height;
  result.kept_original_encoding = output->kept_original_encoding;
  result.target_size_missed = output->target_size_missed;
  return result;
}

std::expected<std::uint64_t, std::string> estimate_output_size(const std::string& path, const JobConfig& config) {
  const JobContext ctx{nullptr, nullptr};
  auto source = formats::read_source_file(path);
  if (!source) {
    // The system's own description of a failed read; a refusal's sentence for a refused file.
    if (const auto* system = std::get_if<std::error_code>(&source.error()))
      return std::unexpected(base::os_error_text(*system));
    return std::unexpected(formats::describe_read_error(source.error()));
  }
  auto output = convert(std::move(*source), config, ctx);
  if (!output) return std::unexpected(describe(output.error()));
  return output->bytes.size();
}

}  // namespace vantorel::pipeline
