// pipeline/encode.h: the one entry point of the seven encoders.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <vector>
#include "pipeline/job_config.h"
#include "pipeline/prepared_image.h"

namespace vantorel::pipeline {

// The complete output file for config.target_format, or the encoder's own error text (callers put
// "could not encode image: " in front). `quality` is 1..100 and is read by JPEG, lossy WebP and
// AVIF only. The image is never changed, so a search may encode it repeatedly.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string>
encode_image(const PreparedImage& image, std::uint8_t quality, const JobConfig& config);

}  // namespace vantorel::pipeline
