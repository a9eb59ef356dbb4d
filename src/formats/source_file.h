// formats/source_file.h: reading a source file whole, and putting a failed read into words.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "formats/image_format.h"
#include "formats/source_check.h"

namespace vantorel::formats {

// A source refused from its first bytes and its size, before the rest of it was read: a format no
// decoder takes (UnsupportedFormat, no format), or a file larger than max_source_bytes of its
// format (TooLarge, with the format).
struct SourceRefusal {
  SourceCheckError kind;
  std::optional<ImageFormat> format;
};

// Why a source was not read: the system's error, or a refusal.
using SourceReadError = std::variant<std::error_code, SourceRefusal>;

// The whole file in one buffer, as platform::read_regular_file reads it (only a regular file or a
// link to one, never blocking on a pipe or a device), once its first bytes and its size have
// been looked at: a file of no accepted format, or one too large for its format, is refused with
// nothing more read, so that a video dropped by mistake costs a few bytes instead of its size.
// An empty file is read, as zero bytes, for check_source to refuse.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, SourceReadError> read_source_file(const std::string& path);

// The same read with the caller's own look at the first kSniffBytes bytes and the size, for the
// preview, which takes AVIF files as well: a file `accept` turns down ends the read with
// std::errc::operation_canceled. No file larger than 4 GiB is read.
using SourceLook = std::function<bool(std::span<const std::uint8_t> start, std::uint64_t size)>;
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::error_code> read_file_after_look(const std::string& path,
                                                                                             const SourceLook& accept);

// "could not read file: " + the not-found or access-denied wording, else the system's sentence.
std::string describe_read_error(std::error_code error);
// That for a system error; a refusal's own sentence (describe(SourceCheckError)) for a refusal.
std::string describe_read_error(const SourceReadError& error);

}  // namespace vantorel::formats
