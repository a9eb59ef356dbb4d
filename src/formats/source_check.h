// formats/source_check.h: refuses bytes no decoder should see.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include "formats/image_format.h"

namespace vantorel::formats {

enum class SourceCheckError { Empty, UnsupportedFormat, Truncated, Animated };

// The user-facing sentence of each kind; the only place these texts live.
std::string_view describe(SourceCheckError error);

// Leading bytes only; the file name plays no part.
std::optional<ImageFormat> sniff_format(std::span<const std::uint8_t> bytes);

// True when the file is incomplete for its format (TIFF is never reported; decoding judges it).
bool check_truncated(std::span<const std::uint8_t> bytes, ImageFormat format);

// True for a GIF with a second image, an animated WebP, or a PNG with acTL before its first IDAT.
bool check_animated(std::span<const std::uint8_t> bytes, ImageFormat format);

// Empty, sniff, truncation, animation, in that order; the first failure wins.
[[nodiscard]] std::expected<ImageFormat, SourceCheckError>
check_source(std::span<const std::uint8_t> bytes);

}  // namespace vantorel::formats
