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

#include "formats/container/bytes.h"
#include "formats/container/png_chunks.h"

namespace vantorel::metadata {

using formats::container::FourCc;
using formats::container::fourcc;

// ---- JPEG

// The largest payload one marker segment holds: its 16-bit length counts itself.
constexpr std::size_t kMaxJpegPayload = 65535 - 2;

struct JpegSegment {
  std::uint8_t marker = 0;                // the byte after 0xFF
  bool has_length = true;                 // false for the standalone markers TEM and RST0..RST7
  std::span<const std::uint8_t> payload;  // the bytes after the length field
  // For a segment from the first scan on (JpegScope::Image): its bytes as stored, from its marker
  // to the next one, so a scan's entropy-coded data included. Empty for a segment before the first
  // scan or made by an edit, which is written from its marker and payload.
  std::span<const std::uint8_t> stored;
};

struct JpegFile {
  // The segments after SOI in file order (see JpegScope).
  std::vector<JpegSegment> segments;
  // From the marker where the segments stop to the end of the file, written back byte for byte.
  std::span<const std::uint8_t> tail;
};

enum class JpegScope : std::uint8_t {
  // The segments before the first SOS (or an EOI that comes first); the tail is the rest of the
  // file from that marker: the scans, any segments between them and anything after EOI.
  Headers,
  // The segments through the last scan of the first image, each from the first SOS on with its
  // stored bytes; the tail is the image's EOI and whatever follows it. Before the first scan the
  // walk is strict (those segments are written anew, so bytes between them would be lost); from
  // there on stray bytes are kept inside the stored bytes of the segment before them.
  Image,
};

[[nodiscard]] std::expected<JpegFile, std::string> parse_jpeg(std::span<const std::uint8_t> bytes,
                                                              JpegScope scope = JpegScope::Headers);
// SOI, the segments (fill bytes before the first scan are not kept; stored segments go out as
// stored), then the tail. Every payload written anew must be at most kMaxJpegPayload bytes.
std::vector<std::uint8_t> write_jpeg(const JpegFile& file);

// ---- PNG

using formats::container::kMaxPngChunkData;
using formats::container::kPngSignature;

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
[[nodiscard]] std::expected<std::vector<PngChunk>, std::string> parse_png(std::span<const std::uint8_t> bytes,
                                                                          PngCrc crc);
// The signature and every chunk; parsed chunks go out exactly as stored.
std::vector<std::uint8_t> write_png(const std::vector<PngChunk>& chunks);
bool png_chunk_crc_matches(const PngChunk& chunk);

// ---- WebP

struct RiffChunk {
  FourCc type{};
  std::span<const std::uint8_t> payload;
};

// The chunks of a RIFF/WEBP file in file order (see list_webp_chunks).
[[nodiscard]] std::expected<std::vector<RiffChunk>, std::string> parse_webp(std::span<const std::uint8_t> bytes);
// "RIFF", the size of what follows, "WEBP", then each chunk with its size and a zero pad byte
// after an odd payload. Fails only when the result would exceed RIFF's 32-bit size field.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> write_webp(const std::vector<RiffChunk>& chunks);

}  // namespace vantorel::metadata
