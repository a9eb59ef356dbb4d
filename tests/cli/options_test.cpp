/*
 * Checks that parse_command_line turns argument lists into the right request kind. Convert lines
 * become a job config, compared as the same compact JSON the window's records encode. Pdf lines
 * become export options, and help and version flags become their own requests. A bad line becomes
 * exactly one UsageError text. Tables feed parameterized tests, so a new case is one row, and
 * every convert row has "convert" prepended by the test, so rows list only what follows the
 * command.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include "commands/records.h"

namespace vantorel::cli {
namespace {

std::expected<Request, UsageError> parse(const std::vector<std::string>& args) {
  // The views point into args, so they are valid only while the caller's vector lives, which is
  // until parse returns.
  std::vector<std::string_view> views(args.begin(), args.end());
  return parse_command_line(views);
}

// The settings as the window would send them, so a row reads like the page's request.
std::string config_json(const ConvertRequest& r) {
  // Comparing the encoded text checks every config field in one string, including defaults the row
  // never set, so a changed default fails the rows.
  return commands::compact_json(commands::encode_job_config(r.config));
}

// One convert row holds the arguments after the command and the expected config JSON. Its inputs
// and jobs default to a single "a.png" and 0, which most rows keep.
struct ConvertCase {
  const char* name;
  std::vector<std::string> args;
  std::string want_config;
  std::vector<std::string> want_inputs = {"a.png"};
  unsigned want_jobs = 0;
};

// The rows cover separate values (-q 70), attached values (-j4), --opt=value, and options before
// or after files. Sizes are binary: 1.5MB gives maxKb 1.5 × 1024 = 1536, and a bare 200 is read as
// 200 KB. WEBP and 800X600 show that case is ignored, jpg maps to jpeg, and the hex #00ff7F
// becomes [0,255,127].
const ConvertCase convert_cases[] = {
    {"defaults_are_the_windows",
     {"a.png", "-o", "out"},
     R"({"targetFormat":"jpeg","compression":{"mode":"quality","quality":85},"webpLossless":false,"resize":{"mode":"original"},"stripColorProfile":false,"jpegBackground":[255,255,255]})"},
    {"every_option_in_both_spellings",
     {"--to=webp", "-q", "70", "a.png", "--resize", "33.5%", "--strip-profile", "--output=out", "-j4"},
     R"({"targetFormat":"webp","compression":{"mode":"quality","quality":70},"webpLossless":false,"resize":{"mode":"percentage","percent":33.5},"stripColorProfile":true,"jpegBackground":[255,255,255]})",
     {"a.png"},
     4},
    {"max_size_in_megabytes_fit_and_background",
     {"a.png", "-o", "out", "--max-size", "1.5MB", "--fit", "1920x1080", "--background", "#00ff7F"},
     R"({"targetFormat":"jpeg","compression":{"mode":"targetSize","maxKb":1536},"webpLossless":false,"resize":{"mode":"fitWithin","width":1920,"height":1080},"stripColorProfile":false,"jpegBackground":[0,255,127]})"},
    {"lossless_webp_stretch",
     {"a.png", "-o", "out", "--to", "WEBP", "--lossless", "--stretch", "800X600"},
     R"({"targetFormat":"webp","compression":{"mode":"quality","quality":85},"webpLossless":true,"resize":{"mode":"exactStretch","width":800,"height":600},"stripColorProfile":false,"jpegBackground":[255,255,255]})"},
    {"crop_and_jpg_alias",
     {"a.png", "-o", "out", "--to", "jpg", "--crop", "0,10,640,480", "--max-size", "200"},
     R"({"targetFormat":"jpeg","compression":{"mode":"targetSize","maxKb":200},"webpLossless":false,"resize":{"mode":"crop","x":0,"y":10,"width":640,"height":480},"stripColorProfile":false,"jpegBackground":[255,255,255]})"},
    {"later_value_of_the_same_option_wins",
     {"a.png", "-o", "out", "--fit", "10x10", "--fit", "20x30", "-q", "5", "-q", "6"},
     R"({"targetFormat":"jpeg","compression":{"mode":"quality","quality":6},"webpLossless":false,"resize":{"mode":"fitWithin","width":20,"height":30},"stripColorProfile":false,"jpegBackground":[255,255,255]})"},
    // After "--" everything is a file, even a name that looks like an option; "-" is a file too.
    {"after_double_dash_only_files",
     {"-o", "out", "--", "--json", "-q", "-"},
     R"({"targetFormat":"jpeg","compression":{"mode":"quality","quality":85},"webpLossless":false,"resize":{"mode":"original"},"stripColorProfile":false,"jpegBackground":[255,255,255]})",
     {"--json", "-q", "-"}},
};

// Has no state of its own; each row of convert_cases becomes one instance, named by its name field
// through the lambda below.
class ParseConvert : public testing::TestWithParam<ConvertCase> {};

TEST_P(ParseConvert, IntoTheWindowsRecords) {
  std::vector<std::string> args = {"convert"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const auto request = parse(args);
  // Stops the row on a parse error and prints its text, so the std::get below never runs on an
  // error.
  ASSERT_TRUE(request) << request.error().text;
  // std::get throws if the parse produced another request kind, which fails the row.
  const auto& convert = std::get<ConvertRequest>(*request);
  EXPECT_EQ(config_json(convert), GetParam().want_config);
  EXPECT_EQ(convert.inputs, GetParam().want_inputs);
  // Every row names out as the output folder, whether as -o out or --output=out.
  EXPECT_EQ(convert.output_dir, "out");
  EXPECT_EQ(convert.jobs, GetParam().want_jobs);
  // A parsed convert request is never marked for estimating, whatever the options.
  EXPECT_FALSE(convert.config.for_estimate);
}

INSTANTIATE_TEST_SUITE_P(Table, ParseConvert, testing::ValuesIn(convert_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
  const char* name;
  std::vector<std::string> args;
  std::string want;  // the whole one-line text
};

// Each want is the exact one-line text, so any wording change must update this table. The rows
// show that options belong to one command (info rejects -q) and that flags reject =value. Values
// are range-checked: quality is a whole 1 to 100, fit sides 1 to 20000, grid 1 to 10, and max-size
// whole kilobytes from 1KB to 100MB, so 0.5KB fails. Conflicting options, options that do not suit
// the format, and missing inputs or output are refused.
const ErrorCase error_cases[] = {
    {"no_command", {}, "no command: choose convert, pdf or info"},
    {"unknown_command", {"shrink"}, "unknown command 'shrink': choose convert, pdf or info"},
    {"unknown_option", {"convert", "a.png", "-o", "out", "--qualty", "5"}, "unknown option '--qualty'"},
    {"missing_value", {"convert", "a.png", "-o"}, "option '-o' needs a value"},
    {"value_for_a_flag", {"convert", "a.png", "-o", "out", "--json=yes"}, "option '--json' takes no value"},
    {"quality_out_of_range",
     {"convert", "a.png", "-o", "out", "-q", "0"},
     "--quality: expected a whole number from 1 to 100, not '0'"},
    {"quality_with_fraction",
     {"convert", "a.png", "-o", "out", "--quality", "85.0"},
     "--quality: expected a whole number from 1 to 100, not '85.0'"},
    {"unknown_format",
     {"convert", "a.png", "-o", "out", "--to", "heic"},
     "--to: unknown format 'heic' (choose jpeg, png, webp, tiff, gif, bmp or avif)"},
    {"max_size_not_whole_kilobytes",
     {"convert", "a.png", "-o", "out", "--max-size", "0.5KB"},
     "--max-size: expected a size from 1KB to 100MB such as 200KB or 1.5MB, not '0.5KB'"},
    {"two_ways_to_resize",
     {"convert", "a.png", "-o", "out", "--fit", "10x10", "--crop", "0,0,5,5"},
     "--fit and --crop cannot be combined: choose one way to resize"},
    {"quality_and_max_size",
     {"convert", "a.png", "-o", "out", "-q", "80", "--max-size", "200KB"},
     "--quality and --max-size cannot be combined: choose one"},
    {"quality_for_a_lossless_format",
     {"convert", "a.png", "-o", "out", "--to", "png", "-q", "80"},
     "--quality has no effect on PNG output, which is lossless (it applies to JPEG, WebP and AVIF)"},
    {"lossless_with_quality",
     {"convert", "a.png", "-o", "out", "--to", "webp", "--lossless", "--max-size", "9"},
     "--max-size cannot be combined with --lossless, which keeps every detail"},
    {"lossless_without_webp",
     {"convert", "a.png", "-o", "out", "--lossless"},
     "--lossless applies to WebP output only: add --to webp"},
    {"background_for_png",
     {"convert", "a.png", "-o", "out", "--to", "png", "--background", "000000"},
     "--background has no effect on PNG output (it applies to JPEG and GIF)"},
    {"crop_without_a_height",
     {"convert", "a.png", "-o", "out", "--crop", "0,0,5"},
     "--crop: expected X,Y,WIDTH,HEIGHT in pixels (width and height at least 1), not '0,0,5'"},
    {"fit_beyond_the_windows_bounds",
     {"convert", "a.png", "-o", "out", "--fit", "20001x10"},
     "--fit: expected WIDTHxHEIGHT with each side from 1 to 20000, not '20001x10'"},
    {"no_inputs", {"convert", "-o", "out"}, "no input files: name at least one FILE or DIR"},
    {"no_output_folder", {"convert", "a.png"}, "no output folder: add -o OUTDIR"},
    {"pdf_grid_too_large",
     {"pdf", "a.png", "-o", "a.pdf", "--grid", "11x1"},
     "--grid: expected ROWSxCOLUMNS with each from 1 to 10 such as 2x2, not '11x1'"},
    {"pdf_without_output", {"pdf", "a.png"}, "no PDF file: add -o OUT.pdf"},
    {"info_option_of_convert", {"info", "a.png", "-q", "5"}, "unknown option '-q'"},
};

class ParseErrors : public testing::TestWithParam<ErrorCase> {};

// A row that parses without error fails at ASSERT_FALSE; otherwise only the error text is
// compared.
TEST_P(ParseErrors, OneLineSayingWhat) {
  const auto request = parse(GetParam().args);
  ASSERT_FALSE(request);
  EXPECT_EQ(request.error().text, GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Table, ParseErrors, testing::ValuesIn(error_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Inputs keep command-line order and may mix folders and files ("scans", "b.jpg"). --grid 2x3
// gives rows 2 and cols 3, rows first.
TEST(ParsePdf, OptionsIntoTheExportRecord) {
  const auto request = parse({"pdf", "scans", "b.jpg", "-o", "out.pdf", "--grid", "2x3", "--page", "letter", "--margin",
                              "12.5", "--dpi", "300", "--json"});
  ASSERT_TRUE(request) << request.error().text;
  const auto& pdf = std::get<PdfRequest>(*request);
  EXPECT_EQ(pdf.inputs, (std::vector<std::string>{"scans", "b.jpg"}));
  EXPECT_EQ(pdf.output_path, "out.pdf");
  // get_if yields null when the layout is not a grid, and the ASSERT stops before that pointer is
  // read.
  const auto* grid = std::get_if<pdf::LayoutGrid>(&pdf.options.layout);
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->rows, 2u);
  EXPECT_EQ(grid->cols, 3u);
  EXPECT_EQ(pdf.options.page_size, pdf::PageSize::Letter);
  // 12.5 and 300 are exact in binary floating point, so exact equality is sound here.
  EXPECT_EQ(pdf.options.margin_pt, 12.5f);
  EXPECT_EQ(pdf.options.dpi, 300.0f);
  EXPECT_TRUE(pdf.json);

  // Without options: the window's starting PDF settings.
  const auto plain = std::get<PdfRequest>(*parse({"pdf", "a.png", "-o", "a.pdf"}));
  // The defaults are one image per page, a page fitted to the image, a 24 point margin and 96 dpi.
  EXPECT_TRUE(std::holds_alternative<pdf::LayoutOnePerPage>(plain.options.layout));
  EXPECT_EQ(plain.options.page_size, pdf::PageSize::FitToImage);
  EXPECT_EQ(plain.options.margin_pt, 24.0f);
  EXPECT_EQ(plain.options.dpi, 96.0f);
}

// Top-level help in each of three spellings yields an empty command name. "help CMD" and "CMD
// --help" or "CMD -h" yield CMD, which the expression takes from args[1] after "help" and from
// args[0] otherwise.
TEST(ParseHelp, EveryWayOfAsking) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"help"}})
    EXPECT_EQ(std::get<HelpRequest>(*parse(args)).command, "");
  // A command's help wins over what the line lacks (here the output folder).
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"help", "convert"}, {"convert", "--help"}, {"pdf", "a.png", "-h"}})
    EXPECT_EQ(std::get<HelpRequest>(*parse(args)).command, args[0] == "help" ? args[1] : args[0]);
  // --version alone becomes a VersionRequest.
  EXPECT_TRUE(std::holds_alternative<VersionRequest>(*parse({"--version"})));
}

}  // namespace
}  // namespace vantorel::cli
