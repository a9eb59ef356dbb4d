/*
 * Tests `encode_bmp` and `bmp_file_size`. Each header field of the written file is checked,
 * including the V4 masks and colour space when there is alpha. Every stored row is compared with
 * an Rgba8 conversion of the same image: bottom-up, in BGR(A) order, with zero padding. The size
 * cases place the 32-bit file-size limit at its exact boundary.
 */
#include <gtest/gtest.h>

#include "pipeline/detail/encoder_settings.h"
#include "pipeline/detail/encoders.h"
#include "sample_images.h"

namespace vantorel::test {
namespace {

namespace d = pipeline::detail;

struct BmpCase {
  const char* name;
  PixelLayout layout;
  std::uint32_t width, height;
  // `row_bytes` is width times 3 or 4 bytes, rounded up to a multiple of 4.
  std::uint32_t header_size, bits, compression, row_bytes;
};

const BmpCase bmp_cases[] = {
    {"opaque_24_bit_rows_padded", PixelLayout::Rgb8, 5, 3, 40, 24, 0, 16},  // 15 bytes + 1 padding
    {"opaque_grey_24_bit", PixelLayout::Grey16, 6, 2, 40, 24, 0, 20},       // 18 bytes + 2 padding
    {"alpha_32_bit_v4_header", PixelLayout::Rgba8, 5, 3, 108, 32, 3, 20},
};

class BmpHeaders : public testing::TestWithParam<BmpCase> {};

TEST_P(BmpHeaders, FieldsAndBottomUpRows) {
  const auto& c = GetParam();
  const auto image = prepared(pattern(c.width, c.height, c.layout));
  const auto file = d::encode_bmp(image);
  ASSERT_TRUE(file) << file.error();
  const auto& f = *file;
  // The 14-byte file header plus the info header gives the pixel data offset: 54 with the 40-byte
  // header, 122 with the 108-byte one.
  const std::uint32_t data = 14 + c.header_size;
  ASSERT_EQ(f.size(), data + c.row_bytes * c.height);
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(f[1], 'M');
  // Bytes 2–5 hold the whole file size and bytes 6–9 the two reserved words.
  EXPECT_EQ(le32(f, 2), f.size());
  EXPECT_EQ(le32(f, 6), 0u);
  EXPECT_EQ(le32(f, 10), data);
  EXPECT_EQ(le32(f, 14), c.header_size);
  EXPECT_EQ(le32(f, 18), c.width);
  EXPECT_EQ(le32(f, 22), c.height);  // positive: bottom-up
  EXPECT_EQ(le16(f, 26), 1);
  EXPECT_EQ(le16(f, 28), c.bits);
  EXPECT_EQ(le32(f, 30), c.compression);
  EXPECT_EQ(le32(f, 34), c.row_bytes * c.height);
  for (std::size_t at : {38, 42, 46, 50}) EXPECT_EQ(le32(f, at), 0u);  // resolution, colours
  // Only the 108-byte header carries channel masks and a colour space.
  if (c.header_size == 108) {
    // Masks in little-endian order put blue in byte 0, green in 1, red in 2 and alpha in 3 of each
    // 32-bit pixel.
    EXPECT_EQ(le32(f, 54), 0x00FF0000u);
    EXPECT_EQ(le32(f, 58), 0x0000FF00u);
    EXPECT_EQ(le32(f, 62), 0x000000FFu);
    EXPECT_EQ(le32(f, 66), 0xFF000000u);
    EXPECT_EQ(std::string(f.begin() + 70, f.begin() + 74), "BGRs");  // 0x73524742
    // The 36 bytes of colour endpoints and the 12 bytes of gamma, offsets 74–121, are all zero.
    EXPECT_TRUE(std::all_of(f.begin() + 74, f.begin() + 122, [](std::uint8_t b) { return b == 0; }));
  }

  // The reference is the same prepared image in Rgba8, so even the Grey16 case is checked as 8-bit
  // samples with R = G = B.
  const DecodedImage rgba = formats::convert_layout(image.pixels, PixelLayout::Rgba8).value();
  const std::uint32_t channels = c.bits / 8;
  for (std::uint32_t row = 0; row < c.height; ++row) {
    const std::uint8_t* stored = f.data() + data + row * c.row_bytes;
    // Stored row 0 is the image's last row: for height 3, stored row 0 compares with source row 2.
    const std::uint8_t* want = rgba.samples<std::uint8_t>() + (c.height - 1 - row) * c.width * 4;
    for (std::uint32_t x = 0; x < c.width; ++x) {
      // Red and blue swap places, so stored bytes read B, G, R.
      EXPECT_EQ(stored[channels * x + 0], want[4 * x + 2]);
      EXPECT_EQ(stored[channels * x + 1], want[4 * x + 1]);
      EXPECT_EQ(stored[channels * x + 2], want[4 * x + 0]);
      if (channels == 4) { EXPECT_EQ(stored[4 * x + 3], want[4 * x + 3]); }
    }
    // The bytes past the pixels in each row, 1 for the 5-pixel 24-bit case, must be zero.
    for (std::uint32_t pad = c.width * channels; pad < c.row_bytes; ++pad) EXPECT_EQ(stored[pad], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BmpHeaders, testing::ValuesIn(bmp_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The size field is 32 bits: a file of 2^32 bytes or more cannot be described.
struct SizeCase {
  const char* name;
  std::uint32_t width, height;
  bool alpha;
  bool fits;
};
const SizeCase size_cases[] = {
    // 4-byte rows: 54 + 4 * 1,073,741,810 = 4,294,967,294, the largest that fits.
    {"largest_24_bit", 1, 1073741810, false, true},      {"one_row_more", 1, 1073741811, false, false},
    {"largest_32_bit", 1, 1073741793, true, true},  // 122 + 4 * 1,073,741,793 = 2^32 - 2
    {"one_row_more_32_bit", 1, 1073741794, true, false}, {"widest_sides", 0xFFFFFFFF, 0xFFFFFFFF, true, false},
};

class BmpSizeLimit : public testing::TestWithParam<SizeCase> {};

TEST_P(BmpSizeLimit, FourGigabytesAtMost) {
  const auto& c = GetParam();
  // Only the size arithmetic is exercised; no pixels are allocated, so gigabyte-sized cases run
  // instantly.
  const auto size = d::bmp_file_size(c.width, c.height, c.alpha);
  EXPECT_EQ(size.has_value(), c.fits);
  // A rejected size must say "too large" somewhere in its text.
  if (!c.fits) { EXPECT_NE(size.error().find("too large"), std::string::npos) << size.error(); }
}

INSTANTIATE_TEST_SUITE_P(Table, BmpSizeLimit, testing::ValuesIn(size_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantorel::test
