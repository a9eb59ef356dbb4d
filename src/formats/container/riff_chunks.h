// formats/container/riff_chunks.h: the one walk over a RIFF file's chunks (WebP's container).
//
// After the 12-byte header ("RIFF", a 32-bit little-endian size, the form type) each chunk is a
// four-character code, a 32-bit little-endian payload size and the payload, padded to an even
// length. The walk goes to the end of the bytes, whatever the header's size says, and accepts a
// last chunk without its pad byte. It copies nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "formats/container/bytes.h"

namespace vantorel::formats::container {

inline bool has_webp_header(std::span<const std::uint8_t> bytes) {
  return has_at(bytes, 0, "RIFF") && has_at(bytes, 8, "WEBP");
}

// The file as far as its header's size reaches (that size and the 8 bytes before it), when that
// lies inside the bytes: whatever is appended after it is not part of the file, and libwebp reads
// no further. The bytes unchanged when the header says more than they hold.
inline std::span<const std::uint8_t> riff_extent(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8 || le32(bytes.data() + 4) > bytes.size() - 8) return bytes;
  return bytes.first(std::size_t{le32(bytes.data() + 4)} + 8);
}

struct RiffChunkAt {
  FourCc type{};
  std::size_t offset = 0;  // of the code
  std::span<const std::uint8_t> payload;
};

enum class RiffWalkEnd : std::uint8_t {
  Walking,    // next() has not yet returned nothing
  EndOfData,  // fewer than the 8 bytes of a code and a size after the last chunk
  Cut,        // a payload runs past the end of the bytes
};

class RiffWalk {
 public:
  // From `offset`; 12 steps over the header, which callers check themselves.
  explicit RiffWalk(std::span<const std::uint8_t> bytes, std::size_t offset = 12) : bytes_(bytes), pos_(offset) {}

  std::optional<RiffChunkAt> next();

  RiffWalkEnd end() const { return end_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_;
  RiffWalkEnd end_ = RiffWalkEnd::Walking;
};

}  // namespace vantorel::formats::container
