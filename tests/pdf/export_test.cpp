// Whole exports from real files: what reaches the file, what readers make of it, and failures.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <zlib.h>

#include "formats/decode.h"
#include "formats/source_check.h"
#include "pdf/prepare_image.h"
#include "pdf/export.h"
#include "pdf/pdf_reader.h"
#include "support/image_fixtures.h"
#include "support/test_support.h"

namespace vantorel::pdf {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::string quoted(const fs::path& path) {
  std::string text(1, '\'');
  text += path.string();
  text += '\'';
  return text;
}

// Everything in `dir` except `keep`: an export leaves nothing else behind.
std::vector<std::string> leftovers(const fs::path& dir, const std::vector<std::string>& keep) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (std::find(keep.begin(), keep.end(), name) == keep.end()) found.push_back(name);
  }
  return found;
}

// Two bytes of SOI, a frame header with two components, EOI: passes the format and truncation
// checks and stops at the component count.
const Bytes two_component_jpeg = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0E, 0x08, 0x00, 0x10, 0x00,
                                  0x10, 0x02, 0x01, 0x11, 0x00, 0x02, 0x11, 0x00, 0xFF, 0xD9};

struct FailCase {
  const char* name;
  std::vector<std::string> corpus;  // copied into the folder in order; "" marks the bad entry
  Bytes bad;                        // the bad entry's bytes (written as bad.bin)
  bool bad_missing = false;         // the bad entry names no file at all
  std::string want_reason;          // after "<bad path>: "
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

const FailCase fail_cases[] = {
    {"text_file_second_of_three",
     {"jpeg-q50-420.jpg", "", "pngsuite-basn2c08.png"},
     Bytes{'h', 'e', 'l', 'l', 'o', '\n'},
     false,
     std::string(formats::describe(formats::SourceCheckError::UnsupportedFormat))},
    {"empty_file", {""}, Bytes{}, false, std::string(formats::describe(formats::SourceCheckError::Empty))},
    {"missing_file",
     {"jpeg-q50-420.jpg", ""},
     Bytes{},
     true,
     "could not read file: No such file or directory (os error 2)"},
    {"two_component_jpeg",
     {""},
     two_component_jpeg,
     false,
     "could not parse JPEG structure: unsupported JPEG component count: 2"},
    {"gif_without_trailer",
     {""},
     Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0},
     false,
     std::string(formats::describe(formats::SourceCheckError::Truncated))},
};

class ExportFails : public testing::TestWithParam<FailCase> {};

TEST_P(ExportFails, NamesTheFileAndWritesNothing) {
  if (!test::have_corpus()) GTEST_SKIP() << "corpus not present";
  const FailCase& c = GetParam();
  test::TempDir dir;
  std::vector<std::string> paths;
  std::string bad_path;
  for (std::size_t i = 0; i < c.corpus.size(); ++i) {
    if (c.corpus[i].empty()) {
      bad_path = (dir / "bad.bin").string();
      if (!c.bad_missing) test::write_bytes(bad_path, c.bad);
      paths.push_back(bad_path);
    } else {
      const fs::path copy = dir / (std::to_string(i) + "-" + c.corpus[i]);
      fs::copy_file(test::corpus_file(c.corpus[i]), copy);
      paths.push_back(copy.string());
    }
  }
  const auto before = leftovers(dir.path(), {});
  const auto result = export_images_to_pdf(paths, PdfExportOptions{}, (dir / "out.pdf").string());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), bad_path + ": " + c.want_reason);
  EXPECT_EQ(leftovers(dir.path(), {}), before);
}

INSTANTIATE_TEST_SUITE_P(Table, ExportFails, testing::ValuesIn(fail_cases),
                         [](const auto& c) { return std::string(c.param.name); });

// One sentence per reason an image cannot go in; each shows only its own detail.
TEST(ExportFails, EachReasonHasItsSentence) {
  const std::pair<PdfExportError, std::string> cases[] = {
      {SourceRefused{formats::SourceCheckError::Truncated},
       std::string(formats::describe(formats::SourceCheckError::Truncated))},
      {ReadFailed{std::make_error_code(std::errc::permission_denied)},
       "could not read file: Permission denied (os error 13)"},
      {JpegStructureInvalid{"SOF segment too short"}, "could not parse JPEG structure: SOF segment too short"},
      {DecodeFailed{"not enough memory for the image"}, "could not decode image: not enough memory for the image"},
      {AssembleFailed{"not enough memory to build the document"},
       "could not assemble PDF: not enough memory to build the document"},
  };
  for (const auto& [error, want] : cases) EXPECT_EQ(describe(error), want);
}

TEST(ExportFails, NoPathsCreatesNoFile) {
  test::TempDir dir;
  const auto result = export_images_to_pdf({}, PdfExportOptions{}, (dir / "out.pdf").string());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "No files selected to export");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Failures whose text comes from elsewhere: only the prefix is ours.
struct PrefixCase {
  const char* file;
  const char* want_prefix;
};
void PrintTo(const PrefixCase& c, std::ostream* os) { *os << c.file; }
const PrefixCase prefix_cases[] = {
    {"png-zlib-error.png", "could not decode image: "},
    {"jpeg-truncated.jpg", ""},  // the truncation sentence, whole
    {"png-truncated.png", ""},
    {"jpeg-exif-only-no-image-data.jpg", ""},
    {"gif-decompression-bomb.gif", ""},
    {"ico-input-unsupported.ico", ""},
};
class ExportFailsOnCorpus : public testing::TestWithParam<PrefixCase> {};
TEST_P(ExportFailsOnCorpus, WithTheFileNamed) {
  if (!test::have_corpus()) GTEST_SKIP() << "corpus not present";
  test::TempDir dir;
  const std::string path = test::corpus_file(GetParam().file).string();
  const auto result = export_images_to_pdf({path}, PdfExportOptions{}, (dir / "out.pdf").string());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind(path + ": " + GetParam().want_prefix, 0), 0u) << result.error();
  EXPECT_TRUE(fs::is_empty(dir.path()));
}
INSTANTIATE_TEST_SUITE_P(Corpus, ExportFailsOnCorpus, testing::ValuesIn(prefix_cases), [](const auto& c) {
  std::string name = c.param.file;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

// JPEGs that readers decode go in byte for byte; poppler lists each with its size and colour space.
struct JpegCase {
  const char* file;
  const char* dict_fragment;  // ColorSpace onwards, up to Length
  const char* poppler;        // "width height color comp bpc enc" of pdfimages -list
};
void PrintTo(const JpegCase& c, std::ostream* os) { *os << c.file; }
const JpegCase jpeg_cases[] = {
    {"jpeg-q50-420.jpg", "/Width 150/Height 103/ColorSpace/DeviceRGB/BitsPerComponent 8/Filter/DCTDecode/Length",
     "150 103 rgb 3 8 jpeg"},
    {"jpeg-progressive.jpg", "/ColorSpace/DeviceRGB/BitsPerComponent 8/Filter/DCTDecode/Length",
     "150 103 rgb 3 8 jpeg"},
    // Extended sequential (SOF1) at 8 bits is Huffman-coded like baseline.
    {"jpeg-16bit-quant-tables-sof1.jpg",
     "/Width 128/Height 128/ColorSpace/DeviceRGB/BitsPerComponent 8/Filter/DCTDecode", "128 128 rgb 3 8 jpeg"},
    {"jpeg-grayscale.jpg", "/Width 227/Height 149/ColorSpace/DeviceGray/BitsPerComponent 8/Filter/DCTDecode/Length",
     "227 149 gray 1 8 jpeg"},
    {"jpeg-cmyk-ycck-adobe-no-profile.jpg",
     "/ColorSpace/DeviceCMYK/BitsPerComponent 8/Filter/DCTDecode/Decode[1 0 1 0 1 0 1 0]/Length",
     "500 333 cmyk 4 8 jpeg"},
    {"jpeg-xmp-iptc-icc.jpg", "/Width 2000/Height 1072/ColorSpace/DeviceRGB", "2000 1072 rgb 3 8 jpeg"},
    {"jpeg-20000x14000-gray-280mp.jpg", "/Width 20000/Height 14000/ColorSpace/DeviceGray", "20000 14000 gray 1 8 jpeg"},
};

class ExportJpeg : public testing::TestWithParam<JpegCase> {};

TEST_P(ExportJpeg, EmbeddedUnchanged) {
  if (!test::have_corpus()) GTEST_SKIP() << "corpus not present";
  const JpegCase& c = GetParam();
  test::TempDir dir;
  const fs::path source = test::corpus_file(c.file);
  const fs::path out = dir / "out.pdf";
  const auto result = export_images_to_pdf({source.string()}, PdfExportOptions{}, out.string());
  ASSERT_TRUE(result) << result.error();
  const Bytes file = test::read_bytes(out);
  EXPECT_EQ(result->bytes_written, file.size());
  EXPECT_EQ(result->image_count, 1u);
  EXPECT_EQ(result->page_count, 1u);
  const test::ReadPdf pdf = test::read_pdf(file);
  ASSERT_EQ(pdf.error, "");
  ASSERT_EQ(pdf.xref_number, 6u);  // page tree, image, content, page, catalog, cross-reference
  EXPECT_NE(pdf.at(2).dict.find(c.dict_fragment), std::string::npos) << pdf.at(2).dict;
  const Bytes original = test::read_bytes(source);
  EXPECT_TRUE(pdf.at(2).stream == std::string(original.begin(), original.end()));

  const auto check = test::run_command("qpdf --check " + quoted(out) + " 2>&1");
  EXPECT_EQ(check.status, 0) << check.out;
  const auto list = test::run_command("pdfimages -list " + quoted(out) + " 2>&1");
  EXPECT_TRUE(std::regex_search(list.out, std::regex(std::regex_replace(c.poppler, std::regex(" "), " +"))))
      << list.out;
}

INSTANTIATE_TEST_SUITE_P(Corpus, ExportJpeg, testing::ValuesIn(jpeg_cases), [](const auto& c) {
  std::string name = c.param.file;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

// The share of a rendered page's pixels that are not white; 0 for a page whose picture a reader
// could not decode.
double inked_share(const fs::path& pdf, const test::TempDir& dir) {
  const auto render =
      test::run_command("pdftoppm -r 72 -gray -png -singlefile " + quoted(pdf) + " " + quoted(dir / "page") + " 2>&1");
  EXPECT_EQ(render.status, 0) << render.out;
  auto page = formats::decode_source(test::read_bytes(dir / "page.png"));
  EXPECT_TRUE(page.has_value());
  if (!page) return 0;
  const auto grey = formats::convert_layout(std::move(*page), formats::PixelLayout::Grey8).value();
  const std::uint8_t* p = grey.samples<std::uint8_t>();
  const auto inked = std::count_if(p, p + grey.pixel_count(), [](std::uint8_t v) { return v < 240; });
  return static_cast<double>(inked) / static_cast<double>(grey.pixel_count());
}

// A frame header and a scan header with no tables and no data: what a JPEG says about itself
// before any of it is decoded.
Bytes bare_jpeg(std::uint16_t width, std::uint16_t height) {
  const auto hi = [](std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); };
  const auto lo = [](std::uint16_t v) { return static_cast<std::uint8_t>(v); };
  return {0xFF, 0xD8,                                                                        // SOI
          0xFF, 0xC0, 0x00, 0x11, 0x08, hi(height), lo(height), hi(width), lo(width),        // SOF0, 8 bits
          0x03, 0x01, 0x11, 0x00, 0x02, 0x11,       0x00,       0x03,      0x11,      0x00,  // three components
          0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01,       0x00,       0x02,      0x00,      0x03,
          0x00, 0x00, 0x3F, 0x00,  // SOS
          0x00, 0xFF, 0xD9};
}

// The corpus's progressive JPEG with its last scan repeated until it has `scans` of them.
Bytes progressive_with_scans(std::size_t scans) {
  const Bytes jpeg = test::read_bytes(test::corpus_file("jpeg-progressive.jpg"));
  std::size_t last_scan = 0;
  for (std::size_t i = 2; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) last_scan = i;
  const Bytes scan(jpeg.begin() + static_cast<std::ptrdiff_t>(last_scan), jpeg.end() - 2);
  Bytes out(jpeg.begin(), jpeg.end() - 2);
  for (std::size_t n = formats::jpeg_extent(jpeg)->scans; n < scans; ++n)
    out.insert(out.end(), scan.begin(), scan.end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// A JPEG goes in unchanged only when readers decode it as it is; any other is decoded here, and
// one the decoder cannot read fails the export instead of making a page that shows nothing.
struct JpegWayCase {
  const char* name;
  std::function<Bytes()> source;
  const char* want;  // the image's filter, or a fragment of the failure after "could not decode image: "
};
void PrintTo(const JpegWayCase& c, std::ostream* os) { *os << c.name; }
const JpegWayCase jpeg_way_cases[] = {
    {"baseline_as_is", [] { return test::read_bytes(test::corpus_file("jpeg-q50-420.jpg")); }, "DCTDecode"},
    {"arithmetic_coded_decoded",
     [] { return test::read_bytes(test::corpus_file("jpeg-arithmetic-coded-fuzz-derived.jpg")); }, "FlateDecode"},
    {"twelve_bit", [] { return test::read_bytes(test::corpus_file("jpeg-12bit.jpg")); }, "precision 12"},
    {"lossless", [] { return test::read_bytes(test::corpus_file("jpeg-lossless-sof3-8bit.jpg")); }, "0xc3"},
    {"empty_frame", [] { return bare_jpeg(0, 0); }, "Empty JPEG image"},
    {"huge_frame_without_data", [] { return bare_jpeg(65000, 65000); }, "65000x65000"},
    {"more_than_100_scans", [] { return progressive_with_scans(101); }, "more than 100 scans"},
};

class ExportJpegWay : public testing::TestWithParam<JpegWayCase> {};
TEST_P(ExportJpegWay, PageShowsThePictureOrExportFails) {
  if (!test::have_corpus()) GTEST_SKIP() << "corpus not present";
  const auto& c = GetParam();
  test::TempDir dir;
  const fs::path source = dir / "in.jpg";
  test::write_bytes(source, c.source());
  const fs::path out = dir / "out.pdf";
  const auto result = export_images_to_pdf({source.string()}, PdfExportOptions{}, out.string());
  const std::string want = c.want;
  if (want != "DCTDecode" && want != "FlateDecode") {
    ASSERT_FALSE(result) << "exported";
    EXPECT_EQ(result.error().rfind(source.string() + ": could not decode image: ", 0), 0u) << result.error();
    EXPECT_NE(result.error().find(want), std::string::npos) << result.error();
    EXPECT_FALSE(fs::exists(out));
    return;
  }
  ASSERT_TRUE(result) << result.error();
  const test::ReadPdf pdf = test::read_pdf(test::read_bytes(out));
  ASSERT_EQ(pdf.error, "");
  EXPECT_NE(pdf.at(2).dict.find("/BitsPerComponent 8/Filter/" + want), std::string::npos) << pdf.at(2).dict;
  const auto check = test::run_command("qpdf --check " + quoted(out) + " 2>&1");
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_GT(inked_share(out, dir), 0.2);
}
INSTANTIATE_TEST_SUITE_P(Table, ExportJpegWay, testing::ValuesIn(jpeg_way_cases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(ExportJpeg, TurnedByOrientationKeepsStoredSize) {
  if (!test::have_corpus()) GTEST_SKIP() << "corpus not present";
  test::TempDir dir;
  // Stored 450 x 600 with orientation 6: shown 600 x 450, drawn a quarter turn clockwise.
  const auto result =
      export_images_to_pdf({test::corpus_file("jpeg-exif-orientation-6-landscape-600x450.jpg").string(),
                            test::corpus_file("jpeg-exif-orientation-2-landscape-600x450.jpg").string()},
                           PdfExportOptions{}, (dir / "out.pdf").string());
  ASSERT_TRUE(result) << result.error();
  const test::ReadPdf pdf = test::read_pdf(test::read_bytes(dir / "out.pdf"));
  ASSERT_EQ(pdf.error, "");
  EXPECT_NE(pdf.at(2).dict.find("/Width 450/Height 600/"), std::string::npos);
  EXPECT_EQ(pdf.at(3).stream, "q\n0 -337.5 450 0 0 337.5 cm\n/Im0 Do\nQ");
  EXPECT_NE(pdf.at(4).dict.find("/MediaBox[0 0 450 337.5]"), std::string::npos);
  // Orientation 2, stored 600 x 450: flipped left to right, unturned.
  EXPECT_NE(pdf.at(5).dict.find("/Width 600/Height 450/"), std::string::npos);
  EXPECT_EQ(pdf.at(6).stream, "q\n-450 0 0 337.5 450 0 cm\n/Im0 Do\nQ");
}

// The eight EXIF orientations, one page each, rendered by poppler and set against the same file
// turned upright by ImageMagick: a wrong flip or turn is off by 60 or more per sample on average,
// the two decoders' rounding by less than 3.
TEST(ExportJpeg, EveryOrientationShowsAsViewersShowIt) {
  if (!test::have_corpus()) GTEST_SKIP() << "corpus not present";
  test::TempDir dir;
  std::vector<std::string> paths;
  for (int o = 1; o <= 8; ++o)
    paths.push_back(test::corpus_file("jpeg-exif-orientation-" + std::to_string(o) + "-letter-f.jpg").string());
  const fs::path out = dir / "out.pdf";
  ASSERT_TRUE(export_images_to_pdf(paths, PdfExportOptions{}, out.string()));
  auto rgb_of = [](const fs::path& png) {
    auto decoded = formats::decode_source(test::read_bytes(png));
    EXPECT_TRUE(decoded.has_value()) << png;
    return decoded ? formats::convert_layout(std::move(*decoded), formats::PixelLayout::Rgb8).value()
                   : formats::DecodedImage{};
  };
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE("orientation " + std::to_string(i + 1));
    const std::string page = std::to_string(i + 1);
    // 96 dpi on a page of 72 points per 96 pixels: one rendered pixel per stored one.
    const auto render = test::run_command("pdftoppm -r 96 -png -singlefile -f " + page + " -l " + page + " " +
                                          quoted(out) + " " + quoted(dir / "page") + " 2>&1");
    ASSERT_EQ(render.status, 0) << render.out;
    const auto upright =
        test::run_command("convert " + quoted(fs::path(paths[i])) + " -auto-orient " + quoted(dir / "want.png"));
    ASSERT_EQ(upright.status, 0) << upright.out;
    const auto got = rgb_of(dir / "page.png");
    const auto want = rgb_of(dir / "want.png");
    if (got.width != want.width || got.height != want.height) {
      ADD_FAILURE() << "page " << got.width << "x" << got.height << ", upright " << want.width << "x" << want.height;
      continue;
    }
    const auto a = got.pixels.bytes(), b = want.pixels.bytes();
    double total = 0;
    for (std::size_t k = 0; k < a.size(); ++k) total += std::abs(int{a[k]} - int{b[k]});
    EXPECT_LT(total / static_cast<double>(a.size()), 8.0);
  }
}

// Decoded formats: RGB samples, a DeviceGray mask when the source has alpha, pixels upright.
TEST(ExportDecoded, ColourSpacesMasksAndSizesAsPopplerSeesThem) {
  if (!test::have_corpus()) GTEST_SKIP() << "corpus not present";
  test::TempDir dir;
  const std::vector<std::string> files = {
      "pngsuite-basn6a08.png",           // RGBA 8: image + mask
      "pngsuite-basn0g16.png",           // grey 16 without alpha: RGB, no mask
      "pngsuite-basn4a16.png",           // grey+alpha 16: image + mask
      "tiff-exif-orientation-5-g4.tif",  // 88 x 590 stored, orientation 5: 590 x 88 upright
      "webp-lossless-rgba-tux.webp",     // RGBA 386 x 395: image + mask
      "bmpsuite-good-pal8.bmp",          // palette without alpha: no mask
  };
  std::vector<std::string> paths;
  for (const auto& f : files) paths.push_back(test::corpus_file(f).string());
  const fs::path out = dir / "out.pdf";
  const auto result = export_images_to_pdf(paths, PdfExportOptions{}, out.string());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->page_count, files.size());
  const test::ReadPdf pdf = test::read_pdf(test::read_bytes(out));
  ASSERT_EQ(pdf.error, "");
  // Objects: 2 mask, 3 image (SMask 2 0 R), 4 content, 5 page, then the grey PNG at 6.
  EXPECT_NE(
      pdf.at(2).dict.find("/Width 32/Height 32/ColorSpace/DeviceGray/BitsPerComponent 8/Filter/FlateDecode/Length"),
      std::string::npos);
  EXPECT_NE(pdf.at(3).dict.find("/ColorSpace/DeviceRGB/BitsPerComponent 8/Filter/FlateDecode/SMask 2 0 R/Length"),
            std::string::npos);
  EXPECT_NE(pdf.at(6).dict.find("/ColorSpace/DeviceRGB/BitsPerComponent 8/Filter/FlateDecode/Length"),
            std::string::npos);

  const auto check = test::run_command("qpdf --check " + quoted(out) + " 2>&1");
  EXPECT_EQ(check.status, 0) << check.out;
  const auto list = test::run_command("pdfimages -list " + quoted(out) + " 2>&1");
  const char* want[] = {
      R"(1 +0 image +32 +32 +rgb +3 +8 +image)",   R"(1 +1 smask +32 +32 +gray +1 +8 +image)",
      R"(2 +2 image +32 +32 +rgb +3 +8 +image)",   R"(3 +3 image +32 +32 +rgb +3 +8 +image)",
      R"(3 +4 smask +32 +32 +gray +1 +8 +image)",  R"(4 +5 image +590 +88 +rgb +3 +8 +image)",
      R"(5 +6 image +386 +395 +rgb +3 +8 +image)", R"(5 +7 smask +386 +395 +gray +1 +8 +image)",
      R"(6 +8 image +127 +64 +rgb +3 +8 +image)",
  };
  for (const char* row : want) EXPECT_TRUE(std::regex_search(list.out, std::regex(row))) << row << "\n" << list.out;
  const auto info = test::run_command("pdfinfo " + quoted(out) + " 2>&1");
  EXPECT_TRUE(std::regex_search(info.out, std::regex("Pages: +6\n"))) << info.out;
}

// A grey picture whose RGB copy would be more than 64 MiB larger than itself is turned into RGB
// and compressed a band of rows at a time: the stream still inflates to exactly the RGB samples,
// grey in all three channels.
TEST(ExportDecoded, ALargeGreyPictureIsCompressedByBandsToTheSameSamples) {
  test::TempDir dir;
  constexpr std::uint32_t kWidth = 8200, kHeight = 4200;  // 34.4 MP: 68.9 MB more as RGB
  Bytes rows(std::size_t{kWidth} * kHeight);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint8_t>(i % kWidth / 32 + i / kWidth / 17);
  const fs::path source = dir / "grey.png";
  test::write_bytes(source, test::encode_png({kWidth, kHeight, 8, 0}, rows));
  const auto grey = formats::decode_source(test::read_bytes(source)).value();
  ASSERT_EQ(grey.layout, formats::PixelLayout::Grey8);
  const auto image = prepare_pdf_image(source.string());
  ASSERT_TRUE(image) << describe(image.error());
  EXPECT_EQ(image->color_space, ColorSpace::DeviceRGB);
  EXPECT_EQ(image->filter, StreamFilter::FlateDecode);
  EXPECT_FALSE(image->soft_mask);

  Bytes rgb(std::size_t{kWidth} * kHeight * 3);
  uLongf size = static_cast<uLongf>(rgb.size());
  ASSERT_EQ(uncompress(rgb.data(), &size, image->data.data(), static_cast<uLong>(image->data.size())), Z_OK);
  ASSERT_EQ(size, rgb.size());
  const std::uint8_t* g = grey.samples<std::uint8_t>();
  for (std::size_t i = 0; i < grey.pixel_count(); ++i) {
    ASSERT_TRUE(rgb[3 * i] == g[i] && rgb[3 * i + 1] == g[i] && rgb[3 * i + 2] == g[i]) << i;
  }
}

TEST(ExportDecoded, RenderedPageShowsTheMaskApplied) {
  if (!test::have_corpus()) GTEST_SKIP() << "corpus not present";
  test::TempDir dir;
  const fs::path source = test::corpus_file("pngsuite-basn6a08.png");
  const fs::path out = dir / "out.pdf";
  ASSERT_TRUE(export_images_to_pdf({source.string()}, PdfExportOptions{}, out.string()));
  // At 480 dpi each of the picture's pixels covers 5 x 5 rendered pixels; the centre one is
  // clear of the smoothing the renderer applies across a pixel's edges.
  const auto render =
      test::run_command("pdftoppm -r 480 -png -singlefile " + quoted(out) + " " + quoted(dir / "page") + " 2>&1");
  ASSERT_EQ(render.status, 0) << render.out;
  auto page = formats::decode_source(test::read_bytes(dir / "page.png"));
  auto picture = formats::decode_source(test::read_bytes(source));
  ASSERT_TRUE(page && picture);
  const auto rgb = formats::convert_layout(std::move(*page), formats::PixelLayout::Rgb8).value();
  const auto rgba = formats::convert_layout(std::move(*picture), formats::PixelLayout::Rgba8).value();
  ASSERT_EQ(rgb.width, 160u);
  ASSERT_EQ(rgb.height, 160u);
  // Each pixel is its colour over white by its alpha; without the mask the transparent
  // pixels would show their colour unblended.
  int worst = 0;
  int transparent = 0;
  for (std::size_t y = 0; y < 32; ++y) {
    for (std::size_t x = 0; x < 32; ++x) {
      const auto* p = rgba.samples<std::uint8_t>() + 4 * (y * 32 + x);
      const auto* r = rgb.samples<std::uint8_t>() + 3 * ((5 * y + 2) * 160 + 5 * x + 2);
      if (p[3] < 16) ++transparent;
      for (int k = 0; k < 3; ++k) {
        const int want = (p[k] * p[3] + 255 * (255 - p[3]) + 127) / 255;
        worst = std::max(worst, std::abs(want - int{r[k]}));
      }
    }
  }
  EXPECT_GT(transparent, 0);
  EXPECT_LE(worst, 2);
}

TEST(ExportGrid, FiveImagesTwoPages) {
  if (!test::have_corpus()) GTEST_SKIP() << "corpus not present";
  test::TempDir dir;
  const std::vector<std::string> paths(5, test::corpus_file("jpeg-q50-420.jpg").string());
  const PdfExportOptions options{LayoutGrid{2, 2}, PageSize::A4, 24, 96};
  const auto result = export_images_to_pdf(paths, options, (dir / "out.pdf").string());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->image_count, 5u);
  EXPECT_EQ(result->page_count, 2u);
  const auto info = test::run_command("pdfinfo " + quoted(dir / "out.pdf") + " 2>&1");
  EXPECT_TRUE(std::regex_search(info.out, std::regex("Pages: +2\n"))) << info.out;
}

// Writing: the destination is replaced whole or left as it was.
TEST(ExportWrite, ReplacesAnExistingFileAndCreatesMissingFolders) {
  if (!test::have_corpus()) GTEST_SKIP() << "corpus not present";
  test::TempDir dir;
  const fs::path out = dir / "new" / "deeper" / "out.pdf";
  const auto first = export_images_to_pdf({test::corpus_file("jpeg-q50-420.jpg").string()}, {}, out.string());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->output_path, out.string());
  const auto second = export_images_to_pdf({test::corpus_file("jpeg-grayscale.jpg").string()}, {}, out.string());
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(fs::file_size(out), second->bytes_written);
  EXPECT_EQ(leftovers(out.parent_path(), {"out.pdf"}), std::vector<std::string>{});
}

TEST(ExportWrite, FailedWriteLeavesTheOldFileIntact) {
  if (!test::have_corpus()) GTEST_SKIP() << "corpus not present";
  test::TempDir dir;
  const fs::path out = dir / "out.pdf";
  const Bytes old = {'%', 'P', 'D', 'F', '-', 'o', 'l', 'd'};
  test::write_bytes(out, old);
  // A file-size limit below the new file makes the temporary file's write fail part-way, the way
  // a full disk would, whoever runs the test (a read-only folder does not stop root).
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  const auto previous = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto result = export_images_to_pdf({test::corpus_file("jpeg-grayscale.jpg").string()}, {}, out.string());
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind("couldn't save the file: ", 0), 0u) << result.error();
  EXPECT_EQ(test::read_bytes(out), old);
  EXPECT_EQ(leftovers(dir.path(), {"out.pdf"}), std::vector<std::string>{});
}

TEST(ExportWrite, DestinationThatIsAFolderLeavesNoTemporaryFile) {
  if (!test::have_corpus()) GTEST_SKIP() << "corpus not present";
  test::TempDir dir;
  fs::create_directory(dir / "out.pdf");
  const auto result =
      export_images_to_pdf({test::corpus_file("jpeg-grayscale.jpg").string()}, {}, (dir / "out.pdf").string());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind("couldn't save the file: ", 0), 0u) << result.error();
  EXPECT_EQ(leftovers(dir.path(), {"out.pdf"}), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_directory(dir / "out.pdf"));
}

}  // namespace
}  // namespace vantorel::pdf
