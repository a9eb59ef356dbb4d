// Hostile headers and lying files: every decoder must refuse them with a decode failure, before
// taking the pixel memory they ask for, and without growing the process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "formats/byte_strings.h"
#include "formats/decode.h"
#include "formats/source_check.h"
#include "support/image_fixtures.h"
#include "support/test_support.h"

namespace vantorel::formats {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::be16;
using test::be32;
using test::le16;
using test::le32;
using test::operator+;
using test::text;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAsan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAsan = true;
#else
constexpr bool kUnderAsan = false;
#endif
#else
constexpr bool kUnderAsan = false;
#endif

// ---- hostile headers --------------------------------------------------------------------------

// SOI, a frame header and a scan header: enough for libjpeg to report the size.
Bytes jpeg_header(std::uint8_t sof, std::uint32_t width, std::uint32_t height, int components) {
  Bytes frame = Bytes{8} + be16(height) + be16(width) + Bytes{static_cast<std::uint8_t>(components)};
  Bytes scan = {static_cast<std::uint8_t>(components)};
  for (int c = 1; c <= components; ++c) {
    frame = frame + Bytes{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c == 1 ? 0x11 : 0x11), 0};
    scan = scan + Bytes{static_cast<std::uint8_t>(c), 0};
  }
  scan = scan + Bytes{0, static_cast<std::uint8_t>(sof == 0xC2 ? 0 : 63), 0};
  return Bytes{0xFF, 0xD8, 0xFF, sof} + be16(static_cast<std::uint32_t>(frame.size() + 2)) + frame + Bytes{0xFF, 0xDA} +
         be16(static_cast<std::uint32_t>(scan.size() + 2)) + scan + Bytes{0x00, 0xFF, 0xD9};
}

Bytes png_chunk(const std::string& type, const Bytes& payload) {
  const Bytes typed = text(type) + payload;
  const auto crc = static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size())));
  return be32(static_cast<std::uint32_t>(payload.size())) + typed + be32(crc);
}
Bytes png_header(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colour) {
  return Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A} +
         png_chunk("IHDR", be32(width) + be32(height) + Bytes{depth, colour, 0, 0, 0}) +
         png_chunk("IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}) + png_chunk("IEND", {});
}

// A lossless WebP header: signature byte, then width-1 and height-1 in 14 bits each, alpha, version.
Bytes webp_lossless(std::uint32_t width, std::uint32_t height, bool alpha) {
  const std::uint32_t bits = (width - 1) | (height - 1) << 14 | (alpha ? 1u : 0u) << 28;
  const Bytes chunk = text("VP8L") + le32(5) + Bytes{0x2F} + le32(bits) + Bytes{0};
  return text("RIFF") + le32(static_cast<std::uint32_t>(chunk.size() + 4)) + text("WEBP") + chunk;
}

Bytes tiff_header(std::uint32_t width, std::uint32_t height, std::uint16_t bits, std::uint16_t samples) {
  using test::long_entry;
  using test::short_entry;
  std::vector<std::uint16_t> depths(samples, bits);
  return test::handmade_tiff(
      {long_entry(256, width), long_entry(257, height), short_entry(258, depths), short_entry(259, {1}),
       short_entry(262, {static_cast<std::uint16_t>(samples >= 3 ? 2 : 1)}), long_entry(273, 0),
       short_entry(277, {samples}), long_entry(278, height), long_entry(279, 0)},
      Bytes(64, 0));
}

// A bilevel, min-is-white TIFF compressed with CCITT group 4, `data` as its only strip.
Bytes g4_tiff(std::uint32_t width, std::uint32_t height, const Bytes& data) {
  using test::long_entry;
  using test::short_entry;
  return test::handmade_tiff(
      {long_entry(256, width), long_entry(257, height), short_entry(258, {1}), short_entry(259, {4}),
       short_entry(262, {0}), long_entry(273, 0), short_entry(277, {1}), long_entry(278, height), long_entry(279, 0)},
      data);
}

Bytes bmp_header(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression) {
  const Bytes info = le32(40) + le32(static_cast<std::uint32_t>(width)) + le32(static_cast<std::uint32_t>(height)) +
                     le16(1) + le16(bits) + le32(compression) + Bytes(20, 0);
  const Bytes pixels(64, 0);
  return text("BM") + le32(static_cast<std::uint32_t>(14 + info.size() + pixels.size())) + le32(0) + le32(14 + 40) +
         info + pixels;
}

Bytes gif(unsigned screen, unsigned frame) {
  test::GifSpec spec;
  spec.palette = {0, 0, 0, 255, 255, 255};
  const Bytes one = test::encode_gif(spec, {1});
  // Patch the sizes: logical screen at 6 and 8, frame width and height at 13 + 6 + 5 and + 7.
  Bytes patched = one;
  auto put = [&](std::size_t at, unsigned v) {
    patched[at] = static_cast<std::uint8_t>(v);
    patched[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  put(6, screen);
  put(8, screen);
  const std::size_t descriptor = 13 + 6;
  EXPECT_EQ(patched[descriptor], 0x2C);
  put(descriptor + 5, frame);
  put(descriptor + 7, frame);
  return patched;
}

// Runs `decode` in a child process whose address space may grow only `headroom` bytes past
// what it already has (skipped under AddressSanitizer, which reserves terabytes up front), and
// returns what it wrote: the failure text, or "decoded WxH".
std::string in_bounded_child(const std::function<std::string()>& decode, std::size_t headroom) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (!kUnderAsan) {
      long pages = 0;
      if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
      }
      const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
      const rlimit bound{limit, limit};
      setrlimit(RLIMIT_AS, &bound);
    }
    const std::string out = decode();
    if (write(fds[1], out.data(), out.size()) < 0) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buffer[512];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child died: " + out;
  return out;
}

std::string decode_text(const Bytes& bytes) {
  auto image = decode_source(bytes);
  if (image) return "decoded " + std::to_string(image->width) + "x" + std::to_string(image->height);
  return image.error();
}

struct HostileCase {
  const char* name;
  std::function<Bytes()> make;
  const char* error_contains;  // a piece of the expected failure text
};
const std::string cap_text = "more than the limit of 536870912";
const HostileCase hostile_cases[] = {
    {"jpeg_rgb_60000_square", [] { return jpeg_header(0xC0, 60000, 60000, 3); }, cap_text.c_str()},
    {"jpeg_grey_just_over_cap", [] { return jpeg_header(0xC0, 23200, 23200, 1); }, cap_text.c_str()},
    {"jpeg_progressive_grey_within_cap_but_coefficients_over", [] { return jpeg_header(0xC2, 23000, 23000, 1); },
     "decoder memory"},
    {"png_rgba16_60000_square", [] { return png_header(60000, 60000, 16, 6); }, cap_text.c_str()},
    {"png_width_beyond_any_cap", [] { return png_header(0x7FFFFFFF, 1, 8, 0); }, "IHDR"},
    {"webp_lossless_16384_square", [] { return webp_lossless(16384, 16384, true); }, cap_text.c_str()},
    {"tiff_grey_100000_square", [] { return tiff_header(100000, 100000, 8, 1); }, cap_text.c_str()},
    {"tiff_rgba16_10000_square", [] { return tiff_header(10000, 10000, 16, 4); }, cap_text.c_str()},
    {"gif_screen_65535_square", [] { return gif(65535, 1); }, cap_text.c_str()},
    {"gif_frame_65535_square_on_small_screen", [] { return gif(1, 65535); }, cap_text.c_str()},
    {"bmp_24bit_100000_square", [] { return bmp_header(100000, 100000, 24, 0); }, cap_text.c_str()},
    {"bmp_rle8_60000_square", [] { return bmp_header(60000, 60000, 8, 1); }, cap_text.c_str()},
    {"bmp_top_down_most_negative_height", [] { return bmp_header(1000, INT32_MIN, 24, 0); }, cap_text.c_str()},
};
class HostileHeader : public testing::TestWithParam<HostileCase> {};
TEST_P(HostileHeader, RefusedBeforeAllocating) {
  const Bytes bytes = GetParam().make();
  // 256 MiB of room: none of these may take the gigabytes they claim.
  const std::string result = in_bounded_child([&] { return decode_text(bytes); }, std::size_t{256} << 20);
  EXPECT_NE(result.find(GetParam().error_contains), std::string::npos) << result;
}
INSTANTIATE_TEST_SUITE_P(Table, HostileHeader, testing::ValuesIn(hostile_cases),
                         [](const auto& c) { return std::string(c.param.name); });

// ---- lying files: a real small image whose header claims a big one ---------------------------

Bytes patched(Bytes bytes, std::size_t at, const Bytes& value) {
  std::copy(value.begin(), value.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return bytes;
}

// Offset of the frame header's height field in a JPEG written by libjpeg.
std::size_t sof_size_field(const Bytes& jpeg) {
  for (std::size_t i = 2; i + 4 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) return i + 5;
  return 0;
}

struct LyingCase {
  const char* name;
  std::function<Bytes(const std::filesystem::path&)> make;
};
const LyingCase lying_cases[] = {
    {"jpeg_baseline_claims_20000_square",
     [](const auto&) {
       test::JpegSpec spec{16, 16, 1};
       const Bytes small = test::encode_jpeg(spec, Bytes(256, 90));
       return patched(small, sof_size_field(small), be16(20000) + be16(20000));
     }},
    {"jpeg_progressive_claims_8000_square",
     [](const auto&) {
       test::JpegSpec spec{16, 16, 3};
       spec.progressive = true;
       const Bytes small = test::encode_jpeg(spec, Bytes(768, 90));
       return patched(small, sof_size_field(small), be16(8000) + be16(8000));
     }},
    {"png_claims_20000_square",
     [](const auto&) {
       const Bytes small = test::encode_png({1, 1, 8, 0}, {0, 7});
       // IHDR payload starts at 16; its CRC follows the 13 bytes.
       Bytes header = text("IHDR") + be32(20000) + be32(20000) + Bytes(small.begin() + 24, small.begin() + 29);
       const auto crc = static_cast<std::uint32_t>(crc32(0, header.data(), static_cast<uInt>(header.size())));
       return patched(patched(small, 16, be32(20000) + be32(20000)), 29, be32(crc));
     }},
    {"tiff_claims_20000_square",
     [](const auto& dir) {
       test::TiffSpec spec;
       spec.width = 4;
       spec.height = 4;
       spec.rows_per_strip = 4;
       const Bytes small = test::encode_tiff(spec, Bytes(16, 7), dir / "small.tif");
       return test::handmade_tiff(
           {test::long_entry(256, 20000), test::long_entry(257, 20000), test::short_entry(258, {8}),
            test::short_entry(259, {1}), test::short_entry(262, {1}), test::long_entry(273, 0),
            test::short_entry(277, {1}), test::long_entry(278, 20000), test::long_entry(279, 0)},
           Bytes(small.begin(), small.begin() + 16));
     }},
    // CCITT group 4 spends one bit on an all-white row: four 0xFF bytes are 32 white rows, then
    // the data runs out.
    {"tiff_g4_data_ends_early", [](const auto&) { return g4_tiff(8000, 8000, Bytes(4, 0xFF)); }},
    // Ten rows, then a code word group 4 does not have: the decoder reports it, yet hands back
    // the whole strip.
    {"tiff_g4_bad_code_word",
     [](const auto&) {
       return g4_tiff(42752, 4193,
                      Bytes{0xF3, 0xE8, 0x10, 0x52, 0x6A, 0x5C, 0x39, 0xC7, 0x11, 0xC7, 0xE0, 0x2F, 0x00, 0x20});
     }},
    {"gif_claims_12000_square", [](const auto&) { return gif(12000, 12000); }},
    {"bmp_claims_12000_square", [](const auto&) { return bmp_header(12000, 12000, 24, 0); }},
    {"bmp_rle_data_ends_early", [](const auto&) { return bmp_header(8000, 8000, 8, 1); }},
};
class LyingFile : public testing::TestWithParam<LyingCase> {};
TEST_P(LyingFile, FailsToDecodeWithinBoundedMemory) {
  test::TempDir dir;
  const Bytes bytes = GetParam().make(dir.path());
  // Room for one image within the cap, as a lying header may still claim one.
  const std::string result = in_bounded_child([&] { return decode_text(bytes); }, std::size_t{700} << 20);
  EXPECT_EQ(result.find("decoded"), std::string::npos) << result;
  EXPECT_FALSE(result.empty());
  EXPECT_EQ(result.find("child died"), std::string::npos) << result;
}
INSTANTIATE_TEST_SUITE_P(Table, LyingFile, testing::ValuesIn(lying_cases),
                         [](const auto& c) { return std::string(c.param.name); });

// ---- progressive JPEG scans -------------------------------------------------------------------

// A small progressive JPEG with its last scan repeated `extra` times before the end marker.
Bytes with_repeated_last_scan(int extra) {
  test::JpegSpec spec{16, 16, 1};
  spec.progressive = true;
  const Bytes jpeg = test::encode_jpeg(spec, Bytes(256, 128));
  std::size_t last_scan = 0;
  for (std::size_t i = 2; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) last_scan = i;
  const Bytes scan(jpeg.begin() + static_cast<std::ptrdiff_t>(last_scan), jpeg.end() - 2);
  Bytes out(jpeg.begin(), jpeg.end() - 2);
  for (int i = 0; i < extra; ++i) out = out + scan;
  return out + Bytes{0xFF, 0xD9};
}

TEST(ProgressiveJpeg, AbsurdNumberOfScansIsStopped) {
  EXPECT_TRUE(decode_source(with_repeated_last_scan(40)).has_value());
  const auto refused = decode_source(with_repeated_last_scan(300));
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("scans"), std::string::npos) << refused.error();
  EXPECT_FALSE(decode_source_size(with_repeated_last_scan(300)).has_value());
}

// The header check counts scans by walking the markers; it must draw the line where the decoder
// does, and give the decoder's own text.
TEST(ProgressiveJpeg, HeaderCheckRefusesTheScansTheDecoderRefuses) {
  const int base = static_cast<int>(jpeg_extent(with_repeated_last_scan(0))->scans);
  for (int total : {100, 101}) {
    const Bytes jpeg = with_repeated_last_scan(total - base);
    ASSERT_EQ(jpeg_extent(jpeg)->scans, static_cast<std::size_t>(total));
    const auto checked = check_jpeg_header(jpeg);
    const auto decoded = decode_source(jpeg);
    EXPECT_EQ(checked.has_value(), total <= 100) << total;
    EXPECT_EQ(decoded.has_value(), total <= 100) << total;
    if (!checked && !decoded) { EXPECT_EQ(checked.error(), decoded.error()); }
  }
}

}  // namespace
}  // namespace vantorel::formats
