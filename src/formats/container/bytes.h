// formats/container/bytes.h: the fixed-width numbers and four-character tags of the image
// containers, read out of untrusted buffers and written into new ones. Readers only assemble
// bytes: callers check first that the bytes are there.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace vantorel::formats::container {

inline std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[1] << 8 | p[0]); }
inline std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
inline std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

inline void append_be16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
inline void append_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
inline void append_le24(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift <= 16; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
inline void append_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift <= 24; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// True when `tag` lies whole inside `bytes` at `offset`.
inline bool has_at(std::span<const std::uint8_t> bytes, std::size_t offset, std::span<const std::uint8_t> tag) {
  return offset <= bytes.size() && tag.size() <= bytes.size() - offset &&
         std::memcmp(bytes.data() + offset, tag.data(), tag.size()) == 0;
}
template <std::size_t N>
inline bool has_at(std::span<const std::uint8_t> bytes, std::size_t offset, const char (&tag)[N]) {
  return has_at(bytes, offset, {reinterpret_cast<const std::uint8_t*>(tag), N - 1});
}

// The type of a PNG chunk or a RIFF chunk: four bytes, compared as they are.
using FourCc = std::array<std::uint8_t, 4>;
constexpr FourCc fourcc(const char (&text)[5]) {
  return {static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[1]), static_cast<std::uint8_t>(text[2]),
          static_cast<std::uint8_t>(text[3])};
}
inline FourCc fourcc_at(const std::uint8_t* p) { return {p[0], p[1], p[2], p[3]}; }

}  // namespace vantorel::formats::container
