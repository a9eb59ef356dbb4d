// pdf/prepare_image.h: turning one source file into a PDF image, and the JPEG header scan and
// zlib compression it is made of.
//
// JPEG files that PDF readers decode as they are go in unchanged (every segment kept, never
// decoded), which keeps their quality and costs one read; every other format, and every other
// JPEG, is decoded, turned upright, reduced to 8-bit RGB (plus an 8-bit mask when it has alpha)
// and zlib-compressed.
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <system_error>
#include <variant>
#include <vector>
#include "formats/source_check.h"
#include "pdf/pdf_image.h"

namespace vantorel::pdf {

// Why one image could not go into the export. Each alternative holds only its own detail.
struct SourceRefused {  // empty, not an image we read, too large to be one, or cut short
  formats::SourceCheckError error;
};
struct ReadFailed {
  std::error_code code;
};
struct JpegStructureInvalid {  // scan_jpeg_header's text
  std::string detail;
};
struct DecodeFailed {  // the decoder's text, or a lack of memory
  std::string detail;
};
struct AssembleFailed {  // the document's text (raised by the export, not by one image)
  std::string detail;
};
using PdfExportError = std::variant<SourceRefused, ReadFailed, JpegStructureInvalid, DecodeFailed, AssembleFailed>;

// The source check's own sentence; "could not read file: " + the system's full description (its
// code included); or "could not parse JPEG structure: ", "could not decode image: ", "could not
// assemble PDF: " + the detail.
std::string describe(const PdfExportError& error);

// What the frame header of a JPEG tells: stored size and how its samples are to be read.
struct JpegHeader {
  std::uint8_t frame_marker = 0;  // the SOFn code: C0 baseline, C1 extended, C2 progressive, ...
  std::uint8_t precision = 0;     // bits per sample the frame declares
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ColorSpace color_space = ColorSpace::DeviceRGB;
  bool invert_cmyk = false;  // four components after an "Adobe" APP14 segment
};

// Walks the marker segments up to the first frame header (SOF0..SOF15 except DHT, JPG, DAC);
// the entropy-coded data are never reached. On failure the text is the detail shown after
// "could not parse JPEG structure: ".
[[nodiscard]] std::expected<JpegHeader, std::string> scan_jpeg_header(std::span<const std::uint8_t> bytes);

// How the page draws a JPEG whose bytes stay as they are so that it shows upright: flipped left
// to right or not, then turned clockwise. 2 is a flip; 3, 6 and 8 turn by 180, 90 and 270; 4, 5
// and 7 flip, then turn by 180, 270 and 90. Anything else (1, or no orientation) neither.
struct PageTurn {
  std::uint16_t rotation = 0;
  bool mirrored = false;
};
PageTurn turn_for_orientation(std::uint8_t orientation);

// RFC 1950 zlib data (header, DEFLATE at level 6, Adler-32). Cannot fail short of memory.
std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> bytes);

// The same format and level for data made a piece at a time: `next` fills the buffer it is given
// (at most its size) and returns how many bytes it put there, 0 at the end. zlib's own streaming
// deflate, with the output grown 32 KiB at a time. Cannot fail short of memory.
std::vector<std::uint8_t> zlib_compress_pieces(const std::function<std::size_t(std::span<std::uint8_t>)>& next);

// Reads `path` whole and prepares its picture: empty, format, truncation, then the JPEG scan or
// the decode. A JPEG is embedded unchanged only when its frame is 8-bit and Huffman-coded
// (baseline, extended sequential or progressive) and its header passes the decoder's own checks;
// any other JPEG is decoded like the other formats, and a decode failure fails the export. No
// animation check: an animated file contributes its first frame.
[[nodiscard]] std::expected<PdfImage, PdfExportError> prepare_pdf_image(const std::string& path);

}  // namespace vantorel::pdf
