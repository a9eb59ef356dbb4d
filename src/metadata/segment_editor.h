// metadata/segment_editor.h: the JPEG, PNG and WebP containers as lists of segments or chunks that
// can be edited and written back. A parse copies nothing: every payload is a view into the bytes
// parsed, which must outlive the result. Bytes added by an edit belong to the caller, who keeps
// them alive until the file is written. Errors are lower-case phrases meant to follow
// "could not process metadata: ".
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace vantorel::metadata {

using FourCc = std::array<std::uint8_t, 4>;
constexpr FourCc fourcc(const char (&text)[5]) {
  return {static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[1]),
          static_cast<std::uint8_t>(text[2]), static_cast<std::uint8_t>(text[3])};
}

// ---- JPEG

// The largest payload one marker segment holds: its 16-bit length counts itself.
constexpr std::size_t kMaxJpegPayload = 65535 - 2;

struct JpegSegment {
  std::uint8_t marker = 0;                // the byte after 0xFF
  bool has_length = true;                 // false for the standalone markers TEM and RST0..RST7
  std::span<const std::uint8_t> payload;  // the bytes after the length field
};

struct JpegFile {
  // Everything between SOI and the first SOS (or an EOI that comes first), in file order.
  std::vector<JpegSegment> segments;
  // From that SOS or EOI marker to the end of the file: the scans, any segments between them and
  // anything after EOI, written back byte for byte.
  std::span<const std::uint8_t> tail;
};

[[nodiscard]] std::expected<JpegFile, std::string> parse_jpeg(std::span<const std::uint8_t> bytes);
// SOI, the segments (fill bytes of the original are not kept), then the tail. Every payload must
// be at most kMaxJpegPayload bytes.
std::vector<std::uint8_t> write_jpeg(const JpegFile& file);

// ---- PNG

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// Chunk lengths are limited to 2^31 - 1 so that they read the same as signed numbers.
constexpr std::size_t kMaxPngChunkData = 0x7FFFFFFF;

struct PngChunk {
  FourCc type{};
  std::span<const std::uint8_t> data;
  // The chunk as stored (length, type, data, CRC) when it was parsed; empty for a chunk made by an
  // edit, whose length and CRC the writer computes.
  std::span<const std::uint8_t> stored;
};

enum class PngCrc { Check, Ignore };

// The chunks from the first through IEND; bytes after IEND are not part of the image and are
// dropped. With PngCrc::Check a chunk whose CRC does not match is an error.
[[nodiscard]] std::expected<std::vector<PngChunk>, std::string>
parse_png(std::span<const std::uint8_t> bytes, PngCrc crc);
// The signature and every chunk; parsed chunks go out exactly as stored.
std::vector<std::uint8_t> write_png(const std::vector<PngChunk>& chunks);
bool png_chunk_crc_matches(const PngChunk& chunk);

// ---- WebP

struct RiffChunk {
  FourCc type{};
  std::span<const std::uint8_t> payload;
};

// The chunks of a RIFF/WEBP file in file order (see list_webp_chunks).
[[nodiscard]] std::expected<std::vector<RiffChunk>, std::string>
parse_webp(std::span<const std::uint8_t> bytes);
// "RIFF", the size of what follows, "WEBP", then each chunk with its size and a zero pad byte
// after an odd payload. Fails only when the result would exceed RIFF's 32-bit size field.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string>
write_webp(const std::vector<RiffChunk>& chunks);

}  // namespace vantorel::metadata
