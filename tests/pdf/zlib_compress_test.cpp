// The stream data of decoded images: standard zlib that any inflater reads back exactly.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "pdf/prepare_image.h"

namespace vantorel::pdf {
namespace {

std::vector<std::uint8_t> inflate_all(const std::vector<std::uint8_t>& packed, std::size_t size) {
  std::vector<std::uint8_t> out(size + 1);
  uLongf out_size = out.size();
  if (uncompress(out.data(), &out_size, packed.data(), packed.size()) != Z_OK) return {0xEE};
  out.resize(out_size);
  return out;
}

TEST(ZlibCompress, RoundTripsAcrossOutputSteps) {
  std::mt19937 random(7);
  // Empty, tiny, and incompressible noise larger than one 32 KiB deflate window.
  for (std::size_t size : {0u, 1u, 1000u, 70000u, 300000u}) {
    std::vector<std::uint8_t> input(size);
    for (auto& b : input) b = static_cast<std::uint8_t>(random());
    const auto packed = zlib_compress(input);
    ASSERT_GE(packed.size(), 6u);
    // CMF 0x78 (deflate, 32 KiB window); FLG 0x9C marks the default level, 6.
    EXPECT_EQ(packed[0], 0x78);
    EXPECT_EQ(packed[1], 0x9C);
    EXPECT_EQ(inflate_all(packed, size), input) << size;
  }
}

}  // namespace
}  // namespace vantorel::pdf
