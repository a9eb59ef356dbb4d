// pipeline/detail/deflate_bands.h: one zlib stream at level 9, compressed in bands on several
// threads. libdeflate has no streaming interface, so each band is compressed on its own and the
// raw DEFLATE streams are joined: the final-block flag of every band but the last is cleared and an
// empty stored block (five bytes at most) brings the stream to a byte boundary for the next band.
// The other cost in size is that a band cannot refer back into the one before it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct libdeflate_compressor;

namespace vantorel::pipeline::detail {

struct FreeCompressor {
  void operator()(libdeflate_compressor* compressor) const;
};
using Compressor = std::unique_ptr<libdeflate_compressor, FreeCompressor>;

// A libdeflate compressor at `level`; null when its memory cannot be had.
Compressor new_compressor(int level);

// A zlib stream (header 78 DA, Adler-32 trailer) of `data` at libdeflate's level 9, compressed in
// `bands` pieces at once (1 = on the calling thread only). Nothing when compression fails.
// `release`, when given, is called once `data` is read for the last time, before the pieces are
// joined, so that the caller can free it while the stream takes shape.
std::optional<std::vector<std::uint8_t>> zlib_level9_in_bands(std::span<const std::uint8_t> data, unsigned bands,
                                                              const std::function<void()>& release = {});

// Where a raw DEFLATE stream's final block header starts and where its last block ends, in bits
// from the start; nothing when the stream is malformed or runs past the end of `stream`.
struct DeflateEnds {
  std::size_t final_block_bit;
  std::size_t end_bit;
};
std::optional<DeflateEnds> find_deflate_end(std::span<const std::uint8_t> stream);

}  // namespace vantorel::pipeline::detail
