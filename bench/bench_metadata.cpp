// Figures for the byte-level work around the codecs: stripping a source's metadata, finishing an
// output's metadata, and the durable collision-free save. Printed, never judged.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

#include "atomicio/output_files.h"
#include "metadata/output_metadata.h"
#include "metadata/source_facts.h"

namespace {

namespace fs = std::filesystem;
using vantorel::formats::ImageFormat;
using Bytes = std::vector<std::uint8_t>;

// A missing or unreadable file gives an empty vector, because the stream fails and the two
// iterators compare equal at once; the work is then timed on empty input.
Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The best of `rounds` timings, in milliseconds.
double best_ms(int rounds, const std::function<void()>& work) {
  // Starting this high makes the first round always replace it; with zero rounds the function
  // returns this value.
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    // Keeping the fastest round means one round slowed by the machine does not change the figure.
    best = std::min(best, took.count());
  }
  return best;
}

void report(const char* what, const std::string& file, std::size_t bytes, double ms) {
  // Throughput is megabytes over seconds. For example, 2,000,000 bytes in 4 ms print as 2.00 MB
  // and 500 MB/s.
  std::printf("%-34s %-44s %9.2f MB %8.2f ms %8.0f MB/s\n", what, file.c_str(), bytes / 1e6, ms,
              bytes / 1e6 / (ms / 1e3));
}

}  // namespace

int main() {
  const fs::path corpus = VANTOREL_CORPUS_DIR;
  // Returns 0, so a run without the corpus folder does not count as a failure.
  if (!fs::is_directory(corpus)) {
    std::printf("the corpus folder is absent; nothing to measure\n");
    return 0;
  }
  // Each name is paired with the format it is handed to the metadata calls as; nothing is sniffed.
  const std::pair<const char*, ImageFormat> sources[] = {
      {"jpeg-photo-15mp-wide-6000x2500.jpg", ImageFormat::Jpeg},
      {"jpeg-photo-8mp-srgb-icc-no-camera-exif.jpg", ImageFormat::Jpeg},
      {"png-photo-2048x1536-iccp-ztxt.png", ImageFormat::Png},
      {"webp-lossy-alpha-300x300.webp", ImageFormat::Webp},
      {"gif-hopper.gif", ImageFormat::Gif},
  };
  for (const auto& [name, format] : sources) {
    const auto bytes = read_file(corpus / name);
    report("strip_original_metadata", name, bytes.size(),
           best_ms(20, [&] { (void)vantorel::metadata::strip_original_metadata(bytes, format, false); }));
  }
  for (const auto& [name, format] : sources) {
    const auto bytes = read_file(corpus / name);
    report("extract_icc_profile", name, bytes.size(),
           best_ms(20, [&] { (void)vantorel::metadata::extract_icc_profile(bytes, format); }));
  }

  // The profile is extracted once, outside any timing, and the same one goes to every finishing
  // call below; 0 is printed when there is none.
  const auto profile = vantorel::metadata::extract_icc_profile(
      read_file(corpus / "jpeg-icc-7-app2-segments-progressive.jpg"), ImageFormat::Jpeg);
  std::printf("profile for finishing: %zu bytes\n", profile ? profile->size() : 0);
  // Only JPEG and PNG files are finished here, with ten rounds each.
  for (const auto& [name, format] : {std::pair{"jpeg-photo-15mp-wide-6000x2500.jpg", ImageFormat::Jpeg},
                                     std::pair{"png-photo-2048x1536-iccp-ztxt.png", ImageFormat::Png}}) {
    const auto bytes = read_file(corpus / name);
    report("finish_metadata (with profile)", name, bytes.size(), best_ms(10, [&] {
             (void)vantorel::metadata::finish_metadata(bytes, format, false, profile, false);
           }));
  }

  // Saves into a fresh folder under the system temp dir: write, flush file and folder, move.
  const fs::path folder = fs::temp_directory_path() / ("vantorel-bench-save-" + std::to_string(::getpid()));
  // Each size is saved into the same folder. The folder name carries the process id, so two
  // concurrent runs write to different folders.
  for (std::size_t size : {std::size_t{100'000}, std::size_t{2'000'000}, std::size_t{20'000'000}}) {
    const Bytes bytes(size, 0x5A);
    // n grows with each call, so within one size each of the five rounds saves under its own name,
    // from bench0 upward.
    int n = 0;
    const double ms = best_ms(5, [&] {
      (void)vantorel::atomicio::save_output(folder.string(), "bench" + std::to_string(n++), "bin", bytes);
    });
    report("save_output (durable)", folder.string(), size, ms);
  }
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing; the folder is then left behind.
  fs::remove_all(folder, ignored);
  return 0;
}
