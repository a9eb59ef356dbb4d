// formats/container/png_chunks.h: the one walk over a PNG file's chunks.
//
// After the 8-byte signature, each chunk is a 32-bit big-endian data length, a four-byte type, the
// data and a CRC of type and data. The walk ends after IEND: whatever follows is not part of the
// image. It copies nothing; CRCs are left to the readers that care.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "formats/container/bytes.h"

namespace vantorel::formats::container {

inline constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// Chunk lengths are limited to 2^31 - 1 so that they read the same as signed numbers.
inline constexpr std::size_t kMaxPngChunkData = 0x7FFFFFFF;

inline bool has_png_signature(std::span<const std::uint8_t> bytes) { return has_at(bytes, 0, kPngSignature); }

struct PngChunkAt {
  FourCc type{};
  std::size_t offset = 0;  // of the length field
  std::span<const std::uint8_t> data;
  // Length, type, data and CRC as stored; empty for a chunk whose CRC the file cuts off (given
  // only with PngTolerance::data_without_crc).
  std::span<const std::uint8_t> stored;
};

struct PngTolerance {
  // A last chunk whose data is whole but whose CRC is cut off is given (and then the walk ends
  // with Cut), for readers that want only a chunk's data; otherwise the walk ends at it.
  bool data_without_crc = false;
};

enum class PngWalkEnd : std::uint8_t {
  Walking,    // next() has not yet returned nothing
  Iend,       // IEND was given
  EndOfData,  // fewer than the 8 bytes of a length and a type after the last whole chunk
  Cut,        // a chunk runs past the end of the bytes
  TooLong,    // a length above kMaxPngChunkData
};

class PngWalk {
 public:
  // From `offset`; 8 steps over the signature, which callers check themselves.
  explicit PngWalk(std::span<const std::uint8_t> bytes, PngTolerance tolerance = {}, std::size_t offset = 8)
      : bytes_(bytes), tolerance_(tolerance), pos_(offset) {}

  std::optional<PngChunkAt> next();

  PngWalkEnd end() const { return end_; }
  // Where the walk ended: the length field of the chunk at fault, or where the next one would be.
  std::size_t end_offset() const { return pos_; }

 private:
  std::span<const std::uint8_t> bytes_;
  PngTolerance tolerance_;
  std::size_t pos_;
  PngWalkEnd end_ = PngWalkEnd::Walking;
};

}  // namespace vantorel::formats::container
