// The WebP chunk list on arbitrary bytes: every entry inside the input, in file order.
#include <cstddef>
#include <cstdint>

#include "metadata/source_facts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto chunks = vantorel::metadata::list_webp_chunks({data, size});
  if (!chunks) return 0;
  std::size_t previous_end = 12;
  for (const auto& chunk : *chunks) {
    if (chunk.payload_begin < previous_end + 8 || chunk.payload_end < chunk.payload_begin ||
        chunk.payload_end > size)
      __builtin_trap();
    previous_end = chunk.payload_end;
  }
  return 0;
}
