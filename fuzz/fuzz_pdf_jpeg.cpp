// The JPEG header scan on arbitrary bytes, and the document built around whatever it accepts.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pdf/layout.h"
#include "pdf/prepare_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantorel::pdf;
  const auto header = scan_jpeg_header({data, size});
  if (!header) return 0;
  PdfImage image;
  image.data.assign(data, data + size);
  image.filter = StreamFilter::DCTDecode;
  image.color_space = header->color_space;
  image.invert_cmyk = header->invert_cmyk;
  image.width = header->width;
  image.height = header->height;
  // The first byte after the SOI picks a turn and a flip, so every drawing matrix gets exercised.
  image.rotation = static_cast<std::uint16_t>(90 * (size > 2 ? data[2] % 4 : 0));
  image.mirrored = size > 2 && (data[2] & 4) != 0;
  std::vector<PdfImage> images;
  images.push_back(std::move(image));
  const PdfExportOptions options{LayoutGrid{2, 2}, PageSize::A4, 24, 96};
  const auto bytes = serialise_document(build_document(std::move(images), options).document);
  if (!bytes) std::abort();  // finite layout of a finite size always serialises
  return 0;
}
