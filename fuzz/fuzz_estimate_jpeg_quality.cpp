// The JPEG quality estimate on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "metadata/source_facts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto quality = vantorel::metadata::estimate_jpeg_quality({data, size});
  if (quality && (*quality < 1 || *quality > 100)) __builtin_trap();
  return 0;
}
