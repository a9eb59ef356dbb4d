// The EXIF orientation reader over arbitrary bytes: it must always answer 1 to 8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "formats/orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t orientation = vantorel::formats::read_orientation(std::span<const std::uint8_t>(data, size));
  if (orientation < 1 || orientation > 8) std::abort();
  return 0;
}
