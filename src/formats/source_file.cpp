/*
 * Reads a source file whole through platform::read_regular_file, which first hands a look callback
 * the leading kSniffBytes bytes and the file's size. read_source_file's look sniffs the format and
 * weighs the size against that format's bound, keeping a SourceRefusal when it declines. That
 * refusal then takes the place of the system error the stopped read returns. The
 * describe_read_error overloads turn either kind of failure into the one sentence the user sees.
 */
#include "formats/source_file.h"

#include <algorithm>

#include "base/system_error.h"
#include "platform/files.h"

namespace vantorel::formats {

namespace {

// The most any source is read: the bound of the format allowed the most (TIFF's 4 GiB), which also
// holds a file that grows while it is read.
std::uint64_t largest_source_bytes() {
  std::uint64_t largest = 0;
  for (auto format :
       {ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::Webp, ImageFormat::Tiff, ImageFormat::Gif, ImageFormat::Bmp})
    largest = std::max(largest, max_source_bytes(format));
  return largest;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::error_code> read_file_after_look(const std::string& path,
                                                                               const SourceLook& accept) {
  // The bound is clamped to SIZE_MAX before narrowing, so where size_t is 32 bits the cast cannot
  // wrap to a small limit.
  const std::size_t limit = static_cast<std::size_t>(std::min<std::uint64_t>(largest_source_bytes(), SIZE_MAX));
  return platform::read_regular_file(path, limit, {kSniffBytes, accept});
}

std::expected<std::vector<std::uint8_t>, SourceReadError> read_source_file(const std::string& path) {
  std::optional<SourceRefusal> refused;
  auto bytes = read_file_after_look(path, [&refused](std::span<const std::uint8_t> start, std::uint64_t size) {
    // An empty file is let through, to be read as zero bytes that check_source then reports as
    // Empty rather than UnsupportedFormat.
    if (size == 0 && start.empty()) return true;
    const auto format = sniff_format(start);
    if (!format) refused = SourceRefusal{SourceCheckError::UnsupportedFormat, std::nullopt};
    else if (size > max_source_bytes(*format)) refused = SourceRefusal{SourceCheckError::TooLarge, format};
    return !refused;
  });
  // The refusal is checked before the read's own result: a declined look also ends the read with
  // an error code, which on its own would not say why.
  if (refused) return std::unexpected(*refused);
  if (!bytes) return std::unexpected(bytes.error());
  return std::move(*bytes);
}

std::string describe_read_error(std::error_code error) {
  if (error == std::errc::no_such_file_or_directory)
    return "could not read file: it no longer exists (moved or deleted?)";
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
    return "could not read file: access denied";
  return "could not read file: " + base::os_error_sentence(error);
}

std::string describe_read_error(const SourceReadError& error) {
  if (const auto* refusal = std::get_if<SourceRefusal>(&error)) return std::string(describe(refusal->kind));
  return describe_read_error(std::get<std::error_code>(error));
}

}  // namespace vantorel::formats
