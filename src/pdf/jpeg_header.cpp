/*
 * Reads a JPEG's marker segments only as far as its first frame header, to learn the stored size,
 * the precision, the colour space and whether CMYK samples are inverted. It also maps an
 * orientation value to the page turn that shows the picture upright. JpegWalk steps from marker to
 * marker and reports why a walk stopped early.
 */
#include "pdf/prepare_image.h"

#include "formats/container/bytes.h"
#include "formats/container/jpeg_segments.h"

namespace vantorel::pdf {

using formats::container::be16;
using formats::container::has_at;
using formats::container::JpegWalk;
using formats::container::JpegWalkEnd;

std::expected<JpegHeader, std::string> scan_jpeg_header(std::span<const std::uint8_t> bytes) {
  // A 3-byte FF D8 FF is refused: more than 3 bytes are needed.
  if (bytes.size() <= 3 || bytes[0] != 0xFF || bytes[1] != formats::container::kJpegSoi)
    return std::unexpected(std::string("not a valid JPEG (missing SOI)"));

  bool adobe = false;
  // The walk goes on past any marker that stands alone, an end-of-image marker included, until the
  // first frame header.
  JpegWalk walk(bytes, {.at_scan = formats::container::AtScan::ReadHeader});
  while (const auto marker = walk.next()) {
    const std::span<const std::uint8_t> payload = marker->payload;
    // Counts only when it comes before the frame header.
    if (marker->code == 0xEE && payload.size() >= 12 && has_at(payload, 0, "Adobe")) adobe = true;
    if (!marker->has_length || !formats::container::jpeg_frame_header(marker->code)) continue;
    // Precision, height, width (big-endian) and component count fill payload bytes 0 to 5.
    if (payload.size() <= 5) return std::unexpected(std::string("SOF segment too short"));
    JpegHeader header;
    header.frame_marker = marker->code;
    header.precision = payload[0];
    header.height = be16(&payload[1]);
    header.width = be16(&payload[3]);
    const unsigned components = payload[5];
    switch (components) {
      case 1: header.color_space = ColorSpace::DeviceGray; break;
      case 3: header.color_space = ColorSpace::DeviceRGB; break;
      case 4:
        header.color_space = ColorSpace::DeviceCMYK;
        // Adobe's writers store CMYK inverted and mark the file with their APP14 segment.
        header.invert_cmyk = adobe;
        break;
      default: return std::unexpected("unsupported JPEG component count: " + std::to_string(components));
    }
    return header;
  }
  // No frame header was found; the walk's end reason picks the message.
  switch (walk.end()) {
    case JpegWalkEnd::StrayByte: return std::unexpected(std::string("expected marker byte (0xFF)"));
    case JpegWalkEnd::ShortLength: return std::unexpected(std::string("invalid (too short) segment length"));
    case JpegWalkEnd::PastEnd: return std::unexpected(std::string("segment extends past end of file"));
    default: return std::unexpected(std::string("no SOF marker found before end of file"));
  }
}

PageTurn turn_for_orientation(std::uint8_t orientation) {
  switch (orientation) {
    case 2: return {0, true};
    case 3: return {180, false};
    case 4: return {180, true};  // upside down: a flip, then half a turn
    case 5: return {270, true};  // transposed
    case 6: return {90, false};
    case 7: return {90, true};  // transverse
    case 8: return {270, false};
    default: return {};
  }
}

}  // namespace vantorel::pdf
