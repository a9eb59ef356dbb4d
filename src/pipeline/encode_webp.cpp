// WebP through libwebp's advanced API: the default preset, then the lossy or lossless settings.
#include <webp/encode.h>

#include <string>

#include "pipeline/detail/encoders.h"
#include "pipeline/detail/layout_view.h"

namespace vantorel::pipeline::detail {

namespace {

using formats::PixelLayout;

// Failures are reported by the name of libwebp's error code, which is what a user can search for.
const char* webp_error_name(WebPEncodingError error) {
  switch (error) {
    case VP8_ENC_OK: return "VP8_ENC_OK";
    case VP8_ENC_ERROR_OUT_OF_MEMORY: return "VP8_ENC_ERROR_OUT_OF_MEMORY";
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY";
    case VP8_ENC_ERROR_NULL_PARAMETER: return "VP8_ENC_ERROR_NULL_PARAMETER";
    case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "VP8_ENC_ERROR_INVALID_CONFIGURATION";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "VP8_ENC_ERROR_BAD_DIMENSION";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW: return "VP8_ENC_ERROR_PARTITION0_OVERFLOW";
    case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "VP8_ENC_ERROR_PARTITION_OVERFLOW";
    case VP8_ENC_ERROR_BAD_WRITE: return "VP8_ENC_ERROR_BAD_WRITE";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "VP8_ENC_ERROR_FILE_TOO_BIG";
    case VP8_ENC_ERROR_USER_ABORT: return "VP8_ENC_ERROR_USER_ABORT";
    case VP8_ENC_ERROR_LAST: break;
  }
  return "VP8_ENC_ERROR_LAST";
}

// Owns the picture's pixel planes and the memory writer's buffer for the length of one encode.
struct PictureGuard {
  WebPPicture picture{};  // zeroed, so freeing is safe even when initialising fails
  WebPMemoryWriter writer;
  PictureGuard() { WebPMemoryWriterInit(&writer); }
  ~PictureGuard() {
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
  }
  PictureGuard(const PictureGuard&) = delete;
  PictureGuard& operator=(const PictureGuard&) = delete;
};

constexpr std::uint64_t kLargePixels = 1'000'000;

}  // namespace

EncodeResult encode_webp(const PreparedImage& image, std::uint8_t quality, const JobConfig& config) {
  WebPConfig settings;
  if (!WebPConfigPreset(&settings, WEBP_PRESET_DEFAULT, 75.0f)) {
    return std::unexpected("could not initialize WebP encoder config");
  }
  const formats::DecodedImage& pixels = image.pixels;
  if (config.webp_lossless) {
    settings.lossless = 1;
    // Keep the colours under fully transparent pixels: a lossless file should give back exactly
    // what went in.
    settings.exact = 1;
    // For lossless output `quality` is the compression effort.
    if (config.for_estimate) {
      settings.quality = 25.0f;
      settings.method = 4;
    } else {
      settings.quality = pixels.pixel_count() > kLargePixels ? 75.0f : 100.0f;
      settings.method = 5;
    }
  } else {
    settings.quality = static_cast<float>(quality);
    settings.lossless = 0;
    settings.alpha_compression = 1;
  }
  settings.thread_level = 0;
  if (!WebPValidateConfig(&settings)) return std::unexpected(webp_error_name(VP8_ENC_ERROR_INVALID_CONFIGURATION));

  PictureGuard guard;
  if (!WebPPictureInit(&guard.picture)) return std::unexpected(webp_error_name(VP8_ENC_ERROR_INVALID_CONFIGURATION));
  WebPPicture& picture = guard.picture;
  // The format holds 14-bit sides. libwebp would say so only as BAD_DIMENSION when it encodes, or
  // as OUT_OF_MEMORY when the import of a huge picture fails first, names that tell a user
  // nothing; checked here, before the import, no picture that cannot be encoded is copied and the
  // int strides below cannot overflow.
  if (pixels.width > WEBP_MAX_DIMENSION || pixels.height > WEBP_MAX_DIMENSION) {
    return std::unexpected("WebP pictures can be at most " + std::to_string(WEBP_MAX_DIMENSION) +
                           " pixels wide and high");
  }
  picture.width = static_cast<int>(pixels.width);
  picture.height = static_cast<int>(pixels.height);
  // Lossless encodes from the ARGB picture. Lossy encodes from YUV, and libwebp converts an
  // RGBA import to YUV with the same routine whether it does so at import or inside WebPEncode;
  // importing straight to YUV gives the same bytes without a second whole-image buffer.
  picture.use_argb = settings.lossless;
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &guard.writer;

  // RGB pixels are imported as they are: libwebp treats them as alpha 255, which is the same
  // picture as an RGBA import of opaque pixels without a whole-image conversion first.
  int imported;
  if (pixels.layout == PixelLayout::Rgb8) {
    imported = WebPPictureImportRGB(&picture, pixels.samples<std::uint8_t>(), picture.width * 3);
  } else {
    formats::DecodedImage storage;
    const formats::DecodedImage& rgba = in_layout(pixels, PixelLayout::Rgba8, storage);
    imported = WebPPictureImportRGBA(&picture, rgba.samples<std::uint8_t>(), picture.width * 4);
  }
  if (!imported) return std::unexpected(webp_error_name(picture.error_code));

  if (!WebPEncode(&settings, &picture)) return std::unexpected(webp_error_name(picture.error_code));
  return std::vector<std::uint8_t>(guard.writer.mem, guard.writer.mem + guard.writer.size);
}

}  // namespace vantorel::pipeline::detail
