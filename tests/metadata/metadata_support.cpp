/*
 * Helpers for the metadata tests. They build small images in memory, run external command-line
 * encoders and decoders through run_command as independent judges, and turn JPEG, PNG and WebP
 * containers into lists of readable entry names. Encoders and decoders exchange files through a
 * TempDir, with each path quoted for the shell. A helper that runs a tool either records a test
 * failure through tool or returns an empty result when the command fails.
 */
#include "metadata/metadata_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "metadata/segment_editor.h"

namespace vantorel::test {

namespace {
// Single quotes keep a temporary path that contains spaces as one word on the shell command line.
std::string quoted(const std::filesystem::path& path) {
  std::string text(1, '\'');
  text.append(path.string()).push_back('\'');
  return text;
}

std::string type_text(const metadata::FourCc& type) { return std::string(type.begin(), type.end()); }
}  // namespace

Bytes gradient_ppm(int width, int height) {
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  Bytes ppm(header.begin(), header.end());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // max(1, width - 1) keeps a 1-pixel-wide image from dividing by zero; at width 40, x = 20
      // gives 20 * 255 / 39 = 130.
      ppm.push_back(static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1)));
      ppm.push_back(static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1)));
      ppm.push_back(static_cast<std::uint8_t>((x * 7 + y * 13) & 0xFF));
    }
  return ppm;
}

std::string tool(const std::string& command_line) {
  const auto result = run_command(command_line);
  // A non-zero status only records a failure; the output is still returned, so the caller carries
  // on with whatever the tool printed.
  if (result.status != 0) ADD_FAILURE() << "command failed (" << result.status << "): " << command_line;
  return result.out;
}

Bytes cjpeg(const TempDir& dir, const Bytes& ppm, const std::string& options) {
  write_bytes(dir / "in.ppm", ppm);
  // cjpeg writes the JPEG to standard output, which is taken here as raw bytes; the input name is
  // fixed, so each call overwrites the previous in.ppm.
  return text_bytes(tool("cjpeg " + options + " " + quoted(dir / "in.ppm")));
}

Bytes cwebp(const TempDir& dir, const Bytes& ppm, const std::string& options) {
  write_bytes(dir / "in.ppm", ppm);
  tool("cwebp -quiet " + options + " " + quoted(dir / "in.ppm") + " -o " + quoted(dir / "out.webp"));
  return read_bytes(dir / "out.webp");
}

std::string decoded_pixels(const std::filesystem::path& file, formats::ImageFormat format) {
  std::string command;
  switch (format) {
    case formats::ImageFormat::Jpeg: command = "djpeg -pnm " + quoted(file) + " 2>/dev/null"; break;
    case formats::ImageFormat::Webp: command = "dwebp " + quoted(file) + " -pam -o - 2>/dev/null"; break;
    // Every decoder's error output is discarded, so a failing command shows only as the empty
    // result.
    default: command = "convert " + quoted(file) + " -depth 8 rgba:- 2>/dev/null"; break;
  }
  const auto result = run_command(command);
  return result.status == 0 ? result.out : std::string();
}

std::string decoded_pixels(const TempDir& dir, const Bytes& bytes, formats::ImageFormat format) {
  // The counter is shared by all calls in the process, so each write gets a new name (decode-0,
  // decode-1, ...) and never replaces a file that an earlier call made.
  static int counter = 0;
  const auto path = dir / ("decode-" + std::to_string(counter++));
  write_bytes(path, bytes);
  return decoded_pixels(path, format);
}

Bytes imagemagick_profile(const TempDir& dir, const Bytes& bytes, const std::string& extension) {
  const auto path = dir / ("profile-source." + extension);
  write_bytes(path, bytes);
  const auto result = run_command("convert " + quoted(path) + " icc:- 2>/dev/null");
  return result.status == 0 ? text_bytes(result.out) : Bytes{};
}

std::vector<std::string> jpeg_layout(const Bytes& jpeg) {
  const auto file = metadata::parse_jpeg(jpeg);
  if (!file) return {std::string("unparsable: ").append(file.error())};
  std::vector<std::string> names;
  for (const auto& s : file->segments) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", s.marker);
    std::string name = hex;
    const std::string head(s.payload.begin(), s.payload.begin() + std::min<std::size_t>(s.payload.size(), 12));
    // Bytes 12 and 13 follow the 12-byte mark, and the size check of 14 keeps those reads inside
    // the payload; the second of three chunks shows as "E2:ICC 2/3". Other application segments
    // show their text up to the first zero, cut to 4 characters, so "JFIF\0" gives "E0:JFIF".
    if (s.marker == 0xE2 && s.payload.size() >= 14 && head == std::string("ICC_PROFILE\0", 12))
      name.append(":ICC ").append(std::to_string(s.payload[12])).append("/").append(std::to_string(s.payload[13]));
    else if (s.marker >= 0xE0 && s.marker <= 0xEF)
      name.append(":").append(head.substr(0, std::min(head.find('\0'), std::size_t{4})));
    names.push_back(name);
  }
  // A tail whose second byte is the SOS marker code means a scan follows the segments.
  names.push_back(file->tail.size() >= 2 && file->tail[1] == 0xDA ? "scan" : "end");
  return names;
}

std::vector<std::string> png_layout(const Bytes& png) {
  const auto chunks = metadata::parse_png(png, metadata::PngCrc::Check);
  if (!chunks) return {std::string("unparsable: ").append(chunks.error())};
  std::vector<std::string> names;
  for (const auto& c : *chunks)
    if (names.empty() || names.back() != type_text(c.type)) names.push_back(type_text(c.type));
  return names;  // runs of IDAT show as one entry
}

std::vector<std::string> webp_layout(const Bytes& webp) {
  const auto chunks = metadata::parse_webp(webp);
  if (!chunks) return {std::string("unparsable: ").append(chunks.error())};
  std::vector<std::string> names;
  for (const auto& c : *chunks) names.push_back(type_text(c.type));
  return names;
}

Bytes icc_profile(std::size_t size, const char (&space)[5], bool zeros) {
  Bytes bytes(size);
  std::uint32_t state = 0x12345678;
  if (!zeros) {
    for (auto& b : bytes) {
      // A fixed seed makes the pattern the same on every run; each byte is the top 8 bits of the
      // next state.
      state = state * 1664525u + 1013904223u;
      b = static_cast<std::uint8_t>(state >> 24);
    }
  }
  if (size >= 20) std::copy(space, space + 4, bytes.begin() + 16);
  if (size >= 132) {
    // The size goes big-endian into bytes 0 to 3, so 300 gives 00 00 01 2C.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    std::fill_n(bytes.begin() + 128, 4, 0);  // no tags
  }
  return bytes;
}

Bytes srgb_profile() {
  if (!have_corpus()) return {};
  const auto result = run_command("convert '" + corpus_file("png-iccp-srgb2014.png").string() + "' icc:-");
  return result.status == 0 ? text_bytes(result.out) : Bytes{};
}

Bytes jpeg_with(const std::vector<std::pair<std::uint8_t, Bytes>>& segments) {
  static const std::uint8_t kTail[] = {0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9};
  metadata::JpegFile file;
  for (const auto& [marker, payload] : segments) file.segments.push_back({marker, true, payload});
  file.tail = kTail;
  return metadata::write_jpeg(file);
}

Bytes zlib(const Bytes& data) {
  // compressBound gives the largest possible output; the buffer is then cut down to the size
  // compress2 actually wrote.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

}  // namespace vantorel::test
