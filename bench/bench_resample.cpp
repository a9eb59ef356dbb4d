// Times the Lanczos3 resampler alone on a binary PPM (P6, RGB) or PGM (P5, grey), in megapixels of
// input per second. Usage: bench_resample in.ppm out_width out_height [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "netpbm.h"
#include "pipeline/resample.h"

using vantorel::formats::DecodedImage;
using vantorel::formats::PixelLayout;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s in.ppm out_width out_height [runs]\n", argv[0]);
    return 2;
  }
  // read_netpbm gives nothing for a file that is not an 8-bit P6 or P5, or that ends before all
  // its samples.
  const auto read = vantorel::bench::read_netpbm(argv[1]);
  if (!read) {
    std::fprintf(stderr, "need an 8-bit P6 or P5 file\n");
    return 2;
  }
  const DecodedImage& image = *read;
  const auto w = static_cast<std::uint32_t>(std::atoi(argv[2]));
  const auto h = static_cast<std::uint32_t>(std::atoi(argv[3]));
  // Seven runs by default.
  const int runs = argc > 4 ? std::atoi(argv[4]) : 7;
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto out = vantorel::pipeline::resample_lanczos3(image, w, h);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    // The time is recorded before the check. A failed resample, or one whose width is not the
    // requested one, exits with 1 and prints nothing.
    if (!out || out->width != w) return 1;
  }
  std::sort(ms.begin(), ms.end());
  // This is the middle element of the sorted times. With 7 runs it is the fourth fastest; with an
  // even count it is the upper of the two middle values.
  const double median = ms[ms.size() / 2];
  // Throughput counts input pixels. For example, a 6000 x 4000 image (24 MP) with a 120 ms median
  // prints 200.0 MP/s.
  std::printf("lanczos3 %ux%u -> %ux%u: median %.1f ms, %.1f MP/s of input\n", image.width, image.height, w, h,
              median, image.pixel_count() / 1e6 / (median / 1000.0));
  return 0;
}
