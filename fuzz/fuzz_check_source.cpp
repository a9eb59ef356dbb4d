// Sniffing, truncation and animation checks over arbitrary bytes, for every format whether or
// not the bytes carry its signature (callers such as the PDF export pass a sniffed format, but
// the checks must hold up whatever they are given).
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/source_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantorel::formats;
  const std::span<const std::uint8_t> bytes(data, size);
  (void)check_source(bytes);
  (void)sniff_format(bytes);
  for (ImageFormat format : {ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::Webp, ImageFormat::Tiff,
                             ImageFormat::Gif, ImageFormat::Bmp, ImageFormat::Avif}) {
    (void)check_truncated(bytes, format);
    (void)check_animated(bytes, format);
  }
  return 0;
}
