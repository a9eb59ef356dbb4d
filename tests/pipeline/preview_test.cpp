/*
 * Tests make_preview, which turns an image file into a data URL string. Each PNG preview is split
 * from its prefix, base64-decoded by base64_decode and decoded with decode_source, so its layout,
 * size and pixels can be checked; sources come from the corpus or are drawn with the convert
 * command. Other tests cover the AVIF pass-through and its byte limit, the exact error texts, the
 * memory cap on a whole preview, and how many previews run at once, read from
 * detail::preview_peak_concurrency after a reset.
 */
#include "pipeline/preview.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "formats/decode.h"
#include "support/test_support.h"

namespace vantorel::pipeline {
namespace {

using test::corpus_file;
using test::TempDir;

// Shifts 6 bits per character into acc and emits a byte whenever 8 or more are pending, keeping
// only the leftover bits counted. Stopping at the first character outside the alphabet makes '='
// padding end the input. For "QQ==": the first Q leaves 6 bits, the second makes 12, so one byte
// 1040 >> 4 = 0x41 is written and the 4 leftover bits are dropped.
std::vector<std::uint8_t> base64_decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::vector<std::uint8_t> out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    const int v = value(c);
    if (v < 0) break;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  return out;
}

constexpr std::string_view kPngPrefix = "data:image/png;base64,";

// Checks use EXPECT, so a wrong prefix or an undecodable payload is recorded as a failure without
// ending the test; the decoded image is moved out to the caller.
formats::DecodedImage decode_preview(const std::string& url) {
  EXPECT_EQ(url.substr(0, kPngPrefix.size()), kPngPrefix);
  auto png = base64_decode(std::string_view(url).substr(kPngPrefix.size()));
  auto image = formats::decode_source(png);
  EXPECT_TRUE(image.has_value());
  return std::move(*image);
}

// Draws a red-to-blue gradient at a "WxH" geometry; a nonzero exit status from convert fails the
// test.
void make_png(const std::filesystem::path& path, const char* geometry) {
  const auto r = test::run_command(std::string("convert -size ") + geometry + " gradient:red-blue " + path.string());
  ASSERT_EQ(r.status, 0);
}

// A want_w of 0 means the exact size is not fixed by the table, and only the longer side is
// checked against max_dim.
struct SizeCase {
  const char* name;
  const char* source;  // corpus file, or a size to generate as "WxH"
  std::uint32_t max_dim;
  std::uint32_t want_w, want_h;
};
// For example, 600x450 at 96 must give 96x72, since 450 * 96 / 600 = 72; the orientation 6 file
// must give the same 96x72, and 30x20 at 0 must still give a 1x1 picture.
const SizeCase size_cases[] = {
    {"landscape_shrinks", "jpeg-exif-orientation-1-landscape-600x450.jpg", 96, 96, 72},
    {"orientation_six_is_upright", "jpeg-exif-orientation-6-landscape-600x450.jpg", 96, 96, 72},
    {"portrait_f", "jpeg-exif-orientation-1-letter-f.jpg", 96, 48, 96},
    {"small_image_enlarged", "50x50", 480, 480, 480},
    {"exact_square_kept", "160x160", 160, 160, 160},
    {"wide_image_enlarged", "100x50", 160, 160, 80},
    {"zero_max_dim_is_one_pixel", "30x20", 0, 1, 1},
    {"sixteen_bit_grey_tiff", "tiff-16bit-gray.tiff", 96, 0, 0},
    // Animations show their first frame: 370 x 285, 80 x 80 and 100 x 100 canvases.
    {"animated_webp", "webp-animated-loop-3.webp", 96, 96, 74},
    {"animated_webp_first_frame_off_the_corner", "webp-animated-rotating-squares.webp", 96, 96, 96},
    {"animated_gif", "gif-animated-loop-3.gif", 96, 0, 0},
    {"animated_png", "apng-animated-num-plays.png", 96, 0, 0},
};
class PreviewSize : public testing::TestWithParam<SizeCase> {};
TEST_P(PreviewSize, FitsTheSquareAsRgbaPng) {
  const auto& c = GetParam();
  TempDir dir;
  std::filesystem::path source;
  // A name with a dot is a corpus file, skipped when the corpus is absent; any other name is a
  // size drawn into a fresh PNG in the temporary directory.
  if (std::strchr(c.source, '.')) {
    if (!test::have_corpus()) GTEST_SKIP() << "corpus absent";
    source = corpus_file(c.source);
  } else {
    source = dir / "made.png";
    make_png(source, c.source);
  }
  auto url = make_preview(source.string(), c.max_dim);
  ASSERT_TRUE(url.has_value()) << url.error();
  auto image = decode_preview(*url);
  EXPECT_EQ(image.layout, formats::PixelLayout::Rgba8);
  if (c.want_w != 0) {
    EXPECT_EQ(image.width, c.want_w);
    EXPECT_EQ(image.height, c.want_h);
  } else {
    EXPECT_EQ(std::max(image.width, image.height), c.max_dim);
  }
}
INSTANTIATE_TEST_SUITE_P(Table, PreviewSize, testing::ValuesIn(size_cases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(Preview, OrientationSixTurnsThePictureUpright) {
  if (!test::have_corpus()) GTEST_SKIP() << "corpus absent";
  // The same photo stored upright and stored turned with orientation 6 must preview alike.
  auto upright = decode_preview(make_preview(corpus_file("jpeg-exif-orientation-1-landscape-600x450.jpg"), 96).value());
  auto turned = decode_preview(make_preview(corpus_file("jpeg-exif-orientation-6-landscape-600x450.jpg"), 96).value());
  ASSERT_EQ(upright.pixels.size(), turned.pixels.size());
  const auto* a = upright.samples<std::uint8_t>();
  const auto* b = turned.samples<std::uint8_t>();
  double error = 0;
  // Sums the absolute difference of every RGBA byte, so the check below is a mean per sample.
  for (std::size_t i = 0; i < upright.pixels.size(); ++i) error += std::abs(int(a[i]) - int(b[i]));
  EXPECT_LT(error / upright.pixels.size(), 12.0);  // different JPEG encodings of one picture
}

TEST(Preview, AvifIsPassedThroughUpToTwelveMebibytes) {
  TempDir dir;
  // Only the container's brand is looked at; the bytes are not decoded.
  std::vector<std::uint8_t> avif = {0, 0, 0, 0x1C, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f', 1, 2, 3};
  test::write_bytes(dir / "small.avif", avif);
  EXPECT_EQ(make_preview((dir / "small.avif").string(), 96).value(), "data:image/avif;base64,AAAAHGZ0eXBhdmlmAQID");
  // 12,582,912 is 12 * 1024 * 1024 bytes: exactly that size is accepted, and one byte more is
  // refused with its own text.
  avif.resize(12'582'912);
  test::write_bytes(dir / "limit.avif", avif);
  EXPECT_TRUE(make_preview((dir / "limit.avif").string(), 96).has_value());
  avif.push_back(0);
  test::write_bytes(dir / "large.avif", avif);
  EXPECT_EQ(make_preview((dir / "large.avif").string(), 96).error(), "AVIF is too large to preview");
}

TEST(Preview, RefusesAJpegTooLargeToDecodeWholeAsDecodingDoes) {
  if (!test::have_corpus()) GTEST_SKIP() << "corpus absent";
  // A small photo whose frame header claims 20000 x 14000 colour pixels (840 MB decoded): the
  // preview could decode it at an eighth of that, but what validation refuses is refused here too.
  auto bytes = test::read_bytes(corpus_file("jpeg-q50-444.jpg"));
  // Starts after the 2-byte start marker and jumps segment by segment with each big-endian length,
  // which counts its own two bytes, until the FF C0 frame header. In that header, bytes 5-6 hold
  // the height and 7-8 the width, after the marker, the length and the one-byte precision.
  std::size_t at = 2;
  while (at + 9 < bytes.size() && !(bytes[at] == 0xFF && bytes[at + 1] == 0xC0))
    at += 2 + (bytes[at + 2] << 8 | bytes[at + 3]);
  ASSERT_LT(at + 9, bytes.size());
  bytes[at + 5] = 14000 >> 8;
  bytes[at + 6] = 14000 & 0xFF;
  bytes[at + 7] = 20000 >> 8;
  bytes[at + 8] = 20000 & 0xFF;
  TempDir dir;
  test::write_bytes(dir / "huge.jpg", bytes);
  // The whole-image decode must refuse the edited bytes first, so the preview's error can be
  // compared with that exact text.
  const auto whole = formats::decode_source(bytes);
  ASSERT_FALSE(whole.has_value());
  EXPECT_EQ(make_preview((dir / "huge.jpg").string(), 96).error(), whole.error());
}

TEST(Preview, FailuresShowTheirOwnTextAlone) {
  TempDir dir;
  // A missing file gives the system error text alone, and an undecodable file gets no "could not
  // decode image" wrapper; a 2x1 picture asked for at four billion pixels a side must be refused.
  EXPECT_EQ(make_preview((dir / "gone.jpg").string(), 96).error(), "No such file or directory (os error 2)");
  test::write_bytes(dir / "text.jpg", {'h', 'e', 'l', 'l', 'o'});
  auto undecodable = make_preview((dir / "text.jpg").string(), 96);
  ASSERT_FALSE(undecodable.has_value());
  EXPECT_EQ(undecodable.error().find("could not decode image"), std::string::npos);
  make_png(dir / "tiny.png", "2x1");
  EXPECT_FALSE(make_preview((dir / "tiny.png").string(), 4'000'000'000u).has_value());
}

// Everything a preview holds (the scaled picture, its RGBA copy, the filtered rows, the PNG and its
// text) stays within the decode cap, not only the RGBA copy: a 1x1 picture asked for at 11585
// pixels, whose RGBA copy alone would just fit, is refused instead of taking 2 GB.
TEST(Preview, TheWholePreviewFitsTheDecodeCap) {
  TempDir dir;
  make_png(dir / "dot.png", "1x1");
  EXPECT_EQ(make_preview((dir / "dot.png").string(), 11585).error(), "a preview of 11585x11585 would be too large");
  // A 2048-pixel square from the same dot stays within the cap.
  EXPECT_TRUE(make_preview((dir / "dot.png").string(), 2048).has_value());
}

TEST(Preview, AtMostThreeAtOnceAndAllComplete) {
  if (!test::have_corpus()) GTEST_SKIP() << "corpus absent";
  detail::reset_preview_peak_concurrency();
  // Ten calls on their own threads each preview the same 4-megapixel photo; the peak counter,
  // reset first, must show that at least two overlapped and never more than three ran together.
  std::vector<std::future<std::expected<std::string, std::string>>> calls;
  for (int i = 0; i < 10; ++i)
    calls.push_back(std::async(std::launch::async, [] {
      return make_preview(corpus_file("jpeg-photo-4mp-olympus-com-exif-xmp.jpg").string(), 96);
    }));
  for (auto& call : calls) EXPECT_TRUE(call.get().has_value());
  EXPECT_LE(detail::preview_peak_concurrency(), 3u);
  EXPECT_GE(detail::preview_peak_concurrency(), 2u);  // they did overlap
}

}  // namespace
}  // namespace vantorel::pipeline
