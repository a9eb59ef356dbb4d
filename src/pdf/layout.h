// pdf/layout.h: placing prepared images on pages and building the document from them.
#pragma once
#include <cstdint>
#include <vector>
#include "pdf/document.h"
#include "pdf/export_options.h"
#include "pdf/pdf_image.h"

namespace vantorel::pdf {

struct BuiltDocument {
  PdfDocument document;
  std::uint64_t page_count = 0;
};

// Lays the images out in order (one per page, or r x c per page in a grid) and creates the
// objects in the order readers of the file rely on: per page its images (each mask before its
// image), then the page's content stream, then the page; finally the page tree and the catalog.
// All arithmetic is single precision, in the order of the formulas in layout.cpp. The images'
// bytes move into the document.
BuiltDocument build_document(std::vector<PdfImage> images, const PdfExportOptions& options);

}  // namespace vantorel::pdf
