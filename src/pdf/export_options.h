// pdf/export_options.h: the options and the result of one PDF export.
#pragma once
#include <cstdint>
#include <string>
#include <variant>

namespace vantorel::pdf {

struct LayoutOnePerPage {};
struct LayoutGrid {
  // Rows and columns per grid page; grid() raises each to at least 1, so 0 gives a single row or
  // column.
  std::uint32_t rows = 2;
  std::uint32_t cols = 2;
};
using PdfLayoutMode = std::variant<LayoutOnePerPage, LayoutGrid>;

enum class PageSize : std::uint8_t { FitToImage, A4, Letter };

struct PdfExportOptions {
  PdfLayoutMode layout = LayoutOnePerPage{};
  PageSize page_size = PageSize::FitToImage;
  // A negative value is treated as 0; FitToImage pages ignore it.
  float margin_pt = 24.0f;
  // Used only for FitToImage pages; 0, a negative value or NaN falls back to 96.
  float dpi = 96.0f;
};

struct PdfExportResult {
  std::string output_path;
  std::uint64_t image_count = 0;
  std::uint64_t page_count = 0;
  std::uint64_t bytes_written = 0;
};

}  // namespace vantorel::pdf
