#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <climits>

#include "pdf/embed.h"

namespace vantorel::pdf {

std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> bytes) {
  z_stream stream{};
  [[maybe_unused]] const int init = deflateInit(&stream, 6);
  assert(init == Z_OK);  // only fails without memory or on a bad level

  // One output buffer of the bound's size: deflate then runs in a single pass without growing
  // anything; the unused tail is released below.
  std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(bytes.size())));
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.next_out = out.data();
  std::size_t in_left = bytes.size();
  std::size_t out_left = out.size();
  int status = Z_OK;
  // avail_in and avail_out are 32-bit; larger spans are fed in slices.
  while (status != Z_STREAM_END) {
    stream.avail_in = static_cast<uInt>(std::min<std::size_t>(in_left, UINT_MAX));
    stream.avail_out = static_cast<uInt>(std::min<std::size_t>(out_left, UINT_MAX));
    const uInt given_in = stream.avail_in;
    const uInt given_out = stream.avail_out;
    status = deflate(&stream, in_left == given_in ? Z_FINISH : Z_NO_FLUSH);
    assert(status == Z_OK || status == Z_STREAM_END || status == Z_BUF_ERROR);
    in_left -= given_in - stream.avail_in;
    out_left -= given_out - stream.avail_out;
    if (status != Z_STREAM_END && out_left == 0) {
      // The bound is exact for a single pass; grow anyway rather than trust it blindly.
      const std::size_t used = out.size();
      out.resize(used + used / 2 + 65536);
      stream.next_out = out.data() + used;
      out_left = out.size() - used;
    }
  }
  out.resize(stream.total_out);
  deflateEnd(&stream);
  out.shrink_to_fit();
  return out;
}

}  // namespace vantorel::pdf
