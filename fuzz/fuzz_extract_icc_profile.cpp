// The profile extraction on arbitrary bytes, read as each source format.
#include <cstddef>
#include <cstdint>

#include "metadata/source_facts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vantorel::formats::ImageFormat;
  const std::span<const std::uint8_t> bytes(data, size);
  for (auto format : {ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::Webp, ImageFormat::Tiff,
                      ImageFormat::Gif, ImageFormat::Bmp}) {
    const auto profile = vantorel::metadata::extract_icc_profile(bytes, format);
    // JPEG chunks and the WebP chunk are pieces of the input; only PNG inflates.
    if (profile && format != ImageFormat::Png && profile->size() > size) __builtin_trap();
  }
  return 0;
}
