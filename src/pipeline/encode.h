// pipeline/encode.h: the one entry point of the seven encoders.
#pragma once
#include <cstdint>
#include <expected>
#include <memory>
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

// One image encoded at several qualities, as the maximum-size search does. What does not depend on
// the quality (for JPEG: the RGB buffer with any alpha flattened, and whether the image has colour)
// is made at the first encode and kept; every encode gives exactly encode_image's bytes. `image`
// and `config` must outlive it.
class RepeatedEncoder {
 public:
  RepeatedEncoder(const PreparedImage& image, const JobConfig& config);
  ~RepeatedEncoder();
  RepeatedEncoder(const RepeatedEncoder&) = delete;
  RepeatedEncoder& operator=(const RepeatedEncoder&) = delete;

  [[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> encode(std::uint8_t quality);

 private:
  struct Kept;
  const PreparedImage& image_;
  const JobConfig& config_;
  std::unique_ptr<Kept> kept_;
};

}  // namespace vantorel::pipeline
