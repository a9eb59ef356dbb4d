#include "formats/validate.h"

#include <utility>

#include "formats/decode.h"
#include "formats/orientation.h"
#include "formats/source_check.h"
#include "formats/source_file.h"

namespace vantorel::formats {

ValidationResult validate_file(const std::string& path) {
  ValidationResult result;
  result.path = path;
  // The file's bytes live only inside this call; they are released before the next path.
  const auto bytes = read_source_file(path);
  if (!bytes) {
    result.error = describe_read_error(bytes.error());
    // A file refused for its size names its format, like one refused as truncated.
    if (const auto* refusal = std::get_if<SourceRefusal>(&bytes.error())) result.format = refusal->format;
    return result;
  }
  const auto format = check_source(*bytes);
  if (!format) {
    result.error = std::string(describe(format.error()));
    if (format.error() == SourceCheckError::Truncated || format.error() == SourceCheckError::Animated)
      result.format = sniff_format(*bytes);
    return result;
  }
  result.format = *format;
  // A complete decode (the size comes from the decoded image, not from a header); the pixels
  // themselves are not needed here.
  const auto size = decode_source_size(*bytes);
  if (!size) {
    result.error = "could not decode image: " + size.error();
    return result;
  }
  // Orientations 5 to 8 turn the picture a quarter turn, so it is shown with sides exchanged.
  const std::uint8_t orientation = read_orientation(*bytes);
  const bool swapped = orientation >= 5 && orientation <= 8;
  result.valid = true;
  result.width = swapped ? size->height : size->width;
  result.height = swapped ? size->width : size->height;
  return result;
}

}  // namespace vantorel::formats
