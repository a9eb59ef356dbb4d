// finish_metadata on arbitrary "encoded" bytes for every output format, without a profile, with a
// small one and with one that needs two APP2 segments. Whatever succeeds must parse again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "metadata/output_metadata.h"
#include "metadata/segment_editor.h"
#include "metadata/source_facts.h"

namespace {
using vantorel::formats::ImageFormat;
namespace md = vantorel::metadata;

void check_container(const std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& encoded,
                     ImageFormat format) {
  if (format == ImageFormat::Jpeg) {
    const auto file = md::parse_jpeg(out);
    if (!file) __builtin_trap();
    for (const auto& s : file->segments)
      if (s.marker == 0xE1 && s.payload.size() >= 6 && std::equal(s.payload.begin(), s.payload.begin() + 6, "Exif\0\0"))
        __builtin_trap();
  } else if (format == ImageFormat::Png) {
    if (!md::parse_png(out, md::PngCrc::Check)) __builtin_trap();
  } else if (format == ImageFormat::Webp) {
    // Returned unchanged unless a profile was added; a rebuilt file lists its chunks.
    if (!md::list_webp_chunks(out) && out != encoded) __builtin_trap();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> encoded(data, data + size);
  const std::vector<std::uint8_t> small(data, data + std::min<std::size_t>(size, 200));
  std::vector<std::uint8_t> large(65519 + 7);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = size ? data[i % size] : 0;
  const std::optional<std::vector<std::uint8_t>> profiles[] = {std::nullopt, small, large};

  for (auto format : {ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::Webp, ImageFormat::Tiff,
                      ImageFormat::Gif, ImageFormat::Bmp, ImageFormat::Avif}) {
    for (const auto& profile : profiles) {
      for (bool has_alpha : {false, true}) {
        const auto out = md::finish_metadata(encoded, format, false, profile, has_alpha);
        if (out) check_container(*out, encoded, format);
      }
    }
    const auto stripped = md::finish_metadata(encoded, format, true, small, false);
    if (stripped) check_container(*stripped, encoded, format);
  }
  return 0;
}
