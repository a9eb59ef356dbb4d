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

#include "netpbm.h"
#include "pipeline/encode.h"

using namespace vantorel;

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
  auto pixels = bench::read_netpbm(argv[3]);
  if (!pixels) {
    std::fprintf(stderr, "cannot read %s\n", argv[3]);
    return 1;
  }
  pipeline::PreparedImage image;
  image.pixels = std::move(*pixels);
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
