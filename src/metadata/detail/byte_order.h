// metadata/detail/byte_order.h: fixed-width reads and writes of the three containers' fields.
// Callers check that the bytes are there; these only assemble them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantorel::metadata::detail {

// The 16-bit reads also return uint32_t; bytes 0x12 0x34 give 0x1234 here and 0x3412 from
// read_le16.
inline std::uint32_t read_be16(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 8 | p[1];
}
// Each byte is cast before it is shifted: a byte of 0x80 or more, promoted to int and shifted by
// 24, would not fit.
inline std::uint32_t read_be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
inline std::uint32_t read_le16(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}
inline std::uint32_t read_le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}

// Most significant byte first, keeping only the low 16 bits: 0x12345 writes 0x23 0x45.
inline void append_be16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
inline void append_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
// Only the low three bytes, lowest first: 0x010203 writes 03 02 01, and any higher byte is
// dropped.
inline void append_le24(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift <= 16; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
inline void append_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift <= 24; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace vantorel::metadata::detail
