// formats/container/jpeg_segments.h: the one walk over a JPEG file's markers.
//
// A JPEG file is a start-of-image marker, then markers: 0xFF, a code and, for most codes, a 16-bit
// big-endian length that counts itself, then the payload. Any number of 0xFF fill bytes may stand
// before a code. After each start-of-scan segment comes the scan's entropy-coded data, in which
// every 0xFF is followed by a stuffed 0x00 or is a restart marker. The walk copies nothing:
// payloads are views into the bytes walked. Every reader of a JPEG's structure walks it here; what
// they must answer differently on a damaged file is a JpegTolerance, and how the walk ended
// (JpegWalkEnd) lets each form its own answer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vantorel::formats::container {

inline constexpr std::uint8_t kJpegSoi = 0xD8;
inline constexpr std::uint8_t kJpegEoi = 0xD9;
inline constexpr std::uint8_t kJpegSos = 0xDA;
inline constexpr std::uint8_t kJpegDqt = 0xDB;
inline constexpr std::uint8_t kJpegDht = 0xC4;
inline constexpr std::uint8_t kJpegCom = 0xFE;

// The codes that carry no length: TEM (01), the restart markers (D0..D7), SOI and EOI. 00 is no
// marker at all (it stuffs a 0xFF data byte); met where a marker is due it carries no length
// either, and a strict reader refuses it.
constexpr bool jpeg_stands_alone(std::uint8_t code) {
  return code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= kJpegEoi);
}

// SOF0..SOF15, less DHT (C4), JPG (C8) and DAC (CC), which share the range but are not frames.
constexpr bool jpeg_frame_header(std::uint8_t code) {
  return code >= 0xC0 && code <= 0xCF && code != kJpegDht && code != 0xC8 && code != 0xCC;
}

constexpr bool jpeg_app_or_comment(std::uint8_t code) { return (code >= 0xE0 && code <= 0xEF) || code == kJpegCom; }

struct JpegMarker {
  std::uint8_t code = 0;
  bool has_length = false;                // false for the codes that stand alone
  std::size_t offset = 0;                 // of the 0xFF just before the code (any fill bytes precede it)
  std::size_t end = 0;                    // just past the payload, or past the code
  std::span<const std::uint8_t> payload;  // the bytes after the length field
};

// What the walk does at a start-of-scan marker.
enum class AtScan : std::uint8_t {
  // Gives the marker (without reading its length: has_length is false, the payload empty) and
  // ends with JpegWalkEnd::Scan. Readers of what precedes the image data need nothing past it.
  Stop,
  // Reads the scan header like any segment and expects the next marker right after it.
  ReadHeader,
  // Reads the scan header, then steps over the scan's entropy-coded data to the marker that ends it.
  StepOver,
};

struct JpegTolerance {
  // A byte other than 0xFF where a marker is due is stepped over, as decoders do (they warn and
  // go on); otherwise the walk ends there with StrayByte.
  bool skip_stray_bytes = false;
  AtScan at_scan = AtScan::Stop;
};

enum class JpegWalkEnd : std::uint8_t {
  Walking,      // next() has not yet returned nothing
  EndOfData,    // the bytes end, or hold only fill bytes, where a marker is due
  StrayByte,    // a byte other than 0xFF where a marker is due
  CutLength,    // the bytes end within a length field
  ShortLength,  // a length below 2
  PastEnd,      // a segment runs past the end of the bytes
  CutScan,      // entropy-coded data runs to the end with no marker after it
  Scan,         // at the first start-of-scan marker, with AtScan::Stop
};

class JpegWalk {
 public:
  // From `offset`; 2 steps over the start-of-image marker, which callers check themselves.
  explicit JpegWalk(std::span<const std::uint8_t> bytes, JpegTolerance tolerance = {}, std::size_t offset = 2)
      : bytes_(bytes), tolerance_(tolerance), pos_(offset) {}

  // The next marker in file order, the end-of-image marker included (the walk goes on past it
  // when asked); nothing once the walk has ended.
  std::optional<JpegMarker> next();

  JpegWalkEnd end() const { return end_; }
  // Where the walk ended: the stray byte, the 0xFF of the start-of-scan marker or of the marker
  // whose length is wrong or cut, or the end of the bytes.
  std::size_t end_offset() const { return end_offset_; }

 private:
  std::optional<JpegMarker> finish(JpegWalkEnd end, std::size_t offset);

  std::span<const std::uint8_t> bytes_;
  JpegTolerance tolerance_;
  std::size_t pos_;
  bool in_scan_ = false;
  JpegWalkEnd end_ = JpegWalkEnd::Walking;
  std::size_t end_offset_ = 0;
};

}  // namespace vantorel::formats::container
