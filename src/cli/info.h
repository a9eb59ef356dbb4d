// cli/info.h: what `vantorel info` tells about one file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include "formats/validate.h"
#include "metadata/source_metadata.h"

namespace vantorel::cli {

struct ProfileInfo {
  std::size_t bytes = 0;
  std::optional<std::string> description;
};

struct FileInfo {
  // Whether the file can be converted, its format and its size as displayed (after orientation).
  formats::ValidationResult validation;
  // The rest is read only when the file could be read and its format recognised; a truncated or
  // animated file still shows what its bytes carry.
  std::optional<std::uint64_t> file_bytes;
  std::optional<ProfileInfo> profile;
  std::optional<std::uint8_t> jpeg_quality;
  metadata::SourceMetadata metadata;
};

FileInfo inspect_file(const std::string& path);

// An indented block of "name: value" rows, the file's name first; ends with a newline.
std::string info_text(const FileInfo& info);

// One compact JSON object: path, valid, error, format, width, height (the validation record's
// keys), then fileBytes, colorProfile {description, bytes}, jpegQuality, exif {bytes, make,
// model, serialNumber, captureTime, gps {latitude, longitude, altitude}, the block's other
// personal fields by key, makerNote {maker, fields}}, xmpBytes, xmp {bytes, fields}, iptc {bytes,
// fields}, thumbnails [{in, bytes}], comments.
std::string info_json(const FileInfo& info);

}  // namespace vantorel::cli
