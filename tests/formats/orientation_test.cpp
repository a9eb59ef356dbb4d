/*
 * Tests read_orientation and apply_orientation. Byte builders assemble TIFF/EXIF blocks and wrap
 * them in JPEG, PNG, WebP and other containers. Named tables then check the value read back, which
 * is 1 for any block that cannot be read or holds no usable value. Transform tables check where
 * each whole pixel lands for orientations 1 to 8 in every pixel layout. A large image and the
 * corpus pictures check quarter turns and full decodes, and the corpus tests skip when
 * test::have_corpus() reports none.
 */
#include "formats/orientation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "formats/byte_strings.h"
#include "formats/decode.h"
#include "support/image_fixtures.h"
#include "support/test_support.h"

namespace vantorel::formats {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::be32;
using test::le32;
using test::operator+;
using test::text;

// ---- EXIF blocks ----------------------------------------------------------------------------

struct Entry {
  // The entry's two 16-bit fields, written in the block's byte order; the type picks how exif()
  // lays out the value field (1, 3, or anything else as 32 bits).
  std::uint16_t tag, type;
  // Written as given, so a count that exceeds what four bytes hold, or a count of zero, is how the
  // cases make a list stored at an offset or an empty field.
  std::uint32_t count;
  std::uint32_t value;  // a number for the value field (left-aligned for BYTE and SHORT)
};

// A TIFF structure with IFD0 at offset 8 holding `entries`; `tail` follows the directory.
Bytes exif(bool big_endian, const std::vector<Entry>& entries, std::uint32_t ifd_offset = 8, const Bytes& tail = {}) {
  // Header, IFD0 and the next-IFD pointer are built in one pass; put16 and put32 share the chosen
  // byte order, so every field follows the header's mark.
  Bytes out;
  auto put16 = [&](std::uint32_t v) {
    // Big-endian writes the high byte first; each cast keeps only the low eight bits of its shift.
    if (big_endian) out.insert(out.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
    else out.insert(out.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
  };
  auto put32 = [&](std::uint32_t v) {
    // put32 goes through put16 in two halves, so 0x00010002 comes out 00 01 00 02 big-endian and
    // 02 00 01 00 little-endian.
    if (big_endian) {
      put16(v >> 16);
      put16(v & 0xFFFF);
    } else {
      put16(v & 0xFFFF);
      put16(v >> 16);
    }
  };
  // Assignment replaces anything written before; the header is the byte-order mark followed by 42
  // in that same order.
  out = big_endian ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0};
  // The pointer is written as given, but the directory is always placed at byte 8, so a value like
  // 4000 points past the block while the entry itself stays intact.
  put32(ifd_offset);
  put16(static_cast<std::uint32_t>(entries.size()));
  for (const Entry& e : entries) {
    put16(e.tag);
    put16(e.type);
    put32(e.count);
    // The value field is always four bytes: a BYTE value fills the first byte plus three zero
    // pads, a SHORT fills the first two bytes plus two zero pads, and any other type a full 32-bit
    // number, such as an offset.
    if (e.type == 1) out.insert(out.end(), {static_cast<std::uint8_t>(e.value), 0, 0, 0});
    else if (e.type == 3) {
      put16(e.value);
      put16(0);
    } else put32(e.value);
  }
  // A zero next-IFD pointer ends the chain after IFD0, so the tail starts at 8 + 2 + 12 × entries
  // + 4, e.g. 26 for one entry.
  put32(0);
  return out + tail;
}
// The reference block is 26 bytes, little-endian, with one SHORT tag 274 of value 6: 8 header, 2
// count, 12 entry, 4 next pointer.
const Bytes orientation_six = exif(false, {{274, 3, 1, 6}});

Bytes jpeg_segment(std::uint8_t marker, const Bytes& payload) {
  // The length counts its own two bytes but not the marker: a 10-byte payload gives n = 12,
  // written 00 0C; only the low 16 bits survive.
  const std::size_t n = payload.size() + 2;
  return Bytes{0xFF, marker, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)} + payload;
}
const Bytes soi{0xFF, 0xD8};
const Bytes eoi{0xFF, 0xD9};
// A JPEG with only start and end markers around the segments and no scan.
Bytes jpeg_with(const Bytes& segments) { return soi + segments + eoi; }

Bytes png_chunk(const std::string& type, const Bytes& payload) {
  // Big-endian length, type, payload, then four zero bytes in place of a CRC.
  return be32(static_cast<std::uint32_t>(payload.size())) + text(type) + payload + Bytes(4, 0);
}
const Bytes png_signature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
Bytes png_with(const Bytes& chunks) {
  // A zero-filled 13-byte IHDR precedes the chunks under test, so eXIf is never the first chunk.
  return png_signature + png_chunk("IHDR", Bytes(13, 0)) + chunks + png_chunk("IEND", {});
}

Bytes riff_chunk(const std::string& type, const Bytes& payload) {
  Bytes out = text(type) + le32(static_cast<std::uint32_t>(payload.size())) + payload;
  // RIFF chunks are padded to an even length; the pad byte is not counted in the size field, so a
  // 5-byte payload takes 14 bytes in all.
  if (payload.size() & 1) out.push_back(0);
  return out;
}
Bytes webp_with(const Bytes& chunks) {
  // The RIFF size counts the four bytes of "WEBP" plus the chunks.
  return text("RIFF") + le32(static_cast<std::uint32_t>(chunks.size() + 4)) + text("WEBP") + chunks;
}
// The explicit length keeps both NUL bytes, which a plain literal conversion would drop at the
// first NUL.
const Bytes exif_prefix = text(std::string("Exif\0\0", 6));

struct BlockCase {
  const char* name;
  Bytes block;  // the TIFF structure inside a JPEG's Exif APP1
  int want;
};
// For long_list_stored_at_offset, two LONGs need 8 bytes, more than the value field's four, so the
// field holds offset 26 (8 + 2 + 12 + 4), where the tail's le32(5) gives 5. entry_cut_short keeps
// 14 bytes, ending after the entry's tag and type. Every value outside 1 to 8, type other than
// BYTE, SHORT or LONG, or unreadable structure expects 1.
const BlockCase block_cases[] = {
    {"little_endian_short", orientation_six, 6},
    {"big_endian_short", exif(true, {{274, 3, 1, 6}}), 6},
    {"byte_type", exif(false, {{274, 1, 1, 3}}), 3},
    {"long_type", exif(true, {{274, 4, 1, 8}}), 8},
    {"long_list_stored_at_offset", exif(false, {{274, 4, 2, 26}}, 8, le32(5) + le32(2)), 5},
    {"after_other_tags", exif(false, {{256, 4, 1, 4000}, {257, 4, 1, 3000}, {274, 3, 1, 7}}), 7},
    {"value_one", exif(false, {{274, 3, 1, 1}}), 1},
    {"value_zero", exif(false, {{274, 3, 1, 0}}), 1},
    {"value_nine", exif(false, {{274, 3, 1, 9}}), 1},
    {"signed_short_type", exif(false, {{274, 8, 1, 6}}), 1},
    {"undefined_type", exif(false, {{274, 7, 1, 6}}), 1},
    {"empty_field", exif(false, {{274, 3, 0, 6}}), 1},
    {"no_orientation_tag", exif(false, {{256, 4, 1, 4000}}), 1},
    {"ifd_offset_past_end", exif(false, {{274, 3, 1, 6}}, 4000), 1},
    {"value_offset_past_end", exif(false, {{274, 4, 2, 4000}}), 1},
    {"bad_byte_order_mark", Bytes{'I', 'M', 42, 0} + Bytes(orientation_six.begin() + 4, orientation_six.end()), 1},
    {"entry_cut_short", Bytes(orientation_six.begin(), orientation_six.begin() + 14), 1},
    {"entry_count_larger_than_block", Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xFF, 0x12, 0x01, 3, 0}, 1},
};
class OrientationInExifBlock : public testing::TestWithParam<BlockCase> {};
TEST_P(OrientationInExifBlock, Ifd0Tag274) {
  // Each block goes into an APP1 segment after the six-byte Exif identifier.
  const Bytes jpeg = jpeg_with(jpeg_segment(0xE1, exif_prefix + GetParam().block));
  EXPECT_EQ(read_orientation(jpeg), GetParam().want);
}
INSTANTIATE_TEST_SUITE_P(Table, OrientationInExifBlock, testing::ValuesIn(block_cases),
                         [](const auto& c) { return std::string(c.param.name); });

struct ContainerCase {
  const char* name;
  Bytes file;
  int want;
};
const Bytes xmp_app1 = jpeg_segment(0xE1, text("http://ns.adobe.com/xap/1.0/") + Bytes(1, 0));
// JPEG search reads APP1 segments that begin with the Exif identifier and passes over others,
// including XMP. A block in APP2, after the scan start, or in a segment claiming 0x1000 bytes
// gives 1. PNG eXIf and WebP EXIF chunks are read with or without the identifier. A chunk whose
// declared length (400, 1000) runs past the end gives 1. A bare TIFF block is read directly, while
// GIF and BMP give 1 even with a block inside.
const ContainerCase container_cases[] = {
    {"jpeg_app1",
     jpeg_with(jpeg_segment(0xE0, text("JFIF") + Bytes(10, 0)) + jpeg_segment(0xE1, exif_prefix + orientation_six)), 6},
    {"jpeg_exif_after_xmp_app1", jpeg_with(xmp_app1 + jpeg_segment(0xE1, exif_prefix + orientation_six)), 6},
    {"jpeg_app1_without_exif_identifier", jpeg_with(jpeg_segment(0xE1, orientation_six)), 1},
    {"jpeg_exif_in_app2", jpeg_with(jpeg_segment(0xE2, exif_prefix + orientation_six)), 1},
    {"jpeg_exif_after_scan",
     soi + jpeg_segment(0xDA, Bytes(4, 0)) + jpeg_segment(0xE1, exif_prefix + orientation_six) + eoi, 1},
    {"jpeg_app1_longer_than_file", soi + Bytes{0xFF, 0xE1, 0x10, 0x00} + exif_prefix + orientation_six, 1},
    {"png_exif_chunk", png_with(png_chunk("eXIf", orientation_six)), 6},
    {"png_exif_chunk_with_identifier", png_with(png_chunk("eXIf", exif_prefix + orientation_six)), 6},
    {"png_exif_after_other_chunks", png_with(png_chunk("tEXt", text("a\0b")) + png_chunk("eXIf", orientation_six)), 6},
    {"png_exif_chunk_cut", png_signature + png_chunk("IHDR", Bytes(13, 0)) + be32(400) + text("eXIf") + orientation_six,
     1},
    {"png_without_exif", png_with(png_chunk("IDAT", Bytes(3, 0))), 1},
    {"webp_exif_chunk", webp_with(riff_chunk("VP8X", Bytes(10, 0)) + riff_chunk("EXIF", orientation_six)), 6},
    {"webp_exif_with_identifier",
     webp_with(riff_chunk("VP8X", Bytes(10, 0)) + riff_chunk("EXIF", exif_prefix + orientation_six)), 6},
    {"webp_exif_after_odd_sized_chunk",
     webp_with(riff_chunk("ICCP", Bytes(5, 0)) + riff_chunk("EXIF", orientation_six)), 6},
    {"webp_chunk_size_past_end", webp_with(text("EXIF") + le32(1000) + orientation_six), 1},
    {"tiff_file_itself", orientation_six, 6},
    {"gif_has_none", text("GIF89a") + Bytes(7, 0) + exif_prefix + orientation_six, 1},
    {"bmp_has_none", text("BM") + Bytes(12, 0) + orientation_six, 1},
    {"unrecognised", text("hello"), 1},
};
class OrientationInContainer : public testing::TestWithParam<ContainerCase> {};
TEST_P(OrientationInContainer, FindsTheContainersExifBlock) {
  EXPECT_EQ(read_orientation(GetParam().file), GetParam().want);
}
INSTANTIATE_TEST_SUITE_P(Table, OrientationInContainer, testing::ValuesIn(container_cases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(ReadOrientation, CorpusFilesGiveTheOrientationInTheirNames) {
  if (!test::have_corpus()) GTEST_SKIP() << "corpus not present";
  const std::pair<const char*, int> files[] = {
      {"jpeg-exif-orientation-1-letter-f.jpg", 1},
      {"jpeg-exif-orientation-2-letter-f.jpg", 2},
      {"jpeg-exif-orientation-3-letter-f.jpg", 3},
      {"jpeg-exif-orientation-4-letter-f.jpg", 4},
      {"jpeg-exif-orientation-5-letter-f.jpg", 5},
      {"jpeg-exif-orientation-6-letter-f.jpg", 6},
      {"jpeg-exif-orientation-7-letter-f.jpg", 7},
      {"jpeg-exif-orientation-8-letter-f.jpg", 8},
      {"jpeg-exif-orientation-6-makernote-8x8.jpg", 6},
      {"jpeg-exif-orientation-8-pentax-8x8.jpg", 8},
      {"tiff-exif-orientation-3-g4.tif", 3},
      {"tiff-exif-orientation-7-g4.tif", 7},
      {"webp-exif-orientation-2.webp", 2},
      {"webp-exif-orientation-7.webp", 7},
      // Orientation found only in XMP, or no EXIF image data at all: the container's block rules.
      {"jpeg-photo-4mp-sony-progressive-com.jpg", 1},
      {"jpeg-exif-corrupt-infinite-loop.jpg", 1},
      {"jpeg-exif-invalid.jpg", 1},
      {"jpeg-exif-huge-tag-header-only.jpg", 1},
  };
  // The file name is streamed into the failure message, and EXPECT_EQ keeps the loop going, so
  // every wrong file is reported.
  for (const auto& [name, want] : files) {
    EXPECT_EQ(read_orientation(test::read_bytes(test::corpus_file(name))), want) << name;
  }
}

// ---- the transforms ---------------------------------------------------------------------------

// The stored 3x2 picture, pixels numbered   0 1 2
//                                           3 4 5
struct TransformCase {
  int orientation;
  std::uint32_t width, height;
  std::vector<int> want;  // source pixel number of each upright pixel, row by row
};
// Orientations 5 to 8 swap the axes, so their upright picture is 2 wide and 3 high. For 8, the top
// row {2, 5} is the stored right column read downwards.
const TransformCase transform_cases[] = {
    {1, 3, 2, {0, 1, 2, 3, 4, 5}}, {2, 3, 2, {2, 1, 0, 5, 4, 3}},  // mirror left to right
    {3, 3, 2, {5, 4, 3, 2, 1, 0}},                                 // rotate 180
    {4, 3, 2, {3, 4, 5, 0, 1, 2}},                                 // mirror top to bottom
    {5, 2, 3, {0, 3, 1, 4, 2, 5}},                                 // transpose
    {6, 2, 3, {3, 0, 4, 1, 5, 2}},  // rotate 90 clockwise: top row is the left column, upwards
    {7, 2, 3, {5, 2, 4, 1, 3, 0}},  // transverse
    {8, 2, 3, {2, 5, 1, 4, 0, 3}},  // rotate 270 clockwise
};
// Each PixelLayout, from one-byte grey to four-channel float, so the transform is checked at every
// pixel size bytes_per_pixel reports.
constexpr PixelLayout all_layouts[] = {
    PixelLayout::Grey8,       PixelLayout::GreyAlpha8, PixelLayout::Rgb8,   PixelLayout::Rgba8,  PixelLayout::Grey16,
    PixelLayout::GreyAlpha16, PixelLayout::Rgb16,      PixelLayout::Rgba16, PixelLayout::RgbF32, PixelLayout::RgbaF32,
};

class ApplyOrientation : public testing::TestWithParam<TransformCase> {};
TEST_P(ApplyOrientation, MovesWholePixelsInEveryLayout) {
  const TransformCase& c = GetParam();
  for (PixelLayout layout : all_layouts) {
    // A fresh 3x2 image per layout, since apply_orientation takes the image by move.
    auto image = DecodedImage::allocate(3, 2, layout).value();
    const unsigned bpp = bytes_per_pixel(layout);
    // Every byte of a pixel differs, so a transform that splits pixels shows.
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
      image.pixels.bytes()[i] = static_cast<std::uint8_t>(16 * (i / bpp) + i % bpp);
    // .value() throws if the call failed, which fails the test.
    const DecodedImage upright = apply_orientation(std::move(image), static_cast<std::uint8_t>(c.orientation)).value();
    ASSERT_EQ(upright.width, c.width);
    ASSERT_EQ(upright.height, c.height);
    ASSERT_EQ(upright.layout, layout);
    // Upright pixel p must equal source pixel want[p] byte for byte, so a transform mixing bytes
    // of two pixels fails at the first wrong byte.
    for (std::size_t p = 0; p < c.want.size(); ++p)
      for (unsigned b = 0; b < bpp; ++b)
        ASSERT_EQ(upright.pixels.bytes()[p * bpp + b], 16 * c.want[p] + b)
            << "orientation " << c.orientation << " layout " << static_cast<int>(layout) << " pixel " << p;
  }
}
INSTANTIATE_TEST_SUITE_P(Table, ApplyOrientation, testing::ValuesIn(transform_cases),
                         [](const auto& c) { return "orientation_" + std::to_string(c.param.orientation); });

TEST(ApplyOrientation, ValuesOutsideOneToEightLeaveTheImage) {
  // Values outside 1 to 8 must return the image untouched, width and bytes alike.
  for (std::uint8_t value : {0, 9, 255}) {
    auto image = DecodedImage::allocate(3, 2, PixelLayout::Grey8).value();
    for (std::size_t i = 0; i < 6; ++i) image.pixels.bytes()[i] = static_cast<std::uint8_t>(i);
    const DecodedImage same = apply_orientation(std::move(image), value).value();
    EXPECT_EQ(same.width, 3u);
    EXPECT_EQ(std::vector<std::uint8_t>(same.pixels.bytes().begin(), same.pixels.bytes().end()),
              (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5}));
  }
}

// Larger than the transform's 64-pixel tiles, odd sizes so tile edges fall mid-image.
TEST(ApplyOrientation, QuarterTurnsOfALargeImageMatchThePixelRule) {
  // Samples number 0 to 27509 (131 × 70 × 3), under 65536, so every uint16 sample is distinct.
  const std::uint32_t w = 131, h = 70;
  auto image = DecodedImage::allocate(w, h, PixelLayout::Rgb16).value();
  auto* s = image.samples<std::uint16_t>();
  for (std::size_t i = 0; i < std::size_t{w} * h * 3; ++i) s[i] = static_cast<std::uint16_t>(i);
  // The copy is taken before the move so the source can still be compared after apply_orientation
  // consumes image.
  const DecodedImage copy = image.clone().value();
  const DecodedImage turned = apply_orientation(std::move(image), 6).value();
  ASSERT_EQ(turned.width, h);
  ASSERT_EQ(turned.height, w);
  const auto* src = copy.samples<std::uint16_t>();
  const auto* dst = turned.samples<std::uint16_t>();
  for (std::uint32_t y = 0; y < turned.height; ++y)
    for (std::uint32_t x = 0; x < turned.width; ++x)
      for (unsigned c = 0; c < 3; ++c)
        ASSERT_EQ(dst[(std::size_t{y} * h + x) * 3 + c], src[(std::size_t{h - 1 - x} * w + y) * 3 + c])
            << x << "," << y;
}

// The corpus's "F" pictures are one picture stored turned by each orientation (turned without
// loss, block by block). Upright they match the one stored upright almost exactly; any wrong
// transform puts the F's strokes elsewhere (a mean difference above 60).
TEST(ApplyOrientation, CorpusLetterFComesOutUpright) {
  if (!test::have_corpus()) GTEST_SKIP() << "corpus not present";
  auto load = [](int n) {
    const auto bytes =
        test::read_bytes(test::corpus_file("jpeg-exif-orientation-" + std::to_string(n) + "-letter-f.jpg"));
    // Each file is decoded and then turned by the orientation read from its own bytes.
    return apply_orientation(decode_source(bytes).value(), read_orientation(bytes)).value();
  };
  // The picture stored upright (orientation 1) is the reference every other file is compared with.
  const DecodedImage reference = load(1);
  for (int n = 2; n <= 8; ++n) {
    const DecodedImage upright = load(n);
    ASSERT_EQ(upright.width, reference.width) << n;
    ASSERT_EQ(upright.height, reference.height) << n;
    double total = 0;
    for (std::size_t i = 0; i < reference.pixels.size(); ++i)
      total += std::abs(int{reference.pixels.bytes()[i]} - int{upright.pixels.bytes()[i]});
    // A mean absolute difference per byte under 1.0 allows tiny decode differences, far below the
    // spread of a wrong transform.
    EXPECT_LT(total / static_cast<double>(reference.pixels.size()), 1.0) << "orientation " << n;
  }
}

}  // namespace
}  // namespace vantorel::formats
