/*
 * Tests `encode_gif` by walking its output with a small block parser. Header fields, block order,
 * the graphic control extension, colour table size and LZW minimum code size are checked. The file
 * is then decoded with ImageMagick to compare pixels. Further cases cover partial-alpha blending,
 * the sorted exact palette up to 256 colours, quantisation error above that, transparency
 * surviving quantisation, estimate sampling, and the 65535 size limit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "pipeline/detail/encoders.h"
#include "sample_images.h"

namespace vantorel::test {
namespace {

namespace d = pipeline::detail;
using pipeline::JobConfig;

struct Gif {
  std::uint16_t width = 0, height = 0;
  std::uint8_t screen_flags = 0, background = 0, aspect = 0;
  std::vector<std::uint8_t> global_table;
  // Only the fields of the last block of each kind are kept, which is enough for a single frame.
  std::vector<std::string> blocks;  // "gce", "app", "ext", "image", "trailer" in file order
  std::uint8_t gce_flags = 0, transparent_index = 0;
  std::uint16_t delay = 0;
  std::uint8_t image_flags = 0, min_code_size = 0;
  std::vector<std::array<std::uint8_t, 3>> local_table;
};

// Walks the blocks of a one-frame GIF. Nothing if the structure is broken.
std::optional<Gif> parse_gif(const std::vector<std::uint8_t>& f) {
  Gif g;
  // "GIF89a" plus the 7-byte logical screen descriptor makes 13 bytes.
  if (f.size() < 13 || std::string(f.begin(), f.begin() + 6) != "GIF89a") return std::nullopt;
  g.width = le16(f, 6);
  g.height = le16(f, 8);
  g.screen_flags = f[10];
  g.background = f[11];
  g.aspect = f[12];
  std::size_t at = 13;
  if (g.screen_flags & 0x80) {
    // Bit 0x80 flags a global table of 2^(n+1) entries of 3 bytes each, n being the low three
    // bits: flags 0x80 give 6 bytes.
    const std::size_t n = 3u << ((g.screen_flags & 7) + 1);
    if (at + n > f.size()) return std::nullopt;
    g.global_table.assign(f.begin() + static_cast<std::ptrdiff_t>(at), f.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  }
  // Data sub-blocks are a length byte and that many bytes, ended by a zero length. A length that
  // runs past the end returns false.
  auto skip_sub_blocks = [&]() -> bool {
    while (at < f.size() && f[at] != 0) at += 1 + f[at];
    if (at >= f.size()) return false;
    ++at;
    return true;
  };
  while (at < f.size()) {
    const std::uint8_t kind = f[at++];
    if (kind == 0x3B) {
      g.blocks.push_back("trailer");
      // The trailer must be the file's last byte; anything after it rejects the file.
      return at == f.size() ? std::optional(g) : std::nullopt;
    }
    if (kind == 0x21 && at < f.size()) {
      const std::uint8_t label = f[at++];
      // A graphic control extension has block size 4. Flags, a 2-byte delay and the transparent
      // index follow, and `skip_sub_blocks` then consumes its terminator.
      if (label == 0xF9 && at + 6 <= f.size() && f[at] == 4) {
        g.blocks.push_back("gce");
        g.gce_flags = f[at + 1];
        g.delay = le16(f, at + 2);
        g.transparent_index = f[at + 4];
        at += 5;
      } else {
        g.blocks.push_back(label == 0xFF ? "app" : "ext");
      }
      if (!skip_sub_blocks()) return std::nullopt;
    } else if (kind == 0x2C && at + 9 <= f.size()) {
      g.blocks.push_back("image");
      g.image_flags = f[at + 8];
      at += 9;
      if (g.image_flags & 0x80) {
        const std::size_t n = std::size_t{1} << ((g.image_flags & 7) + 1);
        if (at + 3 * n > f.size()) return std::nullopt;
        for (std::size_t i = 0; i < n; ++i, at += 3) g.local_table.push_back({f[at], f[at + 1], f[at + 2]});
      }
      if (at >= f.size()) return std::nullopt;
      // The LZW minimum code size comes before the image's data sub-blocks.
      g.min_code_size = f[at++];
      if (!skip_sub_blocks()) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  // Running out of bytes without a trailer counts as broken.
  return std::nullopt;
}

// `count` distinct opaque colours scattered at random, so that LZW meets long code sequences
// and several full tables.
DecodedImage scattered_colours(std::uint32_t width, std::uint32_t height, std::uint32_t count) {
  return rgba_image(width, height, [count, width](std::uint32_t x, std::uint32_t y) {
    // The first `count` pixels take indexes 0 to count−1, so each colour index appears at least
    // once. The rest are picked by a hash of x and y.
    const std::uint32_t i = (y * width + x) < count ? (y * width + x) : ((x * 2654435761u) ^ (y * 2246822519u)) % count;
    // The value packs red in the low byte and alpha in the high byte; index 1 becomes R 97, G 61,
    // B 0, alpha 255.
    return (i * 97 % 256) | (i * 61 % 251) << 8 | (i / 2 % 256) << 16 | 0xffu << 24;
  });
}

struct LayoutCase {
  const char* name;
  std::function<DecodedImage()> make;
  std::size_t local_entries;
  std::uint8_t gce_flags;
  std::uint8_t min_code_size;
};

// Table entries are the next power of two of at least 2: 1 colour gives 2, 3 give 4, 9 give 16.
// The minimum code size is log2 of that, but at least 2. Flags 0x08 are disposal method 2, and bit
// 0 adds the transparent-colour flag.
const LayoutCase layout_cases[] = {
    {"one_colour_still_two_entries", [] { return scattered_colours(3, 2, 1); }, 2, 0x08, 2},
    {"two_colours", [] { return scattered_colours(300, 200, 2); }, 2, 0x08, 2},
    {"three_colours_four_entries", [] { return scattered_colours(50, 40, 3); }, 4, 0x08, 2},
    {"nine_colours_sixteen_entries", [] { return scattered_colours(50, 40, 9); }, 16, 0x08, 4},
    {"transparency_sets_the_flag",
     [] {
       DecodedImage image = scattered_colours(50, 40, 9);
       // Every seventh pixel is made fully transparent.
       for (std::size_t i = 0; i < image.pixel_count(); i += 7) image.samples<std::uint8_t>()[4 * i + 3] = 0;
       return image;
     },
     16, 0x09, 4},
    {"three_hundred_colours_are_quantised", [] { return scattered_colours(100, 60, 300); }, 256, 0x08, 8},
};

class GifLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(GifLayout, OneFrameWithItsOwnColourTable) {
  const auto& c = GetParam();
  const auto image = prepared(c.make());
  const auto file = d::encode_gif(image, JobConfig{});
  ASSERT_TRUE(file) << file.error();
  const auto gif = parse_gif(*file);
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->width, image.pixels.width);
  EXPECT_EQ(gif->height, image.pixels.height);
  EXPECT_EQ(gif->screen_flags, 0x80);
  EXPECT_EQ(gif->background, 0);
  EXPECT_EQ(gif->aspect, 0);
  EXPECT_EQ(gif->global_table, std::vector<std::uint8_t>(6, 0));
  EXPECT_EQ(gif->blocks, (std::vector<std::string>{"gce", "image", "trailer"}));  // no looping block
  EXPECT_EQ(gif->gce_flags, c.gce_flags);
  EXPECT_EQ(gif->delay, 0);
  EXPECT_EQ(gif->local_table.size(), c.local_entries);
  // Masking off the size bits leaves the local-table flag set and the interlace and sort bits
  // clear.
  EXPECT_EQ(gif->image_flags & 0xF8, 0x80);
  EXPECT_EQ(gif->min_code_size, c.min_code_size);
  if (!(c.gce_flags & 1)) { EXPECT_EQ(gif->transparent_index, 0); }

  // A frame of at most 256 colours decodes back exactly; transparent pixels as transparent.
  TempDir dir;
  const auto decoded = imagemagick_decode(dir, *file, "gif");
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->width, image.pixels.width);
  // Above 256 colours the palette is approximate, so only the size is compared here.
  if (c.local_entries == 256) return;  // quantised: see below
  const std::uint8_t* p = image.pixels.samples<std::uint8_t>();
  int mismatches = 0;
  for (std::uint32_t y = 0; y < decoded->height; ++y) {
    for (std::uint32_t x = 0; x < decoded->width; ++x, p += 4) {
      const auto got = decoded->rgba(x, y);
      // Only fully transparent and fully opaque source pixels are compared; partial alpha is
      // blended, as the next test shows.
      if (p[3] == 0) {
        mismatches += got[3] != 0;
      } else if (p[3] == 255) {
        mismatches += got[0] != p[0] || got[1] != p[1] || got[2] != p[2] || got[3] != 255;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, GifLayout, testing::ValuesIn(layout_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Alpha 128 over the default white background: red (128 * 200 + 255 * 127 + 127) / 255 = 227.
TEST(GifEncoder, BlendsPartialAlphaOntoTheBackgroundAndKeepsTransparency) {
  const auto image = prepared(rgba_image(2, 1, [](std::uint32_t x, std::uint32_t) {
    return x == 0 ? 0x800064C8u /* (200, 100, 0, 128) */ : 0x001E140Au /* transparent */;
  }));
  const auto file = d::encode_gif(image, JobConfig{});
  ASSERT_TRUE(file) << file.error();
  const auto gif = parse_gif(*file);
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->gce_flags, 0x09);
  // Two colours sorted by (R, G, B, A): the transparent one, turned (0, 0, 0, 0), comes first.
  EXPECT_EQ(gif->transparent_index, 0);
  // Blended with white at alpha 128: green (128·100 + 255·127 + 127) / 255 = 177 and blue (255·127
  // + 127) / 255 = 127.
  EXPECT_EQ(gif->local_table[1], (std::array<std::uint8_t, 3>{227, 177, 127}));
  TempDir dir;
  const auto decoded = imagemagick_decode(dir, *file, "gif");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->rgba(0, 0), (std::array<std::uint16_t, 4>{227, 177, 127, 255}));
  EXPECT_EQ(decoded->rgba(1, 0)[3], 0);
}

TEST(GifEncoder, UpTo256ColoursKeepsThemExactlySorted) {
  const auto image = prepared(scattered_colours(120, 100, 200));
  const auto file = d::encode_gif(image, JobConfig{});
  ASSERT_TRUE(file) << file.error();
  const auto gif = parse_gif(*file);
  ASSERT_TRUE(gif);
  ASSERT_EQ(gif->local_table.size(), 256u);
  // `std::array` compares element by element, so sorting is by red, then green, then blue.
  const std::vector<std::array<std::uint8_t, 3>> palette(gif->local_table.begin(), gif->local_table.begin() + 200);
  EXPECT_TRUE(std::is_sorted(palette.begin(), palette.end()));
  std::set<std::array<std::uint8_t, 3>> source;
  const std::uint8_t* p = image.pixels.samples<std::uint8_t>();
  for (std::size_t i = 0; i < image.pixels.pixel_count(); ++i, p += 4) source.insert({p[0], p[1], p[2]});
  EXPECT_EQ(std::set(palette.begin(), palette.end()), source);
  // The 56 unused entries of the 256-entry table are black.
  for (std::size_t i = 200; i < 256; ++i) EXPECT_EQ(gif->local_table[i], (std::array<std::uint8_t, 3>{0, 0, 0}));
}

// Mean absolute difference per colour channel over all pixels; alpha is ignored.
double mean_error(const DecodedImage& rgba, const Pam& decoded) {
  double sum = 0;
  const std::uint8_t* p = rgba.samples<std::uint8_t>();
  for (std::uint32_t y = 0; y < rgba.height; ++y) {
    for (std::uint32_t x = 0; x < rgba.width; ++x, p += 4) {
      const auto got = decoded.rgba(x, y);
      for (int c = 0; c < 3; ++c) sum += std::abs(int{got[c]} - p[c]);
    }
  }
  // The sum covers three channels per pixel, hence the 3.0.
  return sum / (3.0 * rgba.pixel_count());
}

TEST(GifEncoder, MoreThan256ColoursAreQuantisedClosely) {
  const auto image = prepared(scattered_colours(100, 60, 300));
  const auto file = d::encode_gif(image, JobConfig{});
  ASSERT_TRUE(file) << file.error();
  TempDir dir;
  const auto decoded = imagemagick_decode(dir, *file, "gif");
  ASSERT_TRUE(decoded);
  // NeuQuant is not an optimal quantiser: 300 colours spread over the whole cube come out about
  // 4.4 levels off on average; a broken mapping would be tens of levels off.
  EXPECT_LT(mean_error(image.pixels, *decoded), 6.0);
}

// A photo-like image with a single transparent pixel: the quantiser may learn no neuron for it,
// yet no visible pixel may come out transparent, and the transparent one must.
TEST(GifEncoder, QuantisedVisiblePixelsNeverTurnTransparent) {
  DecodedImage pixels = rgba_image(200, 150, [](std::uint32_t x, std::uint32_t y) {
    return (x & 0xff) | ((y * 3) & 0xff) << 8 | ((x + y) & 0x3f) << 16 | 0xffu << 24;
  });
  // Pixel 777 of a 200-wide image lies at x 177, y 3, as read back below.
  pixels.samples<std::uint8_t>()[4 * 777 + 3] = 0;
  const auto image = prepared(std::move(pixels));
  const auto file = d::encode_gif(image, JobConfig{});
  ASSERT_TRUE(file) << file.error();
  TempDir dir;
  const auto decoded = imagemagick_decode(dir, *file, "gif");
  ASSERT_TRUE(decoded);
  int transparent = 0;
  for (std::uint32_t y = 0; y < decoded->height; ++y) {
    for (std::uint32_t x = 0; x < decoded->width; ++x) transparent += decoded->rgba(x, y)[3] == 0;
  }
  EXPECT_EQ(transparent, 1);
  EXPECT_EQ(decoded->rgba(777 % 200, 777 / 200)[3], 0);
}

// Estimates sample every tenth pixel; so do images above a million pixels, while smaller ones
// sample every pixel.
TEST(GifEncoder, EstimatesSampleLikeLargeImages) {
  JobConfig estimate;
  estimate.for_estimate = true;
  // 100 × 60 = 6000 pixels: the full run samples every pixel and the estimate every tenth, so the
  // bytes differ.
  const auto small = prepared(scattered_colours(100, 60, 300));
  EXPECT_NE(*d::encode_gif(small, JobConfig{}), *d::encode_gif(small, estimate));
  // 1001 × 1000 = 1,001,000 pixels is above a million, so both runs sample every tenth pixel and
  // write identical bytes.
  const auto large = prepared(scattered_colours(1001, 1000, 300));
  EXPECT_EQ(*d::encode_gif(large, JobConfig{}), *d::encode_gif(large, estimate));
}

struct TooLargeCase {
  const char* name;
  std::uint32_t width, height;
};
// 65536 is one past 65535, the largest value the 16-bit width and height fields can hold.
const TooLargeCase too_large_cases[] = {{"too_wide", 65536, 1}, {"too_tall", 1, 65536}};

class GifTooLarge : public testing::TestWithParam<TooLargeCase> {};

TEST_P(GifTooLarge, FailsWithTheWritersText) {
  const auto& c = GetParam();
  const auto file = d::encode_gif(prepared(pattern(c.width, c.height, PixelLayout::Rgb8)), JobConfig{});
  ASSERT_FALSE(file);
  // The writer's error text must name the 65535 limit.
  EXPECT_NE(file.error().find("65535"), std::string::npos) << file.error();
}

INSTANTIATE_TEST_SUITE_P(Table, GifTooLarge, testing::ValuesIn(too_large_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantorel::test
