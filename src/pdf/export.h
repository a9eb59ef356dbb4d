// pdf/export.h: one PDF from a list of image files.
#pragma once
#include <expected>
#include <string>
#include <vector>
#include "pdf/export_options.h"

namespace vantorel::pdf {

// Prepares every file in order (the first failure ends the export: "<path>: <reason>"), lays
// them out, builds the file in memory and writes it to `output_path` through a temporary file in
// the same folder, replacing a file already there. Nothing is written unless every step before
// the write succeeded, and a failed write leaves an existing file untouched. Runs on the
// caller's thread; no progress, no cancellation.
[[nodiscard]] std::expected<PdfExportResult, std::string> export_images_to_pdf(const std::vector<std::string>& paths,
                                                                               const PdfExportOptions& options,
                                                                               const std::string& output_path);

}  // namespace vantorel::pdf
