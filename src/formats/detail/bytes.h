// formats/detail/bytes.h: reading numbers and tags out of untrusted byte buffers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace vantorel::formats::detail {

// Callers check that the bytes exist; these only assemble them.
inline std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[1] << 8 | p[0]); }
inline std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
inline std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

// True when `tag` lies whole inside `bytes` at `offset`.
inline bool has_at(std::span<const std::uint8_t> bytes, std::size_t offset,
                   std::span<const std::uint8_t> tag) {
  return offset <= bytes.size() && tag.size() <= bytes.size() - offset &&
         std::memcmp(bytes.data() + offset, tag.data(), tag.size()) == 0;
}
template <std::size_t N>
inline bool has_at(std::span<const std::uint8_t> bytes, std::size_t offset, const char (&tag)[N]) {
  return has_at(bytes, offset, {reinterpret_cast<const std::uint8_t*>(tag), N - 1});
}

}  // namespace vantorel::formats::detail
