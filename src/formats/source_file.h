// formats/source_file.h: reading a source file whole, and putting a failed read into words.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <system_error>
#include <vector>

namespace vantorel::formats {

// The whole file in one buffer; an empty file is a successful read of zero bytes.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::error_code>
read_source_file(const std::string& path);

// The system's own description of an error in the form "<sentence> (os error <code>)", the form
// the preview, the estimate and the PDF export show unchanged.
std::string os_error_text(std::error_code error);

// `text` cut before its last " (os error", so that no numeric code reaches the user.
std::string strip_os_error_code(std::string text);

// "could not read file: " + the not-found or access-denied wording, else the system's sentence.
std::string describe_read_error(std::error_code error);

}  // namespace vantorel::formats
