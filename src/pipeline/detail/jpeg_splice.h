// pipeline/detail/jpeg_splice.h: the JPEG encoder's work on the bytes of files that libjpeg wrote,
// without decoding them. Nothing when a file's layout is not that of one from libjpeg.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vantorel::pipeline::detail {

// The baseline pass's layout: the frame header moved in front of the tables, in place. False when
// there is no baseline frame header before the first scan.
bool move_frame_header_before_tables(std::vector<std::uint8_t>& jpeg);

// B2 from files that each wrote some of its scans: the frame header of the first, then each scan
// from the file in `files` that wrote it (`writer[i]` is the index of the file for scan i), then
// the end of the image.
std::optional<std::vector<std::uint8_t>> join_scans(std::span<const std::span<const std::uint8_t>> files,
                                                    std::span<const std::size_t> writer);

// The headers of a file up to and including its first scan's, then the end of the image.
std::optional<std::vector<std::uint8_t>> headers_of_first_scan(std::span<const std::uint8_t> jpeg);

}  // namespace vantorel::pipeline::detail
