// The writer's exact output: numbers, objects, key order and framing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "pdf/document.h"
#include "pdf/layout.h"
#include "pdf/pdf_reader.h"
#include "pdf/prepare_image.h"

namespace vantorel::pdf {
namespace {

// One table row: the float handed to format_real and the exact text it must produce; name becomes
// the test's suffix.
struct RealCase {
  const char* name;
  float value;
  const char* want;
};
// The rows pin plain positional digits with no exponent, even at the float limits, and the fewest
// digits that read back as the same float. For example, 16777217.0f is stored as 16777216 because
// a float's 24-bit mantissa cannot hold the odd value, and negative zero is written "0".
const RealCase real_cases[] = {
    {"whole_without_point", 595.0f, "595"},
    {"half", 0.5f, "0.5"},
    {"negative", -283.5f, "-283.5"},
    {"whole_thousands", 1440.0f, "1440"},
    {"quarter", 750.75f, "750.75"},
    {"eighths", 215.875f, "215.875"},
    {"shortest_not_exact", 0.1f, "0.1"},
    {"third_to_float_digits", 729.3333f, "729.3333"},
    {"rounded_to_float", 123456.789f, "123456.79"},
    {"small_without_exponent", 1e-7f, "0.0000001"},
    {"smallest_subnormal", std::numeric_limits<float>::denorm_min(), "0.000000000000000000000000000000000000000000001"},
    {"largest_without_exponent", std::numeric_limits<float>::max(), "340282350000000000000000000000000000000"},
    {"beyond_integer_precision", 16777217.0f, "16777216"},
    {"ten_to_the_ten", 1e10f, "10000000000"},
    {"zero", 0.0f, "0"},
    {"negative_zero", -0.0f, "0"},
};
// Lets gtest show a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const RealCase& c, std::ostream* os) { *os << c.name; }
class FormatReal : public testing::TestWithParam<RealCase> {};
TEST_P(FormatReal, ShortestPositional) { EXPECT_EQ(format_real(GetParam().value), GetParam().want); }
// Each row's name becomes the test name, so names must stay unique and made of identifier
// characters.
INSTANTIATE_TEST_SUITE_P(Table, FormatReal, testing::ValuesIn(real_cases),
                         [](const auto& c) { return std::string(c.param.name); });

// Stepping the raw bit pattern from the smallest subnormal up to, but not including, 0x7F800000
// (the IEEE pattern for +infinity) reaches every exponent with assorted mantissas, all positive
// and finite.
TEST(FormatReal, EveryWrittenTextReadsBackAsTheSameFloat) {
  // A sweep over exponents and mantissas; strtof is the reader's view of the text.
  for (std::uint32_t bits = 0x00000001; bits < 0x7F800000; bits += 0x000F4243) {
    float value;
    // memcpy reinterprets the bits as a float without breaking aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    const std::string text = format_real(value);
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    // Exact equality: a text that is one unit off in the last place fails here.
    ASSERT_EQ(std::strtof(text.c_str(), nullptr), value) << text;
    // Negatives take the same path with a leading minus.
    ASSERT_EQ(std::strtof(format_real(-value).c_str(), nullptr), -value);
  }
}

TEST(EncodeContent, OperandsThenOperatorJoinedByLineFeeds) {
  const std::vector<ContentOp> ops = {
      {"q", {}},
      {"cm", {PdfReal{1}, PdfReal{0}, PdfReal{0}, PdfReal{-2.5f}, PdfReal{0.25f}, PdfReal{3}}},
      {"Do", {PdfName{"Im0"}}},
      {"Q", {}},
  };
  // Operands come first, separated by spaces, then the operator. Names gain a leading slash, and
  // reals go through format_real. Operations are joined by line feeds with none after the last.
  EXPECT_EQ(encode_content(ops), "q\n1 0 0 -2.5 0.25 3 cm\n/Im0 Do\nQ");
}

PdfImage flate_grey(std::uint32_t width, std::uint32_t height) {
  PdfImage image;
  // One byte per pixel; widening to size_t before multiplying keeps large sizes from wrapping in
  // 32 bits.
  image.data = zlib_compress(std::vector<std::uint8_t>(std::size_t{width} * height, 0x80));
  image.color_space = ColorSpace::DeviceGray;
  image.width = width;
  image.height = height;
  return image;
}

test::ReadPdf write_and_read(PdfDocument document) {
  auto bytes = serialise_document(std::move(document));
  // A failed write is recorded here and an empty buffer is read instead, so the caller sees the
  // failure through pdf.error rather than a crash.
  EXPECT_TRUE(bytes.has_value());
  return test::read_pdf(bytes.value_or(std::vector<std::uint8_t>{}));
}

// Object 1 is the page tree, written before anything it points to. A 3 x 2 image at 96 dpi becomes
// 3·72/96 = 2.25 by 2·72/96 = 1.5 points, which sets both the MediaBox and the cm scale.
TEST(SerialiseDocument, OneImageObjectsKeysAndTrailer) {
  PdfImage image = flate_grey(3, 2);
  const std::string length = std::to_string(image.data.size());
  std::vector<PdfImage> images;
  images.push_back(std::move(image));
  PdfExportOptions options;  // one per page, fit to image, 96 dpi
  const test::ReadPdf pdf = write_and_read(build_document(std::move(images), options).document);
  ASSERT_EQ(pdf.error, "");
  ASSERT_EQ(pdf.xref_number, 6u);
  EXPECT_EQ(pdf.at(1).dict, "<</Type/Pages/Kids[4 0 R]/Count 1>>");
  EXPECT_EQ(pdf.at(2).dict,
            "<</Type/XObject/Subtype/Image/Width 3/Height 2/ColorSpace/DeviceGray/BitsPerComponent 8"
            "/Filter/FlateDecode/Length " +
                length + ">>");
  EXPECT_EQ(pdf.at(3).stream, "q\n2.25 0 0 1.5 0 0 cm\n/Im0 Do\nQ");
  EXPECT_EQ(pdf.at(3).dict, "<</Length " + std::to_string(pdf.at(3).stream.size()) + ">>");
  EXPECT_EQ(pdf.at(4).dict,
            "<</Type/Page/Parent 1 0 R/MediaBox[0 0 2.25 1.5]/Contents 3 0 R/Resources<</XObject<</Im0 2 0 R>>>>>>");
  EXPECT_EQ(pdf.at(5).dict, "<</Type/Catalog/Pages 1 0 R>>");
  // Size is the highest object number plus one. Each cross-reference entry takes 1+4+2 = 7 bytes
  // per W, so 6 entries give Length 42.
  EXPECT_EQ(pdf.at(6).dict, "<</Root 5 0 R/Type/XRef/Size 7/W[1 4 2]/Index[1 6]/Length 42>>");
}

TEST(SerialiseDocument, SoftMaskComesFirstAndInvertedCmykGetsDecode) {
  PdfImage masked = flate_grey(4, 4);
  masked.color_space = ColorSpace::DeviceRGB;
  masked.data = zlib_compress(std::vector<std::uint8_t>(48, 0x10));
  masked.soft_mask = std::make_unique<PdfImage>(flate_grey(4, 4));
  PdfImage cmyk;
  cmyk.data = {0xFF, 0xD8, 0xFF, 0xD9};  // stream bytes are not looked at by the writer
  cmyk.filter = StreamFilter::DCTDecode;
  cmyk.color_space = ColorSpace::DeviceCMYK;
  cmyk.invert_cmyk = true;
  cmyk.width = 8;
  cmyk.height = 8;

  PdfDocument document;
  // Object 3, not 2: adding the masked image first claims object 2 for its soft mask, so the mask
  // precedes the image that refers to it.
  EXPECT_EQ(document.add_image_object(std::move(masked)), 3u);
  EXPECT_EQ(document.add_image_object(std::move(cmyk)), 4u);
  const auto contents = document.add_content_stream({});
  const auto page = document.add_page(595, 842, contents);
  document.register_image(page, "Im0", 3);
  document.register_image(page, "Im1", 4);
  document.finish_document({page});
  const test::ReadPdf pdf = write_and_read(std::move(document));
  ASSERT_EQ(pdf.error, "");
  EXPECT_NE(pdf.at(2).dict.find("/ColorSpace/DeviceGray/BitsPerComponent 8/Filter/FlateDecode/Length"),
            std::string::npos);
  EXPECT_EQ(pdf.at(2).dict.find("SMask"), std::string::npos);
  EXPECT_NE(pdf.at(3).dict.find("/ColorSpace/DeviceRGB/BitsPerComponent 8/Filter/FlateDecode/SMask 2 0 R/Length"),
            std::string::npos);
  // Decode[1 0 …] maps each of the four CMYK channels from 1 down to 0, inverting them.
  EXPECT_EQ(pdf.at(4).dict,
            "<</Type/XObject/Subtype/Image/Width 8/Height 8/ColorSpace/DeviceCMYK/BitsPerComponent 8"
            "/Filter/DCTDecode/Decode[1 0 1 0 1 0 1 0]/Length 4>>");
  EXPECT_EQ(pdf.at(4).stream, std::string("\xFF\xD8\xFF\xD9"));
  EXPECT_EQ(pdf.at(5).dict, "<</Length 0>>");  // content streams carry no Filter
  EXPECT_EQ(pdf.at(6).dict,
            "<</Type/Page/Parent 1 0 R/MediaBox[0 0 595 842]/Contents 5 0 R"
            "/Resources<</XObject<</Im0 3 0 R/Im1 4 0 R>>>>>>");
  // 8 entries × 7 bytes = 56.
  EXPECT_EQ(pdf.at(8).dict, "<</Root 7 0 R/Type/XRef/Size 9/W[1 4 2]/Index[1 8]/Length 56>>");
}

TEST(SerialiseDocument, FramingBytes) {
  PdfDocument document;
  document.finish_document({});
  auto bytes = serialise_document(std::move(document));
  ASSERT_TRUE(bytes);
  const std::string text(bytes->begin(), bytes->end());
  // The 15-byte limit cuts the literal after the header and the comment line of four high bytes,
  // so "1 0 obj" itself is not compared.
  EXPECT_EQ(text.substr(0, 15), std::string("%PDF-1.5\n%\xBB\xAD\xC0\xDE\n1 0 obj\n", 15));
  const auto tail = text.rfind("\nstartxref\n");
  ASSERT_NE(tail, std::string::npos);
  const auto xref_at = text.find("3 0 obj\n");
  // With no pages, the objects are the page tree, the catalog and the cross-reference stream at 3.
  // startxref must give the byte offset of object 3, and the file ends at %%EOF with no line feed.
  EXPECT_EQ(text.substr(tail), "\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF");
}

// Layout options that only a caller outside the page can send: the writer refuses to write a
// number PDF cannot express instead of producing a file readers reject.
struct NonFiniteCase {
  const char* name;
  PdfExportOptions options;
};
// Option fields are layout, page size, margin and dpi. A 1000-pixel-wide image at 1e-44 dpi is
// 1000·72/1e-44 points, which overflows float to infinity.
const NonFiniteCase non_finite_cases[] = {
    {"tiny_dpi_overflows_page", {LayoutOnePerPage{}, PageSize::FitToImage, 24, 1e-44f}},
    {"infinite_margin", {LayoutOnePerPage{}, PageSize::A4, std::numeric_limits<float>::infinity(), 96}},
    {"infinite_margin_grid", {LayoutGrid{2, 2}, PageSize::A4, std::numeric_limits<float>::infinity(), 96}},
};
void PrintTo(const NonFiniteCase& c, std::ostream* os) { *os << c.name; }
class NonFiniteLayout : public testing::TestWithParam<NonFiniteCase> {};
TEST_P(NonFiniteLayout, FailsToSerialise) {
  std::vector<PdfImage> images;
  images.push_back(flate_grey(1000, 1));
  auto bytes = serialise_document(build_document(std::move(images), GetParam().options).document);
  ASSERT_FALSE(bytes);
  // Refused at serialisation, after layout has already run on the bad number.
  EXPECT_EQ(bytes.error(), "cannot write a non-finite number");
}
INSTANTIATE_TEST_SUITE_P(Table, NonFiniteLayout, testing::ValuesIn(non_finite_cases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(SerialiseDocument, NanMarginCountsAsZero) {
  std::vector<PdfImage> images;
  images.push_back(flate_grey(1000, 1000));
  const PdfExportOptions options{LayoutOnePerPage{}, PageSize::Letter, std::nanf(""), 96};
  const test::ReadPdf pdf = write_and_read(build_document(std::move(images), options).document);
  ASSERT_EQ(pdf.error, "");
  // With the NaN margin treated as zero, a 1000 px square at 96 dpi is 750 points, wider than
  // Letter's 612. It is scaled to 612 × 612 and centred vertically: (792 − 612)/2 = 90.
  EXPECT_EQ(pdf.at(3).stream, "q\n612 0 0 612 0 90 cm\n/Im0 Do\nQ");
}

}  // namespace
}  // namespace vantorel::pdf
