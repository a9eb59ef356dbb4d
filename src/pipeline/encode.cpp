/*
 * Sends a prepared image to the encoder for its target format and turns a std::bad_alloc from any
 * encoder into one error text. RepeatedEncoder sends formats other than JPEG straight to
 * encode_image; for JPEG it builds the quality-independent input on its first encode and reuses it
 * for each later quality.
 */
#include "pipeline/encode.h"

#include <new>
#include <optional>

#include "pipeline/detail/encoders.h"
#include "pipeline/detail/jpeg_encoder.h"

namespace vantorel::pipeline {

namespace {

// Encoders take their working memory (layout copies, filtered rows, coefficient stores, output
// buffers) as they go, sized by the image; running out of it is one of their failures.
constexpr const char* kNoMemory = "not enough memory to encode the image";

// Lets bad_alloc escape; encode_image and RepeatedEncoder::encode are the callers that catch it.
std::expected<std::vector<std::uint8_t>, std::string> encode_unguarded(const PreparedImage& image, std::uint8_t quality,
                                                                       const JobConfig& config) {
  switch (config.target_format) {
    case ImageFormat::Jpeg: return detail::encode_jpeg(image, quality, config);
    case ImageFormat::Png: return detail::encode_png(image, config);
    case ImageFormat::Webp: return detail::encode_webp(image, quality, config);
    case ImageFormat::Tiff: return detail::encode_tiff(image);
    case ImageFormat::Gif: return detail::encode_gif(image, config);
    case ImageFormat::Bmp: return detail::encode_bmp(image);
    case ImageFormat::Avif: return detail::encode_avif(image, quality);
  }
  // Reached only when target_format holds a value outside the cases above, since each case
  // returns.
  return std::unexpected("unknown output format");
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_image(const PreparedImage& image, std::uint8_t quality,
                                                                   const JobConfig& config) {
  try {
    return encode_unguarded(image, quality, config);
  } catch (const std::bad_alloc&) { return std::unexpected(kNoMemory); }
}

// Holds prepare_jpeg_input's result, success or error, so a failed preparation is reported again
// on later calls without being retried.
struct RepeatedEncoder::Kept {
  std::expected<detail::JpegInput, std::string> jpeg;
};

RepeatedEncoder::RepeatedEncoder(const PreparedImage& image, const JobConfig& config)
    : image_(image), config_(config) {}

RepeatedEncoder::~RepeatedEncoder() = default;

std::expected<std::vector<std::uint8_t>, std::string> RepeatedEncoder::encode(std::uint8_t quality) {
  if (config_.target_format != ImageFormat::Jpeg) return encode_image(image_, quality, config_);
  try {
    // Built once; if prepare_jpeg_input throws bad_alloc, kept_ stays null and the next call tries
    // again.
    if (!kept_) kept_ = std::make_unique<Kept>(Kept{detail::prepare_jpeg_input(image_, config_)});
    if (!kept_->jpeg) return std::unexpected(kept_->jpeg.error());
    return detail::encode_jpeg_input(*kept_->jpeg, quality);
  } catch (const std::bad_alloc&) { return std::unexpected(kNoMemory); }
}

}  // namespace vantorel::pipeline
