#include "pdf/embed.h"

#include <cstring>
#include <string_view>

namespace vantorel::pdf {
namespace {

constexpr std::string_view kNoSof = "no SOF marker found before end of file";

bool is_frame_header(std::uint8_t code) {
  // C4 (DHT), C8 (JPG, reserved) and CC (DAC) share the range but are tables, not frames.
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

}  // namespace

std::expected<JpegHeader, std::string> scan_jpeg_header(std::span<const std::uint8_t> bytes) {
  const std::size_t size = bytes.size();
  if (size <= 3 || bytes[0] != 0xFF || bytes[1] != 0xD8)
    return std::unexpected(std::string("not a valid JPEG (missing SOI)"));

  std::size_t pos = 2;
  bool adobe = false;
  // Every round moves forward by at least one byte, so this bound is never the one that stops a
  // well-formed walk; it only makes the end certain.
  for (std::size_t round = 0; round < size; ++round) {
    if (pos >= size) break;
    if (bytes[pos] != 0xFF) return std::unexpected(std::string("expected marker byte (0xFF)"));
    // JPEG allows any number of 0xFF fill bytes before a marker code.
    while (pos < size && bytes[pos] == 0xFF) ++pos;
    if (pos >= size) break;
    const std::uint8_t code = bytes[pos++];
    // TEM and the restart, SOI and EOI markers stand alone.
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD9)) continue;

    // pos <= size here, so size - pos cannot wrap.
    if (size - pos < 2) break;
    const std::size_t length = be16(&bytes[pos]);  // counts itself and the payload
    if (length < 2) return std::unexpected(std::string("invalid (too short) segment length"));
    if (length > size - pos) return std::unexpected(std::string("segment extends past end of file"));
    const std::uint8_t* payload = &bytes[pos + 2];
    const std::size_t payload_size = length - 2;

    if (code == 0xEE && payload_size >= 12 && std::memcmp(payload, "Adobe", 5) == 0) adobe = true;
    if (is_frame_header(code)) {
      if (payload_size <= 5) return std::unexpected(std::string("SOF segment too short"));
      JpegHeader header;
      header.frame_marker = code;
      header.precision = payload[0];
      header.height = be16(payload + 1);
      header.width = be16(payload + 3);
      const unsigned components = payload[5];
      switch (components) {
        case 1: header.color_space = ColorSpace::DeviceGray; break;
        case 3: header.color_space = ColorSpace::DeviceRGB; break;
        case 4:
          header.color_space = ColorSpace::DeviceCMYK;
          // Adobe's writers store CMYK inverted and mark the file with their APP14 segment.
          header.invert_cmyk = adobe;
          break;
        default:
          return std::unexpected("unsupported JPEG component count: " + std::to_string(components));
      }
      return header;
    }
    pos += length;
  }
  return std::unexpected(std::string(kNoSof));
}

std::uint16_t rotation_for_orientation(std::uint8_t orientation) {
  switch (orientation) {
    case 3: return 180;
    case 6: return 90;
    case 8: return 270;
    default: return 0;
  }
}

}  // namespace vantorel::pdf
