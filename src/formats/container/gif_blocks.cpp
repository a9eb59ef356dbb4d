#include "formats/container/gif_blocks.h"

namespace vantorel::formats::container {

namespace {

// Just past the terminator of the sub-blocks from `at`; nothing when they run past the end.
std::optional<std::size_t> sub_blocks_end(std::span<const std::uint8_t> b, std::size_t at) {
  while (at < b.size()) {
    const std::size_t length = b[at];
    if (length == 0) return at + 1;
    if (length > b.size() - at - 1) return std::nullopt;
    at += 1 + length;
  }
  return std::nullopt;
}

}  // namespace

GifWalk::GifWalk(std::span<const std::uint8_t> bytes)
    : bytes_(bytes), pos_(13 + (bytes.size() > 10 ? gif_colour_table_bytes(bytes[10]) : 0)) {}

std::optional<GifBlock> GifWalk::finish(GifWalkEnd end) {
  end_ = end;
  return std::nullopt;
}

std::optional<GifBlock> GifWalk::next() {
  if (end_ != GifWalkEnd::Walking) return std::nullopt;
  const std::size_t n = bytes_.size();
  if (pos_ >= n) return finish(GifWalkEnd::EndOfData);
  GifBlock block;
  block.introducer = bytes_[pos_];
  block.offset = pos_;
  std::size_t data = 0;
  if (block.introducer == kGifImage) {
    // Separator, left, top, width, height (2 bytes each), packed fields; then the local colour
    // table and the LZW minimum code size.
    if (n - pos_ < 10) return finish(GifWalkEnd::Cut);
    const std::size_t table = gif_colour_table_bytes(bytes_[pos_ + 9]);
    if (table >= n - pos_ - 10) return finish(GifWalkEnd::Cut);
    data = pos_ + 10 + table + 1;
  } else if (block.introducer == kGifExtension) {
    if (n - pos_ < 2) return finish(GifWalkEnd::Cut);
    block.label = bytes_[pos_ + 1];
    data = pos_ + 2;
  } else {
    return finish(block.introducer == kGifTrailer ? GifWalkEnd::Trailer : GifWalkEnd::Unknown);
  }
  const auto end = sub_blocks_end(bytes_, data);
  if (!end) return finish(GifWalkEnd::Cut);
  block.end = *end;
  block.sub_blocks = bytes_.subspan(data, *end - data);
  pos_ = *end;
  return block;
}

}  // namespace vantorel::formats::container
