// tests/pdf/pdf_reader.h: a strict reader of the files the export writes, for checking them.
//
// It accepts only the exact framing the writer promises (header, "N 0 obj" objects in ascending
// order, streams sized by their Length, the cross-reference stream and the trailer lines) and
// checks every cross-reference offset against the object that starts there, so any deviation in
// the framing fails the test that reads the file.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vantorel::test {

struct PdfObjectText {
  std::string dict;    // from "<<" to its matching ">>"
  std::string stream;  // the stream bytes, when the object is a stream
  bool is_stream = false;
};

struct ReadPdf {
  std::map<std::uint32_t, PdfObjectText> objects;  // the cross-reference stream included
  std::uint32_t xref_number = 0;
  std::string error;  // empty when the file was read without complaint

  const PdfObjectText& at(std::uint32_t n) const { return objects.at(n); }
};

ReadPdf read_pdf(const std::vector<std::uint8_t>& file);

// The numbers of every object whose dictionary contains `fragment`, in ascending order.
std::vector<std::uint32_t> objects_with(const ReadPdf& pdf, const std::string& fragment);

}  // namespace vantorel::test
