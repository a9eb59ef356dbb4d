#include "pipeline/search.h"

#include <algorithm>

#include "metadata/output_metadata.h"
#include "pipeline/encode.h"

namespace vantorel::pipeline {
namespace {

// The names used in the refusal message.
const char* search_format_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::Jpeg: return "Jpeg";
    case ImageFormat::Png: return "Png";
    case ImageFormat::Webp: return "WebP";
    case ImageFormat::Tiff: return "Tiff";
    case ImageFormat::Gif: return "Gif";
    case ImageFormat::Bmp: return "Bmp";
    case ImageFormat::Avif: return "Avif";
  }
  return "";
}

bool has_quality_knob(const JobConfig& config) {
  switch (config.target_format) {
    case ImageFormat::Jpeg:
    case ImageFormat::Avif: return true;
    case ImageFormat::Webp: return !config.webp_lossless;
    default: return false;
  }
}

// The total is fixed at 8, the most passes the search can take, not a count for this image.
void say_pass(const ProgressFn* progress, unsigned pass) {
  if (progress && *progress) (*progress)("Searching for best quality (pass " + std::to_string(pass) + " of 8)");
}

}  // namespace

std::int64_t metadata_overhead(std::span<const std::uint8_t> encoded, const PreparedImage& image,
                               const JobConfig& config) {
  auto finished =
      metadata::finish_metadata(std::vector<std::uint8_t>(encoded.begin(), encoded.end()), config.target_format,
                                config.strip_color_profile, image.profile, image.has_alpha);
  if (!finished) return 0;
  return static_cast<std::int64_t>(finished->size()) - static_cast<std::int64_t>(encoded.size());
}

SearchOutcome search_target_size(const PreparedImage& image, const JobConfig& config, std::uint8_t quality_cap,
                                 const CancelFlag* cancel, const ProgressFn* progress) {
  if (!has_quality_knob(config)) {
    return SearchUnsupported{std::string("target-size mode isn't supported for ") +
                             search_format_name(config.target_format) + " (no quality knob to search over)"};
  }
  const auto* mode = std::get_if<TargetSizeMode>(&config.compression);
  const std::uint64_t limit = std::uint64_t{mode ? mode->max_kb : 0u} * 1024u;
  const int hi0 = std::min<int>(quality_cap, 95);

  // Quality 1 alone decides whether anything can fit; no cancel check before it (the job has
  // just checked).
  // Every pass encodes the same image; what does not depend on the quality is made once.
  RepeatedEncoder encoder(image, config);
  say_pass(progress, 1);
  auto first = encoder.encode(1);
  if (!first) return SearchEncodeFailed{first.error()};
  std::vector<std::uint8_t> best = std::move(*first);
  // A pass fits when the file written from it does: its bytes plus what the metadata step adds,
  // which is the same for every quality, so it is measured once on the first pass.
  const std::int64_t overhead = metadata_overhead(best, image, config);
  const auto fits = [&](const std::vector<std::uint8_t>& encoded) {
    return static_cast<std::int64_t>(encoded.size()) + overhead <= static_cast<std::int64_t>(limit);
  };
  if (!fits(best)) return best;

  int lo = 1;
  int hi = hi0;
  unsigned pass = 2;
  while (lo <= hi) {
    if (cancel && cancel->load()) return SearchCancelled{};
    say_pass(progress, pass);
    const int mid = lo + (hi - lo) / 2;
    auto current = encoder.encode(static_cast<std::uint8_t>(mid));
    if (!current) return SearchEncodeFailed{current.error()};
    if (!fits(*current)) {
      if (mid == 1) break;
      hi = mid - 1;
    } else {
      best = std::move(*current);
      if (mid == hi0) break;
      lo = mid + 1;
    }
    ++pass;
  }
  return best;
}

}  // namespace vantorel::pipeline
