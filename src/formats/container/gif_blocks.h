// formats/container/gif_blocks.h: the one walk over a GIF file's blocks.
//
// After the 13-byte header and logical screen descriptor (and the global colour table its packed
// byte announces) come blocks up to the trailer (3B): images (2C, a 10-byte descriptor, a local
// colour table, the LZW minimum code size, then data sub-blocks) and extensions (21, a label, then
// data sub-blocks). Sub-blocks are a length byte and that many bytes, ended by a zero length. The
// walk copies nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vantorel::formats::container {

inline constexpr std::uint8_t kGifImage = 0x2C;
inline constexpr std::uint8_t kGifExtension = 0x21;
inline constexpr std::uint8_t kGifTrailer = 0x3B;

// The bytes a colour table takes: 2^(n+1) RGB triples when the packed byte's top bit is set, n
// being its low three bits.
constexpr std::size_t gif_colour_table_bytes(std::uint8_t packed) {
  return (packed & 0x80) ? 3u * (std::size_t{2} << (packed & 7)) : 0;
}

struct GifBlock {
  std::uint8_t introducer = 0;  // kGifImage or kGifExtension
  std::uint8_t label = 0;       // an extension's label; 0 for an image
  std::size_t offset = 0;       // of the introducer
  std::size_t end = 0;          // just past the sub-blocks' terminator
  // The data sub-blocks, their length bytes and terminator included.
  std::span<const std::uint8_t> sub_blocks;
};

enum class GifWalkEnd : std::uint8_t {
  Walking,    // next() has not yet returned nothing
  Trailer,    // at the trailer
  EndOfData,  // the bytes end where a block is due
  Cut,        // a block runs past the end of the bytes
  Unknown,    // a byte that introduces no block
};

class GifWalk {
 public:
  // After the header and the global colour table; the walk checks neither the signature nor the
  // version, which callers do themselves.
  explicit GifWalk(std::span<const std::uint8_t> bytes);

  std::optional<GifBlock> next();

  GifWalkEnd end() const { return end_; }
  // Where the walk ended: the trailer, the block at fault, or where the next one would be.
  std::size_t end_offset() const { return pos_; }

 private:
  std::optional<GifBlock> finish(GifWalkEnd end);

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_;
  GifWalkEnd end_ = GifWalkEnd::Walking;
};

// Calls `piece` with the data of each sub-block of `sub_blocks` (as a GifBlock holds them), in
// order, up to the terminator.
template <class Piece> void for_each_gif_sub_block(std::span<const std::uint8_t> sub_blocks, Piece&& piece) {
  for (std::size_t at = 0; at < sub_blocks.size() && sub_blocks[at] != 0; at += 1 + sub_blocks[at])
    piece(sub_blocks.subspan(at + 1, sub_blocks[at]));
}

}  // namespace vantorel::formats::container
