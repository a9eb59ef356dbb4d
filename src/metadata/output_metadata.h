// metadata/output_metadata.h: which metadata an output file carries.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include "formats/image_format.h"

namespace vantorel::metadata {

// Removes EXIF (in a JPEG: every application segment and comment but JFIF and Adobe's colour
// transform) from a freshly encoded file and embeds `profile` unless `strip_color_profile`
// (JPEG, PNG, and WebP without alpha only). The profile goes in only when the colour space its
// header names matches the file's channels: "GRAY" for a one-channel file, "RGB " for the others;
// any other profile is left out. The error is the segment editor's text.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string>
finish_metadata(std::vector<std::uint8_t> encoded, formats::ImageFormat target_format, bool strip_color_profile,
                const std::optional<std::vector<std::uint8_t>>& profile, bool has_alpha);

// The source's own encoding without its metadata, or no candidate (nullopt) where the format's
// rules allow none. A JPEG keeps, of its application segments, JFIF, the ICC profile (unless
// `strip_color_profile`) and Adobe's colour transform, cut to its 12 bytes. Only the primary image
// is kept: the file is cut after the JPEG end marker that closes the first frame, PNG's IEND, GIF's
// trailer, the size WebP's RIFF header states or the size a BMP's file header states. A colour
// profile that extract_icc_profile would not give (damaged or oversized) is removed as if
// `strip_color_profile` were set for it alone. An error is treated by callers like no candidate.
[[nodiscard]] std::expected<std::optional<std::vector<std::uint8_t>>, std::string>
strip_original_metadata(std::span<const std::uint8_t> source, formats::ImageFormat format, bool strip_color_profile);

}  // namespace vantorel::metadata
