#include <libdeflate.h>
#include <zlib.h>

#include <memory>
#include <new>

#include "base/invariant.h"
#include "pdf/prepare_image.h"

namespace vantorel::pdf {

// libdeflate rather than zlib's deflate: the same RFC 1950 format at the same level, in about
// two thirds of the time, and the export runs on the window's thread (bench/bench-pdf.sh).
std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> bytes) {
  struct Free {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
  };
  const std::unique_ptr<libdeflate_compressor, Free> compressor(libdeflate_alloc_compressor(6));
  if (!compressor) throw std::bad_alloc();  // its only failure

  // libdeflate compresses in one call into a buffer of the worst-case size. That buffer is left
  // uninitialised, so only the pages the result occupies are ever touched; the result is then
  // copied into a buffer of its own size (a fraction of the input for pictures).
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), bytes.size());
  const std::unique_ptr<std::uint8_t[]> scratch(new std::uint8_t[bound]);
  const std::size_t size = libdeflate_zlib_compress(compressor.get(), bytes.data(), bytes.size(), scratch.get(), bound);
  VANTOREL_INVARIANT(size != 0);  // cannot run out of room in a buffer of the bound's size
  return std::vector<std::uint8_t>(scratch.get(), scratch.get() + size);
}

std::vector<std::uint8_t> zlib_compress_pieces(const std::function<std::size_t(std::span<std::uint8_t>)>& next) {
  z_stream stream{};
  if (deflateInit(&stream, 6) != Z_OK) throw std::bad_alloc();  // its only failure
  struct End {
    z_stream* stream;
    ~End() { deflateEnd(stream); }
  } end{&stream};
  constexpr std::size_t kStep = 32 * 1024;
  // Pieces of a mebibyte keep the buffer small and zlib's calls few.
  std::vector<std::uint8_t> piece(std::size_t{1} << 20);
  std::vector<std::uint8_t> out;
  int flush = Z_NO_FLUSH;
  do {
    const std::size_t filled = next(piece);
    if (filled == 0) flush = Z_FINISH;
    stream.next_in = piece.data();
    stream.avail_in = static_cast<uInt>(filled);
    int status;
    do {
      const std::size_t used = out.size();
      out.resize(used + kStep);
      stream.next_out = out.data() + used;
      stream.avail_out = static_cast<uInt>(kStep);
      status = deflate(&stream, flush);
      VANTOREL_INVARIANT(status != Z_STREAM_ERROR);
      out.resize(out.size() - stream.avail_out);
    } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  } while (flush != Z_FINISH);
  out.shrink_to_fit();
  return out;
}

}  // namespace vantorel::pdf
