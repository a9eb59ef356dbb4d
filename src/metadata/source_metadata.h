// metadata/source_metadata.h: the facts about a source that a user may want to know before
// sharing a converted copy: what its EXIF (and the camera maker's notes in it), IPTC, XMP,
// thumbnails and comments say (a conversion removes them all), and the name of its colour
// profile. Nothing here fails: a malformed block yields fewer facts. Every reader is bounded by
// the block it reads and safe on any bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include "formats/image_format.h"

namespace vantorel::metadata {

// A field that says who made a picture, where, with which device, or what about it: its key (lower
// camel case, the name `info --json` gives it) and label (the words of the text view), both fixed
// texts, and its value as UTF-8, at most kMaxCommentBytes long. A block's fields have distinct
// keys; where a block says a thing twice with different values, the field holds both, joined
// with "; ".
struct PersonalField {
  std::string_view key;
  std::string_view label;
  std::string value;
  bool operator==(const PersonalField&) const = default;
};
using PersonalFields = std::vector<PersonalField>;

// The serial numbers and owner a camera maker's own notes hold ("Canon", "Nikon", "Pentax",
// "Olympus", "Fujifilm", "Panasonic", "Samsung").
struct MakerNoteFacts {
  std::string_view maker;
  PersonalFields fields;
};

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
  // The block's other personal fields: artist, copyright, owner, lens serial number, description,
  // user comment, and Windows' title, comment, author, keywords and subject.
  PersonalFields fields;
  std::optional<MakerNoteFacts> maker_note;
};

// IPTC-IIM records, as a Photoshop resource block (JPEG APP13, a TIFF tag, a PNG text chunk) or a
// TIFF's own IPTC tag carries them: by-line, city, copyright, caption and the like.
struct IptcFacts {
  std::size_t bytes = 0;
  PersonalFields fields;
};

// A small copy of the picture stored beside it: "EXIF" (its second directory), "Photoshop" (a
// resource of APP13) or "JFIF" (the JFXX extension).
struct Thumbnail {
  std::string_view where;
  std::size_t bytes = 0;
  bool operator==(const Thumbnail&) const = default;
};

struct SourceMetadata {
  std::optional<ExifFacts> exif;
  std::optional<std::size_t> xmp_bytes;  // all XMP packets together, extended XMP included
  PersonalFields xmp_fields;             // what the packets say: creator, city, GPS, serial ...
  std::optional<IptcFacts> iptc;
  std::vector<Thumbnail> thumbnails;
  // JPEG COM segments, PNG text chunks ("keyword: text"), GIF comment extensions and a TIFF's
  // ImageDescription, in file order, each as UTF-8 (Latin-1 text converted). A longer comment is
  // cut to kMaxCommentBytes.
  std::vector<std::string> comments;
};

inline constexpr std::size_t kMaxCommentBytes = 64 * 1024;

// The container's own metadata blocks, found with the segment and chunk parsers: in a JPEG before
// the first scan, APP1 (EXIF, XMP and extended XMP), APP13 (Photoshop resources: IPTC and a
// thumbnail), an XMP packet in any other application segment (cameras put one in APP14 too), the
// JFXX thumbnail and COM; PNG eXIf, tEXt, zTXt and iTXt (XMP in iTXt "XML:com.adobe.xmp",
// ImageMagick's raw profiles of EXIF, XMP, IPTC and Photoshop resources); WebP EXIF and "XMP ";
// GIF comment and "XMP DataXMP" application extensions; a TIFF's first directory with its XMP,
// IPTC and Photoshop tags. BMP carries none.
SourceMetadata read_source_metadata(std::span<const std::uint8_t> bytes, formats::ImageFormat format);

// The profile's 'desc' tag: textDescriptionType (ICC v2) or multiLocalizedUnicodeType (v4, the
// English record when there is one, else the first), as UTF-8 without trailing blanks.
std::optional<std::string> icc_profile_description(std::span<const std::uint8_t> profile);

}  // namespace vantorel::metadata
