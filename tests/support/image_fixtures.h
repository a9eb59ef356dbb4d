// tests/support/image_fixtures.h: small images written by the real encoders (libjpeg, libpng,
// libtiff) so that decoding tests compare against pixels known before encoding.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vantorel::test {

using ByteVector = std::vector<std::uint8_t>;

struct JpegSpec {
  unsigned width = 8, height = 8, components = 3;  // 1 grey, 3 RGB
  bool progressive = false;
  int quality = 100;
  ByteVector app1;  // written as an APP1 segment when not empty
};
// `pixels` holds width * height * components samples.
ByteVector encode_jpeg(const JpegSpec& spec, const ByteVector& pixels);

struct PngSpec {
  unsigned width = 1, height = 1;
  int bit_depth = 8;
  int colour_type = 2;  // PNG_COLOR_TYPE_*
  bool interlaced = false;
  std::vector<std::uint8_t> palette;  // RGB triples for colour type 3
  std::vector<std::uint8_t> trns;     // raw tRNS chunk payload, when not empty
  std::vector<std::uint8_t> exif;     // raw eXIf payload, when not empty
};
// `rows` holds the packed rows as PNG stores them (big-endian 16-bit samples, packed sub-byte).
ByteVector encode_png(const PngSpec& spec, const ByteVector& rows);

struct TiffSpec {
  unsigned width = 1, height = 1;
  unsigned bits = 8, samples = 1;
  unsigned sample_format = 1;  // SAMPLEFORMAT_*
  unsigned photometric = 1;    // PHOTOMETRIC_*
  bool planar = false;
  unsigned tile = 0;  // tile side (multiple of 16) or 0 for strips
  unsigned rows_per_strip = 1;
  unsigned extra_alpha = 0;  // EXTRASAMPLE_* of the last sample, when samples exceed the colour
  bool big_endian = false;
  std::vector<std::uint16_t> colour_map;  // 3 * 2^bits entries for palette images
};
// `samples` holds the file's samples in native byte order, contiguous (planar files are split
// here), one row after another, packed for bit depths below 8.
ByteVector encode_tiff(const TiffSpec& spec, const ByteVector& samples, const std::filesystem::path& scratch);

struct GifSpec {
  unsigned screen_width = 1, screen_height = 1;
  unsigned left = 0, top = 0, width = 1, height = 1;  // the first frame on the screen
  bool interlaced = false;
  int transparent = -1;               // palette index made transparent by a control block
  std::vector<std::uint8_t> palette;  // RGB triples, a power of two of them
  bool second_frame = false;          // repeat the frame (an animation)
};
// `indices` holds width * height palette indices, top row first.
ByteVector encode_gif(const GifSpec& spec, const ByteVector& indices);

// A little-endian TIFF made by hand, for structures libtiff will not write: one strip holding
// `pixels`. Entries are written in the order given; values of up to 4 bytes go in the entry,
// longer ones after the directory. StripOffsets (273) and StripByteCounts (279) entries get
// their values filled in.
struct IfdEntry {
  std::uint16_t tag, type;
  std::uint32_t count;
  ByteVector value;  // little-endian value bytes
};
IfdEntry short_entry(std::uint16_t tag, std::vector<std::uint16_t> values);
IfdEntry long_entry(std::uint16_t tag, std::uint32_t value);
ByteVector handmade_tiff(const std::vector<IfdEntry>& entries, const ByteVector& pixels);

}  // namespace vantorel::test
