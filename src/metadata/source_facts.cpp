#include "metadata/source_facts.h"

#include <algorithm>
#include <zlib.h>

#include "formats/container/jpeg_segments.h"
#include "formats/container/png_chunks.h"
#include "formats/container/riff_chunks.h"
#include "metadata/detail/app_segments.h"
#include "metadata/segment_editor.h"

namespace vantorel::metadata {

using detail::is_icc_segment;

namespace {

// The largest profile a source may hand on. Real profiles are a few hundred kilobytes at most
// (a detailed printer profile, a camera's lookup tables); anything larger is padding, a wrong
// chunk or a bomb (a few kilobytes of PNG iCCP that inflate to many megabytes, which other
// readers then refuse in our outputs). It also bounds the PNG inflate.
constexpr std::size_t kMaxProfileBytes = 4u << 20;

// An ICC profile begins with a 128-byte header whose first field is the profile's own size,
// followed by the tag count and 12 bytes per tag. A profile whose size field disagrees with its
// length, or whose tag table does not fit in it, is cut short or damaged: readers misread it, and
// other tools flag the output that carries it.
bool profile_is_sound(std::span<const std::uint8_t> profile) {
  constexpr std::size_t kTagTableAt = 128;
  if (profile.size() > kMaxProfileBytes || profile.size() < kTagTableAt + 4) return false;
  if (formats::container::be32(profile.data()) != profile.size()) return false;
  const std::uint64_t tags = formats::container::be32(profile.data() + kTagTableAt);
  return tags <= (profile.size() - kTagTableAt - 4) / 12;
}

std::optional<std::vector<std::uint8_t>> jpeg_profile(std::span<const std::uint8_t> bytes) {
  const auto file = parse_jpeg(bytes);
  if (!file) return std::nullopt;
  struct Piece {
    std::uint8_t sequence;
    std::span<const std::uint8_t> data;
  };
  std::vector<Piece> pieces;
  std::size_t total = 0;
  for (const auto& segment : file->segments) {
    if (!is_icc_segment(segment)) continue;
    // The sequence number and the count follow the mark; without them the profile is unusable.
    if (segment.payload.size() < 14) return std::nullopt;
    pieces.push_back({segment.payload[12], segment.payload.subspan(14)});
    total += pieces.back().data.size();
    if (total > kMaxProfileBytes) return std::nullopt;
  }
  if (pieces.empty()) return std::nullopt;
  // ICC.1 Annex B numbers the chunks; files are known to store them out of order.
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const Piece& a, const Piece& b) { return a.sequence < b.sequence; });
  std::vector<std::uint8_t> profile;
  profile.reserve(total);
  for (const auto& piece : pieces) profile.insert(profile.end(), piece.data.begin(), piece.data.end());
  return profile;
}

std::optional<std::vector<std::uint8_t>> inflate_profile(std::span<const std::uint8_t> compressed) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  struct End {
    z_stream* s;
    ~End() { inflateEnd(s); }
  } end{&stream};
  std::vector<std::uint8_t> out;
  std::size_t consumed = 0;
  for (;;) {
    // A stream that has not ended once the limit is reached makes a profile too large to carry;
    // nothing more of it is inflated.
    if (out.size() == kMaxProfileBytes) return std::nullopt;
    const std::size_t room =
        std::min<std::size_t>(kMaxProfileBytes - out.size(), std::max<std::size_t>(out.size(), 64 * 1024));
    const std::size_t used = out.size();
    out.resize(used + room);
    // zlib counts in uInt; hand it at most 1 GiB of input at a time.
    const std::size_t in_now = std::min<std::size_t>(compressed.size() - consumed, 1u << 30);
    stream.next_in = const_cast<Bytef*>(compressed.data() + consumed);
    stream.avail_in = static_cast<uInt>(in_now);
    stream.next_out = out.data() + used;
    stream.avail_out = static_cast<uInt>(room);
    const int status = inflate(&stream, Z_NO_FLUSH);
    consumed += in_now - stream.avail_in;
    out.resize(used + room - stream.avail_out);
    if (status == Z_STREAM_END) return out;
    if (status != Z_OK && status != Z_BUF_ERROR) return std::nullopt;
    // No progress with input left to give means the stream is cut short.
    if (status == Z_BUF_ERROR && stream.avail_out != 0) return std::nullopt;
    if (consumed == compressed.size() && stream.avail_out != 0) return std::nullopt;
  }
}

// The data of the first iCCP chunk before IEND whose data lies whole in the file. The walk does not
// ask for the chunks around it to be sound: a file that stops after its last IDAT, without IEND, is
// accepted as a source, and libpng decodes the pixels of one whose iCCP has a wrong CRC or none;
// either way the profile describes those pixels, and dropping it would change the output's colours.
std::optional<std::span<const std::uint8_t>> first_iccp(std::span<const std::uint8_t> bytes) {
  if (!formats::container::has_png_signature(bytes)) return std::nullopt;
  formats::container::PngWalk walk(bytes, {.data_without_crc = true});
  while (const auto chunk = walk.next()) {
    if (chunk->type == fourcc("iCCP")) return chunk->data;
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> png_profile(std::span<const std::uint8_t> bytes) {
  const auto iccp = first_iccp(bytes);
  if (!iccp) return std::nullopt;
  // Profile name, its terminating zero, the compression method, then the zlib stream.
  const auto data = *iccp;
  const auto zero = std::find(data.begin(), data.end(), std::uint8_t{0});
  if (zero == data.end() || data.end() - zero < 2) return std::nullopt;
  if (*(zero + 1) != 0) return std::nullopt;
  const std::size_t stream_begin = static_cast<std::size_t>(zero - data.begin()) + 2;
  return inflate_profile(data.subspan(stream_begin));
}

std::optional<std::vector<std::uint8_t>> webp_profile(std::span<const std::uint8_t> bytes) {
  const auto chunks = list_webp_chunks(bytes);
  if (!chunks) return std::nullopt;
  for (const auto& chunk : *chunks) {
    if (chunk.type != fourcc("ICCP")) continue;
    if (chunk.payload_end - chunk.payload_begin > kMaxProfileBytes) return std::nullopt;
    return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(chunk.payload_begin),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(chunk.payload_end));
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> any_profile(std::span<const std::uint8_t> bytes, formats::ImageFormat format) {
  switch (format) {
    case formats::ImageFormat::Jpeg: return jpeg_profile(bytes);
    case formats::ImageFormat::Png: return png_profile(bytes);
    case formats::ImageFormat::Webp: return webp_profile(bytes);
    default: return std::nullopt;  // a TIFF's profile tag is not read; GIF and BMP carry none
  }
}

// ITU-T T.81 Annex K, Table K.1: the luminance quantisation table, natural (row-major) order.
constexpr std::uint8_t kStandardLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,   //
                                                 12, 12, 14, 19, 26,  58,  60,  55,   //
                                                 14, 13, 16, 24, 40,  57,  69,  56,   //
                                                 14, 17, 22, 29, 51,  87,  80,  62,   //
                                                 18, 22, 37, 56, 68,  109, 103, 77,   //
                                                 24, 35, 55, 64, 81,  104, 113, 92,   //
                                                 49, 64, 78, 87, 103, 121, 120, 101,  //
                                                 72, 92, 95, 98, 112, 100, 103, 99};

// DQT stores a table's values in zigzag order; entry i is the natural position of the i-th value.
constexpr std::uint8_t kZigzagToNatural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                               12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                               35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                               58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

}  // namespace

std::optional<std::vector<std::uint8_t>> extract_icc_profile(std::span<const std::uint8_t> bytes,
                                                             formats::ImageFormat format) {
  auto profile = any_profile(bytes, format);
  if (!profile || !profile_is_sound(*profile)) return std::nullopt;
  return profile;
}

std::optional<std::uint8_t> estimate_jpeg_quality(std::span<const std::uint8_t> bytes) {
  using namespace formats::container;
  if (bytes.size() < 6 || bytes[0] != 0xFF || bytes[1] != kJpegSoi) return std::nullopt;
  std::optional<std::array<std::uint8_t, 64>> table;
  JpegWalk walk(bytes);
  std::optional<JpegMarker> marker;
  while ((marker = walk.next()) && marker->code != kJpegSos && marker->code != kJpegEoi) {
    if (marker->code != kJpegDqt) continue;
    const std::span<const std::uint8_t> tables = marker->payload;
    std::size_t at = 0;
    while (at < tables.size()) {
      const std::uint8_t precision = tables[at] >> 4;
      const std::uint8_t id = tables[at] & 0x0F;
      const std::size_t sample_bytes = precision == 0 ? 64 : 128;
      // The table's first byte plus its samples must fit in the segment.
      if (tables.size() - at <= sample_bytes) return std::nullopt;
      if (id == 0 && !table) {
        if (precision != 0) return std::nullopt;
        std::array<std::uint8_t, 64> natural{};
        for (std::size_t i = 0; i < 64; ++i) natural[kZigzagToNatural[i]] = tables[at + 1 + i];
        table = natural;
      }
      at += 1 + sample_bytes;
    }
  }
  // A file that simply ends before its first scan still tells its table; a damaged one does not.
  if (!marker && walk.end() != JpegWalkEnd::EndOfData && walk.end() != JpegWalkEnd::CutLength) return std::nullopt;
  if (!table) return std::nullopt;
  for (int q = 100; q >= 1; --q) {
    const int scale = q >= 50 ? 200 - 2 * q : 5000 / q;
    bool all_equal = true;
    for (std::size_t i = 0; i < 64 && all_equal; ++i) {
      const int v = std::clamp((kStandardLuminance[i] * scale + 50) / 100, 1, 255);
      all_equal = v == (*table)[i];
    }
    if (all_equal) return static_cast<std::uint8_t>(q);
  }
  return std::nullopt;
}

std::optional<std::vector<WebpChunk>> list_webp_chunks(std::span<const std::uint8_t> bytes) {
  using namespace formats::container;
  if (bytes.size() < 12 || !has_webp_header(bytes)) return std::nullopt;
  std::vector<WebpChunk> chunks;
  // Bytes appended after the file are no chunks of it; the offsets stay those of `bytes`.
  RiffWalk walk(riff_extent(bytes));
  while (const auto chunk = walk.next()) {
    const std::size_t begin = chunk->offset + 8;
    chunks.push_back({chunk->type, begin, begin + chunk->payload.size()});
  }
  if (walk.end() == RiffWalkEnd::Cut) return std::nullopt;
  return chunks;
}

}  // namespace vantorel::metadata
