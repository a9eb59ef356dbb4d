#include <libdeflate.h>

#include <cassert>
#include <memory>

#include "pdf/prepare_image.h"

namespace vantorel::pdf {

// libdeflate rather than zlib's deflate: the same RFC 1950 format at the same level, in about
// two thirds of the time, and the export runs on the window's thread (bench/bench-pdf.sh).
std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> bytes) {
  struct Free { void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); } };
  const std::unique_ptr<libdeflate_compressor, Free> compressor(libdeflate_alloc_compressor(6));
  assert(compressor);  // fails only without memory

  // libdeflate compresses in one call into a buffer of the worst-case size. That buffer is left
  // uninitialised, so only the pages the result occupies are ever touched; the result is then
  // copied into a buffer of its own size (a fraction of the input for pictures).
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), bytes.size());
  const std::unique_ptr<std::uint8_t[]> scratch(new std::uint8_t[bound]);
  const std::size_t size =
      libdeflate_zlib_compress(compressor.get(), bytes.data(), bytes.size(), scratch.get(), bound);
  assert(size != 0);  // cannot run out of room in a buffer of the bound's size
  return std::vector<std::uint8_t>(scratch.get(), scratch.get() + size);
}

}  // namespace vantorel::pdf
