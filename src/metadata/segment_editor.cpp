#include "metadata/segment_editor.h"

#include <algorithm>
#include <cstdio>
#include <zlib.h>

#include "formats/invariant.h"
#include "metadata/detail/byte_order.h"
#include "metadata/source_facts.h"

namespace vantorel::metadata {

using detail::append_be16;
using detail::append_be32;
using detail::append_le32;
using detail::read_be16;
using detail::read_be32;

namespace {

std::string describe_type(const FourCc& type) {
  std::string text;
  for (std::uint8_t c : type) {
    if (c >= 0x20 && c < 0x7F) {
      text += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      text += hex;
    }
  }
  return text;
}

// zlib's crc32 takes a uInt length; feed long spans in pieces.
std::uint32_t crc32_of(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kPiece = 1u << 30;
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), kPiece);
    crc = static_cast<std::uint32_t>(::crc32(crc, bytes.data(), static_cast<uInt>(n)));
    bytes = bytes.subspan(n);
  }
  return crc;
}

std::uint32_t png_crc(const FourCc& type, std::span<const std::uint8_t> data) {
  std::uint32_t crc = static_cast<std::uint32_t>(::crc32(0, nullptr, 0));
  crc = crc32_of(crc, type);
  return crc32_of(crc, data);
}

}  // namespace

// ---- JPEG

std::expected<JpegFile, std::string> parse_jpeg(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8)
    return std::unexpected("not a JPEG file (no start-of-image marker)");
  JpegFile file;
  std::size_t pos = 2;
  for (;;) {
    if (pos >= bytes.size()) return std::unexpected("the JPEG file ends before its image data");
    if (bytes[pos] != 0xFF)
      return std::unexpected("expected a JPEG marker at byte " + std::to_string(pos));
    // Any number of 0xFF fill bytes may come before a marker code.
    while (pos + 1 < bytes.size() && bytes[pos + 1] == 0xFF) ++pos;
    if (pos + 1 >= bytes.size()) return std::unexpected("the JPEG file ends before its image data");
    const std::uint8_t marker = bytes[pos + 1];
    if (marker == 0xDA || marker == 0xD9) {
      file.tail = bytes.subspan(pos);
      return file;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      file.segments.push_back({marker, false, {}});
      pos += 2;
      continue;
    }
    if (marker == 0x00 || marker == 0xD8)
      return std::unexpected("invalid JPEG marker at byte " + std::to_string(pos));
    if (bytes.size() - pos < 4) return std::unexpected("a JPEG segment runs past the end of the file");
    const std::size_t length = read_be16(&bytes[pos + 2]);
    if (length < 2) return std::unexpected("invalid JPEG segment length at byte " + std::to_string(pos));
    // pos + 4 <= size here, so the subtraction cannot wrap.
    if (length - 2 > bytes.size() - (pos + 4))
      return std::unexpected("a JPEG segment runs past the end of the file");
    file.segments.push_back({marker, true, bytes.subspan(pos + 4, length - 2)});
    pos += 2 + length;
  }
}

std::vector<std::uint8_t> write_jpeg(const JpegFile& file) {
  std::size_t total = 2 + file.tail.size();
  for (const auto& segment : file.segments) total += 4 + segment.payload.size();
  std::vector<std::uint8_t> out;
  out.reserve(total);
  out.push_back(0xFF);
  out.push_back(0xD8);
  for (const auto& segment : file.segments) {
    out.push_back(0xFF);
    out.push_back(segment.marker);
    if (!segment.has_length) continue;
    VANTOREL_INVARIANT(segment.payload.size() <= kMaxJpegPayload);
    append_be16(out, static_cast<std::uint32_t>(segment.payload.size() + 2));
    out.insert(out.end(), segment.payload.begin(), segment.payload.end());
  }
  out.insert(out.end(), file.tail.begin(), file.tail.end());
  return out;
}

// ---- PNG

std::expected<std::vector<PngChunk>, std::string> parse_png(std::span<const std::uint8_t> bytes,
                                                            PngCrc crc) {
  if (bytes.size() < kPngSignature.size() ||
      !std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin()))
    return std::unexpected("not a PNG file (no PNG signature)");
  std::vector<PngChunk> chunks;
  std::size_t pos = kPngSignature.size();
  for (;;) {
    // Length, type and CRC take 12 bytes around the data.
    if (bytes.size() - pos < 12) return std::unexpected("the PNG file ends before its IEND chunk");
    const std::size_t length = read_be32(&bytes[pos]);
    if (length > kMaxPngChunkData)
      return std::unexpected("invalid PNG chunk length at byte " + std::to_string(pos));
    if (length > bytes.size() - pos - 12)
      return std::unexpected("a PNG chunk runs past the end of the file");
    PngChunk chunk;
    std::copy_n(&bytes[pos + 4], 4, chunk.type.begin());
    chunk.data = bytes.subspan(pos + 8, length);
    chunk.stored = bytes.subspan(pos, length + 12);
    if (crc == PngCrc::Check && !png_chunk_crc_matches(chunk))
      return std::unexpected("the PNG chunk " + describe_type(chunk.type) + " has a wrong CRC");
    chunks.push_back(chunk);
    pos += length + 12;
    if (chunk.type == fourcc("IEND")) return chunks;
  }
}

bool png_chunk_crc_matches(const PngChunk& chunk) {
  if (chunk.stored.size() < 12) return false;
  return read_be32(&chunk.stored[chunk.stored.size() - 4]) == png_crc(chunk.type, chunk.data);
}

std::vector<std::uint8_t> write_png(const std::vector<PngChunk>& chunks) {
  std::size_t total = kPngSignature.size();
  for (const auto& chunk : chunks) total += chunk.data.size() + 12;
  std::vector<std::uint8_t> out(kPngSignature.begin(), kPngSignature.end());
  out.reserve(total);
  for (const auto& chunk : chunks) {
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
  const auto listed = list_webp_chunks(bytes);
  if (!listed) return std::unexpected("not a well-formed WebP file");
  std::vector<RiffChunk> chunks;
  chunks.reserve(listed->size());
  for (const auto& entry : *listed)
    chunks.push_back({entry.type, bytes.subspan(entry.payload_begin,
                                                entry.payload_end - entry.payload_begin)});
  return chunks;
}

std::expected<std::vector<std::uint8_t>, std::string> write_webp(const std::vector<RiffChunk>& chunks) {
  // Sizes are summed in 64 bits: each payload is below 2^32 and the count is small, so no wrap.
  std::uint64_t total = 12;
  for (const auto& chunk : chunks) {
    if (chunk.payload.size() > 0xFFFFFFFFu)
      return std::unexpected("a WebP chunk is too large for the RIFF container");
    total += 8 + chunk.payload.size() + (chunk.payload.size() & 1);
  }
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
