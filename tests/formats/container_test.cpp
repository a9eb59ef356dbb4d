// The container walks on their own: each row pins what one tolerance does with one kind of damage,
// which every reader above relies on to form its own answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/byte_strings.h"
#include "formats/container/gif_blocks.h"
#include "formats/container/jpeg_segments.h"
#include "formats/container/png_chunks.h"
#include "formats/container/riff_chunks.h"

namespace vantorel::formats::container {
namespace {

using test::Bytes;
using test::operator+;

// ---- JPEG

const Bytes soi = {0xFF, 0xD8};
const Bytes eoi = {0xFF, 0xD9};
// The length field counts its own two bytes but not the marker. A one-byte payload therefore gives
// FF code 00 03 and the byte, five bytes in all.
Bytes segment(std::uint8_t code, const Bytes& payload) {
  return Bytes{0xFF, code} + test::be16(static_cast<std::uint32_t>(payload.size() + 2)) + payload;
}
// A scan header and its entropy-coded data: a stuffed FF 00 and a restart marker, neither of which
// ends the data.
const Bytes scan = segment(0xDA, {1, 1, 0, 0, 63, 0}) + Bytes{0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56};

// What a walk met, as the codes in order and then how it ended.
struct JpegSteps {
  // Codes of every marker next() returned, in order. In the length_cut_off, length_below_two and
  // segment_past_end rows, the damaged marker is absent.
  std::vector<int> codes;
  JpegWalkEnd end;
  // On a clean end this is the data length. Otherwise it is an offset such as the FF of the
  // damaged marker or the stray byte itself.
  std::size_t end_offset;
  bool operator==(const JpegSteps&) const = default;
};
// std::hex stays set on the stream, so it is switched back to decimal before the offset is
// printed.
void PrintTo(const JpegSteps& s, std::ostream* os) {
  for (int c : s.codes) *os << std::hex << c << " ";
  *os << "end " << static_cast<int>(s.end) << " at " << std::dec << s.end_offset;
}
// next() is called until it returns nothing. end() and end_offset() are read only afterwards,
// because they describe how the finished walk stopped.
JpegSteps walk_jpeg(const Bytes& bytes, JpegTolerance tolerance) {
  JpegSteps steps;
  JpegWalk walk(bytes, tolerance);
  while (const auto marker = walk.next()) steps.codes.push_back(marker->code);
  steps.end = walk.end();
  steps.end_offset = walk.end_offset();
  return steps;
}

// A stray byte between markers ends the walk. A scan marker is reported and then ends the walk
// with Scan at its FF, before its length is read.
constexpr JpegTolerance kStrict{};
// Reads the scan header and goes on reading markers straight after it, so the entropy-coded byte
// that follows ends the walk as a stray byte.
constexpr JpegTolerance kScanHeader{.at_scan = AtScan::ReadHeader};
// Skips stray bytes and steps over entropy-coded data to the next marker, passing the stuffed FF
// 00 and the restart marker inside the scan.
constexpr JpegTolerance kLenient{.skip_stray_bytes = true, .at_scan = AtScan::StepOver};

struct JpegCase {
  const char* name;
  Bytes bytes;
  JpegTolerance tolerance;
  JpegSteps want;
};
// Worked ends: in fill_bytes_before_a_code the data is 2 + 2 + 5 + 2 = 11 bytes, and in
// steps_over_scan_data each scan is a 10-byte header plus 7 data bytes, so 2 + 17 + 5 + 17 + 2 =
// 43. Outside a scan, FF 00, FF 01 and FF D0 are read as markers without a length.
const JpegCase jpeg_cases[] = {
    {"fill_bytes_before_a_code",
     soi + Bytes{0xFF, 0xFF} + segment(0xE0, {1}) + eoi,
     kStrict,
     {{0xE0, 0xD9}, JpegWalkEnd::EndOfData, 11}},
    {"strict_ends_at_a_stray_byte",
     soi + Bytes{0x00} + segment(0xE0, {1}) + eoi,
     kStrict,
     {{}, JpegWalkEnd::StrayByte, 2}},
    {"lenient_steps_over_stray_bytes",
     soi + Bytes{0x00, 0x11} + segment(0xE0, {1}) + eoi,
     kLenient,
     {{0xE0, 0xD9}, JpegWalkEnd::EndOfData, 11}},
    {"codes_without_length",
     soi + Bytes{0xFF, 0x01, 0xFF, 0xD0, 0xFF, 0x00, 0xFF, 0xD8} + eoi,
     kStrict,
     {{0x01, 0xD0, 0x00, 0xD8, 0xD9}, JpegWalkEnd::EndOfData, 12}},
    {"length_cut_off", soi + Bytes{0xFF, 0xE1, 0x00}, kStrict, {{}, JpegWalkEnd::CutLength, 2}},
    {"length_below_two", soi + Bytes{0xFF, 0xE1, 0x00, 0x01}, kStrict, {{}, JpegWalkEnd::ShortLength, 2}},
    {"segment_past_end", soi + Bytes{0xFF, 0xE1, 0x00, 0x09, 0x00}, kStrict, {{}, JpegWalkEnd::PastEnd, 2}},
    {"ends_in_fill_bytes", soi + Bytes{0xFF, 0xFF}, kStrict, {{}, JpegWalkEnd::EndOfData, 4}},
    {"steps_over_scan_data",
     soi + scan + segment(0xC4, {0}) + scan + eoi,
     kLenient,
     {{0xDA, 0xC4, 0xDA, 0xD9}, JpegWalkEnd::EndOfData, 43}},
    {"stops_at_a_scan_before_its_length", soi + Bytes{0xFF, 0xDA, 0x00}, kStrict, {{0xDA}, JpegWalkEnd::Scan, 2}},
    {"reads_a_marker_right_after_the_scan_header", soi + scan + eoi, kScanHeader, {{0xDA}, JpegWalkEnd::StrayByte, 12}},
    {"scan_data_without_a_marker_after_it", soi + scan, kLenient, {{0xDA}, JpegWalkEnd::CutScan, 19}},
};

class JpegWalkTable : public testing::TestWithParam<JpegCase> {};
TEST_P(JpegWalkTable, MeetsTheMarkersAndEndsAsTheToleranceSays) {
  EXPECT_EQ(walk_jpeg(GetParam().bytes, GetParam().tolerance), GetParam().want);
}
INSTANTIATE_TEST_SUITE_P(Table, JpegWalkTable, testing::ValuesIn(jpeg_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JpegWalk, MarkerBoundsAndPayload) {
  const Bytes bytes = soi + Bytes{0xFF} + segment(0xE1, {7, 8, 9}) + eoi;
  JpegWalk walk(bytes);
  const auto app1 = walk.next();
  ASSERT_TRUE(app1);
  EXPECT_EQ(app1->offset, 3u);  // the 0xFF right before the code, after the fill byte
  // end is one past the payload: offset 3, plus 2 marker bytes, 2 length bytes and 3 payload
  // bytes, gives 10.
  EXPECT_EQ(app1->end, 10u);
  EXPECT_EQ(Bytes(app1->payload.begin(), app1->payload.end()), (Bytes{7, 8, 9}));
  const auto end = walk.next();
  ASSERT_TRUE(end);
  EXPECT_FALSE(end->has_length);
  // EOI has no length, so its end is just past its two bytes, which here is the end of the data.
  EXPECT_EQ(end->end, bytes.size());
}

// The types of the chunks a PNG or RIFF walk gives, in order.
template <class Walk> std::vector<std::string> chunk_types(Walk& walk) {
  std::vector<std::string> types;
  while (const auto c = walk.next()) types.emplace_back(c->type.begin(), c->type.end());
  return types;
}

// ---- PNG

Bytes chunk(const char* type, const Bytes& data) {
  // The four CRC bytes are arbitrary; every row passes with them, so the walk does not verify
  // CRCs.
  return test::be32(static_cast<std::uint32_t>(data.size())) + test::text(type) + data + Bytes{1, 2, 3, 4};
}
const Bytes signature(kPngSignature.begin(), kPngSignature.end());

struct PngCase {
  const char* name;
  Bytes bytes;
  PngTolerance tolerance;
  std::vector<std::string> types;
  PngWalkEnd end;
};
// Two trailing bytes, too few for a length field, end as EndOfData rather than Cut. A chunk
// missing only its CRC is returned only with data_without_crc, and even then the walk ends as Cut.
// A length with the top bit set ends as TooLong.
const PngCase png_cases[] = {
    {"ends_after_iend",
     signature + chunk("IHDR", {1}) + chunk("IEND", {}) + chunk("tEXt", {2}),
     {},
     {"IHDR", "IEND"},
     PngWalkEnd::Iend},
    {"clean_end_without_iend", signature + chunk("IDAT", {1}) + Bytes{0, 0}, {}, {"IDAT"}, PngWalkEnd::EndOfData},
    {"data_past_end",
     signature + chunk("IDAT", {1}) + test::be32(9) + test::text("IDAT"),
     {},
     {"IDAT"},
     PngWalkEnd::Cut},
    {"crc_cut_off", signature + test::be32(1) + test::text("eXIf") + Bytes{5}, {}, {}, PngWalkEnd::Cut},
    {"crc_cut_off_data_wanted",
     signature + test::be32(1) + test::text("eXIf") + Bytes{5},
     {.data_without_crc = true},
     {"eXIf"},
     PngWalkEnd::Cut},
    {"length_above_2_31", signature + test::be32(0x80000000u) + test::text("IDAT"), {}, {}, PngWalkEnd::TooLong},
};

class PngWalkTable : public testing::TestWithParam<PngCase> {};
TEST_P(PngWalkTable, MeetsTheChunksAndEndsAsTheToleranceSays) {
  PngWalk walk(GetParam().bytes, GetParam().tolerance);
  EXPECT_EQ(chunk_types(walk), GetParam().types);
  EXPECT_EQ(walk.end(), GetParam().end);
}
INSTANTIATE_TEST_SUITE_P(Table, PngWalkTable, testing::ValuesIn(png_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- RIFF

struct RiffCase {
  const char* name;
  Bytes bytes;
  std::vector<std::string> types;
  RiffWalkEnd end;
};
const Bytes webp_header = test::text("RIFF") + test::le32(0) + test::text("WEBP");
// A missing final pad byte still ends as EndOfData. A payload longer than the bytes left ends as
// Cut, and its chunk is not returned.
const RiffCase riff_cases[] = {
    // The header's size plays no part; an odd payload is followed by a pad byte.
    {"odd_payload_padded",
     webp_header + test::text("VP8L") + test::le32(1) + Bytes{7, 0} + test::text("EXIF") + test::le32(0),
     {"VP8L", "EXIF"},
     RiffWalkEnd::EndOfData},
    {"last_pad_byte_missing",
     webp_header + test::text("VP8L") + test::le32(1) + Bytes{7},
     {"VP8L"},
     RiffWalkEnd::EndOfData},
    {"payload_past_end", webp_header + test::text("VP8L") + test::le32(5) + Bytes{7}, {}, RiffWalkEnd::Cut},
};

class RiffWalkTable : public testing::TestWithParam<RiffCase> {};
TEST_P(RiffWalkTable, MeetsTheChunksAndEnds) {
  RiffWalk walk(GetParam().bytes);
  EXPECT_EQ(chunk_types(walk), GetParam().types);
  EXPECT_EQ(walk.end(), GetParam().end);
}
INSTANTIATE_TEST_SUITE_P(Table, RiffWalkTable, testing::ValuesIn(riff_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- GIF

struct GifCase {
  const char* name;
  Bytes bytes;
  std::vector<int> blocks;  // each block's introducer, or its label for an extension
  GifWalkEnd end;
  // The trailer's offset on a proper end, the data length when the data runs out, or otherwise the
  // start of the block that could not be read.
  std::size_t end_offset;
};
// Header and screen descriptor; the packed byte announces a global table of two colours.
const Bytes gif_header = test::text("GIF89a") + Bytes{1, 0, 1, 0, 0x80, 0, 0} + Bytes(6, 0);
// An image with a local table of two colours, then the LZW code size and one sub-block.
const Bytes gif_image = Bytes{0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x80} + Bytes(6, 0) + Bytes{2, 2, 0x4C, 0x01, 0};
// A comment extension: sub-blocks of 2 and 1 bytes, then the zero-length terminator, 8 bytes in
// all.
const Bytes gif_comment = Bytes{0x21, 0xFE, 2, 'h', 'i', 1, '!', 0};
// Worked offsets: the header is 6 + 7 + 6 = 19 bytes, the comment 8 and the image 10 + 6 + 5 = 21.
// So the trailer sits at 48, a file without one ends at 40, and each damaged row points back to
// 19, where its block starts.
const GifCase gif_cases[] = {
    {"blocks_then_trailer", gif_header + gif_comment + gif_image + Bytes{0x3B}, {0xFE, 0x2C}, GifWalkEnd::Trailer, 48},
    {"no_trailer", gif_header + gif_image, {0x2C}, GifWalkEnd::EndOfData, 40},
    {"sub_block_past_end", gif_header + Bytes{0x21, 0xFE, 5, 'h'}, {}, GifWalkEnd::Cut, 19},
    // The local colour table runs to the end, leaving no room for the LZW code size.
    {"image_without_code_size", gif_header + Bytes(gif_image.begin(), gif_image.begin() + 16), {}, GifWalkEnd::Cut, 19},
    {"unknown_introducer", gif_header + Bytes{0x00}, {}, GifWalkEnd::Unknown, 19},
};

class GifWalkTable : public testing::TestWithParam<GifCase> {};
TEST_P(GifWalkTable, MeetsTheBlocksAndEnds) {
  GifWalk walk(GetParam().bytes);
  std::vector<int> blocks;
  while (const auto block = walk.next()) blocks.push_back(block->introducer == kGifImage ? kGifImage : block->label);
  EXPECT_EQ(blocks, GetParam().blocks);
  EXPECT_EQ(walk.end(), GetParam().end);
  EXPECT_EQ(walk.end_offset(), GetParam().end_offset);
}
INSTANTIATE_TEST_SUITE_P(Table, GifWalkTable, testing::ValuesIn(gif_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GifWalk, SubBlocksJoinUpToTheTerminator) {
  GifWalk walk(gif_header + gif_comment + Bytes{0x3B});
  const auto block = walk.next();
  ASSERT_TRUE(block);
  std::string text;
  // Each sub-block arrives without its length byte. Appending the pieces "hi" and "!" gives the
  // comment's text.
  for_each_gif_sub_block(block->sub_blocks,
                         [&](std::span<const std::uint8_t> piece) { text.append(piece.begin(), piece.end()); });
  EXPECT_EQ(text, "hi!");
}

}  // namespace
}  // namespace vantorel::formats::container
