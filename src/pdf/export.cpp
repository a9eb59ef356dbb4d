/*
 * Turns a list of image paths into one PDF file. Each path is prepared into a PdfImage in order.
 * The images are then laid out and serialised into one in-memory byte buffer, and that buffer is
 * written atomically to output_path. The error from each stage is turned into one string before it
 * is returned.
 */
#include "pdf/export.h"

#include <new>
#include <utility>

#include "atomicio/output_files.h"
#include "pdf/layout.h"
#include "pdf/prepare_image.h"

namespace vantorel::pdf {

std::expected<PdfExportResult, std::string> export_images_to_pdf(const std::vector<std::string>& paths,
                                                                 const PdfExportOptions& options,
                                                                 const std::string& output_path) {
  if (paths.empty()) return std::unexpected(std::string("No files selected to export"));

  std::vector<PdfImage> images;
  images.reserve(paths.size());
  for (const auto& path : paths) {
    auto image = prepare_pdf_image(path);
    // The first file that fails stops the loop, and the images prepared before it are dropped.
    if (!image) return std::unexpected(path + ": " + describe(image.error()));
    images.push_back(std::move(*image));
  }

  std::uint64_t page_count = 0;
  // Starts as an error with empty text, so that it holds a value if build_document throws before
  // the assignment; the catch then replaces it.
  std::expected<std::vector<std::uint8_t>, std::string> bytes = std::unexpected(std::string());
  try {
    BuiltDocument built = build_document(std::move(images), options);
    page_count = built.page_count;
    bytes = serialise_document(std::move(built.document));
  } catch (const std::bad_alloc&) {
    // The document is built in memory, its file too: a large export can run out of it here.
    bytes = std::unexpected("not enough memory to build the document");
  }
  if (!bytes) return std::unexpected(describe(AssembleFailed{std::move(bytes.error())}));

  if (auto written = atomicio::write_file_atomically(output_path, *bytes); !written)
    return std::unexpected(atomicio::describe(written.error()));

  PdfExportResult result;
  result.output_path = output_path;
  result.image_count = paths.size();
  result.page_count = page_count;
  // The length of the serialised buffer handed to the write.
  result.bytes_written = bytes->size();
  return result;
}

}  // namespace vantorel::pdf
