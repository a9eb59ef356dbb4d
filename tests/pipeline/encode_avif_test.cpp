#include <gtest/gtest.h>

#include <thread>

#include "pipeline/detail/encoder_settings.h"
#include "pipeline/detail/encoders.h"
#include "sample_images.h"

namespace vantorel::test {
namespace {

namespace d = pipeline::detail;

struct QuantizerCase {
  int quality;
  int quantizer_255;  // AV1's quantiser index
  int aom_0_63;       // libavif's scale, the entry whose index is nearest
};
const QuantizerCase quantizer_cases[] = {
    {100, 0, 0},   {95, 33, 8},   {90, 66, 16},  // 66 lies between 64 and 68: the finer wins
    {82, 119, 30}, {81, 120, 30}, {80, 121, 30}, {50, 159, 40},
    {26, 190, 47}, {25, 191, 48}, {1, 252, 62},  // 252 lies between 249 and 255
};

class AvifQuantizer : public testing::TestWithParam<QuantizerCase> {};

TEST_P(AvifQuantizer, FromQuality) {
  const auto& c = GetParam();
  EXPECT_EQ(d::avif_quantizer(static_cast<std::uint8_t>(c.quality)), c.quantizer_255);
  EXPECT_EQ(d::aom_quantizer(static_cast<std::uint8_t>(c.quantizer_255)), c.aom_0_63);
}

INSTANTIATE_TEST_SUITE_P(Table, AvifQuantizer, testing::ValuesIn(quantizer_cases),
                         [](const auto& info) { return "quality_" + std::to_string(info.param.quality); });

// What avifdec reports about a file, one "key: value" line each.
std::string avif_info(const TempDir& dir, const std::vector<std::uint8_t>& file) {
  write_bytes(dir / "info.avif", file);
  return run_command("avifdec --info " + (dir / "info.avif").string()).out;
}

bool has_line(const std::string& info, const std::string& key, const std::string& value) {
  const auto at = info.find(key);
  if (at == std::string::npos) return false;
  const auto line = info.substr(at, info.find('\n', at) - at);
  return line.find(": " + value) != std::string::npos;
}

struct InfoCase {
  const char* name;
  PixelLayout layout;
  int quality;
  const char* format;
  const char* alpha;
};
const InfoCase info_cases[] = {
    {"opaque_below_90_is_420_without_alpha", PixelLayout::Rgb8, 80, "YUV420", "Absent"},
    {"from_90_chroma_keeps_full_resolution", PixelLayout::Rgb16, 90, "YUV444", "Absent"},
    {"alpha_is_unassociated", PixelLayout::Rgba8, 60, "YUV420", "Not premultiplied"},
};

class AvifFile : public testing::TestWithParam<InfoCase> {};

TEST_P(AvifFile, DescribesItselfAsSet) {
  const auto& c = GetParam();
  const auto file = d::encode_avif(prepared(pattern(40, 30, c.layout)), static_cast<std::uint8_t>(c.quality));
  ASSERT_TRUE(file) << file.error();
  TempDir dir;
  const std::string info = avif_info(dir, *file);
  EXPECT_TRUE(has_line(info, "Resolution", "40x30")) << info;
  EXPECT_TRUE(has_line(info, "Bit Depth", "8")) << info;
  EXPECT_TRUE(has_line(info, "Format", c.format)) << info;
  EXPECT_TRUE(has_line(info, "Alpha", c.alpha)) << info;
  EXPECT_TRUE(has_line(info, "Range", "Full")) << info;
  EXPECT_TRUE(has_line(info, "Matrix Coeffs.", "6")) << info;  // YCbCr, BT.601
  EXPECT_TRUE(has_line(info, "ICC Profile", "Absent")) << info;
  EXPECT_TRUE(has_line(info, "Exif Metadata", "Absent")) << info;
}

INSTANTIATE_TEST_SUITE_P(Table, AvifFile, testing::ValuesIn(info_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Speed 10, the quantisers and the colour description are the reference encoder's own settings
// under these options, so it writes the same bytes.
TEST(AvifEncoder, SameBytesAsTheReferenceEncoderAtTheSameSettings) {
  const auto image = prepared(formats::convert_layout(pattern(64, 48, PixelLayout::Rgba8), PixelLayout::Rgb8).value());
  const auto file = d::encode_avif(image, 80);
  ASSERT_TRUE(file) << file.error();
  TempDir dir;
  write_png(dir / "in.png", image.pixels);
  const auto peer =
      run_command("avifenc -s 10 -j " + std::to_string(std::max(1u, std::thread::hardware_concurrency())) +
                  " -y 420 --min 30 --max 30 --minalpha 30 --maxalpha 30 " + (dir / "in.png").string() + " " +
                  (dir / "peer.avif").string() + " >/dev/null");
  ASSERT_EQ(peer.status, 0);
  EXPECT_EQ(*file, read_bytes(dir / "peer.avif"));
}

// Colours under fully transparent pixels are invisible, so they are replaced by their visible
// neighbour's before encoding: the file gets smaller and the visible pixels stay as they were.
TEST(AvifEncoder, TransparentColoursDoNotCostBits) {
  auto make = [](bool noisy) {
    return prepared(rgba_image(64, 64, [noisy](std::uint32_t x, std::uint32_t y) {
      if (x < 32) return 0xff336699u;
      return noisy ? ((x * 2654435761u) ^ (y * 40503u)) & 0x00ffffffu : 0x00336699u;
    }));
  };
  const auto noisy = d::encode_avif(make(true), 80);
  const auto clean = d::encode_avif(make(false), 80);
  ASSERT_TRUE(noisy && clean);
  EXPECT_EQ(*noisy, *clean);
}

// AV1 frames are at most 65,536 pixels wide: the encoder's own text says so.
TEST(AvifEncoder, TooWideFailsWithTheEncodersText) {
  DecodedImage pixels = *DecodedImage::allocate(70000, 2, PixelLayout::Rgb8);
  std::fill(pixels.pixels.bytes().begin(), pixels.pixels.bytes().end(), 100);
  const auto file = d::encode_avif(prepared(std::move(pixels)), 80);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().rfind("Encoding of color planes failed: ", 0), 0u) << file.error();
}

}  // namespace
}  // namespace vantorel::test
