/*
 * Checks the TIFF encoder by parsing the header and single directory of its output, comparing
 * every tag against a table of cases, then giving the file to libtiff's tiffinfo and to
 * ImageMagick to confirm it reads without warnings and decodes to the same pixels. Each case
 * builds an image, wraps it with prepared and runs encode_tiff. Each case also lists the
 * photometric interpretation, bits per sample, predictor, rows per strip and strip count the
 * encoder should choose. Together the cases pin down when RGB becomes grey or palette, and when
 * alpha or 16 bits survive. parse_tiff reads only the little-endian layout with one directory and
 * gives up when any offset runs past the file. A separate test sends 16-bit RGB through
 * differencing and compares every sample after decoding.
 */
#include <gtest/gtest.h>

#include <map>

#include "pipeline/detail/encoders.h"
#include "sample_images.h"

namespace vantorel::test {
namespace {

namespace d = pipeline::detail;

// One decoded directory entry: its field type code (3 SHORT, 4 LONG, 5 RATIONAL in the TIFF
// standard) and its values widened to 32 bits.
struct Tag {
  std::uint16_t type = 0;
  std::vector<std::uint32_t> values;  // RATIONALs as numerator, denominator pairs
};

// The header's directory offset plus the directory entries, kept both in file order and keyed by
// tag number; value() returns a tag's first value and throws through at() when the tag is absent
// or empty.
struct Tiff {
  std::uint32_t directory_offset = 0;
  std::vector<std::uint16_t> order;  // tags as they stand in the directory
  std::map<std::uint16_t, Tag> tags;
  std::uint32_t value(std::uint16_t tag) const { return tags.at(tag).values.at(0); }
};

// Reads the header and the one directory of a little-endian file as this writer lays it out.
std::optional<Tiff> parse_tiff(const std::vector<std::uint8_t>& file) {
  // Only the little-endian "II" byte order with the magic 42 is accepted; anything shorter than
  // the 8-byte header fails.
  if (file.size() < 8 || file[0] != 'I' || file[1] != 'I' || le16(file, 2) != 42) return std::nullopt;
  Tiff tiff;
  tiff.directory_offset = le32(file, 4);
  std::size_t at = tiff.directory_offset;
  if (at + 2 > file.size()) return std::nullopt;
  const std::uint16_t count = le16(file, at);
  // The directory is a 2-byte count, 12 bytes per entry and a 4-byte next-directory offset; 14
  // entries need 2 + 168 + 4 = 174 bytes from its start.
  if (at + 2 + 12 * std::size_t{count} + 4 > file.size()) return std::nullopt;
  if (le32(file, at + 2 + 12 * std::size_t{count}) != 0) return std::nullopt;  // one directory only
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::size_t e = at + 2 + 12 * std::size_t{i};
    const std::uint16_t tag = le16(file, e);
    Tag t;
    t.type = le16(file, e + 2);
    const std::uint32_t n = le32(file, e + 4);
    // Bytes per value: 2 for SHORT, 4 for LONG, and 8 otherwise, the size of a RATIONAL's two
    // LONGs.
    const std::size_t unit = t.type == 3 ? 2 : t.type == 4 ? 4 : 8;
    // As TIFF lays it out, values totalling at most 4 bytes sit in the entry's own value field;
    // larger ones, such as three SHORT bits-per-sample (6 bytes), sit at the offset stored there.
    std::size_t value_at = unit * n <= 4 ? e + 8 : le32(file, e + 8);
    if (value_at + unit * n > file.size()) return std::nullopt;
    for (std::uint32_t k = 0; k < n; ++k) {
      if (t.type == 3) t.values.push_back(le16(file, value_at + 2 * k));
      if (t.type == 4) t.values.push_back(le32(file, value_at + 4 * k));
      // A RATIONAL adds two entries, so a resolution of 1/1 reads back as {1, 1}.
      if (t.type == 5) {
        t.values.push_back(le32(file, value_at + 8 * k));
        t.values.push_back(le32(file, value_at + 8 * k + 4));
      }
    }
    tiff.order.push_back(tag);
    // A repeated tag would appear twice in order but keep only its last entry in the map.
    tiff.tags[tag] = t;
  }
  return tiff;
}

// 12 colours scattered pixel by pixel, as in a dithered logo: differencing finds nothing, so
// one index byte per pixel beats three colour bytes by far.
DecodedImage twelve_colour_logo(std::uint32_t width, std::uint32_t height) {
  // Each pixel takes one of 12 indices from a hash of x and y; the three colour bytes k * 20, 255
  // - k * 20 and k * 7 differ for every k, and the top byte is 255, so the image holds exactly 12
  // opaque colours.
  return rgba_image(width, height, [](std::uint32_t x, std::uint32_t y) {
    const std::uint32_t k = ((x * 2654435761u) ^ (y * 40503u)) % 12;
    return (k * 20) | (255 - k * 20) << 8 | (k * 7) << 16 | 0xffu << 24;
  });
}

// Converts to the given layout, for every case here one without alpha; value() throws if the
// conversion is refused, which fails the test.
DecodedImage opaque(DecodedImage image, PixelLayout layout) {
  return formats::convert_layout(std::move(image), layout).value();
}

// One table row: how to build the image and what encode_tiff must write for it:
// PhotometricInterpretation (1 grey, 2 RGB, 3 palette), BitsPerSample per written sample,
// Predictor (1 none, 2 horizontal differencing), RowsPerStrip and the number of strips.
struct TiffCase {
  const char* name;
  std::function<DecodedImage()> make;
  std::uint16_t photometric;
  std::vector<std::uint32_t> bits;  // one per sample
  std::uint16_t predictor;
  std::uint32_t rows_per_strip;
  std::uint32_t strips;
};

// Rows per strip in every case is ceil(1,000,000 / bytes per written row), not clamped to the
// height: a 40-wide RGBA row is 160 bytes, giving 6250 rows for a 30-row image in one strip. In
// the 4×4 case a 768-entry colour map would outweigh 48 bytes of RGB, so RGB with differencing is
// expected.
const TiffCase tiff_cases[] = {
    {"rgb_three_strips",
     [] { return opaque(pattern(1000, 700, PixelLayout::Rgba8), PixelLayout::Rgb8); },
     2,
     {8, 8, 8},
     2,
     334,
     3},  // 3,000 bytes a row: ceil(1,000,000 / 3,000) = 334 rows
    {"grey_pixels_in_rgb_are_one_grey_sample",
     [] {
       // A ramp with a little noise: differencing pays, so the grey file beats the palette
       // one; and the file stays large enough for ImageMagick, which refuses files shorter
       // than a 2.53th of one row.
       return opaque(rgba_image(1000, 20,
                                [](std::uint32_t x, std::uint32_t y) {
                                  // (x + y) / 4 makes the ramp and the top two bits of the hash
                                  // add 0 to 3 of noise; masking to 8 bits and multiplying by
                                  // 0x010101 copies the level into all three colour bytes, so
                                  // every pixel is grey.
                                  return (((x + y) / 4 + ((x * 2654435761u) >> 30)) & 0xff) * 0x010101u;
                                }),
                     PixelLayout::Rgb8);
     },
     1,
     {8},
     2,
     1000,
     1},
    {"twelve_colours_become_a_palette",
     [] { return opaque(twelve_colour_logo(500, 300), PixelLayout::Rgb8); },
     3,
     {8},
     1,
     2000,
     1},  // palette strips are ceil(1,000,000 / width) rows
    {"grey_of_few_levels_becomes_a_palette",
     [] {
       return opaque(rgba_image(400, 300,
                                [](std::uint32_t x, std::uint32_t y) {
                                  // The logo's 12-index hash times 20 gives grey levels 0 to 220,
                                  // repeated into three bytes before conversion to Grey8, so a
                                  // grey source can also end up as a palette.
                                  return ((((x * 2654435761u) ^ (y * 40503u)) % 12) * 20) * 0x010101u;
                                }),
                     PixelLayout::Grey8);
     },
     3,
     {8},
     1,
     2500,
     1},
    {"few_colours_but_palette_not_shorter",
     [] { return opaque(twelve_colour_logo(4, 4), PixelLayout::Rgb8); },
     2,
     {8, 8, 8},
     2,
     83334,
     1},
    {"rgba8_keeps_alpha_no_palette", [] { return twelve_colour_logo(40, 30); }, 2, {8, 8, 8, 8}, 2, 6250, 1},
    {"grey_alpha8_is_written_as_rgba",
     [] { return formats::convert_layout(pattern(40, 30, PixelLayout::Rgba8), PixelLayout::GreyAlpha8).value(); },
     2,
     {8, 8, 8, 8},
     2,
     6250,
     1},
    {"float_rgb_becomes_8_bit",
     [] { return opaque(pattern(40, 30, PixelLayout::Rgba8), PixelLayout::RgbF32); },
     2,
     {8, 8, 8},
     2,
     8334,
     1},
    {"grey16_stays_16_bit_grey",
     [] { return opaque(pattern(300, 10, PixelLayout::Rgba8), PixelLayout::Grey16); },
     1,
     {16},
     2,
     1667,
     1},
    {"rgb16",
     [] { return opaque(pattern(300, 10, PixelLayout::Rgba8), PixelLayout::Rgb16); },
     2,
     {16, 16, 16},
     2,
     556,
     1},
    {"rgba16", [] { return pattern(300, 10, PixelLayout::Rgba16); }, 2, {16, 16, 16, 16}, 2, 417, 1},
};

// Parameterised fixture; each TiffCase runs HoldsExactlyTheListedTags once.
class TiffDirectory : public testing::TestWithParam<TiffCase> {};

TEST_P(TiffDirectory, HoldsExactlyTheListedTags) {
  const auto& c = GetParam();
  // prepared sets has_alpha from the layout, which decides whether a fourth sample is written.
  const auto image = prepared(c.make());
  const auto file = d::encode_tiff(image);
  ASSERT_TRUE(file) << file.error();
  const auto tiff = parse_tiff(*file);
  ASSERT_TRUE(tiff);
  const bool palette = c.photometric == 3;
  // Tags must come in ascending numeric order, as TIFF requires; ColorMap (320) appears only for
  // palette images and ExtraSamples (338) only when four samples are written, both before
  // SampleFormat (339).
  std::vector<std::uint16_t> want_order = {256, 257, 258, 259, 262, 273, 277, 278, 279, 282, 283, 296, 317};
  if (palette) want_order.push_back(320);
  const bool alpha = c.bits.size() == 4;
  if (alpha) want_order.push_back(338);
  want_order.push_back(339);
  EXPECT_EQ(tiff->order, want_order);
  // TIFF requires the directory to start on a word boundary.
  EXPECT_EQ(tiff->directory_offset % 2, 0u);

  // Expected field types: LONG for width, height, strip offsets, rows per strip and strip byte
  // counts, RATIONAL for the two resolutions, SHORT for the rest; types.at throws for a tag not
  // listed.
  const std::map<std::uint16_t, std::uint16_t> types = {{256, 4}, {257, 4}, {258, 3}, {259, 3}, {262, 3}, {273, 4},
                                                        {277, 3}, {278, 4}, {279, 4}, {282, 5}, {283, 5}, {296, 3},
                                                        {317, 3}, {320, 3}, {338, 3}, {339, 3}};
  for (const auto& [tag, t] : tiff->tags) EXPECT_EQ(t.type, types.at(tag)) << "tag " << tag;

  EXPECT_EQ(tiff->value(256), image.pixels.width);
  EXPECT_EQ(tiff->value(257), image.pixels.height);
  EXPECT_EQ(tiff->tags.at(258).values, c.bits);
  // Compression 8 is Deflate.
  EXPECT_EQ(tiff->value(259), 8u);
  EXPECT_EQ(tiff->value(262), c.photometric);
  EXPECT_EQ(tiff->value(277), c.bits.size());
  EXPECT_EQ(tiff->value(278), c.rows_per_strip);
  // Resolution 1/1 together with ResolutionUnit 1, which means no absolute unit.
  EXPECT_EQ(tiff->tags.at(282).values, (std::vector<std::uint32_t>{1, 1}));
  EXPECT_EQ(tiff->tags.at(283).values, (std::vector<std::uint32_t>{1, 1}));
  EXPECT_EQ(tiff->value(296), 1u);
  EXPECT_EQ(tiff->value(317), c.predictor);
  // SampleFormat 1, unsigned integer, once per sample; this holds for the float case too, since it
  // is written as 8-bit.
  EXPECT_EQ(tiff->tags.at(339).values, std::vector<std::uint32_t>(c.bits.size(), 1));
  if (alpha) { EXPECT_EQ(tiff->tags.at(338).values, std::vector<std::uint32_t>{2}); }  // unassociated alpha

  // The strips follow the header back to back, in order.
  const auto& offsets = tiff->tags.at(273).values;
  const auto& counts = tiff->tags.at(279).values;
  ASSERT_EQ(offsets.size(), c.strips);
  ASSERT_EQ(counts.size(), c.strips);
  // The first strip starts right after the 8-byte header and each later one where the previous
  // count ends; for rgb_three_strips the offsets are 8, 8 + counts[0] and 8 + counts[0] +
  // counts[1].
  std::uint32_t next = 8;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    EXPECT_EQ(offsets[i], next);
    next += counts[i];
  }

  if (palette) {
    // Red, green and blue thirds, each v * 257, in order of first appearance, zero past the
    // palette's 12 entries.
    const auto& map = tiff->tags.at(320).values;
    // 3 × 256 entries, the full map for 8-bit indices.
    ASSERT_EQ(map.size(), 768u);
    const DecodedImage rgba = formats::convert_layout(image.pixels, PixelLayout::Rgba8).value();
    const std::uint8_t* first = rgba.samples<std::uint8_t>();
    // Entry 0 of each third must be the first pixel's channel scaled by 257, so 255 maps to 65535.
    EXPECT_EQ(map[0], first[0] * 257u);
    EXPECT_EQ(map[256], first[1] * 257u);
    EXPECT_EQ(map[512], first[2] * 257u);
    for (int third = 0; third < 3; ++third) {
      for (int i = 0; i < 256; ++i) {
        const std::uint32_t v = map[third * 256 + i];
        if (i >= 12) { EXPECT_EQ(v, 0u); }
        // Every entry, used or not, must be an 8-bit value times 257.
        EXPECT_EQ(v % 257, 0u);
      }
    }
  }

  // libtiff reads the directory without a warning (a missing ExtraSamples draws one) ...
  TempDir dir;
  write_bytes(dir / "out.tif", *file);
  // 2>&1 folds libtiff's warnings into the captured output so the search below sees them.
  const auto info = run_command("tiffinfo '" + (dir / "out.tif").string() + "' 2>&1");
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.out.find("Warning"), std::string::npos) << info.out;
  // The ExtraSamples line must appear exactly when the case writes alpha.
  EXPECT_EQ(info.out.find("Extra Samples: 1<unassoc-alpha>") != std::string::npos, alpha) << info.out;
  // ... and, through ImageMagick, reads back the very pixels, alpha included.
  const auto decoded = imagemagick_decode(dir, *file, "tif");
  ASSERT_TRUE(decoded);
  // Grey and palette cases are compared through their RGBA expansion, so one loop covers every
  // photometric; 16-bit cases compare against Rgba16 and expect maxval 65535.
  const bool sixteen = c.bits[0] == 16;
  EXPECT_EQ(decoded->maxval, sixteen ? 65535u : 255u);
  const auto want = formats::convert_layout(image.pixels, sixteen ? PixelLayout::Rgba16 : PixelLayout::Rgba8).value();
  // Mismatches are counted rather than asserted per sample, so a bad file gives one failure
  // instead of one per sample (2.8 million for the 1000×700 case).
  int mismatches = 0;
  for (std::uint32_t y = 0; y < want.height; ++y) {
    for (std::uint32_t x = 0; x < want.width; ++x) {
      const auto got = decoded->rgba(x, y);
      const std::size_t i = (std::size_t{y} * want.width + x) * 4;
      for (int ch = 0; ch < 4; ++ch) {
        const std::uint32_t w = sixteen ? want.samples<std::uint16_t>()[i + ch] : want.samples<std::uint8_t>()[i + ch];
        if (got[ch] != w) ++mismatches;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Each instantiation is named after its case, as in
// Table/TiffDirectory.HoldsExactlyTheListedTags/rgb_three_strips.
INSTANTIATE_TEST_SUITE_P(Table, TiffDirectory, testing::ValuesIn(tiff_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// 16-bit samples whose two bytes differ, so a wrong byte order or 8-bit differencing of 16-bit
// samples cannot hide.
TEST(TiffEncoder, SixteenBitSamplesSurviveDifferencing) {
  DecodedImage image = *DecodedImage::allocate(50, 7, PixelLayout::Rgb16);
  std::uint16_t* s = image.samples<std::uint16_t>();
  // Each value depends on its index and channel and is truncated to 16 bits, so both the high and
  // the low byte change from sample to sample.
  for (std::size_t i = 0; i < 50 * 7 * 3; ++i) s[i] = static_cast<std::uint16_t>(i * 40503u + (i % 3) * 7777u);
  // The image is cloned because prepared takes ownership, while s must keep pointing into the
  // original for the comparison below.
  const auto file = d::encode_tiff(prepared(image.clone().value()));
  ASSERT_TRUE(file) << file.error();
  TempDir dir;
  const auto decoded = imagemagick_decode(dir, *file, "tif");
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->depth, 3u);
  // All 50 × 7 × 3 = 1050 samples must come back exactly, in order.
  EXPECT_TRUE(std::equal(decoded->samples.begin(), decoded->samples.end(), s));
}

}  // namespace
}  // namespace vantorel::test
