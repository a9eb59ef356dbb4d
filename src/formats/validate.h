// formats/validate.h: whether a file the user added can be converted, and its displayed size.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include "formats/image_format.h"

namespace vantorel::formats {

struct ValidationResult {
  std::string path;  // exactly as given
  bool valid = false;
  std::optional<std::string> error;    // the refusal text when not valid
  std::optional<ImageFormat> format;   // set for truncated, animated and undecodable files too
  std::optional<std::uint32_t> width;  // after EXIF orientation, only when valid
  std::optional<std::uint32_t> height;
};

// Read, check, decode completely, read the orientation. Every failure lands in the record.
ValidationResult validate_file(const std::string& path);

}  // namespace vantorel::formats
