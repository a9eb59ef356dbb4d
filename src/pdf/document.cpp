/*
 * Builds a PDF's numbered object table for an export and writes it as a PDF 1.5 file with a
 * cross-reference stream. Images, content streams and pages are added through add, each taking the
 * next number; register_image links an image into a page's resources. finish_document must come
 * last: it fills the reserved object 1 with the page tree and appends the catalog that the
 * trailer's Root names. A non-finite number is recorded in error_ when its object is added, and
 * serialise_document returns that reason before writing anything.
 */
#include "pdf/document.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "base/invariant.h"

namespace vantorel::pdf {

// The return after the switch is reached only for a value outside the enumeration, which then
// writes as DeviceRGB.
std::string_view name_of(ColorSpace space) {
  switch (space) {
    case ColorSpace::DeviceGray: return "DeviceGray";
    case ColorSpace::DeviceRGB: return "DeviceRGB";
    case ColorSpace::DeviceCMYK: return "DeviceCMYK";
  }
  return "DeviceRGB";
}

std::string_view name_of(StreamFilter filter) {
  switch (filter) {
    case StreamFilter::DCTDecode: return "DCTDecode";
    case StreamFilter::FlateDecode: return "FlateDecode";
  }
  return "FlateDecode";
}

// A linear search: replacing a key keeps its first position, so a re-set key is still written
// where it was first added, and a dictionary built through set never holds a key twice.
void PdfDict::set(std::string key, PdfValue value) {
  for (auto& entry : entries) {
    if (entry.key == key) {
      entry.value = std::move(value);
      return;
    }
  }
  entries.push_back({std::move(key), std::move(value)});
}

// The pointer goes into entries, so a later set that appends may reallocate the vector and leave
// it dangling.
PdfValue* PdfDict::find(std::string_view key) {
  for (auto& entry : entries)
    if (entry.key == key) return &entry.value;
  return nullptr;
}

void append_real(std::string& out, float value) {
  VANTOREL_INVARIANT(std::isfinite(value));
  // -0 also compares equal to 0, so it is written as "0" with no sign.
  if (value == 0) {
    out += '0';
    return;
  }
  // The shortest round-trip digits come from to_chars in scientific form ("-d.ddde+XX"); they
  // are then laid out positionally, since PDF has no exponent syntax.
  char buffer[64];
  // For example, 12.345f gives "1.2345e+01", 0.001f gives "1e-03" and 12500f gives "1.25e+04".
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  VANTOREL_INVARIANT(ec == std::errc());
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const auto e_at = text.find('e');
  std::string digits;
  for (char ch : text.substr(0, e_at))
    if (ch != '.') digits += ch;
  int exponent = 0;
  std::string_view exp_text = text.substr(e_at + 1);
  // from_chars does not accept a leading '+', so the sign is stripped before parsing.
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  // The value is d0.d1d2... x 10^exponent; a float's exponent lies within -45..38.
  const int count = static_cast<int>(digits.size());
  // For example, 1e-03 gives "0." plus two zeros plus "1", which is "0.001".
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else if (exponent + 1 >= count) {
    out += digits;
    out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
    out += '.';
    out.append(digits, static_cast<std::size_t>(exponent + 1));
  }
}

std::string format_real(float value) {
  std::string out;
  append_real(out, value);
  return out;
}

// For example, an operation "cm" with operands 1 0 0 1 0 0 becomes "1 0 0 1 0 0 cm". Every operand
// that is not a PdfReal is a PdfName, the variant's only other alternative, and it is written with
// a leading '/'.
std::string encode_content(const std::vector<ContentOp>& ops) {
  std::string out;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (i > 0) out += '\n';
    for (const auto& operand : ops[i].operands) {
      if (const auto* real = std::get_if<PdfReal>(&operand)) {
        append_real(out, real->value);
      } else {
        out += '/';
        out += std::get<PdfName>(operand).text;
      }
      out += ' ';
    }
    out += ops[i].op;
  }
  return out;
}

namespace {

PdfValue name(std::string_view text) { return PdfValue{PdfName{std::string(text)}}; }
PdfValue ref(std::uint32_t number) { return PdfValue{PdfRef{number}}; }
PdfValue integer(std::int64_t n) { return PdfValue{n}; }
PdfValue real(float value) { return PdfValue{PdfReal{value}}; }

bool content_is_finite(const std::vector<ContentOp>& ops) {
  for (const auto& op : ops)
    for (const auto& operand : op.operands)
      if (const auto* r = std::get_if<PdfReal>(&operand); r && !std::isfinite(r->value)) return false;
  return true;
}

}  // namespace

// Because of this placeholder, the first object added takes number 2.
PdfDocument::PdfDocument() {
  objects_.emplace_back();  // object 1: the page tree, filled in by finish_document
}

// The object stored at index n - 1 has number n, so the new size is the new object's number.
std::uint32_t PdfDocument::add(PdfObject object) {
  objects_.push_back(std::move(object));
  return highest_number();
}

std::uint32_t PdfDocument::add_image_object(PdfImage&& image) {
  std::uint32_t mask = 0;
  if (image.soft_mask) {
    PdfImage& m = *image.soft_mask;
    m.soft_mask.reset();  // a mask never has a mask of its own
    // The mask takes a lower number than its image, so SMask can name it; resetting its own mask
    // above limits the recursion to one level.
    mask = add_image_object(std::move(m));
  }
  PdfObject object;
  object.is_stream = true;
  auto& d = object.dict;
  d.set("Type", name("XObject"));
  d.set("Subtype", name("Image"));
  d.set("Width", integer(image.width));
  d.set("Height", integer(image.height));
  d.set("ColorSpace", name(name_of(image.color_space)));
  d.set("BitsPerComponent", integer(image.bits_per_component));
  d.set("Filter", name(name_of(image.filter)));
  // A Decode array of [1 0] for each of the four CMYK components maps every component's 0 to 1 and
  // its maximum to 0.
  if (image.invert_cmyk) {
    PdfArray decode;
    for (int i = 0; i < 4; ++i) {
      decode.items.push_back(real(1));
      decode.items.push_back(real(0));
    }
    d.set("Decode", PdfValue{std::move(decode)});
  }
  if (mask != 0) d.set("SMask", ref(mask));
  // Set before the move on the next line, while image.data still holds the stream's bytes.
  d.set("Length", integer(static_cast<std::int64_t>(image.data.size())));
  object.data = std::move(image.data);
  return add(std::move(object));
}

std::uint32_t PdfDocument::add_content_stream(const std::vector<ContentOp>& ops) {
  // The check runs before encoding because append_real requires finite values. Once any error is
  // recorded, the stream is still added, empty and with Length 0, so numbering goes on and the
  // caller still gets a number. serialise_document then refuses the document.
  if (!content_is_finite(ops) && error_.empty()) error_ = "cannot write a non-finite number";
  PdfObject object;
  object.is_stream = true;
  if (error_.empty()) {
    const std::string text = encode_content(ops);
    object.data.assign(text.begin(), text.end());
  }
  object.dict.set("Length", integer(static_cast<std::int64_t>(object.data.size())));
  return add(std::move(object));
}

std::uint32_t PdfDocument::add_page(float width, float height, std::uint32_t contents) {
  // Only the first error is kept. The page is still added; writing a non-finite MediaBox entry
  // would also fail in Writer.
  if (!(std::isfinite(width) && std::isfinite(height)) && error_.empty()) error_ = "cannot write a non-finite number";
  PdfObject object;
  auto& d = object.dict;
  d.set("Type", name("Page"));
  // Object 1 is the page tree reserved by the constructor.
  d.set("Parent", ref(1));
  d.set("MediaBox", PdfValue{PdfArray{{real(0), real(0), real(width), real(height)}}});
  d.set("Contents", ref(contents));
  return add(std::move(object));
}

// at() throws std::out_of_range for a page number of 0 or beyond the table. Registering a name a
// second time replaces its reference.
void PdfDocument::register_image(std::uint32_t page, std::string name, std::uint32_t image) {
  PdfDict& page_dict = at(page).dict;
  if (!page_dict.find("Resources")) page_dict.set("Resources", PdfValue{PdfDict{}});
  // The entry is looked up again after the set above, because set returns nothing. std::get throws
  // if an existing Resources entry is not a dictionary.
  auto& resources = std::get<PdfDict>(page_dict.find("Resources")->v);
  if (!resources.find("XObject")) resources.set("XObject", PdfValue{PdfDict{}});
  auto& xobjects = std::get<PdfDict>(resources.find("XObject")->v);
  xobjects.set(std::move(name), ref(image));
}

// Count equals the number of kids. The catalog is the last object added, so root_ holds the
// highest number.
void PdfDocument::finish_document(const std::vector<std::uint32_t>& pages) {
  PdfObject tree;
  PdfArray kids;
  kids.items.reserve(pages.size());
  for (std::uint32_t page : pages) kids.items.push_back(ref(page));
  tree.dict.set("Type", name("Pages"));
  tree.dict.set("Kids", PdfValue{std::move(kids)});
  tree.dict.set("Count", integer(static_cast<std::int64_t>(pages.size())));
  at(1) = std::move(tree);

  PdfObject catalog;
  catalog.dict.set("Type", name("Catalog"));
  catalog.dict.set("Pages", ref(1));
  root_ = add(std::move(catalog));
}

namespace {

// PDF's whitespace and delimiters; every other byte is "regular" and runs into its neighbour.
bool is_regular(std::uint8_t ch) {
  switch (ch) {
    case 0:
    case '\t':
    case '\n':
    case '\f':
    case '\r':
    case ' ':
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%': return false;
    default: return true;
  }
}

// Appends PDF syntax to a byte vector. Each bool result is false only when a real is not finite,
// and a false result stops the write at once, leaving partial output for the caller to discard.
class Writer {
 public:
  explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}

  void raw(std::string_view text) { out_.insert(out_.end(), text.begin(), text.end()); }

  // A token, preceded by one space only where it would otherwise merge with the one before.
  void token(std::string_view text) {
    if (!out_.empty() && is_regular(out_.back()) && is_regular(static_cast<std::uint8_t>(text.front())))
      out_.push_back(' ');
    raw(text);
  }

  bool value(const PdfValue& value) {
    return std::visit([this](const auto& v) { return write(v); }, value.v);
  }

  bool dict(const PdfDict& dict) {
    token("<<");
    for (const auto& entry : dict.entries) {
      name(entry.key);
      if (!value(entry.value)) return false;
    }
    token(">>");
    return true;
  }

 private:
  // '/' is a delimiter, so a name never needs a space before it and is written raw.
  void name(std::string_view text) {
    raw("/");
    raw(text);
  }
  bool write(bool b) {
    token(b ? "true" : "false");
    return true;
  }
  bool write(std::int64_t n) {
    token(std::to_string(n));
    return true;
  }
  bool write(const PdfReal& r) {
    if (!std::isfinite(r.value)) return false;
    // scratch_ is reused, so each real does not need a fresh string.
    scratch_.clear();
    append_real(scratch_, r.value);
    token(scratch_);
    return true;
  }
  bool write(const PdfName& n) {
    name(n.text);
    return true;
  }
  bool write(const PdfRef& r) {
    token(std::to_string(r.number) + " 0 R");
    return true;
  }
  bool write(const PdfArray& a) {
    token("[");
    for (const auto& item : a.items)
      if (!value(item)) return false;
    token("]");
    return true;
  }
  bool write(const PdfDict& d) { return dict(d); }

  std::vector<std::uint8_t>& out_;
  std::string scratch_;
};

// A generous guess at a dictionary's written size, so that the output buffer is reserved once.
std::size_t estimate(const PdfValue& value);
// 4 bytes cover "<<" and ">>", and each key adds 2 for its '/' and a separator. For example, a
// dictionary holding only Type/Pages estimates 4 + 4 + 2 + 7 = 17. The estimate only sizes the
// reserve.
std::size_t estimate(const PdfDict& dict) {
  std::size_t total = 4;
  for (const auto& entry : dict.entries) total += entry.key.size() + 2 + estimate(entry.value);
  return total;
}
std::size_t estimate(const PdfValue& value) {
  if (const auto* a = std::get_if<PdfArray>(&value.v)) {
    std::size_t total = 2;
    for (const auto& item : a->items) total += estimate(item);
    return total;
  }
  if (const auto* d = std::get_if<PdfDict>(&value.v)) return estimate(*d);
  if (const auto* n = std::get_if<PdfName>(&value.v)) return n->text.size() + 2;
  // 24 bytes cover an int64 (19 digits and a sign) and a reference.
  return 24;  // any number or reference
}

// Writes the most significant byte first: 0x1234 in 4 bytes becomes 00 00 12 34. Bits above 8 ×
// bytes are dropped, which is why offsets are checked against kMaxOffset.
void put_be(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

constexpr std::string_view kNonFinite = "cannot write a non-finite number";
constexpr std::string_view kTooLarge = "the file would exceed 4 GiB, beyond the reach of its cross-reference offsets";
constexpr std::uint64_t kMaxOffset = std::numeric_limits<std::uint32_t>::max();

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> serialise_document(PdfDocument&& document) {
  if (!document.error_.empty()) return std::unexpected(document.error_);
  auto& objects = document.objects_;
  const std::uint32_t count = document.highest_number();
  // The cross-reference stream takes the number after the last object.
  const std::uint32_t xref_number = count + 1;

  std::uint64_t stream_bytes = 0;
  // 64 bytes cover the header and the tail, and each cross-reference entry takes 7 bytes.
  std::uint64_t expected_size = 64 + std::uint64_t{7} * xref_number;
  for (const auto& object : objects) {
    stream_bytes += object.data.size();
    expected_size += 48 + estimate(object.dict) + object.data.size();
  }
  // Refused before anything is copied; the exact check on the last offset follows below.
  if (stream_bytes > kMaxOffset) return std::unexpected(std::string(kTooLarge));

  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(expected_size));
  Writer w(out);
  // The comment's four bytes above 127 tell transfer tools that the file is binary.
  w.raw("%PDF-1.5\n%\xBB\xAD\xC0\xDE\n");

  // offsets[n - 1] is object n's byte position, including the cross-reference stream's own.
  std::vector<std::uint64_t> offsets;
  offsets.reserve(xref_number);
  auto open_object = [&](std::uint32_t number) {
    offsets.push_back(out.size());
    w.raw(std::to_string(number));
    w.raw(" 0 obj\n");
  };
  for (std::uint32_t number = 1; number <= count; ++number) {
    PdfObject& object = objects[number - 1];
    open_object(number);
    if (!w.dict(object.dict)) return std::unexpected(std::string(kNonFinite));
    if (object.is_stream) {
      w.raw("stream\n");
      out.insert(out.end(), object.data.begin(), object.data.end());
      // Swapping with an empty vector releases the buffer's capacity, which clear would keep.
      std::vector<std::uint8_t>().swap(object.data);
      w.raw("\nendstream");
    }
    w.raw("\nendobj\n");
  }

  const std::uint64_t xref_offset = out.size();
  // Offsets grow with each object and this one is the last and largest, so this single check
  // covers every 4-byte entry.
  if (xref_offset > kMaxOffset) return std::unexpected(std::string(kTooLarge));
  open_object(xref_number);
  PdfDict trailer;
  trailer.set("Root", ref(document.root_));
  trailer.set("Type", name("XRef"));
  // With 5 objects, the cross-reference stream is object 6, Size is 7 (counting object 0), Index
  // is [1 6] (so object 0's entry is omitted) and Length is 42.
  trailer.set("Size", integer(std::int64_t{xref_number} + 1));
  // Each entry has 1 type byte, 4 offset bytes and 2 generation bytes, 7 in all, which matches
  // Length.
  trailer.set("W", PdfValue{PdfArray{{integer(1), integer(4), integer(2)}}});
  trailer.set("Index", PdfValue{PdfArray{{integer(1), integer(xref_number)}}});
  trailer.set("Length", integer(std::int64_t{7} * xref_number));
  // The result is ignored because the trailer holds only names, integers and references, none of
  // which can fail.
  w.dict(trailer);
  w.raw("stream\n");
  // The last offset is the cross-reference stream's own, pushed by open_object above.
  for (std::uint64_t offset : offsets) {
    out.push_back(1);  // type 1: an object in use at this offset
    put_be(out, offset, 4);
    put_be(out, 0, 2);  // generation
  }
  w.raw("\nendstream\nendobj\n");
  w.raw("\nstartxref\n");
  // startxref gives the byte position of the cross-reference stream object.
  w.raw(std::to_string(xref_offset));
  w.raw("\n%%EOF");
  return out;
}

}  // namespace vantorel::pdf
