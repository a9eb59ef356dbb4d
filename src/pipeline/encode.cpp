#include "pipeline/encode.h"

#include "pipeline/detail/encoders.h"

namespace vantorel::pipeline {

std::expected<std::vector<std::uint8_t>, std::string>
encode_image(const PreparedImage& image, std::uint8_t quality, const JobConfig& config) {
  switch (config.target_format) {
    case ImageFormat::Jpeg: return detail::encode_jpeg(image, quality, config);
    case ImageFormat::Png: return detail::encode_png(image, config);
    case ImageFormat::Webp: return detail::encode_webp(image, quality, config);
    case ImageFormat::Tiff: return detail::encode_tiff(image);
    case ImageFormat::Gif: return detail::encode_gif(image, config);
    case ImageFormat::Bmp: return detail::encode_bmp(image);
    case ImageFormat::Avif: return detail::encode_avif(image, quality);
  }
  return std::unexpected("unknown output format");
}

}  // namespace vantorel::pipeline
