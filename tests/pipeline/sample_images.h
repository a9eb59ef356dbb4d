// tests/pipeline/sample_images.h: images made in the test, and independent decoders (Debian's
// command-line tools) read back through a small PAM parser. Builds on encoded_files.h, whose
// make_image and prepared it shares.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <png.h>

#include "formats/decoded_image.h"
#include "pipeline/encoded_files.h"
#include "pipeline/prepared_image.h"
#include "support/test_support.h"

namespace vantorel::test {

using formats::DecodedImage;
using formats::PixelLayout;

inline constexpr PixelLayout kAllLayouts[] = {
    PixelLayout::Grey8,       PixelLayout::GreyAlpha8, PixelLayout::Rgb8,   PixelLayout::Rgba8,  PixelLayout::Grey16,
    PixelLayout::GreyAlpha16, PixelLayout::Rgb16,      PixelLayout::Rgba16, PixelLayout::RgbF32, PixelLayout::RgbaF32};

inline const char* layout_name(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Grey8: return "Grey8";
    case PixelLayout::GreyAlpha8: return "GreyAlpha8";
    case PixelLayout::Rgb8: return "Rgb8";
    case PixelLayout::Rgba8: return "Rgba8";
    case PixelLayout::Grey16: return "Grey16";
    case PixelLayout::GreyAlpha16: return "GreyAlpha16";
    case PixelLayout::Rgb16: return "Rgb16";
    case PixelLayout::Rgba16: return "Rgba16";
    case PixelLayout::RgbF32: return "RgbF32";
    case PixelLayout::RgbaF32: return "RgbaF32";
  }
  return "?";
}

// An 8-bit RGBA image whose pixels come from `colour(x, y)` as 0xAABBGGRR.
inline DecodedImage rgba_image(std::uint32_t width, std::uint32_t height,
                               const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& colour) {
  return make_image(width, height, PixelLayout::Rgba8, [&](std::uint32_t x, std::uint32_t y) {
    const std::uint32_t c = colour(x, y);
    return Rgba{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c >> 16),
                static_cast<std::uint8_t>(c >> 24)};
  });
}

// A busy pattern of distinct colours with every alpha class (0, partial, 255), converted to
// `layout`. What a lossless round trip should give back is this image converted to 8-bit (or
// 16-bit) RGBA.
inline DecodedImage pattern(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
  DecodedImage rgba = rgba_image(width, height, [](std::uint32_t x, std::uint32_t y) {
    const std::uint32_t r = (x * 37 + y * 11) & 0xff, g = (x * 5 + y * 71) & 0xff, b = (x * y * 13 + 7) & 0xff;
    const std::uint32_t a = (x + y) % 3 == 0 ? 255 : (x + y) % 3 == 1 ? 0 : 128;
    return r | g << 8 | b << 16 | a << 24;
  });
  return formats::convert_layout(std::move(rgba), layout).value();
}

// A decoded PAM: samples as read (8- or 16-bit), `depth` per pixel.
struct Pam {
  std::uint32_t width = 0, height = 0, depth = 0, maxval = 0;
  std::vector<std::uint16_t> samples;

  // Pixel (x, y) as RGBA at the file's bit depth: grey goes to all three, no alpha is opaque.
  std::array<std::uint16_t, 4> rgba(std::uint32_t x, std::uint32_t y) const {
    const std::uint16_t* s = samples.data() + (std::size_t{y} * width + x) * depth;
    const auto opaque = static_cast<std::uint16_t>(maxval);
    switch (depth) {
      case 1: return {s[0], s[0], s[0], opaque};
      case 2: return {s[0], s[0], s[0], s[1]};
      case 3: return {s[0], s[1], s[2], opaque};
      default: return {s[0], s[1], s[2], s[3]};
    }
  }
};

inline std::optional<Pam> read_pam(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes = read_bytes(path);
  const std::string text(bytes.begin(), bytes.end());
  const auto end = text.find("ENDHDR\n");
  if (text.rfind("P7\n", 0) != 0 || end == std::string::npos) return std::nullopt;
  Pam pam;
  auto field = [&](const char* name) -> std::uint32_t {
    const auto at = text.find(std::string(name) + " ");
    return at < end ? static_cast<std::uint32_t>(std::stoul(text.substr(at + std::strlen(name) + 1))) : 0;
  };
  pam.width = field("WIDTH");
  pam.height = field("HEIGHT");
  pam.depth = field("DEPTH");
  pam.maxval = field("MAXVAL");
  const std::size_t count = std::size_t{pam.width} * pam.height * pam.depth;
  const std::size_t bytes_per = pam.maxval > 255 ? 2 : 1;
  const std::size_t data = end + 7;
  if (bytes.size() < data + count * bytes_per) return std::nullopt;
  pam.samples.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    pam.samples[i] = bytes_per == 2 ? static_cast<std::uint16_t>(bytes[data + 2 * i] << 8 | bytes[data + 2 * i + 1])
                                    : bytes[data + i];
  }
  return pam;
}

// Writes `file` to `dir`, runs `command` (with {in} and {out} replaced by paths in `dir`) and
// reads the PAM it wrote. Nothing when the tool fails.
inline std::optional<Pam> decode_with(const TempDir& dir, const std::vector<std::uint8_t>& file,
                                      const std::string& extension, std::string command) {
  const auto in = dir / ("in." + extension);
  const auto out = dir / "out.pam";
  std::filesystem::remove(out);
  write_bytes(in, file);
  for (auto [key, value] :
       {std::pair{std::string("{in}"), in.string()}, std::pair{std::string("{out}"), out.string()}}) {
    for (auto at = command.find(key); at != std::string::npos; at = command.find(key))
      command.replace(at, key.size(), value);
  }
  const auto result = run_command(command + " 2>/dev/null");
  if (result.status != 0 || !std::filesystem::exists(out)) return std::nullopt;
  return read_pam(out);
}

inline std::optional<Pam> imagemagick_decode(const TempDir& dir, const std::vector<std::uint8_t>& file,
                                             const std::string& extension) {
  return decode_with(dir, file, extension, "convert {in} pam:{out}");
}

// An 8-bit grey, RGB or RGBA image as a PNG (for peer tools that read nothing simpler) or a PAM.
inline void write_png(const std::filesystem::path& path, const DecodedImage& image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = image.layout == PixelLayout::Rgba8  ? PNG_FORMAT_RGBA
               : image.layout == PixelLayout::Rgb8 ? PNG_FORMAT_RGB
                                                   : PNG_FORMAT_GRAY;
  png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr);
}
inline void write_pam(const std::filesystem::path& path, const DecodedImage& rgba8) {
  const std::string header = "P7\nWIDTH " + std::to_string(rgba8.width) + "\nHEIGHT " + std::to_string(rgba8.height) +
                             "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  const auto pixels = rgba8.pixels.bytes();
  bytes.insert(bytes.end(), pixels.begin(), pixels.end());
  write_bytes(path, bytes);
}

inline std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}
inline std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

}  // namespace vantorel::test
