/*
 * Checks a PDF byte for byte against one fixed framing and splits it into objects, for tests to
 * inspect. The header must match exactly, and the objects must follow numbered 1, 2, 3 and so on,
 * each a dictionary with an optional stream. The start offset of each object is recorded. The
 * trailer lines must end the file, and the last object is taken as the cross-reference stream.
 * Every 7-byte entry of that stream must hold the recorded offset of its object. The first failure
 * stops reading and sets `error`.
 */
#include "pdf/pdf_reader.h"

#include <cstring>
#include <regex>
#include <string_view>

namespace vantorel::test {
namespace {

// Advances `pos` only on an exact match, so a failed test leaves the position where it was for the
// next alternative.
bool take(std::string_view file, std::size_t& pos, std::string_view literal) {
  if (file.substr(pos, literal.size()) != literal) return false;
  pos += literal.size();
  return true;
}

// Reads decimal digits only, with no sign or spaces; fails when `pos` is not on a digit, leaving
// `value` 0.
bool take_number(std::string_view file, std::size_t& pos, std::uint64_t& value) {
  const std::size_t start = pos;
  value = 0;
  while (pos < file.size() && file[pos] >= '0' && file[pos] <= '9') value = value * 10 + (file[pos++] - '0');
  return pos > start;
}

// A dictionary from "<<" to its matching ">>" (the writer puts no strings in, so brackets count).
bool take_dict(std::string_view file, std::size_t& pos, std::string& dict) {
  // The first pass sees this "<<" and takes depth to 1. Each pair is consumed whole (`++i`), so
  // ">>>" is read as ">>" then ">". On "<<a<<b>>>>" depth goes 1, 2, 1, 0 and the whole ten
  // characters are taken.
  if (file.substr(pos, 2) != "<<") return false;
  int depth = 0;
  for (std::size_t i = pos; i + 1 < file.size(); ++i) {
    if (file.substr(i, 2) == "<<") {
      ++depth;
      ++i;
    } else if (file.substr(i, 2) == ">>") {
      ++i;
      if (--depth == 0) {
        dict = std::string(file.substr(pos, i + 1 - pos));
        pos = i + 1;
        return true;
      }
    }
  }
  // An unbalanced dictionary leaves `pos` and `dict` untouched.
  return false;
}

std::uint64_t dict_length(const std::string& dict) {
  std::smatch m;
  static const std::regex length(R"(/Length (\d+))");
  // A missing Length gives UINT64_MAX, which no remaining file size can hold, so the stream-length
  // check rejects the object.
  return std::regex_search(dict, m, length) ? std::stoull(m[1]) : UINT64_MAX;
}

}  // namespace

ReadPdf read_pdf(const std::vector<std::uint8_t>& bytes) {
  ReadPdf pdf;
  const std::string_view file(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Returns a copy of `pdf` with the error set, so objects read before the failure stay visible to
  // the caller.
  auto fail = [&](std::string why) {
    pdf.error = std::move(why);
    return pdf;
  };
  std::size_t pos = 0;
  if (!take(file, pos, "%PDF-1.5\n%\xBB\xAD\xC0\xDE\n")) return fail("header");

  std::map<std::uint32_t, std::uint64_t> offsets;
  std::uint32_t expected = 1;
  // Object lines start with a digit, so the '\n' that opens the "startxref" line ends the loop.
  while (pos < file.size() && file[pos] != '\n') {
    const std::size_t start = pos;
    std::uint64_t number = 0;
    // Numbers must run 1, 2, 3 with no gaps; `start` is the offset of the first digit, which is
    // what the cross-reference entries point at.
    if (!take_number(file, pos, number) || number != expected) return fail("object number at " + std::to_string(start));
    if (!take(file, pos, " 0 obj\n")) return fail("obj line");
    PdfObjectText object;
    if (!take_dict(file, pos, object.dict)) return fail("dictionary of " + std::to_string(number));
    if (take(file, pos, "stream\n")) {
      const std::uint64_t length = dict_length(object.dict);
      // `pos` never exceeds the file size here, so the subtraction cannot wrap.
      if (length > file.size() - pos) return fail("stream length of " + std::to_string(number));
      object.is_stream = true;
      object.stream = std::string(file.substr(pos, length));
      pos += length;
      if (!take(file, pos, "\nendstream")) return fail("endstream of " + std::to_string(number));
    }
    if (!take(file, pos, "\nendobj\n")) return fail("endobj of " + std::to_string(number));
    offsets[expected] = start;
    pdf.objects[expected] = std::move(object);
    ++expected;
  }
  std::uint64_t startxref = 0;
  if (!take(file, pos, "\nstartxref\n") || !take_number(file, pos, startxref) || !take(file, pos, "\n%%EOF") ||
      pos != file.size())
    return fail("trailer lines");
  if (pdf.objects.empty()) return fail("no objects");
  pdf.xref_number = expected - 1;
  // The last object must be the one `startxref` names; `offsets` is known to hold it because at
  // least one object was read.
  if (offsets[pdf.xref_number] != startxref) return fail("startxref does not point at the last object");

  const std::string& entries = pdf.objects[pdf.xref_number].stream;
  // One 7-byte entry per object, the cross-reference stream's own entry included: 12 objects need
  // 84 bytes.
  if (entries.size() != 7 * std::size_t{pdf.xref_number}) return fail("cross-reference size");
  for (std::uint32_t n = 1; n <= pdf.xref_number; ++n) {
    const auto* e = reinterpret_cast<const std::uint8_t*>(entries.data()) + 7 * (n - 1);
    // Bytes 1–4 form a big-endian offset: 00 00 01 0F gives 271. Byte 0 must be type 1 and bytes
    // 5–6 a zero generation.
    const std::uint64_t offset = (std::uint64_t{e[1]} << 24) | (e[2] << 16) | (e[3] << 8) | e[4];
    if (e[0] != 1 || e[5] != 0 || e[6] != 0 || offset != offsets[n])
      return fail("cross-reference entry " + std::to_string(n));
  }
  return pdf;
}

std::vector<std::uint32_t> objects_with(const ReadPdf& pdf, const std::string& fragment) {
  std::vector<std::uint32_t> found;
  // Searches the dictionary text only; stream bytes are never matched.
  for (const auto& [n, object] : pdf.objects)
    if (object.dict.find(fragment) != std::string::npos) found.push_back(n);
  return found;
}

}  // namespace vantorel::test
