// formats/source_file.h: reading a source file whole, and putting a failed read into words.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <system_error>
#include <vector>

namespace vantorel::formats {

// The whole file in one buffer; an empty file is a successful read of zero bytes. Only a regular
// file (or a link to one) is read: a device, pipe, socket or folder is refused with
// not_a_regular_file() before any byte is read, and opening it cannot block, so a source can never
// be endless or hang its reader. A path holding a NUL (which the system would cut short) is
// refused as invalid_argument, a file larger than `limit` bytes as file_too_large, and a file the
// memory cannot hold as not_enough_memory.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::error_code>
read_source_file(const std::string& path, std::size_t limit = SIZE_MAX);

// The error of a path that names something other than a regular file. Its description is
// "not a regular file"; it is not an operating-system error and carries no code in its text.
std::error_code not_a_regular_file();

// The system's own description of an error in the form "<sentence> (os error <code>)", the form
// the preview, the estimate and the PDF export show unchanged. An error of our own (not an
// operating-system one) is its sentence alone.
std::string os_error_text(std::error_code error);

// `text` cut before its last " (os error", so that no numeric code reaches the user.
std::string strip_os_error_code(std::string text);

// "could not read file: " + the not-found or access-denied wording, else the system's sentence.
std::string describe_read_error(std::error_code error);

}  // namespace vantorel::formats
