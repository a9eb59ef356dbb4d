// metadata/detail/app_segments.h: recognising JPEG application segments by their leading
// identifier. The profile reader and the writer that embeds profiles share the ICC mark, so
// what one writes the other reads.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "metadata/segment_editor.h"

namespace vantorel::metadata::detail {

// "ICC_PROFILE" and its terminating zero: the mark of an ICC chunk in a JPEG APP2 segment. A
// one-based sequence number and the number of chunks follow it.
inline constexpr std::uint8_t kIccMark[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};

inline bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

inline bool is_icc_segment(const JpegSegment& s) { return s.marker == 0xE2 && starts_with(s.payload, kIccMark); }

// Adobe's colour-transform segment: APP14, "Adobe", a version, two flag words and the transform
// byte that tells a decoder whether the samples are RGB, YCbCr or YCCK. Decoders read these 12
// bytes and nothing after them.
inline constexpr std::uint8_t kAdobeMark[5] = {'A', 'd', 'o', 'b', 'e'};
inline constexpr std::size_t kAdobeTransformBytes = 12;

inline bool is_adobe_transform_segment(const JpegSegment& s) {
  return s.marker == 0xEE && s.payload.size() >= kAdobeTransformBytes && starts_with(s.payload, kAdobeMark);
}

}  // namespace vantorel::metadata::detail
