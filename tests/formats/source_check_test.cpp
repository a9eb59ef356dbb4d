/*
 * Tests the source checks. sniff_format names a format from leading bytes, and check_truncated and
 * check_animated judge a buffer as a given format. describe gives each SourceCheckError's fixed
 * message, and check_source combines the checks to return the format or the first error met. Small
 * builders produce PNG chunks, GIF screens, frames and extensions, and RIFF/WebP files with a
 * chosen size field. Each check is driven by a table of named cases.
 */
#include "formats/source_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "formats/byte_strings.h"

namespace vantorel::formats {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::operator+;
using test::text;

// A PNG chunk with a zero CRC: the checks never look at CRCs.
Bytes chunk(const std::string& type, std::size_t payload) {
  // The payload size is narrowed to 32 bits and written big-endian; payload and CRC are zeros, so
  // chunk("IDAT", 3) is 4 + 4 + 3 + 4 = 15 bytes.
  const auto n = static_cast<std::uint32_t>(payload);
  Bytes out{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n)};
  out = out + text(type) + Bytes(payload, 0) + Bytes{0, 0, 0, 0};
  return out;
}
const Bytes png_signature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// 25 bytes in all; it follows the signature in every PNG case so later chunks are not first.
const Bytes ihdr = chunk("IHDR", 13);

// GIF pieces: header and logical screen (packed byte 0x80 = a 2-entry global colour table).
const Bytes gif_screen = text("GIF89a") + Bytes{1, 0, 1, 0, 0x80, 0, 0} + Bytes(6, 0);
// An image descriptor for a 1x1 frame (packed byte given), LZW minimum code size 2, one data
// sub-block and the terminator.
Bytes gif_frame(std::uint8_t packed = 0) {
  Bytes out{0x2C, 0, 0, 0, 0, 1, 0, 1, 0, packed};
  // Bit 0x80 adds a local colour table of 3 << (N+1) bytes, N being the low three bits: packed
  // 0x81 gives 12 bytes, which the frame count must step over.
  if (packed & 0x80) out = out + Bytes(3u << ((packed & 7) + 1), 0);
  // One data sub-block of length 2, then the zero terminator that ends the frame.
  return out + Bytes{2, 2, 0x4C, 0x01, 0};
}
// Application extension: introducer, label, 11-byte identifier, a 3-byte sub-block and a
// terminator.
const Bytes gif_loop = Bytes{0x21, 0xFF, 11} + text("NETSCAPE2.0") + Bytes{3, 1, 0, 0, 0};
const Bytes gif_control = {0x21, 0xF9, 4, 0, 10, 0, 0, 0};
const Bytes gif_trailer = {0x3B};

// A RIFF/WEBP file whose size field says `declared` and which holds `payload` bytes of chunks.
Bytes webp(std::uint32_t declared, const Bytes& payload) {
  // Little-endian size field; the payload is appended as is, so declared and actual lengths can
  // disagree on purpose.
  return text("RIFF") +
         Bytes{static_cast<std::uint8_t>(declared), static_cast<std::uint8_t>(declared >> 8),
               static_cast<std::uint8_t>(declared >> 16), static_cast<std::uint8_t>(declared >> 24)} +
         text("WEBP") + payload;
}
// Declared size 10: the flags byte then nine zeros, 18 bytes in all; inside webp(22, …) the total
// is exactly 22 + 8.
Bytes vp8x(std::uint8_t flags) { return text("VP8X") + Bytes{10, 0, 0, 0, flags} + Bytes(9, 0); }

TEST(Describe, FixedTextsOfTheFourKinds) {
  EXPECT_EQ(describe(SourceCheckError::Empty), "file is empty");
  EXPECT_EQ(
      describe(SourceCheckError::UnsupportedFormat),
      "unrecognized or unsupported image format (only JPEG, PNG, WebP, TIFF, GIF, and BMP are supported as input)");
  EXPECT_EQ(describe(SourceCheckError::Truncated),
            "file appears to be truncated or incomplete (missing end-of-file marker)");
  EXPECT_EQ(describe(SourceCheckError::Animated),
            "animated images aren't supported: processing would keep only the first frame and silently discard the "
            "animation");
  // The byte counts pin the full texts, so a stray character in any message fails twice.
  EXPECT_EQ(describe(SourceCheckError::Empty).size(), 13u);
  EXPECT_EQ(describe(SourceCheckError::UnsupportedFormat).size(), 106u);
  EXPECT_EQ(describe(SourceCheckError::Truncated).size(), 71u);
  EXPECT_EQ(describe(SourceCheckError::Animated).size(), 111u);
}

struct SniffCase {
  const char* name;
  Bytes bytes;
  std::optional<ImageFormat> want;
};
// Only the bytes a signature needs decide: all eight PNG bytes, FF D8 FF, GIF87a or GIF89a, RIFF
// with WEBP at byte 8, II 2A 00 or MM 00 2A, or BM. A shorter prefix, another version or RIFF
// type, the empty buffer and other formats give nullopt.
const SniffCase sniff_cases[] = {
    {"png_signature", png_signature, ImageFormat::Png},
    {"png_signature_cut", Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, std::nullopt},
    {"jpeg_start_and_marker", {0xFF, 0xD8, 0xFF}, ImageFormat::Jpeg},
    {"jpeg_without_marker", {0xFF, 0xD8, 0x00}, std::nullopt},
    {"gif89a", text("GIF89a"), ImageFormat::Gif},
    {"gif87a", text("GIF87a"), ImageFormat::Gif},
    {"gif_other_version", text("GIF88a"), std::nullopt},
    {"riff_webp", webp(4, {}), ImageFormat::Webp},
    {"riff_but_avi", text("RIFF") + Bytes(4, 0) + text("AVI "), std::nullopt},
    {"tiff_little_endian", {'I', 'I', 0x2A, 0x00}, ImageFormat::Tiff},
    {"tiff_big_endian", {'M', 'M', 0x00, 0x2A}, ImageFormat::Tiff},
    {"bigtiff", {'I', 'I', 0x2B, 0x00}, std::nullopt},
    {"bmp", text("BM"), ImageFormat::Bmp},
    {"avif_ftyp", Bytes{0, 0, 0, 0x1C} + text("ftypavif"), std::nullopt},
    {"ico", {0, 0, 1, 0, 1, 0}, std::nullopt},
    {"ppm", text("P6\n1 1\n255\n"), std::nullopt},
    {"plain_text", text("hello, world"), std::nullopt},
    {"empty", {}, std::nullopt},
};
class SniffFormat : public testing::TestWithParam<SniffCase> {};
TEST_P(SniffFormat, ByLeadingBytes) { EXPECT_EQ(sniff_format(GetParam().bytes), GetParam().want); }
INSTANTIATE_TEST_SUITE_P(Table, SniffFormat, testing::ValuesIn(sniff_cases),
                         [](const auto& c) { return std::string(c.param.name); });

struct TruncationCase {
  const char* name;
  ImageFormat format;
  Bytes bytes;
  bool truncated;
};
// PNG is complete once an IDAT is seen, even without IEND. Otherwise a chunk length past the end
// truncates, and 0xFFFFFFF8 plus the 12 bytes of length, type and CRC would wrap to 4 in 32 bits.
// WebP compares declared + 8 with the length: 14 + 8 = 22 fits, 15 does not, and 0xFFFFFFFF + 8
// would wrap to 7. BMP compares its size field at bytes 2 to 5 with the length: 8 or 6 pass, 9
// fails, and under six bytes is truncated.
const TruncationCase truncation_cases[] = {
    {"jpeg_soi_eoi", ImageFormat::Jpeg, {0xFF, 0xD8, 0xFF, 0xD9}, false},
    {"jpeg_shorter_than_four", ImageFormat::Jpeg, {0xFF, 0xD8, 0xFF}, true},
    {"jpeg_segment_then_eoi", ImageFormat::Jpeg, {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0xAA, 0xBB, 0xFF, 0xD9}, false},
    {"jpeg_segment_longer_than_file", ImageFormat::Jpeg, {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0xAA, 0xBB}, true},
    {"jpeg_segment_length_below_two", ImageFormat::Jpeg, {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0xFF, 0xD9}, true},
    {"jpeg_length_bytes_cut", ImageFormat::Jpeg, {0xFF, 0xD8, 0xFF, 0xE0, 0x00}, true},
    {"jpeg_fill_bytes_before_eoi", ImageFormat::Jpeg, {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xD9}, false},
    {"jpeg_standalone_markers", ImageFormat::Jpeg, {0xFF, 0xD8, 0xFF, 0x01, 0xFF, 0xD0, 0xFF, 0xD9}, false},
    {"jpeg_no_eoi", ImageFormat::Jpeg, {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02}, true},
    {"jpeg_scan_with_stuffing_and_restarts",
     ImageFormat::Jpeg,
     {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0x11, 0xFF, 0x00, 0x22, 0xFF, 0xD0, 0x33, 0xFF, 0xD9},
     false},
    {"jpeg_cut_inside_scan", ImageFormat::Jpeg, {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0x11, 0x22, 0x33}, true},
    {"jpeg_scan_ending_in_lone_ff", ImageFormat::Jpeg, {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0x11, 0xFF}, true},
    {"jpeg_scan_then_table_then_eoi",
     ImageFormat::Jpeg,
     {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0x11, 0xFF, 0xC4, 0x00, 0x02, 0xFF, 0xD9},
     false},
    {"jpeg_last_segment_claims_more_than_remains",
     ImageFormat::Jpeg,
     {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0x11, 0xFF, 0xC4, 0x00, 0x09, 0xFF, 0xD9},
     true},
    {"jpeg_junk_after_eoi", ImageFormat::Jpeg, {0xFF, 0xD8, 0xFF, 0xD9, 'j', 'u', 'n', 'k'}, false},
    {"png_complete_with_iend", ImageFormat::Png, png_signature + ihdr + chunk("IDAT", 3) + chunk("IEND", 0), false},
    {"png_ends_after_idat_without_iend", ImageFormat::Png, png_signature + ihdr + chunk("IDAT", 3), false},
    {"png_ends_after_header_chunks", ImageFormat::Png, png_signature + ihdr + chunk("gAMA", 4), true},
    {"png_chunk_runs_past_end", ImageFormat::Png,
     png_signature + ihdr + Bytes{0, 0, 1, 0} + text("IDAT") + Bytes(20, 0), true},
    {"png_idat_then_partial_header", ImageFormat::Png, png_signature + ihdr + chunk("IDAT", 3) + Bytes{0, 0, 0}, false},
    {"png_shorter_than_sixteen", ImageFormat::Png, png_signature + Bytes{0, 0, 0}, true},
    {"png_huge_length_does_not_wrap", ImageFormat::Png,
     png_signature + Bytes{0xFF, 0xFF, 0xFF, 0xF8} + text("IEND") + Bytes(8, 0), true},
    // The RIFF size counts from "WEBP": the file is 8 bytes longer than it says.
    {"webp_exact_length", ImageFormat::Webp, webp(14, text("VP8 ") + Bytes(6, 0)), false},
    {"webp_one_byte_short", ImageFormat::Webp, webp(15, text("VP8 ") + Bytes(6, 0)), true},
    {"webp_longer_than_declared", ImageFormat::Webp, webp(4, Bytes(10, 0)), false},
    {"webp_shorter_than_declared", ImageFormat::Webp, webp(100, Bytes(10, 0)), true},
    {"webp_size_near_overflow", ImageFormat::Webp, webp(0xFFFFFFFF, Bytes(10, 0)), true},
    {"gif_ends_in_trailer", ImageFormat::Gif, gif_screen + gif_frame() + gif_trailer, false},
    {"gif_without_trailer", ImageFormat::Gif, gif_screen + gif_frame(), true},
    {"bmp_length_equals_header_size", ImageFormat::Bmp, text("BM") + Bytes{8, 0, 0, 0, 0, 0}, false},
    {"bmp_longer_than_header_size", ImageFormat::Bmp, text("BM") + Bytes{6, 0, 0, 0, 0, 0}, false},
    {"bmp_shorter_than_header_size", ImageFormat::Bmp, text("BM") + Bytes{9, 0, 0, 0, 0, 0}, true},
    {"bmp_shorter_than_six", ImageFormat::Bmp, text("BM") + Bytes{0, 0}, true},
    {"tiff_never_truncated", ImageFormat::Tiff, {'I', 'I', 0x2A, 0x00}, false},
};
class CheckTruncated : public testing::TestWithParam<TruncationCase> {};
// JPEG segments are walked by their lengths. Inside a scan, FF 00 and FF D0 are data while a
// marker like FF C4 ends it. Running out before EOI, or a length under two or past the end, counts
// as truncated; bytes after EOI are ignored.
TEST_P(CheckTruncated, PerFormatEndMarkers) {
  EXPECT_EQ(check_truncated(GetParam().bytes, GetParam().format), GetParam().truncated);
}
INSTANTIATE_TEST_SUITE_P(Table, CheckTruncated, testing::ValuesIn(truncation_cases),
                         [](const auto& c) { return std::string(c.param.name); });

struct AnimationCase {
  const char* name;
  ImageFormat format;
  Bytes bytes;
  bool animated;
};
// GIF frames are image descriptors counted before the trailer, with extensions and local colour
// tables skipped. A second frame means animated, while cut-short data gives false rather than an
// error. WebP counts as animated only by VP8X flag 0x02, and PNG only by an acTL before the first
// IDAT.
const AnimationCase animation_cases[] = {
    {"gif_one_frame", ImageFormat::Gif, gif_screen + gif_frame() + gif_trailer, false},
    {"gif_one_frame_with_loop_extension", ImageFormat::Gif,
     gif_screen + gif_loop + gif_control + gif_frame() + gif_trailer, false},
    {"gif_two_frames", ImageFormat::Gif, gif_screen + gif_frame() + gif_frame() + gif_trailer, true},
    {"gif_two_frames_with_extensions_between", ImageFormat::Gif,
     gif_screen + gif_loop + gif_control + gif_frame() + gif_control + gif_frame() + gif_trailer, true},
    {"gif_local_colour_table_skipped", ImageFormat::Gif, gif_screen + gif_frame(0x81) + gif_frame() + gif_trailer,
     true},
    {"gif_second_frame_after_trailer_ignored", ImageFormat::Gif, gif_screen + gif_frame() + gif_trailer + gif_frame(),
     false},
    {"gif_first_frame_cut_short", ImageFormat::Gif, gif_screen + Bytes{0x2C, 0, 0, 0, 0, 1}, false},
    {"gif_sub_blocks_cut_short", ImageFormat::Gif, gif_screen + Bytes{0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 9, 1}, false},
    {"webp_vp8x_animation_flag", ImageFormat::Webp, webp(22, vp8x(0x02)), true},
    {"webp_vp8x_alpha_flag_only", ImageFormat::Webp, webp(22, vp8x(0x10)), false},
    {"webp_simple_lossy", ImageFormat::Webp, webp(22, text("VP8 ") + Bytes(14, 0x02)), false},
    {"webp_shorter_than_flags", ImageFormat::Webp, webp(8, text("VP8X") + Bytes{4, 0, 0, 0}), false},
    {"apng_actl_before_idat", ImageFormat::Png,
     png_signature + ihdr + chunk("acTL", 8) + chunk("IDAT", 3) + chunk("IEND", 0), true},
    {"png_actl_after_idat", ImageFormat::Png,
     png_signature + ihdr + chunk("IDAT", 3) + chunk("acTL", 8) + chunk("IEND", 0), false},
    {"png_without_actl", ImageFormat::Png, png_signature + ihdr + chunk("IDAT", 3) + chunk("IEND", 0), false},
    {"png_actl_header_cut", ImageFormat::Png, png_signature + ihdr + Bytes{0, 0, 0, 8, 'a', 'c'}, false},
    {"jpeg_never_animated", ImageFormat::Jpeg, {0xFF, 0xD8, 0xFF, 0xD9}, false},
};
class CheckAnimated : public testing::TestWithParam<AnimationCase> {};
TEST_P(CheckAnimated, PerFormatFrames) {
  EXPECT_EQ(check_animated(GetParam().bytes, GetParam().format), GetParam().animated);
}
INSTANTIATE_TEST_SUITE_P(Table, CheckAnimated, testing::ValuesIn(animation_cases),
                         [](const auto& c) { return std::string(c.param.name); });

struct SourceCase {
  const char* name;
  Bytes bytes;
  std::expected<ImageFormat, SourceCheckError> want;
};
// Checks run empty, format, truncation, animation, so a two-frame GIF without its trailer reports
// Truncated, not Animated.
const SourceCase source_cases[] = {
    {"empty", {}, std::unexpected(SourceCheckError::Empty)},
    {"text", text("not an image"), std::unexpected(SourceCheckError::UnsupportedFormat)},
    {"truncated", gif_screen + gif_frame(), std::unexpected(SourceCheckError::Truncated)},
    {"animated_and_truncated_reports_truncation", gif_screen + gif_frame() + gif_frame(),
     std::unexpected(SourceCheckError::Truncated)},
    {"animated", gif_screen + gif_frame() + gif_frame() + gif_trailer, std::unexpected(SourceCheckError::Animated)},
    {"usable", gif_screen + gif_frame() + gif_trailer, ImageFormat::Gif},
};
class CheckSource : public testing::TestWithParam<SourceCase> {};
// The whole expected is compared, so both the format and the error kind must match.
TEST_P(CheckSource, FirstFailureWins) { EXPECT_EQ(check_source(GetParam().bytes), GetParam().want); }
INSTANTIATE_TEST_SUITE_P(Table, CheckSource, testing::ValuesIn(source_cases),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace vantorel::formats
