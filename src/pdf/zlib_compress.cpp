#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <climits>

#include "pdf/embed.h"

namespace vantorel::pdf {

std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> bytes) {
  z_stream stream{};
  [[maybe_unused]] const int init = deflateInit(&stream, 6);
  assert(init == Z_OK);  // fails only without memory or on a bad level

  // The output grows 32 KiB at a time rather than being sized by deflateBound up front: the
  // bound is as large as the input (gigabytes for a big picture), while the result is usually a
  // fraction of it.
  constexpr std::size_t kStep = 32 * 1024;
  std::vector<std::uint8_t> out;
  std::size_t in_left = bytes.size();
  stream.next_in = const_cast<Bytef*>(bytes.data());
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    const std::size_t used = out.size();
    out.resize(used + kStep);
    stream.next_out = out.data() + used;
    stream.avail_out = static_cast<uInt>(kStep);
    // avail_in is 32-bit; larger inputs are fed in slices.
    if (stream.avail_in == 0 && in_left > 0) {
      stream.avail_in = static_cast<uInt>(std::min<std::size_t>(in_left, UINT_MAX));
      in_left -= stream.avail_in;
    }
    status = deflate(&stream, in_left == 0 ? Z_FINISH : Z_NO_FLUSH);
    assert(status == Z_OK || status == Z_STREAM_END || status == Z_BUF_ERROR);
    out.resize(used + (kStep - stream.avail_out));
  }
  deflateEnd(&stream);
  return out;
}

}  // namespace vantorel::pdf
