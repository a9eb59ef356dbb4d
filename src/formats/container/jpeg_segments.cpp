#include "formats/container/jpeg_segments.h"

#include <cstring>

#include "formats/container/bytes.h"

namespace vantorel::formats::container {

namespace {

// Index of the next 0xFF at or after i, or the size. Entropy-coded data is most of a JPEG; memchr
// steps over it many bytes at a time.
std::size_t next_ff(std::span<const std::uint8_t> b, std::size_t i) {
  if (i >= b.size()) return b.size();
  const void* at = std::memchr(b.data() + i, 0xFF, b.size() - i);
  return at ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(at) - b.data()) : b.size();
}

}  // namespace

std::optional<JpegMarker> JpegWalk::finish(JpegWalkEnd end, std::size_t offset) {
  end_ = end;
  end_offset_ = offset;
  return std::nullopt;
}

std::optional<JpegMarker> JpegWalk::next() {
  if (end_ != JpegWalkEnd::Walking) return std::nullopt;
  const std::size_t n = bytes_.size();
  std::size_t pos = pos_;
  if (in_scan_) {
    in_scan_ = false;
    for (;;) {
      pos = next_ff(bytes_, pos);
      if (n - pos < 2) return finish(JpegWalkEnd::CutScan, n);
      const std::uint8_t after = bytes_[pos + 1];
      if (after != 0x00 && (after < 0xD0 || after > 0xD7)) break;  // a marker ends the scan's data
      pos += 2;
    }
  }
  if (pos >= n) return finish(JpegWalkEnd::EndOfData, n);
  if (bytes_[pos] != 0xFF) {
    if (!tolerance_.skip_stray_bytes) return finish(JpegWalkEnd::StrayByte, pos);
    pos = next_ff(bytes_, pos);
    if (pos >= n) return finish(JpegWalkEnd::EndOfData, n);
  }
  while (pos + 1 < n && bytes_[pos + 1] == 0xFF) ++pos;  // fill bytes
  if (pos + 1 >= n) return finish(JpegWalkEnd::EndOfData, n);

  JpegMarker marker;
  marker.code = bytes_[pos + 1];
  marker.offset = pos;
  if (marker.code == kJpegSos && tolerance_.at_scan == AtScan::Stop) {
    marker.end = pos + 2;
    finish(JpegWalkEnd::Scan, pos);
    return marker;
  }
  if (jpeg_stands_alone(marker.code)) {
    marker.end = pos + 2;
    pos_ = marker.end;
    return marker;
  }
  // pos + 2 <= n here, so n - (pos + 2) cannot wrap.
  if (n - (pos + 2) < 2) return finish(JpegWalkEnd::CutLength, pos);
  const std::size_t length = be16(bytes_.data() + pos + 2);  // counts itself
  if (length < 2) return finish(JpegWalkEnd::ShortLength, pos);
  if (length > n - (pos + 2)) return finish(JpegWalkEnd::PastEnd, pos);
  marker.has_length = true;
  marker.payload = bytes_.subspan(pos + 4, length - 2);
  marker.end = pos + 2 + length;
  pos_ = marker.end;
  in_scan_ = marker.code == kJpegSos && tolerance_.at_scan == AtScan::StepOver;
  return marker;
}

}  // namespace vantorel::formats::container
