// bench/netpbm.h: the input reader of the benchmarks that take raw pixels: a binary PPM (P6) or
// PGM (P5) with 8-bit samples, as ImageMagick or djpeg write them.
#pragma once
#include <fstream>
#include <optional>
#include <string>

#include "formats/decoded_image.h"

namespace vantorel::bench {

// RGB 8 for P6, grey 8 for P5; nothing for any other file or a short one.
inline std::optional<formats::DecodedImage> read_netpbm(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic;
  if (magic != "P6" && magic != "P5") return std::nullopt;
  // Header numbers may be separated by comment lines starting with '#'.
  auto next_number = [&in]() {
    while (true) {
      in >> std::ws;
      if (in.peek() != '#') break;
      std::string comment;
      std::getline(in, comment);
    }
    long v = -1;
    in >> v;
    return v;
  };
  const long width = next_number(), height = next_number(), maxval = next_number();
  in.get();
  if (width <= 0 || height <= 0 || maxval != 255) return std::nullopt;
  const auto layout = magic == "P6" ? formats::PixelLayout::Rgb8 : formats::PixelLayout::Grey8;
  auto image = formats::DecodedImage::allocate(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                               layout, formats::kMaxDecodedBytes);
  if (!image) return std::nullopt;
  in.read(reinterpret_cast<char*>(image->pixels.data()), static_cast<std::streamsize>(image->pixels.size()));
  if (static_cast<std::size_t>(in.gcount()) != image->pixels.size()) return std::nullopt;
  return std::move(*image);
}

}  // namespace vantorel::bench
