// formats/source_check.h: refuses bytes no decoder should see.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include "formats/image_format.h"

namespace vantorel::formats {

// TooLarge is never found by check_source: a file is refused for its size before it is read
// (read_source_file).
enum class SourceCheckError { Empty, UnsupportedFormat, Truncated, Animated, TooLarge };

// The user-facing sentence of each kind; the only place these texts live.
std::string_view describe(SourceCheckError error);

// Leading bytes only; the file name plays no part. The longest signature takes kSniffBytes.
std::optional<ImageFormat> sniff_format(std::span<const std::uint8_t> bytes);
inline constexpr std::size_t kSniffBytes = 12;

// The largest file of `format` worth reading: larger than any image of that format whose decode
// fits kMaxDecodedBytes can be, so a larger one is refused unread (TooLarge).
std::uint64_t max_source_bytes(ImageFormat format);

// True when the file is incomplete for its format (TIFF is never reported; decoding judges it).
bool check_truncated(std::span<const std::uint8_t> bytes, ImageFormat format);

// What the truncation check's walk of a JPEG finds: it steps from SOI over every segment and the
// entropy-coded data after each start of scan until the end-of-image marker of the first frame.
struct JpegExtent {
  std::size_t length = 0;  // through that end-of-image marker
  std::size_t scans = 0;   // start-of-scan markers before it
};
// Nothing when the file ends first (a truncated JPEG). What follows that marker (the second
// picture of a multi-picture file, the gain map of an HDR photo, padding) is not the image.
std::optional<JpegExtent> jpeg_extent(std::span<const std::uint8_t> bytes);

// True for a GIF with a second image, an animated WebP, or a PNG with acTL before its first IDAT.
bool check_animated(std::span<const std::uint8_t> bytes, ImageFormat format);

// Empty, sniff, truncation, animation, in that order; the first failure wins.
[[nodiscard]] std::expected<ImageFormat, SourceCheckError> check_source(std::span<const std::uint8_t> bytes);

}  // namespace vantorel::formats
