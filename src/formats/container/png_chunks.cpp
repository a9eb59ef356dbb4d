/*
 * Walks a PNG's chunks one per next() call, giving views into the bytes and recording in end_ why
 * the walk stopped; pos_ moves only past whole chunks.
 */
#include "formats/container/png_chunks.h"

namespace vantorel::formats::container {

std::optional<PngChunkAt> PngWalk::next() {
  if (end_ != PngWalkEnd::Walking) return std::nullopt;
  const std::size_t n = bytes_.size();
  // A caller's offset may lie past the end.
  if (pos_ > n || n - pos_ < 8) {
    end_ = PngWalkEnd::EndOfData;
    return std::nullopt;
  }
  const std::size_t length = be32(bytes_.data() + pos_);
  if (length > kMaxPngChunkData) {
    end_ = PngWalkEnd::TooLong;
    return std::nullopt;
  }
  // pos_ + 8 <= n here, so neither subtraction wraps.
  const std::size_t data = pos_ + 8;
  if (length > n - data) {
    end_ = PngWalkEnd::Cut;
    return std::nullopt;
  }
  PngChunkAt chunk;
  chunk.type = fourcc_at(bytes_.data() + pos_ + 4);
  chunk.offset = pos_;
  chunk.data = bytes_.subspan(data, length);
  if (n - data - length < 4) {  // the CRC is cut off
    end_ = PngWalkEnd::Cut;
    // pos_ is left at this chunk's length field, which end_offset() then reports.
    if (!tolerance_.data_without_crc) return std::nullopt;
    return chunk;
  }
  // 4 length bytes, 4 type bytes, the data and 4 CRC bytes: a 13-byte chunk stores 25.
  chunk.stored = bytes_.subspan(pos_, length + 12);
  pos_ = data + length + 4;
  if (chunk.type == fourcc("IEND")) end_ = PngWalkEnd::Iend;
  return chunk;
}

}  // namespace vantorel::formats::container
