// Every layout and the smallest sizes through the WebP, TIFF, GIF, BMP and AVIF encoders, each
// file read back by an independent decoder.
#include <gtest/gtest.h>

#include <cstdlib>

#include "pipeline/detail/encoders.h"
#include "sample_images.h"

namespace vantorel::test {
namespace {

namespace d = pipeline::detail;
using pipeline::JobConfig;
using pipeline::PreparedImage;

enum class Format { Webp, Tiff, Gif, Bmp, Avif };

struct FormatCase {
  const char* name;
  Format format;
  const char* extension;
  const char* decode;  // command line; {in} and {out} are filled in
};

const FormatCase formats_under_test[] = {
    {"webp_lossless", Format::Webp, "webp", "dwebp -pam {in} -o {out}"},
    {"tiff", Format::Tiff, "tif", "convert {in} pam:{out}"},
    {"gif", Format::Gif, "gif", "convert {in} pam:{out}"},
    {"bmp", Format::Bmp, "bmp", "convert {in} pam:{out}"},
    {"avif", Format::Avif, "avif", "avifdec {in} {out}.png >/dev/null && convert {out}.png pam:{out}"},
};

d::EncodeResult encode(Format format, const PreparedImage& image) {
  JobConfig config;
  config.webp_lossless = true;
  switch (format) {
    case Format::Webp: return d::encode_webp(image, 80, config);
    case Format::Tiff: return d::encode_tiff(image);
    case Format::Gif: return d::encode_gif(image, config);
    case Format::Bmp: return d::encode_bmp(image);
    // Quality 100 is AV1's lossless mode on full-resolution chroma: only the 8-bit YCbCr
    // rounding remains.
    case Format::Avif: return d::encode_avif(image, 100);
  }
  return std::unexpected("unknown format");
}

// What the decoder should give back for pixel (x, y), as 8-bit RGBA, and how far a sample may be
// off. `image` is the prepared image; `rgba` its pixels converted to 8-bit RGBA.
struct Expected {
  std::array<int, 4> rgba;
  int tolerance;
  bool colour_matters;  // false under fully transparent pixels whose colour the format drops
};

Expected expected_pixel(Format format, const PreparedImage& image, const DecodedImage& rgba, std::uint32_t x,
                        std::uint32_t y) {
  const std::uint8_t* p = rgba.samples<std::uint8_t>() + (std::size_t{y} * rgba.width + x) * 4;
  Expected e{{p[0], p[1], p[2], image.has_alpha ? p[3] : 255}, 0, true};
  switch (format) {
    case Format::Webp:  // lossless and exact: even the colours under transparent pixels stay
    case Format::Tiff:
    case Format::Bmp: return e;
    case Format::Gif:
      if (e.rgba[3] == 0) {
        e.colour_matters = false;
      } else if (e.rgba[3] < 255) {
        // Blended onto the default white background.
        for (int c = 0; c < 3; ++c) e.rgba[c] = (e.rgba[3] * e.rgba[c] + 255 * (255 - e.rgba[3]) + 127) / 255;
        e.rgba[3] = 255;
      }
      return e;
    case Format::Avif:
      e.tolerance = 3;
      e.colour_matters = e.rgba[3] != 0;
      // The alpha plane is lossy (the quantiser of quality 80): alpha is checked loosely below.
      return e;
  }
  return e;
}

void expect_round_trip(Format format, const FormatCase& c, const PreparedImage& image) {
  const auto file = encode(format, image);
  ASSERT_TRUE(file) << file.error();
  TempDir dir;
  const auto decoded = decode_with(dir, *file, c.extension, c.decode);
  ASSERT_TRUE(decoded) << c.name << ": the independent decoder refused the file";
  ASSERT_EQ(decoded->width, image.pixels.width);
  ASSERT_EQ(decoded->height, image.pixels.height);
  const bool sixteen = decoded->maxval == 65535;
  const DecodedImage rgba = formats::convert_layout(image.pixels, PixelLayout::Rgba8).value();
  const DecodedImage rgba16 = formats::convert_layout(image.pixels, PixelLayout::Rgba16).value();
  int mismatches = 0;
  for (std::uint32_t y = 0; y < decoded->height; ++y) {
    for (std::uint32_t x = 0; x < decoded->width; ++x) {
      const Expected e = expected_pixel(format, image, rgba, x, y);
      auto got = decoded->rgba(x, y);
      std::array<int, 4> want = e.rgba;
      if (sixteen) {
        // Only TIFF keeps 16 bits: compare against the 16-bit samples themselves.
        const std::uint16_t* p = rgba16.samples<std::uint16_t>() + (std::size_t{y} * rgba16.width + x) * 4;
        want = {p[0], p[1], p[2], image.has_alpha ? p[3] : 65535};
      }
      const int alpha_tolerance = format == Format::Avif ? 40 : e.tolerance;
      bool ok = std::abs(got[3] - want[3]) <= alpha_tolerance;
      if (format == Format::Gif) ok = ok && ((got[3] == 0) == (want[3] == 0));
      for (int ch = 0; ch < 3 && e.colour_matters; ++ch) ok = ok && std::abs(got[ch] - want[ch]) <= e.tolerance;
      if (!ok && ++mismatches <= 3) {
        ADD_FAILURE() << c.name << " pixel " << x << "," << y << ": got " << got[0] << "," << got[1] << "," << got[2]
                      << "," << got[3] << " want " << want[0] << "," << want[1] << "," << want[2] << "," << want[3];
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

class EveryLayout : public testing::TestWithParam<std::tuple<FormatCase, PixelLayout>> {};

TEST_P(EveryLayout, DecodesBackToTheSamePixels) {
  const auto& [c, layout] = GetParam();
  expect_round_trip(c.format, c, prepared(pattern(7, 5, layout)));
}

INSTANTIATE_TEST_SUITE_P(Table, EveryLayout,
                         testing::Combine(testing::ValuesIn(formats_under_test), testing::ValuesIn(kAllLayouts)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  layout_name(std::get<1>(info.param));
                         });

struct Size {
  const char* name;
  std::uint32_t width, height;
};
const Size edge_sizes[] = {{"one_pixel", 1, 1}, {"one_column", 1, 9}, {"one_row", 9, 1}};

class EdgeSizes : public testing::TestWithParam<std::tuple<FormatCase, Size>> {};

TEST_P(EdgeSizes, DecodeBackAtTheirSize) {
  const auto& [c, size] = GetParam();
  expect_round_trip(c.format, c, prepared(pattern(size.width, size.height, PixelLayout::Rgba8)));
}

INSTANTIATE_TEST_SUITE_P(Table, EdgeSizes,
                         testing::Combine(testing::ValuesIn(formats_under_test), testing::ValuesIn(edge_sizes)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

TEST(EveryEncoder, RefusesAnImageWithoutPixels) {
  DecodedImage empty = *DecodedImage::allocate(0, 4, PixelLayout::Rgb8);
  const PreparedImage image = prepared(std::move(empty));
  for (const auto& c : formats_under_test) EXPECT_FALSE(encode(c.format, image)) << c.name;
}

}  // namespace
}  // namespace vantorel::test
