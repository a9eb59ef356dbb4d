// AVIF through libavif and the aom encoder at its fastest speed, with a quantiser derived from
// the quality and the encoder's own worker threads.
#include <avif/avif.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "pipeline/detail/encoder_settings.h"
#include "pipeline/detail/encoders.h"
#include "pipeline/detail/layout_view.h"
#include "pipeline/thread_budget.h"

namespace vantorel::pipeline::detail {

namespace {

using formats::DecodedImage;
using formats::PixelLayout;

// The alpha plane always gets the colour quantiser of quality 80.
constexpr std::uint8_t kAlphaQuality = 80;
constexpr int kFastestSpeed = 10;

// Fully transparent pixels are invisible, but their colours still cost bits: each takes the
// colour of the nearest visible pixel to its left in the row (to its right at the start of a
// row), and a row with no visible pixel repeats the row above. Flat runs like these cost the
// AV1 predictors almost nothing, where leftover colours would cost detail.
void clean_transparent_colours(DecodedImage& rgba) {
  const std::size_t width = rgba.width;
  std::uint8_t* base = rgba.samples<std::uint8_t>();
  for (std::size_t y = 0; y < rgba.height; ++y) {
    std::uint8_t* row = base + y * width * 4;
    std::size_t first = 0;
    while (first < width && row[4 * first + 3] == 0) ++first;
    if (first == width) {
      if (y == 0) {
        for (std::size_t x = 0; x < width; ++x) std::memset(row + 4 * x, 0, 3);
      } else {
        const std::uint8_t* above = row - width * 4;
        for (std::size_t x = 0; x < width; ++x) std::memcpy(row + 4 * x, above + 4 * x, 3);
      }
      continue;
    }
    for (std::size_t x = 0; x < first; ++x) std::memcpy(row + 4 * x, row + 4 * first, 3);
    for (std::size_t x = first + 1; x < width; ++x) {
      if (row[4 * x + 3] == 0) std::memcpy(row + 4 * x, row + 4 * (x - 1), 3);
    }
  }
}

std::string avif_error(avifResult result, const avifDiagnostics* diagnostics) {
  std::string text = avifResultToString(result);
  if (diagnostics && diagnostics->error[0] != '\0') {
    text += ": ";
    text += diagnostics->error;
  }
  return text;
}

struct AvifParts {
  avifImage* image = nullptr;
  avifEncoder* encoder = nullptr;
  avifRWData output = AVIF_DATA_EMPTY;
  ~AvifParts() {
    avifRWDataFree(&output);
    if (encoder) avifEncoderDestroy(encoder);
    if (image) avifImageDestroy(image);
  }
};

}  // namespace

std::uint8_t avif_quantizer(std::uint8_t quality) {
  const float x = static_cast<float>(quality) / 100.0f;
  float y;
  if (x >= 0.82f) {
    y = (1.0f - x) * 2.6f;
  } else if (x > 0.25f) {
    y = 0.875f - 0.5f * x;
  } else {
    y = 1.0f - x;
  }
  // std::round rounds halves away from zero.
  return static_cast<std::uint8_t>(std::clamp(std::round(y * 255.0f), 0.0f, 255.0f));
}

// The quantiser above is on AV1's quantiser-index scale (0..255). libavif passes its 0..63
// quantizers to aom unchanged, and aom turns them into quantiser indices through this table
// (4 per step, with 249 and 255 at the top). The faithful mapping is the 0..63 value whose index
// is nearest; on a tie the finer one. So 121 -> 30 (index 120), 159 -> 40 (160), 66 -> 16 (64).
int aom_quantizer(std::uint8_t quantizer_255) {
  static constexpr std::array<int, 64> kIndexOf = {
      0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,  52,  56,  60,  64,  68,  72,  76,  80,  84,
      88,  92,  96,  100, 104, 108, 112, 116, 120, 124, 128, 132, 136, 140, 144, 148, 152, 156, 160, 164, 168, 172,
      176, 180, 184, 188, 192, 196, 200, 204, 208, 212, 216, 220, 224, 228, 232, 236, 240, 244, 249, 255};
  int best = 0;
  for (int i = 1; i < 64; ++i) {
    if (std::abs(kIndexOf[i] - quantizer_255) < std::abs(kIndexOf[best] - quantizer_255)) best = i;
  }
  return best;
}

EncodeResult encode_avif(const PreparedImage& image, std::uint8_t quality) {
  const DecodedImage& source = image.pixels;
  if (source.width == 0 || source.height == 0) return std::unexpected("image has no pixels");

  // 4:2:0 halves the chroma planes, which is what keeps photos small and the encode fast; from
  // quality 90 the chroma keeps full resolution, the same split the JPEG encoder makes, so that
  // high qualities keep fine colour edges (text, line art).
  const avifPixelFormat yuv = quality >= 90 ? AVIF_PIXEL_FORMAT_YUV444 : AVIF_PIXEL_FORMAT_YUV420;
  AvifParts parts;
  parts.image = avifImageCreate(source.width, source.height, 8, yuv);
  if (!parts.image) return std::unexpected(avifResultToString(AVIF_RESULT_OUT_OF_MEMORY));
  avifImage* avif = parts.image;
  // The pixels are sRGB without a profile; say so in the colour description rather than leave
  // it unspecified. Matrix BT.601 and full range are libavif's own defaults.
  avif->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
  avif->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
  avif->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT601;
  avif->yuvRange = AVIF_RANGE_FULL;
  avif->alphaPremultiplied = AVIF_FALSE;

  // Opaque images go in as RGB and get no alpha plane at all; images with alpha as a cleaned
  // working copy of their RGBA pixels.
  DecodedImage storage;
  const DecodedImage* pixels;
  if (image.has_alpha) {
    storage = converted(source, PixelLayout::Rgba8);
    clean_transparent_colours(storage);
    pixels = &storage;
  } else {
    pixels = &in_layout(source, PixelLayout::Rgb8, storage);
  }
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, avif);
  rgb.format = image.has_alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
  rgb.depth = 8;
  rgb.alphaPremultiplied = AVIF_FALSE;
  rgb.pixels = const_cast<std::uint8_t*>(pixels->samples<std::uint8_t>());  // read only
  if (pixels->row_bytes() > UINT32_MAX) return std::unexpected(avifResultToString(AVIF_RESULT_INVALID_ARGUMENT));
  rgb.rowBytes = static_cast<std::uint32_t>(pixels->row_bytes());
  const avifResult converted = avifImageRGBToYUV(avif, &rgb);
  if (converted != AVIF_RESULT_OK) return std::unexpected(avif_error(converted, nullptr));

  parts.encoder = avifEncoderCreate();
  if (!parts.encoder) return std::unexpected(avifResultToString(AVIF_RESULT_OUT_OF_MEMORY));
  avifEncoder* encoder = parts.encoder;
  encoder->codecChoice = AVIF_CODEC_CHOICE_AOM;
  encoder->maxThreads = static_cast<int>(thread_budget());
  encoder->speed = kFastestSpeed;
  const int colour = aom_quantizer(avif_quantizer(quality));
  const int alpha = aom_quantizer(avif_quantizer(kAlphaQuality));
  encoder->minQuantizer = colour;
  encoder->maxQuantizer = colour;
  encoder->minQuantizerAlpha = alpha;
  encoder->maxQuantizerAlpha = alpha;
  const avifResult written = avifEncoderWrite(encoder, avif, &parts.output);
  if (written != AVIF_RESULT_OK) return std::unexpected(avif_error(written, &encoder->diag));
  return std::vector<std::uint8_t>(parts.output.data, parts.output.data + parts.output.size);
}

}  // namespace vantorel::pipeline::detail
