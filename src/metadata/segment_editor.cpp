/*
 * Reads JPEG, PNG and WebP files into ordered lists of segments or chunks, and writes such lists
 * back out. Parsed payloads and stored bytes are spans into the input, so the input must outlive
 * the list until it is written. The writers copy a unit's stored bytes verbatim when it has them,
 * and rebuild its framing (marker and length, PNG length and CRC, RIFF header and padding) only
 * when it has none. Callers therefore edit a file by erasing, inserting or replacing units between
 * a parse and a write.
 */
#include "metadata/segment_editor.h"

#include <algorithm>
#include <cstdio>
#include <zlib.h>

#include "base/invariant.h"
#include "formats/container/jpeg_segments.h"
#include "formats/container/riff_chunks.h"

namespace vantorel::metadata {

using formats::container::append_be16;
using formats::container::append_be32;
using formats::container::append_le32;
using formats::container::be32;
using formats::container::JpegWalk;
using formats::container::JpegWalkEnd;

namespace {

// Renders a chunk type for error text: printable ASCII as it is, any other byte as an escape, so
// the bytes 'I', 'D', 0x01, 'T' give "ID\x01T".
std::string describe_type(const FourCc& type) {
  std::string text;
  for (std::uint8_t c : type) {
    if (c >= 0x20 && c < 0x7F) {
      text += static_cast<char>(c);
    } else {
      // Four characters of "\xNN" plus the terminating zero.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      text += hex;
    }
  }
  return text;
}

// zlib's crc32 takes a uInt length; feed long spans in pieces.
std::uint32_t crc32_of(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  // 2^30 fits in uInt; each piece continues the CRC of the pieces before it.
  constexpr std::size_t kPiece = 1u << 30;
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), kPiece);
    crc = static_cast<std::uint32_t>(::crc32(crc, bytes.data(), static_cast<uInt>(n)));
    bytes = bytes.subspan(n);
  }
  return crc;
}

std::uint32_t png_crc(const FourCc& type, std::span<const std::uint8_t> data) {
  // crc32(0, nullptr, 0) is zlib's initial value; PNG's CRC covers the type and then the data, not
  // the length.
  std::uint32_t crc = static_cast<std::uint32_t>(::crc32(0, nullptr, 0));
  crc = crc32_of(crc, type);
  return crc32_of(crc, data);
}

}  // namespace

// ---- JPEG

namespace {

std::string jpeg_walk_error(const JpegWalk& walk) {
  switch (walk.end()) {
    case JpegWalkEnd::StrayByte: return "expected a JPEG marker at byte " + std::to_string(walk.end_offset());
    case JpegWalkEnd::ShortLength: return "invalid JPEG segment length at byte " + std::to_string(walk.end_offset());
    case JpegWalkEnd::CutLength:
    case JpegWalkEnd::PastEnd: return "a JPEG segment runs past the end of the file";
    default: return "the JPEG file ends before its image data";
  }
}

}  // namespace

// A first walk collects the segments before the first SOS or EOI. With JpegScope::Image, a second
// walk then steps over entropy-coded data and stray bytes until EOI, so the tail is the
// end-of-image marker and whatever follows it.
std::expected<JpegFile, std::string> parse_jpeg(std::span<const std::uint8_t> bytes, JpegScope scope) {
  using namespace formats::container;
  if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != kJpegSoi)
    return std::unexpected("not a JPEG file (no start-of-image marker)");
  JpegFile file;
  JpegWalk headers(bytes);
  std::optional<JpegMarker> marker;
  while ((marker = headers.next()) && marker->code != kJpegSos && marker->code != kJpegEoi) {
    // A second start of image, or a stuffed zero where a marker is due, is no segment to keep.
    if (marker->code == 0x00 || marker->code == kJpegSoi)
      return std::unexpected("invalid JPEG marker at byte " + std::to_string(marker->offset));
    file.segments.push_back({marker->code, marker->has_length, marker->payload, {}});
  }
  if (!marker) return std::unexpected(jpeg_walk_error(headers));
  // The tail starts at the SOS or EOI marker itself, so write_jpeg emits the rest of the file
  // unchanged.
  if (scope == JpegScope::Headers || marker->code == kJpegEoi) {
    file.tail = bytes.subspan(marker->offset);
    return file;
  }
  JpegWalk scans(bytes, {.skip_stray_bytes = true, .at_scan = AtScan::StepOver}, marker->offset);
  // Zero can never be a marker's offset, because SOI occupies bytes 0 and 1.
  std::size_t previous = 0;  // offset of the last segment pushed, once there is one
  for (;;) {
    marker = scans.next();
    if (!marker) return std::unexpected("the JPEG file ends before its end-of-image marker");
    // Each segment from the first scan on stores every byte from its marker up to the next marker,
    // its scan data included, so it is written back exactly as read. Header segments keep an empty
    // stored span and are rebuilt from their payload.
    if (previous != 0) file.segments.back().stored = bytes.subspan(previous, marker->offset - previous);
    if (marker->code == kJpegEoi) {
      file.tail = bytes.subspan(marker->offset);
      return file;
    }
    file.segments.push_back({marker->code, marker->has_length, marker->payload, {}});
    previous = marker->offset;
  }
}

std::vector<std::uint8_t> write_jpeg(const JpegFile& file) {
  // Two bytes for SOI, and four per rebuilt segment for the marker and the length.
  std::size_t total = 2 + file.tail.size();
  for (const auto& segment : file.segments)
    total += segment.stored.empty() ? 4 + segment.payload.size() : segment.stored.size();
  std::vector<std::uint8_t> out;
  out.reserve(total);
  out.push_back(0xFF);
  out.push_back(0xD8);
  for (const auto& segment : file.segments) {
    if (!segment.stored.empty()) {
      out.insert(out.end(), segment.stored.begin(), segment.stored.end());
      continue;
    }
    out.push_back(0xFF);
    out.push_back(segment.marker);
    // A segment without a length field is written as its two marker bytes alone.
    if (!segment.has_length) continue;
    VANTOREL_INVARIANT(segment.payload.size() <= kMaxJpegPayload);
    // The length field counts its own two bytes.
    append_be16(out, static_cast<std::uint32_t>(segment.payload.size() + 2));
    out.insert(out.end(), segment.payload.begin(), segment.payload.end());
  }
  out.insert(out.end(), file.tail.begin(), file.tail.end());
  return out;
}

// ---- PNG

std::expected<std::vector<PngChunk>, std::string> parse_png(std::span<const std::uint8_t> bytes, PngCrc crc) {
  using namespace formats::container;
  if (!has_png_signature(bytes)) return std::unexpected("not a PNG file (no PNG signature)");
  std::vector<PngChunk> chunks;
  PngWalk walk(bytes);
  while (const auto at = walk.next()) {
    const PngChunk chunk{at->type, at->data, at->stored};
    // PngCrc::Ignore defers the check, as strip_png does, to the chunks it keeps.
    if (crc == PngCrc::Check && !png_chunk_crc_matches(chunk))
      return std::unexpected("the PNG chunk " + describe_type(chunk.type) + " has a wrong CRC");
    chunks.push_back(chunk);
  }
  // Only an IEND ends the walk successfully. Otherwise, fewer than 12 bytes left means the file
  // was cut; a chunk length the walk rejects gives the length message, and anything else means the
  // data overran the file.
  if (walk.end() == PngWalkEnd::Iend) return chunks;
  // Length, type and CRC take 12 bytes around the data.
  if (bytes.size() - walk.end_offset() < 12) return std::unexpected("the PNG file ends before its IEND chunk");
  if (walk.end() == PngWalkEnd::TooLong)
    return std::unexpected("invalid PNG chunk length at byte " + std::to_string(walk.end_offset()));
  return std::unexpected("a PNG chunk runs past the end of the file");
}

bool png_chunk_crc_matches(const PngChunk& chunk) {
  // The stored bytes hold length, type, data and CRC; the CRC is the last four, big-endian.
  if (chunk.stored.size() < 12) return false;
  return be32(&chunk.stored[chunk.stored.size() - 4]) == png_crc(chunk.type, chunk.data);
}

std::vector<std::uint8_t> write_png(const std::vector<PngChunk>& chunks) {
  std::size_t total = kPngSignature.size();
  // Twelve bytes per chunk for length, type and CRC.
  for (const auto& chunk : chunks) total += chunk.data.size() + 12;
  std::vector<std::uint8_t> out(kPngSignature.begin(), kPngSignature.end());
  out.reserve(total);
  for (const auto& chunk : chunks) {
    // Parsed chunks keep their own bytes and CRC; only chunks built by callers, with empty stored
    // bytes, get a CRC computed here.
    if (!chunk.stored.empty()) {
      out.insert(out.end(), chunk.stored.begin(), chunk.stored.end());
      continue;
    }
    VANTOREL_INVARIANT(chunk.data.size() <= kMaxPngChunkData);
    append_be32(out, static_cast<std::uint32_t>(chunk.data.size()));
    out.insert(out.end(), chunk.type.begin(), chunk.type.end());
    out.insert(out.end(), chunk.data.begin(), chunk.data.end());
    append_be32(out, png_crc(chunk.type, chunk.data));
  }
  return out;
}

// ---- WebP

std::expected<std::vector<RiffChunk>, std::string> parse_webp(std::span<const std::uint8_t> bytes) {
  using namespace formats::container;
  if (bytes.size() < 12 || !has_webp_header(bytes)) return std::unexpected("not a well-formed WebP file");
  std::vector<RiffChunk> chunks;
  RiffWalk walk(bytes);
  while (const auto chunk = walk.next()) chunks.push_back({chunk->type, chunk->payload});
  // Only a cut chunk rejects the file; any other end of the walk returns the chunks found.
  if (walk.end() == RiffWalkEnd::Cut) return std::unexpected("not a well-formed WebP file");
  return chunks;
}

std::expected<std::vector<std::uint8_t>, std::string> write_webp(const std::vector<RiffChunk>& chunks) {
  // Sizes are summed in 64 bits: each payload is below 2^32 and the count is small, so no wrap.
  std::uint64_t total = 12;
  for (const auto& chunk : chunks) {
    if (chunk.payload.size() > 0xFFFFFFFFu) return std::unexpected("a WebP chunk is too large for the RIFF container");
    // An odd payload takes one zero byte of padding: a 5-byte payload takes 8 + 5 + 1 = 14 bytes.
    total += 8 + chunk.payload.size() + (chunk.payload.size() & 1);
  }
  // The RIFF size excludes the eight bytes of "RIFF" and the size field itself.
  if (total - 8 > 0xFFFFFFFFu) return std::unexpected("the WebP file is too large for the RIFF container");
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(total));
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  append_le32(out, static_cast<std::uint32_t>(total - 8));
  out.insert(out.end(), {'W', 'E', 'B', 'P'});
  for (const auto& chunk : chunks) {
    out.insert(out.end(), chunk.type.begin(), chunk.type.end());
    append_le32(out, static_cast<std::uint32_t>(chunk.payload.size()));
    out.insert(out.end(), chunk.payload.begin(), chunk.payload.end());
    if (chunk.payload.size() & 1) out.push_back(0);
  }
  return out;
}

}  // namespace vantorel::metadata
