// Page sizes and drawing matrices in the produced file, for every layout and turn.
#include <gtest/gtest.h>

#include <regex>

#include "pdf/layout.h"
#include "pdf/pdf_reader.h"
#include "pdf/prepare_image.h"
#include "support/test_support.h"

namespace vantorel::pdf {
namespace {

// Pixel size of one test image, plus the turn and mirror that build_document should apply to it.
struct Picture {
  std::uint32_t width;
  std::uint32_t height;
  std::uint16_t rotation = 0;
  bool mirrored = false;
};
// The MediaBox text expected for one page, with one "cm" matrix per image in drawing order.
struct Page {
  const char* media_box;
  std::vector<const char*> matrices;
};
struct LayoutCase {
  const char* name;
  std::vector<Picture> pictures;
  PdfExportOptions options;
  std::vector<Page> pages;
};

const PdfExportOptions fit96{LayoutOnePerPage{}, PageSize::FitToImage, 24, 96};
PdfExportOptions with(PdfLayoutMode layout, PageSize size, float margin, float dpi = 96) {
  return {layout, size, margin, dpi};
}

// Fixed page sizes take pixels as points and only shrink. The A4 usable width is 595 − 2·24 = 547,
// so 4000x3000 becomes 547x410.25, centred at y = (842 − 410.25)/2 = 215.875. Grid cells are 8 pt
// apart: 2x2 on A4 gives 269.5x393 cells, so the first 200x100 image sits at x = 24 + 34.75 =
// 58.75. On letter with margin 10, 3x3 gives 192x252 cells, and 640x480 shrinks to 192x144 at y =
// 530 + 54 = 584. With margin 500, the 1 pt box holds 1x0.5, centred at y = 500.25.
const LayoutCase layout_cases[] = {
    {"fit_full_hd", {{1920, 1080}}, fit96, {{"[0 0 1440 810]", {"1440 0 0 810 0 0"}}}},
    {"fit_odd_width_quarter_points", {{1001, 10}}, fit96, {{"[0 0 750.75 7.5]", {"750.75 0 0 7.5 0 0"}}}},
    {"fit_dpi_zero_is_96",
     {{1920, 1080}},
     with(LayoutOnePerPage{}, PageSize::FitToImage, 24, 0),
     {{"[0 0 1440 810]", {"1440 0 0 810 0 0"}}}},
    {"fit_dpi_negative_is_96",
     {{1920, 1080}},
     with(LayoutOnePerPage{}, PageSize::FitToImage, 24, -300),
     {{"[0 0 1440 810]", {"1440 0 0 810 0 0"}}}},
    {"fit_300_dpi",
     {{600, 300}},
     with(LayoutOnePerPage{}, PageSize::FitToImage, 24, 300),
     {{"[0 0 144 72]", {"144 0 0 72 0 0"}}}},
    {"fit_tiny_page_is_one_point",
     {{1, 1}},
     with(LayoutOnePerPage{}, PageSize::FitToImage, 24, 600),
     {{"[0 0 1 1]", {"1 0 0 1 0 0"}}}},
    {"fit_turned_90", {{4000, 3000, 90}}, fit96, {{"[0 0 2250 3000]", {"0 -3000 2250 0 0 3000"}}}},
    {"fit_turned_180", {{4000, 3000, 180}}, fit96, {{"[0 0 3000 2250]", {"-3000 0 0 -2250 3000 2250"}}}},
    {"fit_turned_270", {{4000, 3000, 270}}, fit96, {{"[0 0 2250 3000]", {"0 3000 -2250 0 2250 0"}}}},
    // The mirrored orientations: flipped left to right (2), upside down (4), transposed (5) and
    // transverse (7); the page takes the displayed shape.
    {"fit_mirrored", {{4000, 3000, 0, true}}, fit96, {{"[0 0 3000 2250]", {"-3000 0 0 2250 3000 0"}}}},
    {"fit_mirrored_turned_180", {{4000, 3000, 180, true}}, fit96, {{"[0 0 3000 2250]", {"3000 0 0 -2250 0 2250"}}}},
    {"fit_mirrored_turned_270", {{4000, 3000, 270, true}}, fit96, {{"[0 0 2250 3000]", {"0 -3000 -2250 0 2250 3000"}}}},
    {"fit_mirrored_turned_90", {{4000, 3000, 90, true}}, fit96, {{"[0 0 2250 3000]", {"0 3000 2250 0 0 0"}}}},
    {"a4_mirrored_turned_photo_is_centred",
     {{4000, 3000, 90, true}},
     with(LayoutOnePerPage{}, PageSize::A4, 24),
     {{"[0 0 595 842]", {"0 729.3333 547 0 24 56.333344"}}}},
    {"a4_shrinks_large_photo",
     {{4000, 3000}},
     with(LayoutOnePerPage{}, PageSize::A4, 24),
     {{"[0 0 595 842]", {"547 0 0 410.25 24 215.875"}}}},
    {"a4_turned_photo_is_portrait",
     {{4000, 3000, 90}},
     with(LayoutOnePerPage{}, PageSize::A4, 24),
     {{"[0 0 595 842]", {"0 -729.3333 547 0 24 785.6666"}}}},
    {"letter_never_enlarges",
     {{200, 100}},
     with(LayoutOnePerPage{}, PageSize::Letter, 24),
     {{"[0 0 612 792]", {"200 0 0 100 206 346"}}}},
    {"negative_margin_is_zero",
     {{1000, 1000}},
     with(LayoutOnePerPage{}, PageSize::Letter, -50),
     {{"[0 0 612 792]", {"612 0 0 612 0 90"}}}},
    // A margin beyond half the page leaves one point square; the corner may lie off the page.
    {"margin_beyond_half_page",
     {{200, 100}},
     with(LayoutOnePerPage{}, PageSize::A4, 500),
     {{"[0 0 595 842]", {"1 0 0 0.5 500 500.25"}}}},
    {"grid_five_on_two_a4_pages",
     std::vector<Picture>(5, Picture{200, 100}),
     with(LayoutGrid{2, 2}, PageSize::A4, 24),
     {{"[0 0 595 842]",
       {"200 0 0 100 58.75 571.5", "200 0 0 100 336.25 571.5", "200 0 0 100 58.75 170.5", "200 0 0 100 336.25 170.5"}},
      {"[0 0 595 842]", {"200 0 0 100 58.75 571.5"}}}},
    {"grid_fit_to_image_means_a4",
     {{200, 100}},
     with(LayoutGrid{1, 1}, PageSize::FitToImage, 0),
     {{"[0 0 595 842]", {"200 0 0 100 197.5 371"}}}},
    {"grid_letter_three_by_three",
     {{640, 480}, {640, 480}},
     with(LayoutGrid{3, 3}, PageSize::Letter, 10),
     {{"[0 0 612 792]", {"192 0 0 144 10 584", "192 0 0 144 210 584"}}}},
    {"grid_zero_rows_and_cols_is_one",
     {{200, 100}, {200, 100}},
     with(LayoutGrid{0, 0}, PageSize::A4, 0),
     {{"[0 0 595 842]", {"200 0 0 100 197.5 371"}}, {"[0 0 595 842]", {"200 0 0 100 197.5 371"}}}},
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class Layout : public testing::TestWithParam<LayoutCase> {};

// Each image is a uniform grey buffer, so the test checks only placement and document structure,
// not pixels.
TEST_P(Layout, MediaBoxesAndMatricesInTheFile) {
  const LayoutCase& c = GetParam();
  std::vector<PdfImage> images;
  for (const Picture& p : c.pictures) {
    PdfImage image;
    // Widening to size_t before multiplying keeps width·height from being computed in 32 bits.
    image.data = zlib_compress(std::vector<std::uint8_t>(std::size_t{p.width} * p.height, 0x40));
    image.color_space = ColorSpace::DeviceGray;
    image.width = p.width;
    image.height = p.height;
    image.rotation = p.rotation;
    image.mirrored = p.mirrored;
    images.push_back(std::move(image));
  }
  // build_document takes the images by move, so they are not used after this call.
  BuiltDocument built = build_document(std::move(images), c.options);
  EXPECT_EQ(built.page_count, c.pages.size());
  auto bytes = serialise_document(std::move(built.document));
  ASSERT_TRUE(bytes) << bytes.error();
  const test::ReadPdf pdf = test::read_pdf(*bytes);
  ASSERT_EQ(pdf.error, "");

  // The page tree lists the pages in order; each page's content draws its images in order.
  const std::vector<std::uint32_t> pages = test::objects_with(pdf, "/Type/Page/");
  ASSERT_EQ(pages.size(), c.pages.size());
  std::string kids;
  for (std::uint32_t n : pages) kids += (kids.empty() ? "" : " ") + std::to_string(n) + " 0 R";
  // Object 1 is always the page tree, and its Kids must list every page in page order.
  EXPECT_EQ(pdf.at(1).dict, "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages.size()) + ">>");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::string& page = pdf.at(pages[i]).dict;
    EXPECT_NE(page.find(std::string("/MediaBox") + c.pages[i].media_box), std::string::npos) << page;
    // Per page: its images, then its content stream, then the page itself.
    const std::uint32_t contents = pages[i] - 1;
    EXPECT_NE(page.find("/Contents " + std::to_string(contents) + " 0 R/Resources"), std::string::npos);
    std::string want_content, want_xobjects;
    const std::size_t count = c.pages[i].matrices.size();
    for (std::size_t k = 0; k < count; ++k) {
      const std::string name = "Im" + std::to_string(k);
      if (k) want_content += '\n';
      // Each draw is wrapped in q/Q so one image's matrix does not carry over to the next. The
      // lines are joined with newlines, with none after the last.
      want_content += std::string("q\n") + c.pages[i].matrices[k] + " cm\n/" + name + " Do\nQ";
      want_xobjects += "/" + name + " " + std::to_string(contents - count + k) + " 0 R";
    }
    EXPECT_EQ(pdf.at(contents).stream, want_content);
    EXPECT_NE(page.find("/Resources<</XObject<<" + want_xobjects + ">>>>>>"), std::string::npos) << page;
  }
  // The cross-reference stream is the last object, and the catalog comes just before it.
  const std::uint32_t catalog = pdf.xref_number - 1;
  EXPECT_EQ(pdf.at(catalog).dict, "<</Type/Catalog/Pages 1 0 R>>");
  // /Size is one past the highest object number. /W[1 4 2] gives the entry field widths, and
  // /Index[1 n] covers objects 1 through the xref stream itself.
  EXPECT_NE(pdf.at(pdf.xref_number)
                .dict.find("/Size " + std::to_string(pdf.xref_number + 1) + "/W[1 4 2]/Index[1 " +
                           std::to_string(pdf.xref_number) + "]"),
            std::string::npos);

  // Independent readers accept the file and see the pages.
  test::TempDir dir;
  test::write_bytes(dir / "out.pdf", *bytes);
  const auto check = test::run_command("qpdf --check '" + (dir / "out.pdf").string() + "' 2>&1");
  EXPECT_EQ(check.status, 0) << check.out;
  const auto info = test::run_command("pdfinfo '" + (dir / "out.pdf").string() + "' 2>&1");
  // pdfinfo must report the same page count that build_document returned.
  EXPECT_TRUE(std::regex_search(info.out, std::regex("Pages: +" + std::to_string(c.pages.size()) + "\n"))) << info.out;
}

// Instances are named after the case names, so a failure names the layout that broke.
INSTANTIATE_TEST_SUITE_P(Table, Layout, testing::ValuesIn(layout_cases),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace vantorel::pdf
