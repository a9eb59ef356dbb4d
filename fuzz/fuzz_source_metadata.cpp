// The metadata reader on arbitrary bytes, read as each source format (with the XMP, IPTC,
// Photoshop resource and maker note readers behind it), and the same bytes read as an ICC profile
// for its description.
#include <cstddef>
#include <cstdint>

#include "metadata/source_metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vantorel::formats::ImageFormat;
  const std::span<const std::uint8_t> bytes(data, size);
  for (auto format : {ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::Webp, ImageFormat::Tiff, ImageFormat::Gif,
                      ImageFormat::Bmp}) {
    const auto found = vantorel::metadata::read_source_metadata(bytes, format);
    constexpr std::size_t limit = vantorel::metadata::kMaxCommentBytes;
    for (const auto& comment : found.comments)
      if (comment.size() > limit) __builtin_trap();
    // Every field is bounded like a comment, whichever block it comes from.
    auto check = [&](const vantorel::metadata::PersonalFields& fields) {
      for (const auto& field : fields)
        if (field.value.empty() || field.value.size() > limit) __builtin_trap();
    };
    check(found.xmp_fields);
    if (found.iptc) check(found.iptc->fields);
    if (found.exif) check(found.exif->fields);
    if (found.exif && found.exif->maker_note) check(found.exif->maker_note->fields);
  }
  vantorel::metadata::icc_profile_description(bytes);
  return 0;
}
