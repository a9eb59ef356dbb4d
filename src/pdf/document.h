// pdf/document.h: the PDF object model of an export and its serialiser.
//
// A document is a dense table of numbered objects (generation 0). Object 1 is reserved for the
// page tree from the start and filled in by finish_document, once every page is known; every
// other object takes the next free number when it is added, so numbers follow creation order.
// Dictionaries keep their keys in insertion order, which is the order they are written in.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include "pdf/pdf_image.h"

namespace vantorel::pdf {

struct PdfName {
  std::string text;
};  // without the leading '/'
struct PdfRef {
  std::uint32_t number = 0;
};
// Reals are single precision; see append_real for how they are written.
struct PdfReal {
  float value = 0;
};

struct PdfValue;
struct PdfDictEntry;
struct PdfArray {
  std::vector<PdfValue> items;
};
struct PdfDict {
  std::vector<PdfDictEntry> entries;
  void set(std::string key, PdfValue value);  // appends, or replaces a key in place
  PdfValue* find(std::string_view key);
};
struct PdfValue {
  std::variant<bool, std::int64_t, PdfReal, PdfName, PdfRef, PdfArray, PdfDict> v;
};
struct PdfDictEntry {
  std::string key;
  PdfValue value;
};

// A dictionary, or a stream when `is_stream` (its dictionary then holds Length itself).
struct PdfObject {
  PdfDict dict;
  bool is_stream = false;
  std::vector<std::uint8_t> data;
};

// One page-content operation: operands, then the operator.
struct ContentOp {
  std::string op;
  std::vector<std::variant<PdfReal, PdfName>> operands;
};

// Operands each followed by one space, then the operator; operations joined by single LFs.
std::string encode_content(const std::vector<ContentOp>& ops);

// The shortest decimal that reads back as the same float, positional (never an exponent), no
// trailing ".0", "-" for negatives; 0 and -0 both give "0". `value` must be finite.
void append_real(std::string& out, float value);
std::string format_real(float value);

class PdfDocument {
 public:
  PdfDocument();  // version 1.5, object 1 reserved for the page tree

  // Adds the soft mask first (if any), then the image naming it by SMask; returns the image's
  // number. The stream bytes move into the document; they are never copied or re-encoded here.
  std::uint32_t add_image_object(PdfImage&& image);
  std::uint32_t add_content_stream(const std::vector<ContentOp>& ops);
  // Type, Parent 1 0 R, MediaBox [0 0 width height], Contents.
  std::uint32_t add_page(float width, float height, std::uint32_t contents);
  // Adds `name` -> image to the page's Resources/XObject, creating both on first use.
  void register_image(std::uint32_t page, std::string name, std::uint32_t image);
  // Stores the page tree under 1, adds the catalog and points the trailer's Root at it.
  void finish_document(const std::vector<std::uint32_t>& pages);

  std::uint32_t highest_number() const { return static_cast<std::uint32_t>(objects_.size()); }

  // The whole file. Consumes the document: each stream's bytes are released as soon as they
  // have been copied into the output, so the file and the images are never both held in full.
  // Fails on a real that cannot be written (not finite) or a file too large for the 4-byte
  // offsets of the cross-reference stream.
  friend std::expected<std::vector<std::uint8_t>, std::string> serialise_document(PdfDocument&& document);

 private:
  std::uint32_t add(PdfObject object);
  PdfObject& at(std::uint32_t number) { return objects_.at(number - 1); }

  std::vector<PdfObject> objects_;  // object n at index n - 1
  std::uint32_t root_ = 0;          // the catalog, once finished
  std::string error_;               // the first reason the document cannot be written
};

[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> serialise_document(PdfDocument&& document);

}  // namespace vantorel::pdf
