/*
 * Tests the PNG encoder through encode_image and its detail helpers. Images with at most 256
 * colours are written as indexed PNGs with the smallest bit depth that fits, and others as direct
 * RGB or RGBA. Every layout must round-trip exactly when decoded by ImageMagick. For indexed
 * images two candidates are built: file A filters each row as libpng's adaptive choice does, and
 * file B uses one filter type for all rows with either a Zopfli stream or a level-9 zlib stream.
 * encode_image keeps file B only when it is strictly shorter than file A.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <libdeflate.h>
#include <png.h>

#include "encoded_files.h"
#include "pipeline/detail/png_encoder.h"
#include "pipeline/encode.h"

namespace vantorel::pipeline {
namespace {

using formats::DecodedImage;
using formats::PixelLayout;
using test::Rgba;

// for_estimate is passed through to the encoder; the stream cases below show it moves file B from
// Zopfli to zlib.
JobConfig png_config(bool for_estimate = false) {
  JobConfig config;
  config.target_format = ImageFormat::Png;
  config.for_estimate = for_estimate;
  return config;
}

struct Ihdr {
  std::uint32_t width, height;
  int depth, colour_type;
};

// Checks the chunk list (signature, IHDR, PLTE and tRNS where present, IDAT, IEND, nothing else,
// every CRC right) and returns the header fields.
Ihdr check_structure(const std::vector<std::uint8_t>& png) {
  const auto chunks = test::png_chunks(png);
  EXPECT_GE(chunks.size(), 3u);
  if (chunks.size() < 3) return {};
  std::size_t i = 0;
  EXPECT_EQ(chunks[i++].type, "IHDR");
  // PLTE and then tRNS are optional and may only appear in that order, between IHDR and the first
  // IDAT.
  if (chunks[i].type == "PLTE") ++i;
  if (chunks[i].type == "tRNS") ++i;
  EXPECT_EQ(chunks[i].type, "IDAT");
  while (i < chunks.size() && chunks[i].type == "IDAT") ++i;
  // Exactly one chunk, IEND, may follow the run of IDAT chunks.
  EXPECT_EQ(i + 1, chunks.size());
  EXPECT_EQ(chunks.back().type, "IEND");
  for (const auto& c : chunks) EXPECT_TRUE(c.crc_ok) << c.type;
  // IHDR is 13 bytes: width and height as 4 bytes each, bit depth, colour type, then compression,
  // filter and interlace method.
  const auto& h = chunks[0].data;
  EXPECT_EQ(h.size(), 13u);
  // Compression 0, filter method 0, no interlacing.
  EXPECT_EQ(std::vector<std::uint8_t>(h.begin() + 10, h.end()), (std::vector<std::uint8_t>{0, 0, 0}));
  // Width and height are big-endian; for example the bytes 0 0 0 37 give 37.
  return {std::uint32_t{h[0]} << 24 | h[1] << 16 | h[2] << 8 | h[3],
          std::uint32_t{h[4]} << 24 | h[5] << 16 | h[6] << 8 | h[7], h[8], h[9]};
}

// Returns the data of the first chunk of that type, or an empty vector if there is none.
std::vector<std::uint8_t> chunk_data(const std::vector<std::uint8_t>& png, const std::string& type) {
  for (const auto& c : test::png_chunks(png)) {
    if (c.type == type) return c.data;
  }
  return {};
}

bool has_chunk(const std::vector<std::uint8_t>& png, const std::string& type) {
  const auto types = test::png_chunk_types(png);
  return std::find(types.begin(), types.end(), type) != types.end();
}

// Decoded by ImageMagick as RGBA, compared sample by sample with `want` read the same way.
void expect_same_pixels(const std::vector<std::uint8_t>& png, const DecodedImage& want, unsigned depth) {
  const auto decoded = test::magick_rgba(png, depth).value();
  ASSERT_EQ(decoded.width, want.width);
  ASSERT_EQ(decoded.height, want.height);
  const auto reference = formats::convert_layout(want, depth == 16 ? PixelLayout::Rgba16 : PixelLayout::Rgba8).value();
  for (std::size_t i = 0; i < decoded.samples.size(); ++i) {
    const unsigned expected =
        depth == 16 ? reference.samples<std::uint16_t>()[i] : reference.samples<std::uint8_t>()[i];
    ASSERT_EQ(decoded.samples[i], expected) << "sample " << i;
  }
}

// An image that cycles through `colours` in reading order, so they first occur in list order.
DecodedImage cycling(const std::vector<Rgba>& colours, std::uint32_t w, std::uint32_t h, PixelLayout layout) {
  return test::make_image(w, h, layout, [&](std::uint32_t x, std::uint32_t y) {
    return colours[(std::size_t{y} * w + x) % colours.size()];
  });
}

// Blue alone keeps the first 256 colours apart; colour 256 has blue 0 like colour 0 but green 108,
// so any 257 of them are still distinct.
std::vector<Rgba> distinct_colours(std::size_t n, std::uint8_t alpha = 255) {
  std::vector<Rgba> colours;
  for (std::size_t i = 0; i < n; ++i) {
    colours.push_back(
        {static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(i / 7 * 3), static_cast<std::uint8_t>(i), alpha});
  }
  return colours;
}

// ---------------------------------------------------------------------------------------------

struct IndexedCase {
  const char* name;
  std::vector<Rgba> colours;
  PixelLayout layout;
  int depth;
  // Whether a tRNS chunk is expected, which happens when some colour has alpha below 255.
  bool trns;
};

// Bit depth follows the colour count: 2 colours give 1 bit, 3 or 4 give 2, 5 to 16 give 4 and 17
// to 256 give 8. tRNS carries one alpha per palette entry, up to the last translucent one.
const IndexedCase indexed_cases[] = {
    {"black_and_white_is_1_bit", {{0, 0, 0, 255}, {255, 255, 255, 255}}, PixelLayout::Rgb8, 1, false},
    {"one_translucent_among_three_is_2_bit",
     {{9, 8, 7, 255}, {200, 0, 0, 128}, {0, 90, 0, 255}},
     PixelLayout::Rgba8,
     2,
     true},
    {"five_colours_is_4_bit", distinct_colours(5), PixelLayout::Rgb8, 4, false},
    {"sixteen_colours_is_4_bit", distinct_colours(16), PixelLayout::Rgb8, 4, false},
    {"seventeen_colours_is_8_bit", distinct_colours(17), PixelLayout::Rgb8, 8, false},
    {"exactly_256_colours", distinct_colours(256), PixelLayout::Rgb8, 8, false},
    {"translucent_last_entry_keeps_every_alpha",
     {{1, 1, 1, 255}, {2, 2, 2, 255}, {3, 3, 3, 255}, {4, 4, 4, 0}},
     PixelLayout::Rgba8,
     2,
     true},
    {"grey_8_gets_a_grey_palette",
     {{0, 0, 0, 255}, {77, 77, 77, 255}, {255, 255, 255, 255}},
     PixelLayout::Grey8,
     2,
     false},
    {"float_with_few_colours", {{0, 0, 0, 255}, {255, 0, 0, 255}}, PixelLayout::RgbF32, 1, false},
};

class PngIndexed : public testing::TestWithParam<IndexedCase> {};

TEST_P(PngIndexed, WritesThePaletteInFirstAppearanceOrder) {
  const auto& c = GetParam();
  // 37 x 11 is 407 pixels, so even 256 colours all appear, in list order.
  const auto image = cycling(c.colours, 37, 11, c.layout);
  const auto png = encode_image(test::prepared(image.clone().value()), 50, png_config()).value();
  const auto ihdr = check_structure(png);
  EXPECT_EQ(ihdr.width, 37u);
  EXPECT_EQ(ihdr.height, 11u);
  EXPECT_EQ(ihdr.colour_type, 3);
  EXPECT_EQ(ihdr.depth, c.depth);
  std::vector<std::uint8_t> plte, trns;
  // The expected PLTE is the colours' RGB in list order, and the expected tRNS one alpha byte per
  // colour.
  for (const auto& colour : c.colours) {
    plte.insert(plte.end(), colour.begin(), colour.begin() + 3);
    trns.push_back(colour[3]);
  }
  EXPECT_EQ(chunk_data(png, "PLTE"), plte);
  EXPECT_EQ(has_chunk(png, "tRNS"), c.trns);
  if (c.trns) { EXPECT_EQ(chunk_data(png, "tRNS"), trns); }
  // Indexed files decode at 8 bits per sample.
  expect_same_pixels(png, image, 8);
}

INSTANTIATE_TEST_SUITE_P(Table, PngIndexed, testing::ValuesIn(indexed_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct DirectCase {
  const char* name;
  DecodedImage (*make)();
  int depth, colour_type;
};

// 257 colours do not fit a palette, so the file is RGB (type 2), or RGBA (type 6) when alpha is
// 100. Sixteen-bit inputs stay 16-bit even with two colours.
const DirectCase direct_cases[] = {
    {"257_colours_is_rgb", [] { return cycling(distinct_colours(257), 40, 10, PixelLayout::Rgb8); }, 8, 2},
    {"257_colours_with_alpha_is_rgba", [] { return cycling(distinct_colours(257, 100), 40, 10, PixelLayout::Rgba8); },
     8, 6},
    {"grey_16_becomes_rgb_16",
     [] {
       auto image = DecodedImage::allocate(5, 3, PixelLayout::Grey16).value();
       for (std::size_t i = 0; i < 15; ++i)
         image.samples<std::uint16_t>()[i] = static_cast<std::uint16_t>(i * 4369 + 1);
       return image;
     },
     16, 2},
    {"two_colour_rgba_16_stays_16_bit",
     [] {
       return cycling({{0, 0, 0, 255}, {9, 9, 9, 10}}, 6, 6, PixelLayout::Rgba16);
     },
     16, 6},
    {"photo_rgb_float_is_rgb_8", [] { return test::make_image(50, 30, PixelLayout::RgbF32, test::photo_like); }, 8, 2},
};

class PngDirect : public testing::TestWithParam<DirectCase> {};

TEST_P(PngDirect, KeepsTheSamplesWithoutAPalette) {
  const auto& c = GetParam();
  const auto image = c.make();
  const auto png = encode_image(test::prepared(image.clone().value()), 50, png_config()).value();
  const auto ihdr = check_structure(png);
  EXPECT_EQ(ihdr.depth, c.depth);
  EXPECT_EQ(ihdr.colour_type, c.colour_type);
  EXPECT_FALSE(has_chunk(png, "PLTE"));
  // Compared at the file's own bit depth.
  expect_same_pixels(png, image, static_cast<unsigned>(c.depth));
}

INSTANTIATE_TEST_SUITE_P(Table, PngDirect, testing::ValuesIn(direct_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

struct LayoutCase {
  PixelLayout layout;
  std::uint32_t width, height;
  bool photo;
};

// Same layouts and sizes as the JPEG table, except the last size is 40 x 30; the 1 x 1 and
// single-column cases use a plain gradient instead of the photo pattern.
std::vector<LayoutCase> layout_cases() {
  std::vector<LayoutCase> cases;
  for (int l = 0; l <= static_cast<int>(PixelLayout::RgbaF32); ++l) {
    for (const auto& [w, h, photo] : {std::tuple{1u, 1u, false}, {1u, 9u, false}, {9u, 1u, true}, {40u, 30u, true}}) {
      cases.push_back({static_cast<PixelLayout>(l), w, h, photo});
    }
  }
  return cases;
}

class PngLayouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(PngLayouts, RoundTripsExactly) {
  const auto& c = GetParam();
  const auto image = test::make_image(c.width, c.height, c.layout, [&](std::uint32_t x, std::uint32_t y) {
    auto p = c.photo ? test::photo_like(x, y) : Rgba{static_cast<std::uint8_t>(y * 20), 3, 250, 255};
    // Alpha falls by 5 per column, from 255 down to 60 at x = 39.
    p[3] = static_cast<std::uint8_t>(255 - x * 5);
    return p;
  });
  const auto png = encode_image(test::prepared(image.clone().value()), 50, png_config()).value();
  check_structure(png);
  // Two-byte layouts are compared at 16 bits, all others, floats included, at 8.
  expect_same_pixels(png, image, formats::bytes_per_sample(c.layout) == 2 ? 16 : 8);
}

INSTANTIATE_TEST_SUITE_P(Table, PngLayouts, testing::ValuesIn(layout_cases()), [](const auto& info) {
  return "layout" + std::to_string(static_cast<int>(info.param.layout)) + "_" + std::to_string(info.param.width) + "x" +
         std::to_string(info.param.height);
});

TEST(PngSize, EmptyImageFailsWithAClearText) {
  PreparedImage image;
  image.pixels = DecodedImage::allocate(0, 4, PixelLayout::Rgb8).value();
  const auto result = encode_image(image, 50, png_config());
  ASSERT_FALSE(result.has_value());
  // The error text must contain the size written as width x height, here 0x4.
  EXPECT_NE(result.error().find("0x4"), std::string::npos) << result.error();
}

// ---------------------------------------------------------------------------------------------
// File A's per-row filter choice and file B's single filter.

std::vector<std::uint8_t> filter_bytes(const std::vector<std::uint8_t>& png, std::size_t row_bytes) {
  const auto data = test::png_inflated_idat(png);
  std::vector<std::uint8_t> types;
  for (std::size_t at = 0; at < data.size(); at += row_bytes + 1) types.push_back(data[at]);
  return types;
}

// libpng itself, at level 9 with every filter allowed, as the reference for the per-row choice.
std::vector<std::uint8_t> libpng_adaptive(const DecodedImage& image, int colour_type, int depth,
                                          const std::vector<std::uint8_t>* rows = nullptr,
                                          const std::vector<std::uint8_t>* plte = nullptr) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng jumps back here on error, and an empty vector is returned.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  // Appends every byte libpng writes to out; no flush callback is needed.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        v->insert(v->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, image.width, image.height, depth, colour_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (plte != nullptr) {
    std::vector<png_color> colours;
    // Takes the palette three bytes at a time; trailing bytes short of a full entry are dropped.
    for (std::size_t i = 0; i + 2 < plte->size(); i += 3)
      colours.push_back({(*plte)[i], (*plte)[i + 1], (*plte)[i + 2]});
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
  }
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  // PNG stores 16-bit samples big-endian; png_set_swap makes libpng swap the two bytes of each
  // 16-bit sample taken from the rows.
  if (depth == 16) png_set_swap(png);
  // With prepacked rows every row has the same length, so size / height gives it.
  const std::size_t row_bytes = rows != nullptr ? rows->size() / image.height : image.row_bytes();
  const std::uint8_t* data = rows != nullptr ? rows->data() : image.samples<std::uint8_t>();
  for (std::uint32_t y = 0; y < image.height; ++y) png_write_row(png, data + y * row_bytes);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Only the inflated data is compared, so the compressed streams may differ but each filter byte
// and filtered row must match.
TEST(PngFileA, FiltersEveryRowAsLibpngsAdaptiveChoiceDoes) {
  // A photo-like image with added flat and repeated stretches, so different rows prefer different
  // filters; compared after inflating, filter bytes and filtered rows alike.
  const auto rgb = test::make_image(301, 64, PixelLayout::Rgb8, [](std::uint32_t x, std::uint32_t y) {
    // Rows 0 to 3 of every 16 repeat the photo's first row, so Up can predict them exactly; rows 4
    // and 5 are a horizontal ramp.
    if (y % 16 < 4) return test::photo_like(x, 0);
    if (y % 16 < 6) return Rgba{static_cast<std::uint8_t>(x * 3 + y), 9, 200, 255};
    return test::photo_like(x, y);
  });
  const auto ours = encode_image(test::prepared(rgb.clone().value()), 50, png_config()).value();
  EXPECT_EQ(test::png_inflated_idat(ours), test::png_inflated_idat(libpng_adaptive(rgb, PNG_COLOR_TYPE_RGB, 8)));

  // The same picture as RGBA16, eight bytes per pixel, to check the 16-bit path against libpng
  // too.
  const auto rgba16 = formats::convert_layout(rgb, PixelLayout::Rgba16).value();
  const auto ours16 = encode_image(test::prepared(rgba16.clone().value()), 50, png_config()).value();
  EXPECT_EQ(test::png_inflated_idat(ours16), test::png_inflated_idat(libpng_adaptive(rgba16, PNG_COLOR_TYPE_RGBA, 16)));
}

TEST(PngFileA, IndexedRowsAreFilteredOnWholeBytesLikeLibpng) {
  const auto image = test::make_image(123, 40, PixelLayout::Rgb8, [](std::uint32_t x, std::uint32_t y) {
    // At most 16 grey-yellow levels in 4 x 3 tiles, so the palette fits in 4 bits.
    const auto v = static_cast<std::uint8_t>(((x / 4) ^ (y / 3)) % 16 * 17);
    return Rgba{v, v, 0, 255};
  });
  // At 4 bits two indices share a byte, so a 123-pixel row packs into 62 bytes and filtering works
  // on those bytes.
  const auto packed = detail::pack_indexed(detail::scan_palette(image).value(), image.width, image.height);
  ASSERT_EQ(packed.bit_depth, 4);
  std::vector<std::uint8_t> plte;
  for (const auto& c : packed.palette) plte.insert(plte.end(), c.begin(), c.begin() + 3);
  // Only file A is checked; the second argument is the estimate flag.
  const auto files = detail::indexed_png_files(packed, true);
  EXPECT_EQ(test::png_inflated_idat(files.a.value()),
            test::png_inflated_idat(libpng_adaptive(image, PNG_COLOR_TYPE_PALETTE, 4, &packed.rows, &plte)));
}

detail::IndexedImage indexed(const DecodedImage& image) {
  return detail::pack_indexed(detail::scan_palette(image).value(), image.width, image.height);
}

// The level-9 stream file B falls back to when Zopfli is not used.
std::vector<std::uint8_t> level9(const std::vector<std::uint8_t>& data) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(9);
  std::vector<std::uint8_t> out(libdeflate_zlib_compress_bound(compressor, data.size()));
  out.resize(libdeflate_zlib_compress(compressor, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(compressor);
  return out;
}

TEST(PngFileB, EqualTrialLengthsKeepTheLowerFilterType) {
  // One colour: every filter type gives the same zero rows, so None is kept.
  const auto image = indexed(cycling({{5, 5, 5, 255}}, 64, 64, PixelLayout::Rgb8));
  const auto files = detail::indexed_png_files(image, true);
  ASSERT_TRUE(files.b.has_value());
  // Filter type 0 is None.
  EXPECT_EQ(files.b_filter, 0);
  // All 64 rows start with filter byte 0.
  EXPECT_EQ(filter_bytes(*files.b, image.row_bytes()), std::vector<std::uint8_t>(64, 0));
}

TEST(PngFileB, RandomWalkRowsChooseSub) {
  // Every row climbs from its own start in random steps of 0 or 1: Sub leaves only the steps, Up
  // and Average see unrelated rows, Paeth mostly predicts from the left too but sometimes worse.
  // The first row starts at 0 and passes every value, so palette index equals colour number.
  const auto colours = distinct_colours(256);
  // Rows after the first start at y * 97 modulo 256, so neighbouring rows begin at unrelated
  // values.
  std::vector<std::uint8_t> walk(std::size_t{2000} * 40);
  std::uint32_t state = 12345;
  for (std::size_t y = 0; y < 40; ++y) {
    std::uint8_t v = static_cast<std::uint8_t>(y == 0 ? 0 : y * 97);
    for (std::size_t x = 0; x < 2000; ++x) {
      // A linear congruential step; bit 30 of the state decides whether the walk climbs by 1.
      state = state * 1103515245u + 12345u;
      if (x > 0) v = static_cast<std::uint8_t>(v + (state >> 30 & 1));
      walk[y * 2000 + x] = v;
    }
  }
  const auto image = indexed(test::make_image(2000, 40, PixelLayout::Rgb8, [&](std::uint32_t x, std::uint32_t y) {
    return colours[walk[std::size_t{y} * 2000 + x]];
  }));
  // 256 colours need 8-bit indices, one byte per pixel, so the byte values are the walk itself.
  ASSERT_EQ(image.bit_depth, 8);
  const auto files = detail::indexed_png_files(image, true);
  ASSERT_TRUE(files.b.has_value());
  // Filter type 1 is Sub, and every row has to use it.
  EXPECT_EQ(files.b_filter, 1);
  EXPECT_EQ(filter_bytes(*files.b, image.row_bytes()), std::vector<std::uint8_t>(40, 1));
}

struct StreamCase {
  const char* name;
  std::uint32_t width, height;
  bool for_estimate;
  // Whether file B's IDAT is expected to be a Zopfli stream rather than libdeflate's level-9
  // output.
  bool zopfli;
};

// 64 x 64 at 8 bits is 4,160 filtered bytes; 1024 x 512 is 524,800, just over the Zopfli limit.
const StreamCase stream_cases[] = {
    {"small_uses_zopfli", 64, 64, false, true},
    {"small_estimate_uses_zlib", 64, 64, true, false},
    {"over_512_kib_uses_zlib", 1024, 512, false, false},
};

class PngFileBStream : public testing::TestWithParam<StreamCase> {};

TEST_P(PngFileBStream, IsZopfliOnlyForSmallDataOutsideEstimates) {
  const auto& c = GetParam();
  const auto colours = distinct_colours(200);
  const auto image =
      indexed(test::make_image(c.width, c.height, PixelLayout::Rgb8, [&](std::uint32_t x, std::uint32_t y) {
        // Up to 200 colours in 3 x 5 tiles, so indices are 8-bit and rows repeat within each tile.
        return colours[(x / 3 + y / 5 * 7) % colours.size()];
      }));
  const auto files = detail::indexed_png_files(image, c.for_estimate);
  ASSERT_TRUE(files.b.has_value());
  check_structure(*files.b);
  // All colours are opaque, so no tRNS chunk is written.
  EXPECT_EQ(test::png_chunk_types(*files.b), (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
  const auto stream = chunk_data(*files.b, "IDAT");
  const auto filtered = test::png_inflated_idat(*files.b);
  // One filter byte plus the packed row for each row.
  ASSERT_EQ(filtered.size(), (image.row_bytes() + 1) * image.height);
  if (c.zopfli) {
    // 0x78 0xDA is the zlib header for deflate with the largest level flag; it must also differ
    // from the level-9 stream, so it cannot be that fallback.
    EXPECT_EQ(stream[0], 0x78);
    EXPECT_EQ(stream[1], 0xDA);
    EXPECT_NE(stream, level9(filtered));
  } else {
    EXPECT_EQ(stream, level9(filtered));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PngFileBStream, testing::ValuesIn(stream_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct WinnerCase {
  const char* name;
  DecodedImage (*make)();
};

// A small 12-colour graphic, a single translucent pixel, and a hashed index pattern that resists
// filtering.
const WinnerCase winner_cases[] = {
    {"small_graphic", [] { return cycling(distinct_colours(12), 29, 31, PixelLayout::Rgb8); }},
    {"one_pixel",
     [] {
       return cycling({{1, 2, 3, 4}}, 1, 1, PixelLayout::Rgba8);
     }},
    {"noisy_indices",
     [] {
       const auto colours = distinct_colours(256);
       return test::make_image(97, 61, PixelLayout::Rgb8, [&](std::uint32_t x, std::uint32_t y) {
         return colours[(x * 2654435761u ^ y * 40503u) % 256];
       });
     }},
};

class PngWinner : public testing::TestWithParam<WinnerCase> {};

// File B is optional; out must equal B only when B exists and is strictly shorter than A,
// otherwise A. Each candidate must also decode to the source pixels.
TEST_P(PngWinner, FileBOnlyWhenStrictlyShorter) {
  const auto image = GetParam().make();
  // The estimate flag is false, as it is in png_config() for the encode_image call below.
  const auto files = detail::indexed_png_files(indexed(image), false);
  ASSERT_TRUE(files.a.has_value());
  const auto out = encode_image(test::prepared(image.clone().value()), 50, png_config()).value();
  if (files.b && files.b->size() < files.a->size()) {
    EXPECT_EQ(out, *files.b);
  } else {
    EXPECT_EQ(out, *files.a);
  }
  expect_same_pixels(out, image, 8);
  if (files.b) expect_same_pixels(*files.b, image, 8);
  expect_same_pixels(*files.a, image, 8);
}

INSTANTIATE_TEST_SUITE_P(Table, PngWinner, testing::ValuesIn(winner_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PngPalette, StopsAtThe257thColour) {
  // 257 colours, then one million more pixels: the scan gives up at the 257th.
  const auto colours = distinct_colours(257);
  const auto image = test::make_image(1000, 1000, PixelLayout::Rgb8, [&](std::uint32_t x, std::uint32_t y) {
    return y == 0 && x < 257 ? colours[x] : colours[0];
  });
  // The scan has to give up on the 257th distinct colour, even though the rest of the image
  // repeats colour 0.
  EXPECT_FALSE(detail::scan_palette(image).has_value());
  // 300 x 2 cycling through 256 colours: exactly 256, which still fits.
  const auto fewer =
      test::make_image(300, 2, PixelLayout::Rgb8, [&](std::uint32_t x, std::uint32_t) { return colours[x % 256]; });
  const auto palette = detail::scan_palette(fewer).value();
  EXPECT_EQ(palette.colours.size(), 256u);
  // Pixel 299 has colour 43, first seen at x = 43, so its index is 43.
  EXPECT_EQ(palette.indices[299], 299 % 256);
}

}  // namespace
}  // namespace vantorel::pipeline
