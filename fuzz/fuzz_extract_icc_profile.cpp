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
    if (!profile) continue;
    // JPEG chunks and the WebP chunk are pieces of the input; only PNG inflates.
    if (format != ImageFormat::Png && profile->size() > size) __builtin_trap();
    // Only a sound profile of at most 4 MiB is given: its header states its own length.
    const auto& p = *profile;
    if (p.size() > (4u << 20) || p.size() < 132) __builtin_trap();
    if ((std::size_t{p[0]} << 24 | std::size_t{p[1]} << 16 | std::size_t{p[2]} << 8 | p[3]) != p.size())
      __builtin_trap();
  }
  return 0;
}
