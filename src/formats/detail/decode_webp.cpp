// WebP through libwebp: lossy, lossless, with or without alpha. The features are read first so
// the size is checked before anything is allocated, and libwebp writes into our own buffer.
#include <webp/decode.h>

#include "formats/detail/decoders.h"

namespace vantorel::formats::detail {

namespace {

std::string status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OK: return "ok";
    case VP8_STATUS_OUT_OF_MEMORY: return "WebP decoder ran out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid WebP decoding parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "WebP bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported WebP feature";
    case VP8_STATUS_SUSPENDED: return "WebP decoding suspended";
    case VP8_STATUS_USER_ABORT: return "WebP decoding aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough WebP data";
  }
  return "WebP decoding failed";
}

}  // namespace

Decoded decode_webp(Bytes bytes) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return std::unexpected("could not start the WebP decoder");
  VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &config.input);
  if (status != VP8_STATUS_OK) return std::unexpected(status_text(status));
  if (config.input.has_animation) return std::unexpected("animated WebP files are not supported");
  if (config.input.width <= 0 || config.input.height <= 0) return std::unexpected("WebP image has no pixels");

  const PixelLayout layout = config.input.has_alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
  auto made = DecodedImage::allocate(static_cast<std::uint32_t>(config.input.width),
                                     static_cast<std::uint32_t>(config.input.height), layout,
                                     kMaxDecodedBytes);
  if (!made) return std::unexpected(made.error());
  DecodedImage image = std::move(*made);

  config.output.colorspace = config.input.has_alpha ? MODE_RGBA : MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.samples<std::uint8_t>();
  config.output.u.RGBA.stride = static_cast<int>(image.row_bytes());
  config.output.u.RGBA.size = image.pixels.size();
  status = WebPDecode(bytes.data(), bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);  // frees nothing of ours; external memory is left alone
  if (status != VP8_STATUS_OK) return std::unexpected(status_text(status));
  return image;
}

}  // namespace vantorel::formats::detail
