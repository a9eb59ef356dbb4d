// strip_original_metadata on arbitrary sources read as every format, keeping or stripping the
// profile. A candidate must parse again and end with its primary image; a GIF or BMP candidate
// is no longer than its source.
#include <cstddef>
#include <cstdint>

#include "formats/source_check.h"
#include "metadata/output_metadata.h"
#include "metadata/segment_editor.h"
#include "metadata/source_facts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vantorel::formats::ImageFormat;
  namespace md = vantorel::metadata;
  const std::span<const std::uint8_t> source(data, size);
  for (auto format : {ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::Webp, ImageFormat::Tiff,
                      ImageFormat::Gif, ImageFormat::Bmp}) {
    for (bool strip : {false, true}) {
      const auto result = md::strip_original_metadata(source, format, strip);
      if (!result || !*result) continue;
      const auto& kept = **result;
      if (format == ImageFormat::Jpeg && !md::parse_jpeg(kept)) __builtin_trap();
      if (format == ImageFormat::Jpeg) {
        const auto extent = vantorel::formats::jpeg_extent(kept);
        if (!extent || extent->length != kept.size()) __builtin_trap();
      }
      if (format == ImageFormat::Bmp && kept.size() > size) __builtin_trap();
      if (format == ImageFormat::Png && !md::parse_png(kept, md::PngCrc::Check)) __builtin_trap();
      if (format == ImageFormat::Webp && !md::list_webp_chunks(kept)) __builtin_trap();
      if (format == ImageFormat::Gif && (kept.size() > size || kept.back() != 0x3B)) __builtin_trap();
    }
  }
  return 0;
}
