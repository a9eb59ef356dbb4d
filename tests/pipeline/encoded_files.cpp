/*
 * Helpers shared by the pipeline tests: building images from a per-pixel colour function, wrapping
 * them as PreparedImage, walking a JPEG header's segments and a PNG's chunks, inflating a PNG's
 * image data, and decoding files to raw samples through the djpeg and ImageMagick command-line
 * tools. The parsers return an empty result on any structural inconsistency rather than a partial
 * one. The external decoders write into a TempDir, run the tool through run_command, and keep its
 * output only when the exit status is zero and the byte count matches the image.
 */
#include "encoded_files.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include <zlib.h>

namespace vantorel::test {

using formats::DecodedImage;
using formats::PixelLayout;

// Fills a temporary Rgba8 image by calling pixel once per position in row order, then converts it
// to the requested layout; value() throws if the conversion fails.
DecodedImage make_image(std::uint32_t width, std::uint32_t height, PixelLayout layout,
                        const std::function<Rgba(std::uint32_t, std::uint32_t)>& pixel) {
  auto rgba = DecodedImage::allocate(width, height, PixelLayout::Rgba8).value();
  std::uint8_t* p = rgba.samples<std::uint8_t>();
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x, p += 4) {
      const Rgba c = pixel(x, y);
      std::memcpy(p, c.data(), 4);
    }
  }
  return formats::convert_layout(std::move(rgba), layout).value();
}

pipeline::PreparedImage prepared(DecodedImage image) {
  pipeline::PreparedImage p;
  // has_alpha follows the layout alone, so an Rgba8 image with alpha 255 everywhere still counts
  // as having alpha.
  p.has_alpha = formats::has_alpha(image.layout);
  p.pixels = std::move(image);
  return p;
}

Rgba photo_like(std::uint32_t x, std::uint32_t y) {
  const double fx = x / 37.0, fy = y / 23.0;
  // Rounds to the nearest integer and clamps to 0..255 before narrowing, so overshoot from the
  // sine terms and grain cannot wrap.
  const auto channel = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  // Smooth shading plus a small deterministic texture, so no two neighbours are quite equal.
  const int grain = static_cast<int>((x * 7919u + y * 104729u) % 13u) - 6;
  return {channel(128 + 90 * std::sin(fx) + grain), channel(120 + 80 * std::cos(fy) + grain),
          channel(110 + 60 * std::sin(fx + fy) - grain), 255};
}

std::vector<JpegSegment> jpeg_header_segments(const std::vector<std::uint8_t>& jpeg) {
  std::vector<JpegSegment> segments;
  // The file must start with the SOI marker FF D8.
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return {};
  std::size_t pos = 2;
  while (pos + 4 <= jpeg.size()) {
    if (jpeg[pos] != 0xFF) return {};
    const std::uint8_t marker = jpeg[pos + 1];
    // The big-endian length counts its own two bytes but not the marker, so the payload runs from
    // pos + 4 to pos + 2 + length: a length of 16 at pos 2 gives payload bytes 6..17 and the next
    // marker at 20.
    const std::size_t length = std::size_t{jpeg[pos + 2]} << 8 | jpeg[pos + 3];
    if (length < 2 || length > jpeg.size() - pos - 2) return {};
    segments.push_back(
        {marker, {jpeg.begin() + static_cast<long>(pos + 4), jpeg.begin() + static_cast<long>(pos + 2 + length)}});
    // Start of scan (DA) ends the header and is kept as the last segment; the entropy-coded data
    // after it is not walked.
    if (marker == 0xDA) return segments;
    pos += 2 + length;
  }
  // Running out of bytes before SOS means a truncated header, so nothing is returned.
  return {};
}

std::vector<std::uint8_t> jpeg_markers(const std::vector<std::uint8_t>& jpeg) {
  std::vector<std::uint8_t> markers;
  for (const auto& s : jpeg_header_segments(jpeg)) markers.push_back(s.marker);
  return markers;
}

std::vector<PngChunk> png_chunks(const std::vector<std::uint8_t>& png) {
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) return {};
  std::vector<PngChunk> chunks;
  std::size_t pos = 8;
  while (pos < png.size()) {
    // Each chunk needs at least 12 bytes: length, type and CRC around its data.
    if (png.size() - pos < 12) return {};
    const std::uint32_t length = std::uint32_t{png[pos]} << 24 | png[pos + 1] << 16 | png[pos + 2] << 8 | png[pos + 3];
    // Checks that pos + 12 + length fits, written as a subtraction so a huge length cannot wrap
    // the sum.
    if (length > png.size() - pos - 12) return {};
    PngChunk chunk;
    chunk.type.assign(reinterpret_cast<const char*>(&png[pos + 4]), 4);
    chunk.data.assign(png.begin() + static_cast<long>(pos + 8), png.begin() + static_cast<long>(pos + 8 + length));
    const std::size_t crc_at = pos + 8 + length;
    const std::uint32_t stored =
        std::uint32_t{png[crc_at]} << 24 | png[crc_at + 1] << 16 | png[crc_at + 2] << 8 | png[crc_at + 3];
    // The CRC covers type and data, length + 4 bytes; a mismatch is recorded in crc_ok rather than
    // rejecting the file.
    chunk.crc_ok = crc32(0, &png[pos + 4], length + 4) == stored;
    chunks.push_back(std::move(chunk));
    pos += 12 + length;
  }
  return chunks;
}

std::vector<std::string> png_chunk_types(const std::vector<std::uint8_t>& png) {
  std::vector<std::string> types;
  for (const auto& c : png_chunks(png)) types.push_back(c.type);
  return types;
}

std::vector<std::uint8_t> png_inflated_idat(const std::vector<std::uint8_t>& png) {
  std::vector<std::uint8_t> stream;
  // One zlib stream may be split over several IDAT chunks, so their data is joined in file order
  // before inflating.
  for (const auto& c : png_chunks(png)) {
    if (c.type == "IDAT") stream.insert(stream.end(), c.data.begin(), c.data.end());
  }
  std::vector<std::uint8_t> out;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  z.next_in = stream.data();
  z.avail_in = static_cast<uInt>(stream.size());
  std::uint8_t buffer[65536];
  int status = Z_OK;
  // inflate returns Z_OK while it makes progress; the loop ends on Z_STREAM_END or on any error,
  // including Z_BUF_ERROR when the input ends before the stream does.
  while (status == Z_OK) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
  }
  inflateEnd(&z);
  // Only a complete stream counts: truncated or corrupt data, or a PNG with no IDAT, gives an
  // empty vector.
  if (status != Z_STREAM_END) return {};
  return out;
}

namespace {

// Reads a binary PPM (P6) or PGM (P5) with maxval 255 or 65535.
std::optional<RawImage> parse_netpbm(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string magic;
  long width = 0, height = 0, maxval = 0;
  in >> magic >> width >> height >> maxval;
  // Consumes the single whitespace byte that ends the header, so tellg points at the first sample.
  in.get();
  if ((magic != "P6" && magic != "P5") || width <= 0 || height <= 0) return std::nullopt;
  if (maxval != 255 && maxval != 65535) return std::nullopt;
  RawImage image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.channels = magic == "P6" ? 3 : 1;
  image.depth = maxval == 255 ? 8 : 16;
  const std::size_t count = std::size_t{image.width} * image.height * image.channels;
  const std::size_t bytes_per = image.depth / 8;
  const auto start = static_cast<std::size_t>(in.tellg());
  // The samples must fill the rest exactly: a 2×2 P6 at maxval 65535 needs 2 × 2 × 3 × 2 = 24
  // bytes.
  if (bytes.size() - start != count * bytes_per) return std::nullopt;
  image.samples.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data() + start + i * bytes_per);
    // 16-bit Netpbm samples are big-endian, high byte first.
    image.samples[i] = bytes_per == 1 ? p[0] : static_cast<std::uint16_t>(p[0] << 8 | p[1]);
  }
  return image;
}

}  // namespace

std::optional<RawImage> djpeg_rgb(const std::vector<std::uint8_t>& jpeg) {
  TempDir dir;
  write_bytes(dir / "in.jpg", jpeg);
  // -rgb -pnm asks djpeg for RGB output as a binary PNM on stdout, which becomes result.out;
  // stderr is discarded.
  const auto result = run_command("djpeg -rgb -pnm '" + (dir / "in.jpg").string() + "' 2>/dev/null");
  if (result.status != 0) return std::nullopt;
  return parse_netpbm(result.out);
}

std::optional<RawImage> magick_rgba(const std::vector<std::uint8_t>& png, unsigned depth) {
  TempDir dir;
  write_bytes(dir / "in.png", png);
  std::string file = "'";
  file += (dir / "in.png").string();
  file += "'";
  // identify prints width and height separated by a space, read back into the image.
  const auto size = run_command("identify -format '%w %h' " + file + " 2>/dev/null");
  if (size.status != 0) return std::nullopt;
  RawImage image;
  std::istringstream(size.out) >> image.width >> image.height;
  image.channels = 4;
  image.depth = depth;
  // -endian MSB with -depth writes raw RGBA samples big-endian, matching the byte order read
  // below; depth is expected to be 8 or 16.
  const auto raw =
      run_command("convert " + file + " -endian MSB -depth " + std::to_string(depth) + " rgba:- 2>/dev/null");
  const std::size_t bytes_per = depth / 8;
  const std::size_t count = std::size_t{image.width} * image.height * 4;
  // A byte count that does not match width × height × 4 samples at the requested depth rejects the
  // result.
  if (raw.status != 0 || raw.out.size() != count * bytes_per) return std::nullopt;
  image.samples.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(raw.out.data() + i * bytes_per);
    image.samples[i] = bytes_per == 1 ? p[0] : static_cast<std::uint16_t>(p[0] << 8 | p[1]);
  }
  return image;
}

}  // namespace vantorel::test
