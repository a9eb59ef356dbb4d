// metadata/source_metadata.h: the facts about a source that a user may want to know before
// sharing a converted copy: what its EXIF, XMP and comments say (a conversion removes them all),
// and the name of its colour profile. Nothing here fails: a malformed block yields fewer facts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include "formats/image_format.h"

namespace vantorel::metadata {

struct GpsPosition {
  double latitude = 0;             // degrees, north positive
  double longitude = 0;            // degrees, east positive
  std::optional<double> altitude;  // metres above sea level
};

struct ExifFacts {
  // The EXIF block's length; nothing for a TIFF, whose own directory is its EXIF.
  std::optional<std::size_t> bytes;
  std::optional<std::string> make;
  std::optional<std::string> model;
  std::optional<std::string> serial_number;
  // "YYYY-MM-DD HH:MM:SS" when the tag has EXIF's form, else the tag's text as written.
  std::optional<std::string> capture_time;
  std::optional<GpsPosition> gps;
};

struct SourceMetadata {
  std::optional<ExifFacts> exif;
  std::optional<std::size_t> xmp_bytes;  // all XMP packets together, extended XMP included
  // JPEG COM segments, PNG text chunks ("keyword: text"), GIF comment extensions and a TIFF's
  // ImageDescription, in file order, each as UTF-8 (Latin-1 text converted). A longer comment is
  // cut to kMaxCommentBytes.
  std::vector<std::string> comments;
};

inline constexpr std::size_t kMaxCommentBytes = 64 * 1024;

// The container's own metadata blocks, found with the segment and chunk parsers: JPEG APP1
// (EXIF, XMP and extended XMP) and COM before the first scan; PNG eXIf, tEXt, zTXt and iTXt
// (XMP in iTXt "XML:com.adobe.xmp"); WebP EXIF and "XMP "; GIF comment and "XMP DataXMP"
// application extensions; a TIFF's first directory. BMP carries none.
SourceMetadata read_source_metadata(std::span<const std::uint8_t> bytes, formats::ImageFormat format);

// The profile's 'desc' tag: textDescriptionType (ICC v2) or multiLocalizedUnicodeType (v4, the
// English record when there is one, else the first), as UTF-8 without trailing blanks.
std::optional<std::string> icc_profile_description(std::span<const std::uint8_t> profile);

}  // namespace vantorel::metadata
