#include "pipeline/detail/jpeg_splice.h"

#include <algorithm>

#include "formats/container/jpeg_segments.h"
#include "platform/process.h"

namespace vantorel::pipeline::detail {

// Files from libjpeg hold no stray bytes, fill bytes or restart markers, so the strict walk reads
// them as written.
using formats::container::JpegWalk;
using formats::container::kJpegEoi;
using formats::container::kJpegSos;

namespace {

// Where the scans of a progressive file from libjpeg lie: bounds[0] is the end of the frame header,
// scan i (its table segments, its header and its entropy-coded data) spans bounds[i] to
// bounds[i + 1], and the end-of-image marker follows the last. Nothing when the layout is not
// that one.
std::optional<std::vector<std::size_t>> scan_bounds(std::span<const std::uint8_t> jpeg, std::size_t scans) {
  std::vector<std::size_t> bounds;
  JpegWalk walk(jpeg, {.at_scan = formats::container::AtScan::StepOver});
  bool in_scan = false;  // the last segment was a scan header, so this marker ends its data
  while (const auto segment = walk.next()) {
    const std::uint8_t marker = segment->code;
    if (in_scan) bounds.push_back(segment->offset);
    in_scan = false;
    if (marker == kJpegEoi) {
      if (bounds.size() != scans + 1 || segment->end != jpeg.size()) return std::nullopt;
      return bounds;
    }
    if (marker == 0xC2) {
      if (!bounds.empty()) return std::nullopt;
      bounds.push_back(segment->end);
    } else if (marker == kJpegSos) {
      if (bounds.empty()) return std::nullopt;
      in_scan = true;
    } else if (!bounds.empty() && marker != formats::container::kJpegDht) {
      return std::nullopt;  // between scans libjpeg writes only tables
    }
  }
  return std::nullopt;
}

}  // namespace

// libjpeg writes the tables before the frame header (DQT, DQT, SOF0); our baseline layout puts the
// frame header first (SOF0, DQT, DQT), which the format allows just as well. Both orders have the
// same length, so the segments are rotated in place.
bool move_frame_header_before_tables(std::vector<std::uint8_t>& jpeg) {
  std::size_t first_dqt = 0;
  JpegWalk walk(jpeg);
  while (const auto segment = walk.next()) {
    if (segment->code == formats::container::kJpegDqt && first_dqt == 0) first_dqt = segment->offset;
    if (segment->code == 0xC0) {
      if (first_dqt == 0) return true;  // already first
      std::rotate(jpeg.begin() + static_cast<std::ptrdiff_t>(first_dqt),
                  jpeg.begin() + static_cast<std::ptrdiff_t>(segment->offset),
                  jpeg.begin() + static_cast<std::ptrdiff_t>(segment->end));
      return true;
    }
    if (segment->code == kJpegSos) return false;
  }
  return false;
}

// B2 from files that each wrote some of its scans: the frame header of the first, then each scan
// from the file in `files` that wrote it (`writer[i]` is the index of the file for scan i), then
// the end of the image.
std::optional<std::vector<std::uint8_t>> join_scans(std::span<const std::span<const std::uint8_t>> files,
                                                    std::span<const std::size_t> writer) {
  std::vector<std::vector<std::size_t>> bounds;
  for (const auto& file : files) {
    auto b = scan_bounds(file, writer.size());
    if (!b) return std::nullopt;
    bounds.push_back(std::move(*b));
  }
  std::size_t size = bounds[0][0] + 2;
  for (std::size_t i = 0; i < writer.size(); ++i) size += bounds[writer[i]][i + 1] - bounds[writer[i]][i];
  std::vector<std::uint8_t> joined;
  joined.reserve(size);
  platform::prefer_huge_pages(joined.data(), size);
  joined.insert(joined.end(), files[0].begin(), files[0].begin() + static_cast<std::ptrdiff_t>(bounds[0][0]));
  for (std::size_t i = 0; i < writer.size(); ++i) {
    const auto& file = files[writer[i]];
    const auto& b = bounds[writer[i]];
    joined.insert(joined.end(), file.begin() + static_cast<std::ptrdiff_t>(b[i]),
                  file.begin() + static_cast<std::ptrdiff_t>(b[i + 1]));
  }
  joined.push_back(0xFF);
  joined.push_back(kJpegEoi);
  return joined;
}

// The headers of a file up to and including its first scan's, then the end of the image: what the
// decoder reads when the scan's blocks come from elsewhere. Nothing when the layout is not that of
// a file from libjpeg.
std::optional<std::vector<std::uint8_t>> headers_of_first_scan(std::span<const std::uint8_t> jpeg) {
  JpegWalk walk(jpeg, {.at_scan = formats::container::AtScan::ReadHeader});
  while (const auto segment = walk.next()) {
    if (segment->code == kJpegSos) {
      std::vector<std::uint8_t> headers(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(segment->end));
      headers.push_back(0xFF);
      headers.push_back(kJpegEoi);
      return headers;
    }
  }
  return std::nullopt;
}

}  // namespace vantorel::pipeline::detail
