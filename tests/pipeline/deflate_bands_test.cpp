/*
 * Tests the DEFLATE helpers against zlib itself. `find_deflate_end` must locate the final-block
 * flag and the last bit of raw streams built with stored, fixed, dynamic and run-length blocks. It
 * must refuse cut or malformed streams and come back on noise. `zlib_level9_in_bands` must join
 * separately compressed bands into one zlib stream that inflates to the input and is barely larger
 * than a one-band stream.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zlib.h>

#include "pipeline/detail/deflate_bands.h"

namespace vantorel::pipeline::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Data whose DEFLATE form has every block type: noise (stored blocks), long runs and repeated
// text (Huffman blocks), in stretches of `piece` bytes.
Bytes mixed_data(std::size_t size, std::size_t piece) {
  // The stretch index modulo 3 picks the kind. With `piece` 7000, bytes 0–6999 are noise,
  // 7000–13999 runs, 14000–20999 text, and then noise again.
  Bytes data(size);
  std::uint32_t state = 7;
  const std::string text = "the quick brown fox jumps over the lazy dog 0123456789 ";
  for (std::size_t i = 0; i < size; ++i) {
    // A linear congruential step keeps the data the same on every run and platform.
    state = state * 1664525u + 1013904223u;
    switch (i / piece % 3) {
      case 0: data[i] = static_cast<std::uint8_t>(state >> 24); break;
      // `i / 5000` changes only every 5000 bytes, giving long runs of one value.
      case 1: data[i] = static_cast<std::uint8_t>(i / 5000); break;
      // The top state bit flips the lowest bit of some characters, so the text repeats with small
      // changes instead of exactly.
      default: data[i] = static_cast<std::uint8_t>(text[i % text.size()] ^ (state >> 31)); break;
    }
  }
  return data;
}

Bytes inflate_zlib(const Bytes& stream, std::size_t expected) {
  // One spare byte: output longer than `expected` either fails `uncompress` or comes back one byte
  // too long, so it never equals the input.
  Bytes out(expected + 1);
  uLongf size = static_cast<uLongf>(out.size());
  if (uncompress(out.data(), &size, stream.data(), static_cast<uLong>(stream.size())) != Z_OK) return {};
  out.resize(size);
  return out;
}

// A raw DEFLATE stream from zlib at `level` with `strategy`.
Bytes zlib_raw(const Bytes& data, int level, int strategy) {
  z_stream z{};
  // Negative window bits (-15) ask for raw DEFLATE with a 32 KiB window and no zlib header or
  // checksum.
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  // `deflateBound` plus a margin lets one `Z_FINISH` call write the whole stream.
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// True when a raw stream inflates to its end (a final block seen).
bool inflates_to_end(const Bytes& raw, std::size_t expected) {
  z_stream z{};
  // Also raw (-15), so the stream is read with no header expected.
  inflateInit2(&z, -15);
  Bytes out(expected + 16);
  z.next_in = const_cast<Bytef*>(raw.data());
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  // `Z_STREAM_END` comes only after a block flagged final has been fully decoded.
  return status == Z_STREAM_END;
}

struct WalkCase {
  const char* name;
  int level;
  int strategy;
};

// Level 0 writes stored blocks, `Z_FIXED` forces fixed Huffman codes, and `Z_RLE` limits matches
// to distance one.
const WalkCase walk_cases[] = {
    {"stored_blocks", 0, Z_DEFAULT_STRATEGY},
    {"fixed_huffman", 9, Z_FIXED},
    {"dynamic_huffman", 9, Z_DEFAULT_STRATEGY},
    {"run_lengths", 6, Z_RLE},
};

class DeflateWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(DeflateWalk, FindsTheFinalBlockAndTheEnd) {
  const Bytes data = mixed_data(300000, 7000);
  const Bytes raw = zlib_raw(data, GetParam().level, GetParam().strategy);
  const auto ends = find_deflate_end(raw).value();
  // Rounding the end bit up to whole bytes must give the stream length, so the end lies in the
  // last byte.
  EXPECT_EQ((ends.end_bit + 7) / 8, raw.size());
  ASSERT_LT(ends.final_block_bit, ends.end_bit);
  // DEFLATE packs bits from the least significant end. Bit 803 is bit 3 of byte 100, and it must
  // be the BFINAL flag, set to 1.
  EXPECT_EQ(raw[ends.final_block_bit / 8] >> (ends.final_block_bit % 8) & 1, 1);
  // With the flag cleared the stream no longer ends there.
  Bytes cleared = raw;
  cleared[ends.final_block_bit / 8] &= static_cast<std::uint8_t>(~(1u << (ends.final_block_bit % 8)));
  EXPECT_TRUE(inflates_to_end(raw, data.size()));
  EXPECT_FALSE(inflates_to_end(cleared, data.size()));
}

INSTANTIATE_TEST_SUITE_P(Table, DeflateWalk, testing::ValuesIn(walk_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeflateWalk, RefusesCutAndBrokenStreams) {
  const Bytes raw = zlib_raw(mixed_data(100000, 3000), 9, Z_DEFAULT_STRATEGY);
  // Empty, one byte, half and one byte short: none of these cuts holds a complete final block.
  for (const std::size_t keep : {std::size_t{0}, std::size_t{1}, raw.size() / 2, raw.size() - 1}) {
    EXPECT_FALSE(find_deflate_end(Bytes(raw.begin(), raw.begin() + static_cast<long>(keep))).has_value()) << keep;
  }
  EXPECT_FALSE(find_deflate_end(Bytes{0x07}).has_value());  // block type 3 does not exist
  Bytes noise(5000);
  std::uint32_t state = 1;
  for (auto& b : noise) b = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  (void)find_deflate_end(noise);  // any answer, but within the buffer and in finite time
}

struct BandCase {
  const char* name;
  std::size_t size;
  std::size_t piece;
  unsigned bands;
};

const BandCase band_cases[] = {
    {"below_the_band_size_is_one_stream", 500000, 9000, 2},
    {"two_bands", 3000000, 40000, 2},
    {"three_bands_ending_in_noise", 3300000, 1100000, 3},
    {"bands_of_runs_only", 4000000, 100000000, 2},
};

class DeflateBands : public testing::TestWithParam<BandCase> {};

// Each case's data is compressed in `c.bands` bands, and the result must be a single well-formed
// zlib stream.
TEST_P(DeflateBands, JoinIntoOneZlibStream) {
  const auto& c = GetParam();
  const Bytes data = mixed_data(c.size, c.piece);
  const Bytes stream = zlib_level9_in_bands(data, c.bands).value();
  ASSERT_GE(stream.size(), 6u);
  EXPECT_EQ(stream[0], 0x78);
  // 0x78 0xDA is the zlib header for a 32 KiB deflate window at the best-compression level.
  EXPECT_EQ(stream[1], 0xDA);
  EXPECT_EQ(inflate_zlib(stream, data.size()), data);
  // A one-band run of the same data is the baseline; 1,000,000 bytes in one band allow at most
  // 1,010,063 bytes in bands.
  const Bytes single = zlib_level9_in_bands(data, 1).value();
  // Lost history at the joins costs little.
  EXPECT_LT(stream.size(), single.size() + single.size() / 100 + 64);
}

INSTANTIATE_TEST_SUITE_P(Table, DeflateBands, testing::ValuesIn(band_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantorel::pipeline::detail
