/*
 * Tests three readers of source facts: extract_icc_profile, estimate_jpeg_quality and
 * list_webp_chunks. Most rows build a container by hand with the segment editor's writers, so that
 * a single field can be set wrong, and each row expects either an exact result or none. The ICC
 * rows also check that only a sound profile of at most 4 MiB is handed on. Corpus rows, skipped
 * when the corpus folder is absent, compare the extracted profile with ImageMagick's and the
 * quality with known settings, and a cjpeg table encodes one gradient at set qualities and expects
 * each setting back.
 */
#include "metadata/source_facts.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "metadata/metadata_support.h"
#include "metadata/segment_editor.h"

namespace vantorel::metadata {
namespace {

using formats::ImageFormat;
using test::Bytes;

// Test names in CTest show the row's name instead of the row's bytes.
using test::PrintTo;
// CorpusIccCase has a file instead of a name, so the template brought in above does not fit it;
// this declares its own printer in this namespace, where gtest looks for one.
void PrintTo(const struct CorpusIccCase& c, std::ostream* os);
using test::text_bytes;

// An APP2 ICC chunk payload: the mark, the sequence number, the count and the data.
Bytes icc_payload(std::uint8_t sequence, std::uint8_t count, const std::string& data) {
  Bytes payload = text_bytes(std::string("ICC_PROFILE\0", 12));
  payload.push_back(sequence);
  payload.push_back(count);
  payload.insert(payload.end(), data.begin(), data.end());
  return payload;
}

using test::jpeg_with;
using test::zlib;

// A 1x1 grey PNG whose chunk after IHDR is `extra`, with a correct CRC unless `break_crc`.
Bytes png_with(const FourCc& type, const Bytes& data, bool break_crc = false) {
  static const std::uint8_t kIhdr[] = {0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0};
  // One scanline of the 1x1 grey image: filter byte 0 and a single sample.
  static const Bytes kIdat = zlib({0, 0});
  auto bytes =
      write_png({{fourcc("IHDR"), kIhdr, {}}, {type, data, {}}, {fourcc("IDAT"), kIdat, {}}, {fourcc("IEND"), {}, {}}});
  // 8 bytes of signature, 25 for IHDR (12 of framing around 13 of data) and 8 for the second
  // chunk's length and type bring the index just past its data.
  if (break_crc) bytes[8 + 25 + 8 + data.size()] ^= 0xFF;  // first CRC byte of the second chunk
  return bytes;
}

Bytes iccp_data(std::uint8_t method, const Bytes& compressed) {
  Bytes data = text_bytes(std::string("name\0", 5));
  data.push_back(method);
  data.insert(data.end(), compressed.begin(), compressed.end());
  return data;
}

Bytes riff(const std::vector<std::pair<std::string, Bytes>>& chunks) {
  std::vector<RiffChunk> list;
  for (const auto& [type, payload] : chunks)
    list.push_back(
        {{std::uint8_t(type[0]), std::uint8_t(type[1]), std::uint8_t(type[2]), std::uint8_t(type[3])}, payload});
  return *write_webp(list);
}

// ---- the profile from made-up containers

// A sound profile, and its bytes in pieces (the three pieces of a 300-byte profile).
const Bytes kProfile = test::icc_profile(300);
// piece(100, 100) is bytes 100 to 199 of kProfile, as text.
std::string piece(std::size_t from, std::size_t count) {
  return std::string(kProfile.begin() + static_cast<std::ptrdiff_t>(from),
                     kProfile.begin() + static_cast<std::ptrdiff_t>(from + count));
}
const std::string kWhole = piece(0, 300);

// kProfile with one change at `offset`.
Bytes profile_with(std::size_t offset, std::uint8_t value) {
  Bytes bytes = kProfile;
  bytes[offset] = value;
  return bytes;
}
std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct IccCase {
  const char* name;
  Bytes bytes;
  ImageFormat format;
  std::optional<std::string> want;
};

// kProfile is 300 bytes, so the low byte of its size field (byte 3) holds 44 and profile_with(3,
// 45) states 301. Bytes 128 to 131 count the tags, and at 12 bytes a tag the table starting at
// byte 128 ends at 128 + 4 + 12 * 14 = 300 with 14 tags, but at 312 with 15, which is past the
// end.
const IccCase icc_cases[] = {
    {"jpeg_chunks_stored_2_1_3_join_as_1_2_3",
     jpeg_with({{0xE2, icc_payload(2, 3, piece(100, 100))},
                {0xE2, icc_payload(1, 3, piece(0, 100))},
                {0xE2, icc_payload(3, 3, piece(200, 100))}}),
     ImageFormat::Jpeg, kWhole},
    {"jpeg_equal_numbers_keep_file_order",
     jpeg_with({{0xE2, icc_payload(1, 1, piece(0, 150))}, {0xE2, icc_payload(1, 1, piece(150, 150))}}),
     ImageFormat::Jpeg, kWhole},
    {"jpeg_other_app2_ignored", jpeg_with({{0xE2, text_bytes("MPF\0xx")}, {0xE2, icc_payload(1, 1, kWhole)}}),
     ImageFormat::Jpeg, kWhole},
    {"jpeg_icc_chunk_without_numbers", jpeg_with({{0xE2, text_bytes(std::string("ICC_PROFILE\0\1", 13))}}),
     ImageFormat::Jpeg, std::nullopt},
    {"jpeg_without_icc", jpeg_with({{0xE0, text_bytes("JFIF")}}), ImageFormat::Jpeg, std::nullopt},
    {"jpeg_segment_past_end", {0xFF, 0xD8, 0xFF, 0xE2, 0x40, 0x00, 'I'}, ImageFormat::Jpeg, std::nullopt},
    {"png_iccp_inflated", png_with(fourcc("iCCP"), iccp_data(0, zlib(kProfile))), ImageFormat::Png, kWhole},
    {"png_method_other_than_0", png_with(fourcc("iCCP"), iccp_data(1, zlib(kProfile))), ImageFormat::Png,
     std::nullopt},
    // The pixels decode all the same (libpng drops the chunk, not the image), so the profile counts.
    {"png_iccp_bad_crc", png_with(fourcc("iCCP"), iccp_data(0, zlib(kProfile)), true), ImageFormat::Png, kWhole},
    // Accepted as a source: the last IDAT ends cleanly, no IEND follows.
    {"png_stops_after_idat",
     [] {
       auto b = png_with(fourcc("iCCP"), iccp_data(0, zlib(kProfile)));
       // The last 12 bytes are the empty IEND chunk: its length, type and CRC.
       b.resize(b.size() - 12);
       return b;
     }(),
     ImageFormat::Png, kWhole},
    {"png_iccp_data_past_end",
     [] {
       auto b = png_with(fourcc("iCCP"), iccp_data(0, zlib(kProfile)));
       // Keeps the signature, IHDR and 12 bytes of the iCCP chunk (its length, type and 4 data
       // bytes), far fewer than its length claims.
       b.resize(8 + 25 + 12);
       return b;
     }(),
     ImageFormat::Png, std::nullopt},
    {"png_stream_cut_short",
     png_with(fourcc("iCCP"),
              [] {
                auto d = iccp_data(0, zlib(kProfile));
                // Three bytes off the end fall inside the zlib stream's four-byte Adler-32
                // trailer.
                d.resize(d.size() - 3);
                return d;
              }()),
     ImageFormat::Png, std::nullopt},
    {"png_name_without_zero", png_with(fourcc("iCCP"), text_bytes("name")), ImageFormat::Png, std::nullopt},
    {"webp_first_iccp", riff({{"VP8X", Bytes(10)}, {"ICCP", kProfile}, {"ICCP", text_bytes("two")}}),
     ImageFormat::Webp, kWhole},
    {"webp_without_iccp", riff({{"VP8L", Bytes(5)}}), ImageFormat::Webp, std::nullopt},
    {"webp_chunk_past_end",
     {'R', 'I', 'F', 'F', 13, 0, 0, 0, 'W', 'E', 'B', 'P', 'I', 'C', 'C', 'P', 9, 0, 0, 0, 1},
     ImageFormat::Webp,
     std::nullopt},
    {"tiff_never", jpeg_with({{0xE2, icc_payload(1, 1, kWhole)}}), ImageFormat::Tiff, std::nullopt},
    {"gif_never", jpeg_with({{0xE2, icc_payload(1, 1, kWhole)}}), ImageFormat::Gif, std::nullopt},
    // Only a sound profile is handed on: its header's size is its length, its tag table fits in
    // it. A chunk lost or added, a cut, or a table that runs off the end makes it none.
    {"jpeg_chunk_missing",
     jpeg_with({{0xE2, icc_payload(1, 2, piece(0, 100))}, {0xE2, icc_payload(2, 2, piece(200, 100))}}),
     ImageFormat::Jpeg, std::nullopt},
    {"webp_size_field_one_more", riff({{"VP8X", Bytes(10)}, {"ICCP", profile_with(3, 45)}}), ImageFormat::Webp,
     std::nullopt},
    {"webp_padded_after_the_stated_size", riff({{"VP8X", Bytes(10)}, {"ICCP", [] {
                                                   auto b = kProfile;
                                                   // Four zero bytes past the 300 that the header
                                                   // states make the profile longer than its size field
                                                   // says.
                                                   b.resize(b.size() + 4);
                                                   return b;
                                                 }()}}),
     ImageFormat::Webp, std::nullopt},
    {"png_tag_table_past_the_end", png_with(fourcc("iCCP"), iccp_data(0, zlib(profile_with(131, 15)))),
     ImageFormat::Png, std::nullopt},
    {"png_one_tag_that_fits", png_with(fourcc("iCCP"), iccp_data(0, zlib(profile_with(131, 14)))), ImageFormat::Png,
     text(profile_with(131, 14))},
    {"webp_shorter_than_a_header", riff({{"VP8X", Bytes(10)}, {"ICCP", test::icc_profile(131)}}), ImageFormat::Webp,
     std::nullopt},
};

class IccFromBytes : public testing::TestWithParam<IccCase> {};
TEST_P(IccFromBytes, Extracts) {
  const auto& c = GetParam();
  const auto profile = extract_icc_profile(c.bytes, c.format);
  // A missing or extra profile fails here, before any bytes are compared.
  ASSERT_EQ(profile.has_value(), c.want.has_value());
  if (c.want) { EXPECT_EQ(std::string(profile->begin(), profile->end()), *c.want); }
}
INSTANTIATE_TEST_SUITE_P(Table, IccFromBytes, testing::ValuesIn(icc_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A profile of 4 MiB is the largest handed on, whatever the container: a PNG's is not inflated
// beyond it (65 MiB of one byte compresses to about 64 KiB), a JPEG's chunks are not joined
// beyond it.
TEST(IccFromBytes, ProfilesLargerThan4MiBAreNone) {
  // 4 << 20 is 4,194,304 bytes; zeros keep the PNG's zlib stream small even at 65 MiB.
  const auto largest = test::icc_profile(4u << 20, "RGB ", true);
  const auto larger = test::icc_profile((4u << 20) + 1, "RGB ", true);
  const auto png = [](const Bytes& profile) { return png_with(fourcc("iCCP"), iccp_data(0, zlib(profile))); };
  EXPECT_EQ(extract_icc_profile(png(largest), ImageFormat::Png), largest);
  EXPECT_EQ(extract_icc_profile(png(larger), ImageFormat::Png), std::nullopt);
  EXPECT_EQ(extract_icc_profile(png(test::icc_profile(65u << 20, "RGB ", true)), ImageFormat::Png), std::nullopt);

  const auto jpeg = [](const Bytes& profile) {
    std::vector<std::pair<std::uint8_t, Bytes>> segments;
    constexpr std::size_t kPerChunk = 65519;
    // Rounds up: 4,194,304 / 65519 gives 64 full chunks and 1,088 bytes over, so 65 chunks,
    // numbered from 1.
    const std::size_t count = (profile.size() + kPerChunk - 1) / kPerChunk;
    for (std::size_t k = 0; k < count; ++k) {
      const auto from = profile.begin() + static_cast<std::ptrdiff_t>(k * kPerChunk);
      const auto to = profile.begin() + static_cast<std::ptrdiff_t>(std::min(profile.size(), (k + 1) * kPerChunk));
      segments.emplace_back(
          0xE2, icc_payload(static_cast<std::uint8_t>(k + 1), static_cast<std::uint8_t>(count), std::string(from, to)));
    }
    return jpeg_with(segments);
  };
  EXPECT_EQ(extract_icc_profile(jpeg(largest), ImageFormat::Jpeg), largest);
  EXPECT_EQ(extract_icc_profile(jpeg(larger), ImageFormat::Jpeg), std::nullopt);
  // The same one-byte-too-large profile in a lone WebP ICCP chunk, here without VP8X, gives none
  // as well.
  EXPECT_EQ(extract_icc_profile(riff({{"ICCP", larger}}), ImageFormat::Webp), std::nullopt);
}

// ---- the profile from real files, against ImageMagick's extraction

struct CorpusIccCase {
  const char* file;
  ImageFormat format;
  bool has_profile;
};
const CorpusIccCase corpus_icc_cases[] = {
    {"jpeg-icc-7-app2-segments-progressive.jpg", ImageFormat::Jpeg, true},
    {"jpeg-xmp-iptc-icc.jpg", ImageFormat::Jpeg, true},
    {"jpeg-photo-4mp-olympus-com-exif-xmp.jpg", ImageFormat::Jpeg, true},
    {"png-16bit-gray-alpha-iccp.png", ImageFormat::Png, true},
    {"png-photo-2048x1536-iccp-ztxt.png", ImageFormat::Png, true},
    {"jpeg-q50-420.jpg", ImageFormat::Jpeg, false},
    {"webp-lossy-exif-xmp-alpha.webp", ImageFormat::Webp, false},
    {"tiff-icc-profile.tif", ImageFormat::Tiff, false},
    {"gif-exiftool-8x8.gif", ImageFormat::Gif, false},
};

void PrintTo(const CorpusIccCase& c, std::ostream* os) { *os << c.file; }

class IccFromCorpus : public testing::TestWithParam<CorpusIccCase> {};
TEST_P(IccFromCorpus, MatchesImageMagick) {
  if (!test::have_corpus()) GTEST_SKIP() << "the corpus folder is absent";
  const auto& c = GetParam();
  const auto bytes = test::read_bytes(test::corpus_file(c.file));
  const auto profile = extract_icc_profile(bytes, c.format);
  ASSERT_EQ(profile.has_value(), c.has_profile);
  // Only files with a profile are compared with ImageMagick; for the rest, the absence of a
  // profile is the whole check.
  if (!c.has_profile) return;
  test::TempDir dir;
  const std::string file = c.file;
  // The temporary copy takes the extension after the corpus file's last dot.
  const auto reference = test::imagemagick_profile(dir, bytes, file.substr(file.rfind('.') + 1));
  ASSERT_FALSE(reference.empty());
  EXPECT_EQ(*profile, reference);
}
INSTANTIATE_TEST_SUITE_P(Table, IccFromCorpus, testing::ValuesIn(corpus_icc_cases), [](const auto& info) {
  std::string name = info.param.file;
  // gtest allows only letters, digits and underscores in parameter names, so "jpeg-q50-420.jpg"
  // becomes "jpeg_q50_420_jpg".
  for (auto& ch : name)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

// ---- JPEG quality

struct CjpegQualityCase {
  const char* name;
  std::string options;
  std::optional<int> want;
};
// Without -baseline, quality 10 scales the tables by 5000 / 10 = 500 percent, pushing entries past
// 255, so cjpeg writes 16-bit tables and the estimate gives none. With -baseline, even quality 1
// is kept to 8 bits and comes back as 1.
const CjpegQualityCase cjpeg_quality_cases[] = {
    {"q100", "-quality 100", 100},
    {"q99", "-quality 99", 99},
    {"q85", "-quality 85", 85},
    {"q51", "-quality 51", 51},
    {"q50", "-quality 50", 50},
    {"q49", "-quality 49", 49},
    {"q25_baseline", "-baseline -quality 25", 25},
    {"q1_baseline_clamped_to_255", "-baseline -quality 1", 1},
    {"q10_sixteen_bit_tables", "-quality 10", std::nullopt},
    {"progressive_q70", "-progressive -quality 70", 70},
    {"greyscale_q60", "-grayscale -quality 60", 60},
};

class QualityFromCjpeg : public testing::TestWithParam<CjpegQualityCase> {};
TEST_P(QualityFromCjpeg, MatchesTheSetting) {
  test::TempDir dir;
  // The image is a 16 x 16 gradient in every row; only cjpeg's options change.
  const auto jpeg = test::cjpeg(dir, test::gradient_ppm(16, 16), GetParam().options);
  const auto quality = estimate_jpeg_quality(jpeg);
  ASSERT_EQ(quality.has_value(), GetParam().want.has_value());
  if (quality) { EXPECT_EQ(*quality, *GetParam().want); }
}
INSTANTIATE_TEST_SUITE_P(Table, QualityFromCjpeg, testing::ValuesIn(cjpeg_quality_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QualityFromCjpeg, CustomTablesMatchNoQuality) {
  test::TempDir dir;
  std::string table;
  // Entries cycle 2, 3, 4, 2, ... over all 64 positions, written as the text list that -qtables
  // reads.
  for (int i = 0; i < 64; ++i) table += std::to_string(2 + i % 3) + " ";
  test::write_bytes(dir / "tables.txt", Bytes(table.begin(), table.end()));
  const auto jpeg = test::cjpeg(dir, test::gradient_ppm(16, 16), "-qtables '" + (dir / "tables.txt").string() + "'");
  EXPECT_EQ(estimate_jpeg_quality(jpeg), std::nullopt);
}

TEST(QualityFromCorpus, KnownFiles) {
  if (!test::have_corpus()) GTEST_SKIP() << "the corpus folder is absent";
  for (const char* file : {"jpeg-q50-420.jpg", "jpeg-q50-444.jpg", "jpeg-q50-411.jpg"})
    EXPECT_EQ(estimate_jpeg_quality(test::read_bytes(test::corpus_file(file))), 50) << file;
  // A file with 16-bit tables gives none, as the made-up rows do.
  EXPECT_EQ(estimate_jpeg_quality(test::read_bytes(test::corpus_file("jpeg-16bit-quant-tables-sof1.jpg"))),
            std::nullopt);
}

// A DQT segment holding one table: precision/id byte and `samples` values of 1.
Bytes dqt(std::uint8_t precision_and_id, std::size_t samples) {
  // dqt(0x00, 64) is 65 bytes: a full 8-bit table 0.
  Bytes payload{precision_and_id};
  payload.resize(1 + samples, 1);
  return payload;
}

struct QualityBytesCase {
  const char* name;
  Bytes bytes;
  std::optional<int> want;
};
// The high half of the precision/id byte is 1 for 16-bit tables, which take 128 bytes, and the low
// half is the table id. In sixteen_bit_table1_skipped the 16-bit table 1 comes first in the same
// segment, and the estimate steps over its 128 bytes to reach table 0.
const QualityBytesCase quality_bytes_cases[] = {
    // All ones is the standard table scaled at quality 100.
    {"table0_all_ones_is_q100", jpeg_with({{0xDB, dqt(0x00, 64)}}), 100},
    {"first_table0_wins", jpeg_with({{0xDB, dqt(0x00, 64)}, {0xDB, dqt(0x00, 64 - 1)}}), std::nullopt},
    {"table1_only", jpeg_with({{0xDB, dqt(0x01, 64)}}), std::nullopt},
    {"table0_sixteen_bit", jpeg_with({{0xDB, dqt(0x10, 128)}}), std::nullopt},
    {"sixteen_bit_table1_skipped",
     jpeg_with({{0xDB,
                 [] {
                   // Both tables share one DQT segment: 129 bytes for table 1, then 65 for table
                   // 0.
                   auto a = dqt(0x11, 128);
                   auto b = dqt(0x00, 64);
                   a.insert(a.end(), b.begin(), b.end());
                   return a;
                 }()}}),
     100},
    {"table_shorter_than_its_samples", jpeg_with({{0xDB, dqt(0x00, 63)}}), std::nullopt},
    {"no_table", jpeg_with({{0xE0, text_bytes("JFIF")}}), std::nullopt},
    {"not_ff_at_marker", {0xFF, 0xD8, 0x00, 0xDB, 0x00, 0x43, 0x00}, std::nullopt},
    {"length_below_2", {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x01, 0x00}, std::nullopt},
    {"segment_past_end", {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x01}, std::nullopt},
    {"shorter_than_6", {0xFF, 0xD8, 0xFF, 0xD9}, std::nullopt},
};

class QualityFromBytes : public testing::TestWithParam<QualityBytesCase> {};
TEST_P(QualityFromBytes, Estimates) {
  const auto quality = estimate_jpeg_quality(GetParam().bytes);
  ASSERT_EQ(quality.has_value(), GetParam().want.has_value());
  if (quality) { EXPECT_EQ(*quality, *GetParam().want); }
}
INSTANTIATE_TEST_SUITE_P(Table, QualityFromBytes, testing::ValuesIn(quality_bytes_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- WebP chunk list

struct ChunkListCase {
  const char* name;
  Bytes bytes;
  std::optional<std::vector<std::tuple<std::string, std::size_t, std::size_t>>> want;
};
// Appends bytes after what riff() wrote, outside the size its header states.
Bytes with_tail(Bytes bytes, const Bytes& tail) {
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}
// Offsets count from the start of the file. The 12-byte RIFF header and VP8X's 8-byte header put
// its payload at 20 to 30. ICCP's header ends at 38 and its 3 bytes end at 41; one pad byte
// follows, so VP8L's payload runs from 50 to 55.
const ChunkListCase chunk_list_cases[] = {
    {"odd_payload_padded",
     riff({{"VP8X", Bytes(10)}, {"ICCP", Bytes(3)}, {"VP8L", Bytes(5)}}),
     {{{"VP8X", 20, 30}, {"ICCP", 38, 41}, {"VP8L", 50, 55}}}},
    {"trailing_bytes_under_8_ignored",
     with_tail(riff({{"VP8L", Bytes(4)}}), {1, 2, 3, 4, 5, 6, 7}),
     {{{"VP8L", 20, 24}}}},
    {"last_odd_chunk_without_pad_byte",
     {'R', 'I', 'F', 'F', 13, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', 1, 0, 0, 0, 0x2F},
     {{{"VP8L", 20, 21}}}},
    {"second_chunk_past_end",
     {'R', 'I', 'F', 'F', 22,  0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' ', 0, 0, 0, 0,  // an empty image
      'E', 'X', 'I', 'F', 100, 0, 0, 0, 1,   2},                                             // 100 bytes claimed
     std::nullopt},
    // What follows the size the header states is not part of the file, even when it looks like a
    // chunk: libwebp reads no further either.
    {"bytes_after_the_stated_size_are_no_chunks",
     with_tail(riff({{"VP8 ", Bytes(4)}}), {'E', 'X', 'I', 'F', 100, 0, 0, 0, 1, 2}),
     {{{"VP8 ", 20, 24}}}},
    {"size_near_4gib",
     {'R', 'I', 'F', 'F', 12, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' ', 0xFF, 0xFF, 0xFF, 0xFF},
     std::nullopt},
    {"not_webp", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, std::nullopt},
    {"shorter_than_12", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B'}, std::nullopt},
    {"header_only", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'}, {{}}},
};

class WebpChunkList : public testing::TestWithParam<ChunkListCase> {};
TEST_P(WebpChunkList, Lists) {
  const auto chunks = list_webp_chunks(GetParam().bytes);
  ASSERT_EQ(chunks.has_value(), GetParam().want.has_value());
  // A file the reader fails on must fail in the row too; an empty list, as for header_only, still
  // counts as parsed.
  if (!chunks) return;
  std::vector<std::tuple<std::string, std::size_t, std::size_t>> got;
  // Each chunk becomes its type text and its payload offsets, to compare with the row's tuples.
  for (const auto& c : *chunks)
    got.emplace_back(std::string(c.type.begin(), c.type.end()), c.payload_begin, c.payload_end);
  EXPECT_EQ(got, *GetParam().want);
}
INSTANTIATE_TEST_SUITE_P(Table, WebpChunkList, testing::ValuesIn(chunk_list_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantorel::metadata
