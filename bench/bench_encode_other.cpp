// Times one of the WebP, TIFF, GIF, BMP and AVIF encoders on a PNG file and writes the result.
//   bench_encode_other FORMAT INPUT.png OUTPUT [QUALITY] [lossless]
// FORMAT is webp, tiff, gif, bmp or avif. Prints the encode time (without reading the PNG) and
// the output size; bench-encoders-other.sh times the whole process against peer tools.
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pipeline/detail/encoders.h"

namespace {

using vantorel::formats::DecodedImage;
using vantorel::formats::PixelLayout;

bool read_png(const char* path, DecodedImage& out) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path)) return false;
  const bool colour = png.format & PNG_FORMAT_FLAG_COLOR;
  const bool alpha = png.format & PNG_FORMAT_FLAG_ALPHA;
  png.format = colour ? (alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB) : (alpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY);
  const PixelLayout layout = colour ? (alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8)
                                    : (alpha ? PixelLayout::GreyAlpha8 : PixelLayout::Grey8);
  auto image = DecodedImage::allocate(png.width, png.height, layout);
  if (!image) return false;
  if (!png_image_finish_read(&png, nullptr, image->pixels.data(), 0, nullptr)) return false;
  out = std::move(*image);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s webp|tiff|gif|bmp|avif INPUT.png OUTPUT [QUALITY] [lossless]\n", argv[0]);
    return 2;
  }
  const std::string format = argv[1];
  // QUALITY defaults to 80 when absent; it is read by the WebP and AVIF encoders only, as the
  // dispatch below shows.
  const int quality = argc > 4 ? std::atoi(argv[4]) : 80;
  vantorel::pipeline::PreparedImage image;
  if (!read_png(argv[2], image.pixels)) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }
  // Derived from the layout read_png chose, so a grey-alpha or RGBA PNG tells the encoders there
  // is alpha to keep, and a grey or RGB one tells them there is none.
  image.has_alpha = vantorel::formats::has_alpha(image.pixels.layout);
  vantorel::pipeline::JobConfig config;
  // Only an argument spelled exactly "lossless" turns this on; any other fifth argument leaves it
  // off.
  config.webp_lossless = argc > 5 && std::string(argv[5]) == "lossless";
  const auto q = static_cast<std::uint8_t>(quality);

  namespace d = vantorel::pipeline::detail;
  const auto start = std::chrono::steady_clock::now();
  d::EncodeResult result;
  // The encoders take different arguments: TIFF and BMP get only the image, so quality and the
  // lossless flag change nothing for them, and GIF gets the configuration but no quality.
  if (format == "webp") result = d::encode_webp(image, q, config);
  else if (format == "tiff") result = d::encode_tiff(image);
  else if (format == "gif") result = d::encode_gif(image, config);
  else if (format == "bmp") result = d::encode_bmp(image);
  else if (format == "avif") result = d::encode_avif(image, q);
  else {
    std::fprintf(stderr, "unknown format %s\n", format.c_str());
    return 2;
  }
  // The time is taken before the result is checked, so it covers a failed encode too, but a
  // failure returns before it is printed.
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!result) {
    std::fprintf(stderr, "encode failed: %s\n", result.error().c_str());
    return 1;
  }
  FILE* f = std::fopen(argv[3], "wb");
  // A failing fclose also counts as a failed write, because buffered bytes may reach the file only
  // when it is closed.
  if (!f || std::fwrite(result->data(), 1, result->size(), f) != result->size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  // The report goes to stderr, so stdout stays empty.
  std::fprintf(stderr, "%s %ux%u: encode %.0f ms, %zu bytes\n", format.c_str(), image.pixels.width,
               image.pixels.height, ms, result->size());
  return 0;
}
