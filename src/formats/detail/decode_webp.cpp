// WebP through libwebp: lossy, lossless, with or without alpha, and the first frame of an
// animation. The features are read first so the size is checked before anything is allocated,
// and libwebp writes into our own buffer.
#include <cstring>
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>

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

struct DemuxDeleter {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

// An animation's first frame as a viewer shows it before the animation runs: placed at its offset
// on a canvas that is transparent elsewhere (the background colour is a hint viewers ignore).
// Drawn onto transparency, a blended frame is the frame itself, so it is decoded straight into
// the canvas; the canvas keeps alpha only when some of it can be transparent.
Decoded decode_first_frame(Bytes bytes) {
  const WebPData data{bytes.data(), bytes.size()};
  const std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
  if (!demux) return std::unexpected("WebP animation is damaged");
  const std::uint32_t width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
  const std::uint32_t height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
  if (width == 0 || height == 0) return std::unexpected("WebP image has no pixels");
  WebPIterator frame;
  if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) return std::unexpected("WebP animation has no frames");
  struct Release {
    WebPIterator* frame;
    ~Release() { WebPDemuxReleaseIterator(frame); }
  } release{&frame};
  // The demuxer has checked that the frame lies inside the canvas.
  const bool covers = frame.x_offset == 0 && frame.y_offset == 0 && static_cast<std::uint32_t>(frame.width) == width &&
                      static_cast<std::uint32_t>(frame.height) == height;
  const bool alpha = frame.has_alpha || !covers;
  auto made = DecodedImage::allocate(width, height, alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8, kMaxDecodedBytes);
  if (!made) return std::unexpected(made.error());
  DecodedImage image = std::move(*made);
  if (!covers) std::memset(image.pixels.data(), 0, image.pixels.size());

  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return std::unexpected("could not start the WebP decoder");
  const unsigned channels = alpha ? 4 : 3;
  const std::size_t offset = std::size_t(frame.y_offset) * image.row_bytes() + std::size_t(frame.x_offset) * channels;
  config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.samples<std::uint8_t>() + offset;
  config.output.u.RGBA.stride = static_cast<int>(image.row_bytes());
  config.output.u.RGBA.size = image.pixels.size() - offset;
  const VP8StatusCode status = WebPDecode(frame.fragment.bytes, frame.fragment.size, &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return std::unexpected(status_text(status));
  return image;
}

}  // namespace

Decoded decode_webp(Bytes bytes) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return std::unexpected("could not start the WebP decoder");
  VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &config.input);
  if (status != VP8_STATUS_OK) return std::unexpected(status_text(status));
  if (config.input.has_animation) return decode_first_frame(bytes);
  if (config.input.width <= 0 || config.input.height <= 0) return std::unexpected("WebP image has no pixels");

  const PixelLayout layout = config.input.has_alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
  auto made = DecodedImage::allocate(static_cast<std::uint32_t>(config.input.width),
                                     static_cast<std::uint32_t>(config.input.height), layout, kMaxDecodedBytes);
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
