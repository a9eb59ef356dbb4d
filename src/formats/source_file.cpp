#include "formats/source_file.h"

#include "base/system_error.h"
#include "platform/files.h"

namespace vantorel::formats {

std::expected<std::vector<std::uint8_t>, std::error_code> read_source_file(const std::string& path, std::size_t limit) {
  return platform::read_regular_file(path, limit);
}

std::string describe_read_error(std::error_code error) {
  if (error == std::errc::no_such_file_or_directory)
    return "could not read file: it no longer exists (moved or deleted?)";
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
    return "could not read file: access denied";
  return "could not read file: " + base::os_error_sentence(error);
}

}  // namespace vantorel::formats
