// The metadata reader on arbitrary bytes, read as each source format, and the same bytes read as
// an ICC profile for its description.
#include <cstddef>
#include <cstdint>

#include "metadata/source_metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vantorel::formats::ImageFormat;
  const std::span<const std::uint8_t> bytes(data, size);
  for (auto format : {ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::Webp, ImageFormat::Tiff,
                      ImageFormat::Gif, ImageFormat::Bmp}) {
    const auto found = vantorel::metadata::read_source_metadata(bytes, format);
    for (const auto& comment : found.comments)
      if (comment.size() > vantorel::metadata::kMaxCommentBytes) __builtin_trap();
  }
  vantorel::metadata::icc_profile_description(bytes);
  return 0;
}
