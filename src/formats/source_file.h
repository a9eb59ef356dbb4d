// formats/source_file.h: reading a source file whole, and putting a failed read into words.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <system_error>
#include <vector>

namespace vantorel::formats {

// The whole file in one buffer, as platform::read_regular_file reads it: only a regular file (or
// a link to one), never blocking on a pipe or a device, at most `limit` bytes.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::error_code> read_source_file(const std::string& path,
                                                                                         std::size_t limit = SIZE_MAX);

// "could not read file: " + the not-found or access-denied wording, else the system's sentence.
std::string describe_read_error(std::error_code error);

}  // namespace vantorel::formats
