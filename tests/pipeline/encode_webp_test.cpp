/*
 * Checks the WebP encoder from outside. It lists the RIFF chunks of encode_webp's output to
 * confirm the container shape for lossy and lossless, opaque and transparent images, and checks
 * that sides above 16,383 are refused with a fixed message. A further test checks that lossless
 * output keeps the colours of fully transparent pixels through a dwebp decode. The last table runs
 * libwebp's cwebp on the same pixels written as PAM and demands byte-identical files, which pins
 * the quality, effort and method the encoder derives from JobConfig and image size.
 */
#include <gtest/gtest.h>

#include "pipeline/detail/encoders.h"
#include "sample_images.h"

namespace vantorel::test {
namespace {

namespace d = pipeline::detail;
using pipeline::JobConfig;

// The four-character ids of the chunks inside the RIFF/WEBP container, in file order.
std::vector<std::string> webp_chunks(const std::vector<std::uint8_t>& file) {
  std::vector<std::string> ids;
  if (file.size() < 12 || std::string(file.begin(), file.begin() + 4) != "RIFF" ||
      std::string(file.begin() + 8, file.begin() + 12) != "WEBP") {
    // A file without the RIFF/WEBP header yields no ids, which fails any expected list.
    return ids;
  }
  // After the 12-byte "RIFF", size, "WEBP" header, each chunk is a 4-byte id and a little-endian
  // size, with odd payloads padded by one byte: a 5-byte chunk moves at by 8 + 5 + 1 = 14.
  // Scanning stops once fewer than 8 bytes remain.
  for (std::size_t at = 12; at + 8 <= file.size();) {
    ids.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                     file.begin() + static_cast<std::ptrdiff_t>(at + 4));
    const std::size_t size = le32(file, at + 4);
    at += 8 + size + (size & 1);
  }
  return ids;
}

struct ChunkCase {
  const char* name;
  bool lossless;
  bool alpha;
  std::vector<std::string> chunks;
};
// Lossy output with alpha needs the extended VP8X header and a separate ALPH chunk before the VP8
// bitstream, while VP8L carries alpha in its own bitstream and so stands alone either way.
const ChunkCase chunk_cases[] = {
    {"opaque_lossy_is_simple_vp8", false, false, {"VP8 "}},
    {"transparent_lossy_has_vp8x_and_alph", false, true, {"VP8X", "ALPH", "VP8 "}},
    {"opaque_lossless_is_vp8l", true, false, {"VP8L"}},
    {"transparent_lossless_is_vp8l", true, true, {"VP8L"}},
};

class WebpChunks : public testing::TestWithParam<ChunkCase> {};

TEST_P(WebpChunks, AsLibwebpWritesThem) {
  const auto& c = GetParam();
  JobConfig config;
  config.webp_lossless = c.lossless;
  const auto image = prepared(pattern(40, 30, c.alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8));
  const auto file = d::encode_webp(image, 80, config);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(webp_chunks(*file), c.chunks);
}

INSTANTIATE_TEST_SUITE_P(Table, WebpChunks, testing::ValuesIn(chunk_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A side above 16,383 cannot be written, lossy or lossless, wide or tall; 16,383 itself can.
TEST(WebpEncoder, SidesAbove16383AreRefusedInWords) {
  struct Case {
    std::uint32_t width, height;
    bool fits;
  };
  // Each case is tried both lossy and lossless; only 16383×1 must encode.
  for (const Case c : {Case{16384, 1, false}, Case{1, 16384, false}, Case{20000, 100, false}, Case{16383, 1, true}}) {
    const auto image = prepared(*DecodedImage::allocate(c.width, c.height, PixelLayout::Rgb8));
    for (bool lossless : {false, true}) {
      JobConfig config;
      config.webp_lossless = lossless;
      const auto file = d::encode_webp(image, 80, config);
      if (c.fits) {
        EXPECT_TRUE(file) << c.width << "x" << c.height;
        continue;
      }
      // ASSERT stops at the first oversized case that encodes anyway, before error() would be read
      // from a success.
      ASSERT_FALSE(file);
      EXPECT_EQ(file.error(), "WebP pictures can be at most 16383 pixels wide and high");
    }
  }
}

// exact = 1: what lies under fully transparent pixels survives a lossless encode.
TEST(WebpEncoder, LosslessKeepsColoursUnderTransparentPixels) {
  const auto image = prepared(rgba_image(16, 16, [](std::uint32_t x, std::uint32_t y) {
    // Red x * 16, green y * 16, blue 0x40, alpha 0; libwebp outside exact mode may change colours
    // under fully transparent pixels.
    return (x * 16) | (y * 16) << 8 | 0x40u << 16;  // alpha 0 everywhere
  }));
  JobConfig config;
  config.webp_lossless = true;
  const auto file = d::encode_webp(image, 80, config);
  ASSERT_TRUE(file) << file.error();
  TempDir dir;
  const auto decoded = decode_with(dir, *file, "webp", "dwebp -pam {in} -o {out}");
  ASSERT_TRUE(decoded);
  const auto in = image.pixels.pixels.bytes();
  // The decoded PAM must equal the input RGBA bytes, colours under zero alpha included.
  EXPECT_TRUE(std::equal(in.begin(), in.end(), decoded->samples.begin(), decoded->samples.end()));
}

// The settings are libwebp's defaults plus the few we set, so the reference encoder given the
// same settings writes the same bytes.
struct PeerCase {
  const char* name;
  bool lossless;
  // Sets JobConfig::for_estimate, which for lossless the table expects to lower effort to 25 and
  // method to 4.
  bool for_estimate;
  std::uint32_t width, height;
  const char* cwebp_options;
};
// Quality 80 goes to encode_webp in every case; the lossless rows expect effort 100 up to
// 1,000,000 pixels, 75 above (1001 × 1000 is 1,001,000 pixels) and 25 when estimating, with -exact
// for the kept transparent colours.
const PeerCase peer_cases[] = {
    {"lossy_quality_80", false, false, 64, 48, "-q 80"},
    {"lossless_effort_100_method_5", true, false, 64, 48, "-lossless -exact -q 100 -m 5"},
    // One pixel over 1,000,000: the effort drops to 75.
    {"lossless_large_effort_75_method_5", true, false, 1001, 1000, "-lossless -exact -q 75 -m 5"},
    {"lossless_estimate_effort_25_method_4", true, true, 64, 48, "-lossless -exact -q 25 -m 4"},
};

class WebpAsReferenceEncoder : public testing::TestWithParam<PeerCase> {};

TEST_P(WebpAsReferenceEncoder, SameBytesAtTheSameSettings) {
  const auto& c = GetParam();
  // Periodic, so cheap to encode even at a million pixels, yet effort 75 and 100 differ on it.
  const auto image = prepared(pattern(c.width, c.height, PixelLayout::Rgba8));
  JobConfig config;
  config.webp_lossless = c.lossless;
  config.for_estimate = c.for_estimate;
  const auto file = d::encode_webp(image, 80, config);
  ASSERT_TRUE(file) << file.error();
  TempDir dir;
  // Writes the very pixels given to encode_webp, so both encoders see identical input.
  write_pam(dir / "in.pam", image.pixels);
  const auto peer = run_command("cwebp -quiet " + std::string(c.cwebp_options) + " " + (dir / "in.pam").string() +
                                " -o " + (dir / "peer.webp").string());
  ASSERT_EQ(peer.status, 0);
  // Byte equality holds only if every setting the encoder changes from libwebp's defaults is
  // mirrored in cwebp_options.
  EXPECT_EQ(*file, read_bytes(dir / "peer.webp"));
}

INSTANTIATE_TEST_SUITE_P(Table, WebpAsReferenceEncoder, testing::ValuesIn(peer_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantorel::test
