// Temporary stand-ins so that encode_image links while the WebP, TIFF, GIF, BMP and AVIF encoders
// are written on another branch. This file goes away when they arrive.
#include "pipeline/detail/encoders.h"

namespace vantorel::pipeline::detail {

EncodeResult encode_webp(const PreparedImage&, std::uint8_t, const JobConfig&) {
  return std::unexpected("WebP encoder not built yet");
}
EncodeResult encode_tiff(const PreparedImage&) { return std::unexpected("TIFF encoder not built yet"); }
EncodeResult encode_gif(const PreparedImage&, const JobConfig&) {
  return std::unexpected("GIF encoder not built yet");
}
EncodeResult encode_bmp(const PreparedImage&) { return std::unexpected("BMP encoder not built yet"); }
EncodeResult encode_avif(const PreparedImage&, std::uint8_t) {
  return std::unexpected("AVIF encoder not built yet");
}

}  // namespace vantorel::pipeline::detail
