// Exports the given images into one PDF with the window's default options (one per page, pages
// the size of each picture at 96 dpi), as the PDF tab does; bench-pdf.sh times it against other
// tools. Usage: bench_pdf <output.pdf> <image>...
#include <cstdio>
#include <string>
#include <vector>

#include "pdf/export.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <output.pdf> <image>...\n", argv[0]);
    return 2;
  }
  const std::vector<std::string> paths(argv + 2, argv + argc);
  const auto result = vantorel::pdf::export_images_to_pdf(paths, vantorel::pdf::PdfExportOptions{}, argv[1]);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return 1;
  }
  std::printf("%llu images, %llu pages, %llu bytes\n", static_cast<unsigned long long>(result->image_count),
              static_cast<unsigned long long>(result->page_count),
              static_cast<unsigned long long>(result->bytes_written));
  return 0;
}
