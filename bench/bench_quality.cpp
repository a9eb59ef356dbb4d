// PSNR and SSIM of an image file against a reference file, for the peer benchmarks.
// Usage: bench_quality reference output     prints "psnr ssim", or "- -" when the sizes differ.
// PSNR is over the 8-bit RGB samples (the same figure as ImageMagick's `compare -metric PSNR`);
// SSIM is the usual 8 x 8 window form on BT.601 luma, windows every 4 pixels, averaged.
// Both files go through the program's own decoders; an alpha channel is dropped.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "formats/decode.h"

using vantorel::formats::DecodedImage;
using vantorel::formats::PixelLayout;

namespace {

bool load(const char* path, DecodedImage& out) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto decoded = vantorel::formats::decode_source(bytes);
  if (!decoded) {
    std::fprintf(stderr, "%s: %s\n", path, decoded.error().c_str());
    return false;
  }
  auto rgb = vantorel::formats::convert_layout(std::move(*decoded), PixelLayout::Rgb8);
  if (!rgb) {
    std::fprintf(stderr, "%s: %s\n", path, rgb.error().c_str());
    return false;
  }
  out = std::move(*rgb);
  return true;
}

double psnr(const DecodedImage& a, const DecodedImage& b) {
  const std::uint8_t* p = a.samples<std::uint8_t>();
  const std::uint8_t* q = b.samples<std::uint8_t>();
  const std::size_t n = a.pixel_count() * 3;
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(p[i]) - static_cast<double>(q[i]);
    sum += d * d;
  }
  if (sum == 0) return INFINITY;
  return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(n)));
}

std::vector<float> luma(const DecodedImage& image) {
  std::vector<float> y(image.pixel_count());
  const std::uint8_t* p = image.samples<std::uint8_t>();
  for (std::size_t i = 0; i < y.size(); ++i, p += 3) y[i] = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
  return y;
}

double ssim(const DecodedImage& a, const DecodedImage& b) {
  if (a.width < 8 || a.height < 8) return NAN;
  const std::vector<float> x = luma(a), y = luma(b);
  const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
  double total = 0;
  std::size_t windows = 0;
  for (std::size_t top = 0; top + 8 <= a.height; top += 4) {
    for (std::size_t left = 0; left + 8 <= a.width; left += 4) {
      double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
      for (std::size_t r = top; r < top + 8; ++r) {
        const float* px = x.data() + r * a.width + left;
        const float* py = y.data() + r * a.width + left;
        for (int k = 0; k < 8; ++k) {
          sx += px[k];
          sy += py[k];
          sxx += double{px[k]} * px[k];
          syy += double{py[k]} * py[k];
          sxy += double{px[k]} * py[k];
        }
      }
      const double mx = sx / 64, my = sy / 64;
      const double vx = sxx / 64 - mx * mx, vy = syy / 64 - my * my, cov = sxy / 64 - mx * my;
      total += (2 * mx * my + c1) * (2 * cov + c2) / ((mx * mx + my * my + c1) * (vx + vy + c2));
      ++windows;
    }
  }
  return total / static_cast<double>(windows);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s reference output\n", argv[0]);
    return 2;
  }
  DecodedImage reference, output;
  if (!load(argv[1], reference) || !load(argv[2], output)) return 1;
  if (reference.width != output.width || reference.height != output.height) {
    std::printf("- -\n");
    return 0;
  }
  std::printf("%.2f %.4f\n", psnr(reference, output), ssim(reference, output));
  return 0;
}
