// Times the stages of a conversion one by one, in-process, on one source file: reading, decoding,
// the Lanczos3 fit into 1920 x 1080, each JPEG pass and its verification, a whole JPEG encode, a
// maximum-size search, a lossy WebP encode and a 96-pixel preview. Medians of RUNS runs (3) of the
// wall time and of the process's CPU time (all threads; steadier than wall time on a busy machine).
//   bench_stages FILE [RUNS]
// It shows where the time of the whole-process figures of bench-peers.sh goes.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "formats/decode.h"
#include "formats/source_file.h"
#include "pipeline/detail/jpeg_encoder.h"
#include "pipeline/encode.h"
#include "pipeline/geometry.h"
#include "pipeline/preview.h"
#include "pipeline/search.h"

using namespace vantorel;

namespace {

int g_runs = 3;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void timed(const char* name, const std::function<std::size_t()>& work) {
  std::vector<double> ms, cpu_ms;
  std::size_t bytes = 0;
  for (int i = 0; i < g_runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    bytes = work();
    cpu_ms.push_back(1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::printf("  %-44s %9.1f ms %9.1f ms %12zu\n", name, median(ms), median(cpu_ms), bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [RUNS]\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  if (argc > 2) g_runs = std::max(1, std::atoi(argv[2]));
  auto source = formats::read_source_file(path);
  if (!source) return 1;
  auto decoded = formats::decode_source(*source);
  if (!decoded) return 1;
  std::printf("%s: %ux%u, %d runs each (median wall ms, median CPU ms, bytes out)\n", path.c_str(), decoded->width,
              decoded->height, g_runs);

  timed("read file", [&] { return formats::read_source_file(path)->size(); });
  timed("decode", [&] { return formats::decode_source(*source)->pixels.size(); });
  timed("fit within 1920x1080 (lanczos3)", [&] {
    auto r = pipeline::apply_geometry(decoded->clone().value(), pipeline::ResizeFitWithin{1920, 1080}, nullptr);
    return r->pixels.size();
  });

  pipeline::PreparedImage prepared;
  prepared.pixels = std::move(*decoded);
  prepared.source_format = formats::ImageFormat::Jpeg;
  pipeline::JobConfig config;
  config.target_format = formats::ImageFormat::Jpeg;
  using pipeline::detail::JpegPass;
  const auto rgb = pipeline::detail::prepare_jpeg_rgb(prepared, config.jpeg_background);
  const pipeline::detail::JpegSource colour{rgb.width, rgb.height, rgb.rgb, 3};
  std::vector<std::uint8_t> b2;
  timed("jpeg q85 baseline pass", [&] { return pipeline::detail::encode_jpeg_pass(colour, 85, JpegPass::Baseline)->size(); });
  timed("jpeg q85 B1 pass", [&] { return pipeline::detail::encode_jpeg_pass(colour, 85, JpegPass::B1)->size(); });
  timed("jpeg q85 B2 pass", [&] {
    b2 = *pipeline::detail::encode_jpeg_pass(colour, 85, JpegPass::B2);
    return b2.size();
  });
  std::vector<std::uint8_t> b1;
  timed("jpeg q85 B1 + B2 from its blocks + check", [&] {
    // What a large image's encode does after the baseline pass, on one thread: B1 keeping its
    // blocks, B2 written scan by scan from them and joined, B1's check rebuilt from the blocks.
    auto both = pipeline::detail::encode_jpeg_alternatives(colour, 85, &rgb);
    b1 = std::move(*both.b1);
    return both.b2->size();
  });
  timed("jpeg q85 check by a full decode of B1", [&] { return std::size_t{pipeline::detail::jpeg_decodes_close_to(b1, rgb)}; });
  timed("jpeg q85 encode_image", [&] { return pipeline::encode_image(prepared, 85, config)->size(); });
  config.compression = pipeline::TargetSizeMode{200};
  timed("jpeg search, at most 200 KB", [&] {
    auto outcome = pipeline::search_target_size(prepared, config, 100, nullptr, nullptr);
    return std::get<std::vector<std::uint8_t>>(outcome).size();
  });
  config.target_format = formats::ImageFormat::Webp;
  timed("webp q80 encode_image", [&] { return pipeline::encode_image(prepared, 80, config)->size(); });
  timed("preview 96", [&] { return pipeline::make_preview(path, 96)->size(); });
  return 0;
}
