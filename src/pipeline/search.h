// pipeline/search.h: the highest quality whose output fits a maximum size.
#pragma once
#include <cstdint>
#include <string>
#include <variant>
#include <vector>
#include "pipeline/job_config.h"
#include "pipeline/job_control.h"
#include "pipeline/prepared_image.h"

namespace vantorel::pipeline {

struct SearchUnsupported { std::string message; };
struct SearchEncodeFailed { std::string message; };
struct SearchCancelled {};
using SearchOutcome = std::variant<std::vector<std::uint8_t>, SearchUnsupported, SearchEncodeFailed, SearchCancelled>;

// Binary search over the quality, 1 first, at most 8 encodes, never above min(quality_cap, 95).
// `cancel` and `progress` are null in an estimate. Sizes compared are the encoder's own output.
SearchOutcome search_target_size(const PreparedImage& image, const JobConfig& config,
                                 std::uint8_t quality_cap, const CancelFlag* cancel,
                                 const ProgressFn* progress);

}  // namespace vantorel::pipeline
