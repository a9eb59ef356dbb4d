// Times encode_image on an image read from a binary PPM (P6) or PGM (P5) file with 8-bit samples.
//   bench_encode jpeg|png QUALITY INPUT.ppm OUTPUT [RUNS]
// Prints one line per run: "<seconds> <bytes>". The output file holds the last run's bytes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "pipeline/encode.h"

using namespace vantorel;

namespace {

bool read_netpbm(const char* path, pipeline::PreparedImage& image) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic;
  if (magic != "P6" && magic != "P5") return false;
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
  if (width <= 0 || height <= 0 || maxval != 255) return false;
  const auto layout = magic == "P6" ? formats::PixelLayout::Rgb8 : formats::PixelLayout::Grey8;
  auto made = formats::DecodedImage::allocate(static_cast<std::uint32_t>(width),
                                              static_cast<std::uint32_t>(height), layout,
                                              formats::kMaxDecodedBytes);
  if (!made) return false;
  image.pixels = std::move(*made);
  in.read(reinterpret_cast<char*>(image.pixels.pixels.data()),
          static_cast<std::streamsize>(image.pixels.pixels.size()));
  return static_cast<std::size_t>(in.gcount()) == image.pixels.pixels.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s jpeg|png QUALITY INPUT.ppm OUTPUT [RUNS]\n", argv[0]);
    return 2;
  }
  pipeline::JobConfig config;
  const std::string format = argv[1];
  if (format == "jpeg") config.target_format = formats::ImageFormat::Jpeg;
  else if (format == "png") config.target_format = formats::ImageFormat::Png;
  else return 2;
  const auto quality = static_cast<std::uint8_t>(std::atoi(argv[2]));
  pipeline::PreparedImage image;
  if (!read_netpbm(argv[3], image)) {
    std::fprintf(stderr, "cannot read %s\n", argv[3]);
    return 1;
  }
  const int runs = argc > 5 ? std::atoi(argv[5]) : 1;
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto encoded = pipeline::encode_image(image, quality, config);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!encoded) {
      std::fprintf(stderr, "encode failed: %s\n", encoded.error().c_str());
      return 1;
    }
    bytes = std::move(*encoded);
    std::printf("%.3f %zu\n", took.count(), bytes.size());
  }
  std::ofstream(argv[4], std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return 0;
}
