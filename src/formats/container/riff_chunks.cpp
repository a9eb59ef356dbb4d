#include "formats/container/riff_chunks.h"

namespace vantorel::formats::container {

std::optional<RiffChunkAt> RiffWalk::next() {
  if (end_ != RiffWalkEnd::Walking) return std::nullopt;
  const std::size_t n = bytes_.size();
  // pos_ may pass the end by the pad byte of a last odd chunk; the walk then simply ends.
  if (pos_ > n || n - pos_ < 8) {
    end_ = RiffWalkEnd::EndOfData;
    return std::nullopt;
  }
  const std::size_t size = le32(bytes_.data() + pos_ + 4);
  const std::size_t payload = pos_ + 8;
  if (size > n - payload) {
    end_ = RiffWalkEnd::Cut;
    return std::nullopt;
  }
  RiffChunkAt chunk;
  chunk.type = fourcc_at(bytes_.data() + pos_);
  chunk.offset = pos_;
  chunk.payload = bytes_.subspan(payload, size);
  pos_ = payload + size + (size & 1);
  return chunk;
}

}  // namespace vantorel::formats::container
