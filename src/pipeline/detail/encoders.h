// pipeline/detail/encoders.h: the seven format encoders behind encode_image. Each returns the
// complete file or its own error text.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <vector>
#include "pipeline/job_config.h"
#include "pipeline/prepared_image.h"

namespace vantorel::pipeline::detail {

using EncodeResult = std::expected<std::vector<std::uint8_t>, std::string>;

EncodeResult encode_jpeg(const PreparedImage& image, std::uint8_t quality, const JobConfig& config);
EncodeResult encode_png(const PreparedImage& image, const JobConfig& config);
EncodeResult encode_webp(const PreparedImage& image, std::uint8_t quality, const JobConfig& config);
EncodeResult encode_tiff(const PreparedImage& image);
EncodeResult encode_gif(const PreparedImage& image, const JobConfig& config);
EncodeResult encode_bmp(const PreparedImage& image);
EncodeResult encode_avif(const PreparedImage& image, std::uint8_t quality);

}  // namespace vantorel::pipeline::detail
