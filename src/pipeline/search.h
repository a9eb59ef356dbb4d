// pipeline/search.h: the highest quality whose output fits a maximum size.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>
#include "pipeline/job_config.h"
#include "pipeline/job_control.h"
#include "pipeline/prepared_image.h"

namespace vantorel::pipeline {

// The bytes finish_metadata adds to `encoded`, an encode of `image` for `config`: the same for
// every quality of one image and format, since the metadata step only inserts the profile's own
// segments or chunks (or nothing) into a file that carries no metadata of its own. 0 when that
// step fails; the job then reports the failure when it finishes the result.
std::int64_t metadata_overhead(std::span<const std::uint8_t> encoded, const PreparedImage& image,
                               const JobConfig& config);

// The refusal's whole sentence: the format has no quality to search over.
struct SearchUnsupported {
  std::string detail;
};
// The encoder's text, shown after "could not encode image: ".
struct SearchEncodeFailed {
  std::string detail;
};
struct SearchCancelled {};
using SearchOutcome = std::variant<std::vector<std::uint8_t>, SearchUnsupported, SearchEncodeFailed, SearchCancelled>;

// Binary search over the quality, 1 first, at most 8 encodes, never above min(quality_cap, 95).
// `cancel` and `progress` are null in an estimate. A pass fits when the file written from it
// (after finish_metadata) is within the limit, so a miss means quality 1 with its metadata does
// not fit. The result is the encoder's output; the caller finishes it.
SearchOutcome search_target_size(const PreparedImage& image, const JobConfig& config, std::uint8_t quality_cap,
                                 const CancelFlag* cancel, const ProgressFn* progress);

}  // namespace vantorel::pipeline
