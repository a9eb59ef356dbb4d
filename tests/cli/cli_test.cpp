// The program end to end: real corpus files, real outputs on disk, real signals and terminals.
#include <signal.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>

#include "cli/cli_process.h"
#include "commands/records.h"
#include "formats/decode.h"
#include "support/test_support.h"

namespace vantorel::test {
namespace {

namespace fs = std::filesystem;

// Skips rather than fails when the sample images are absent, naming the folder it looked in; every
// test that reads corpus files starts with it, while the usage-error test needs no corpus and runs
// regardless.
#define NEED_CORPUS() \
  if (!have_corpus()) GTEST_SKIP() << "no corpus at " << corpus_dir()

// Returned as a string because run_cli takes string arguments and the expected outputs are built
// by concatenating paths.
std::string corpus(const char* name) { return corpus_file(name).string(); }

// Only newline-terminated lines are kept: "a\nb" gives one line and "" gives none, so counting
// result lines counts complete lines only.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Each pass starts just past the previous newline; two newlines in a row yield an empty string.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    out.push_back(text.substr(start, end - start));
  return out;
}

// Every file below `folder`, relative to it, sorted.
std::set<std::string> files_in(const fs::path& folder) {
  std::set<std::string> out;
  // A folder that was never made gives an empty set, so a test can check that nothing was written
  // without the iterator throwing.
  if (!fs::exists(folder)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) out.insert(entry.path().lexically_relative(folder).string());
  return out;
}

// Looks only at the last name component, in any subfolder, for the prefix of files still being
// written; one left behind means an interrupted or failed write was not cleaned up.
bool has_temporary(const std::set<std::string>& names) {
  for (const auto& name : names)
    if (fs::path(name).filename().string().starts_with(".tmp-vantorel-")) return true;
  return false;
}

// The picture's size when the file decodes, else nothing.
std::optional<std::pair<std::uint32_t, std::uint32_t>> decoded_size(const fs::path& file) {
  // Decoding with the program's own decoder checks that an output is a whole image, not merely
  // present; a failed decode compares unequal to any pair in EXPECT_EQ.
  const auto image = formats::decode_source(read_bytes(file));
  if (!image) return std::nullopt;
  return std::pair{image->width, image->height};
}

// One truncated input among four: exit code 1 reports the failure, yet the other three are still
// written, each with the .jpg extension when no --to is given. --fit 640x480 shrinks the 3 MP
// photo to exactly 640x480 but leaves the 57x57 PNG and the 128x128 GIF at their own sizes.
TEST(CliConvert, ConvertsTheGoodFilesAndNamesTheOneThatFails) {
  NEED_CORPUS();
  TempDir dir;
  const auto out = dir / "out";
  const auto run = run_cli({"convert", corpus("jpeg-photo-3mp-hp-photosmart.jpg"), corpus("png-iccp.png"),
                            corpus("jpeg-truncated.jpg"), corpus("gif-hopper.gif"), "-o", out.string(), "--fit",
                            "640x480", "-j", "2"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(files_in(out),
            (std::set<std::string>{"jpeg-photo-3mp-hp-photosmart.jpg", "png-iccp.jpg", "gif-hopper.jpg"}));
  EXPECT_EQ(decoded_size(out / "jpeg-photo-3mp-hp-photosmart.jpg"), std::pair(640u, 480u));
  EXPECT_EQ(decoded_size(out / "png-iccp.jpg"), std::pair(57u, 57u));  // never enlarged
  EXPECT_EQ(decoded_size(out / "gif-hopper.jpg"), std::pair(128u, 128u));
  // One result line per written file; the failed file adds nothing to standard output.
  EXPECT_EQ(lines(run.out).size(), 3u) << run.out;
  EXPECT_NE(run.out.find(corpus("png-iccp.png") + " -> " + (out / "png-iccp.jpg").string() + ": "), std::string::npos);
  // The failure in the window's words, and nothing else on standard error (it is not a terminal).
  EXPECT_EQ(run.err, "vantorel: " + corpus("jpeg-truncated.jpg") +
                         ": file appears to be truncated or incomplete (missing end-of-file marker)\n");
}

// With --json, the failure is reported as an object on standard output, and standard error stays
// empty.
TEST(CliConvert, JsonGivesOneObjectPerFile) {
  NEED_CORPUS();
  TempDir dir;
  const auto run = run_cli({"convert", "--json", "--to", "webp", corpus("png-iccp.png"), corpus("jpeg-truncated.jpg"),
                            corpus("bmpsuite-good-rgb24.bmp"), "-o", (dir / "out").string()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "");
  std::map<std::string, nlohmann::ordered_json> by_path;
  for (const auto& line : lines(run.out)) {
    // Each line must parse on its own as one JSON object; keying by path makes the checks
    // independent of result order.
    const auto object = nlohmann::ordered_json::parse(line);
    by_path[object.at("path")] = object;
  }
  ASSERT_EQ(by_path.size(), 3u) << run.out;
  const auto& good = by_path[corpus("png-iccp.png")];
  std::vector<std::string> keys;
  // ordered_json keeps keys in the order written, so this checks both the set of keys and their
  // order.
  for (const auto& [key, value] : good.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "outputPath", "bytesBefore", "bytesAfter", "width", "height",
                                            "keptOriginalEncoding", "targetSizeMissed"}));
  EXPECT_EQ(good["outputPath"], (dir / "out" / "png-iccp.webp").string());
  // bytesAfter must match the size of the file on disk.
  EXPECT_EQ(good["bytesAfter"], fs::file_size(dir / "out" / "png-iccp.webp"));
  // Comparing dumps means a failed file's object holds exactly these two keys, in this order, and
  // nothing else.
  EXPECT_EQ(
      by_path[corpus("jpeg-truncated.jpg")].dump(),
      nlohmann::ordered_json({{"path", corpus("jpeg-truncated.jpg")},
                              {"error", "file appears to be truncated or incomplete (missing end-of-file marker)"}})
          .dump());
  EXPECT_EQ(by_path[corpus("bmpsuite-good-rgb24.bmp")]["width"], 127);
}

// Walks the input folder recursively, rebuilds its subfolders under the output folder, skips the
// hidden ".thumbnails" folder, and picks files by content, not name: readme.txt is converted and
// notes.jpg is skipped without making the exit code nonzero.
TEST(CliConvert, FoldersKeepTheirStructureAndNothingIsOverwritten) {
  NEED_CORPUS();
  TempDir dir;
  const auto in = dir / "in";
  fs::create_directories(in / "2021" / "june");
  fs::create_directories(in / ".thumbnails");
  fs::copy_file(corpus("png-iccp.png"), in / "a.png");
  fs::copy_file(corpus("gif-hopper.gif"), in / "2021" / "june" / "b.gif");
  fs::copy_file(corpus("jpeg-exif-orientation-6-hopper.jpg"), in / "2021" / "c.jpg");
  fs::copy_file(corpus("png-iccp.png"), in / ".thumbnails" / "a.png");
  fs::copy_file(corpus("png-iccp.png"), in / "readme.txt");  // an image, whatever its name
  write_bytes(in / "notes.jpg", {'n', 'o', 't', 'e'});       // not an image, whatever its name

  // The output folder inside the input one: a second run must not convert the first's outputs.
  const auto out = in / "converted";
  const std::vector<std::string> args = {"convert", in.string(), "-o", out.string(), "--to", "png"};
  const auto first = run_cli(args);
  EXPECT_EQ(first.exit_code, 0) << first.err;
  // No "converted/..." names here: outputs are listed relative to the output folder itself.
  const std::set<std::string> once = {"a.png", "readme.png", "2021/c.png", "2021/june/b.png"};
  EXPECT_EQ(files_in(out), once);
  const auto first_bytes = read_bytes(out / "a.png");

  // If the second run converted the first run's outputs, more than these eight names would appear.
  const auto second = run_cli(args);
  EXPECT_EQ(second.exit_code, 0) << second.err;
  std::set<std::string> twice = once;
  // Existing outputs are kept and each new one gets " (1)" before its extension.
  for (const char* name : {"a (1).png", "readme (1).png", "2021/c (1).png", "2021/june/b (1).png"}) twice.insert(name);
  EXPECT_EQ(files_in(out), twice);
  // The first run's file is left byte for byte as it was.
  EXPECT_EQ(read_bytes(out / "a.png"), first_bytes);
  EXPECT_EQ(decoded_size(out / "2021" / "c (1).png"), std::pair(128u, 128u));
}

// Two sources with the same stem in different folders, converted in parallel into one folder:
// neither overwrites the other, and one takes the " (1)" name.
TEST(CliConvert, FilesOfTheSameNameAtOnceGetDistinctNames) {
  NEED_CORPUS();
  TempDir dir;
  fs::create_directories(dir / "x");
  fs::create_directories(dir / "y");
  fs::copy_file(corpus("png-iccp.png"), dir / "x" / "photo.png");
  fs::copy_file(corpus("gif-hopper.gif"), dir / "y" / "photo.gif");
  const auto run = run_cli({"convert", (dir / "x" / "photo.png").string(), (dir / "y" / "photo.gif").string(), "-o",
                            (dir / "out").string(), "-j", "2"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(files_in(dir / "out"), (std::set<std::string>{"photo.jpg", "photo (1).jpg"}));
  // Which file took which name depends on which finished first; both are there, whole.
  std::set<std::pair<std::uint32_t, std::uint32_t>> sizes;
  // value() throws when a file does not decode, failing the test.
  for (const char* name : {"photo.jpg", "photo (1).jpg"}) sizes.insert(decoded_size(dir / "out" / name).value());
  EXPECT_EQ(sizes, (std::set<std::pair<std::uint32_t, std::uint32_t>>{{57, 57}, {128, 128}}));
}

// "--" ends option parsing, so a path that begins with "--" is taken as a file; its output keeps
// the whole name and adds ".jpg".
TEST(CliConvert, AFileNamedLikeAnOptionAfterDoubleDash) {
  NEED_CORPUS();
  TempDir dir;
  fs::copy_file(corpus("png-iccp.png"), dir / "--json");
  const auto run = run_cli({"convert", "-o", (dir / "out").string(), "--", (dir / "--json").string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(files_in(dir / "out"), (std::set<std::string>{"--json.jpg"}));
}

// A regular file stands where a parent folder is needed, so making the output folder fails with
// the system's "Not a directory"; empty standard output shows that no file was started.
TEST(CliConvert, AnOutputFolderThatCannotBeMadeStopsBeforeAnyWork) {
  NEED_CORPUS();
  TempDir dir;
  write_bytes(dir / "taken", {1});
  const auto run = run_cli({"convert", corpus("png-iccp.png"), "-o", (dir / "taken" / "out").string()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "vantorel: could not create the output folder " + (dir / "taken" / "out").string() + ": Not a directory\n");
}

// Usage errors exit with 2, apart from 1 for failed files, and need no corpus; 101 is just past
// the accepted 1 to 100 range.
TEST(CliConvert, UsageErrorsExitTwoWithAHint) {
  const auto run = run_cli({"convert", "a.png", "-o", "out", "--quality", "101"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "vantorel: --quality: expected a whole number from 1 to 100, not '101'\n"
            "Try 'vantorel convert --help'.\n");
  // An unknown command lists the valid ones and points at the top-level help instead of a
  // command's.
  EXPECT_EQ(run_cli({"frobnicate"}).err,
            "vantorel: unknown command 'frobnicate': choose convert, pdf or info\nTry 'vantorel --help'.\n");
}

// One quick file first, so its result line shows that the jobs are under way; then large photos
// whose at-most-20-KB AVIF search takes several seconds each, long enough to be interrupted.
std::vector<std::string> slow_batch(const TempDir& dir) {
  // --json makes each result one parseable line, and -j 2 keeps two jobs running at once, so an
  // interrupt finds work in progress.
  std::vector<std::string> args = {"convert",
                                   "--json",
                                   "-j",
                                   "2",
                                   "--to",
                                   "avif",
                                   "--max-size",
                                   "20KB",
                                   "-o",
                                   (dir / "out").string(),
                                   corpus("png-iccp.png")};
  // The same photo four times over, to keep both jobs busy.
  for (int i = 0; i < 4; ++i) args.push_back(corpus("jpeg-photo-8mp-picos-de-europa-420.jpg"));
  return args;
}

// Whatever an interrupt cut short, the output folder holds only whole files (AVIF is judged by
// its own library's decoder, since it is an output format only).
void expect_only_whole_outputs(const fs::path& out) {
  // Checks run on whatever names remain, so a run cut short with no outputs at all still passes
  // here.
  const auto names = files_in(out);
  EXPECT_FALSE(has_temporary(names));
  for (const auto& name : names) {
    // ASSERT stops at the first name that is not AVIF, since only AVIF outputs are expected.
    ASSERT_EQ(fs::path(name).extension(), ".avif");
    // The external decoder's exit status alone decides; its output is discarded, and the path is
    // single-quoted for the shell.
    EXPECT_EQ(run_command("avifdec --info '" + (out / name).string() + "' >/dev/null 2>&1").status, 0) << name;
  }
}

// Waits for the PNG's result line to prove the jobs are under way before interrupting; the process
// must end by the signal itself, not with an exit code.
TEST(CliInterrupt, CtrlCStopsTheFilesUnderWayAndLeavesNothingBehind) {
  NEED_CORPUS();
  TempDir dir;
  CliProcess cli(slow_batch(dir));
  const auto first = cli.wait_for_line();
  ASSERT_NE(first.find("png-iccp.avif"), std::string::npos) << first;
  cli.send(SIGINT);
  const auto run = cli.finish();
  EXPECT_EQ(run.signal, SIGINT) << "exit " << run.exit_code << ": " << run.err;
  // The running jobs stopped at their next check point and said so; no photo was finished.
  const auto results = lines(run.out);
  for (std::size_t i = 1; i < results.size(); ++i)
    EXPECT_EQ(nlohmann::json::parse(results[i])["error"], "cancelled") << results[i];
  // Only the PNG's output remains: no photo, whole or partial, is left in the folder.
  EXPECT_EQ(files_in(dir / "out"), (std::set<std::string>{"png-iccp.avif"}));
  expect_only_whole_outputs(dir / "out");
}

// Two interrupts back to back; standard output is not checked because it may be cut off, only that
// the folder holds no temporary file and every output is whole.
TEST(CliInterrupt, ASecondCtrlCEndsAtOnceAndStillLeavesNoTemporaryFile) {
  NEED_CORPUS();
  TempDir dir;
  CliProcess cli(slow_batch(dir));
  ASSERT_NE(cli.wait_for_line().find("png-iccp.avif"), std::string::npos);
  cli.send(SIGINT);
  cli.send(SIGINT);
  const auto run = cli.finish();
  EXPECT_EQ(run.signal, SIGINT);
  expect_only_whole_outputs(dir / "out");
}

TEST(CliProgress, DrawnOnlyOnATerminal) {
  NEED_CORPUS();
  TempDir dir;
  const std::vector<std::string> args = {
      "convert", corpus("png-iccp.png"), corpus("gif-hopper.gif"), corpus("bmpsuite-good-rgb24.bmp"),
      "-o",      (dir / "out").string()};
  // Run on a pseudo-terminal, so the program sees a terminal on standard output.
  const auto terminal = CliProcess(args, CliProcess::Output::Terminal).finish();
  EXPECT_EQ(terminal.exit_code, 0);
  // The line is redrawn in place and cleared before each result and at the end.
  EXPECT_NE(terminal.out.find("\r["), std::string::npos) << terminal.out;
  EXPECT_NE(terminal.out.find("3/3 files, saved "), std::string::npos) << terminal.out;
  EXPECT_NE(terminal.out.find("vantorel: converted 3 of 3 files in "), std::string::npos) << terminal.out;

  // The same arguments through a pipe: exactly three result lines, no carriage return, no summary
  // and an empty standard error.
  const auto piped = run_cli(args);
  EXPECT_EQ(piped.exit_code, 0);
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(lines(piped.out).size(), 3u);
  EXPECT_EQ(piped.out.find('\r'), std::string::npos);
}

TEST(CliInfo, ACameraPhotoAndWhatAConversionRemoves) {
  NEED_CORPUS();
  const auto photo = corpus("jpeg-photo-4mp-olympus-com-exif-xmp.jpg");
  const auto text = run_cli({"info", photo});
  EXPECT_EQ(text.exit_code, 0);
  // The whole text block is compared exactly, labels aligned in one column.
  EXPECT_EQ(text.out, photo +
                          "\n"
                          "  format:            JPEG, 2560x1600, 475.9 KB\n"
                          "  colour profile:    sRGB IEC61966-2.1\n"
                          "  JPEG quality:      90\n"
                          "  a conversion removes:\n"
                          "    EXIF:            4.5 KB\n"
                          "      camera:        OLYMPUS IMAGING CORP. E-M1\n"
                          "      taken:         2015-07-21 16:17:44\n"
                          "    XMP:             2.7 KB\n"
                          "    comment:         LGPLv3 Risto Saukonp\xC3\xA4\xC3\xA4\n");

  // The maker is said once when the model repeats it ("Canon", "Canon EOS DIGITAL REBEL"), and a
  // comment's line breaks become spaces.
  const auto canon = run_cli({"info", corpus("jpeg-makernote-canon-8x8.jpg"), corpus("gif-exiftool-8x8.gif")}).out;
  EXPECT_NE(canon.find("      camera:        Canon EOS DIGITAL REBEL\n"), std::string::npos) << canon;
  EXPECT_NE(canon.find("    comment:         SCANNERMAKER: Canon SCANNER: Canon EOS"), std::string::npos) << canon;

  const auto json =
      run_cli({"info", "--json", photo, corpus("jpeg-exif-orientation-6-hopper.jpg"), corpus("jpeg-truncated.jpg")});
  // The exit code is 1 because one file is invalid, yet all three files are still reported, in
  // argument order.
  EXPECT_EQ(json.exit_code, 1);  // the truncated file cannot be converted
  const auto results = lines(json.out);
  ASSERT_EQ(results.size(), 3u);
  const auto camera = nlohmann::json::parse(results[0]);
  EXPECT_EQ(camera["colorProfile"]["description"], "sRGB IEC61966-2.1");
  EXPECT_EQ(camera["exif"]["model"], "E-M1");
  EXPECT_EQ(camera["comments"].size(), 1u);
  const auto rotated = nlohmann::json::parse(results[1]);
  EXPECT_EQ(rotated["valid"], true);
  EXPECT_EQ(rotated["width"], 128);
  EXPECT_EQ(rotated["jpegQuality"], 75);
  const auto truncated = nlohmann::json::parse(results[2]);
  // A file that fails validation still reports the format it was recognised as.
  EXPECT_EQ(truncated["valid"], false);
  EXPECT_EQ(truncated["format"], "jpeg");
}

TEST(CliPdf, WritesOnePdfFromFilesAndFolders) {
  NEED_CORPUS();
  TempDir dir;
  fs::create_directories(dir / "scans");
  fs::copy_file(corpus("png-iccp.png"), dir / "scans" / "1.png");
  fs::copy_file(corpus("gif-hopper.gif"), dir / "scans" / "2.gif");
  const auto pdf = dir / "out" / "scans.pdf";
  // Loose files and a folder mixed together; a 2x2 grid puts all three images on one A4 page.
  const auto run = run_cli({"pdf", corpus("jpeg-photo-3mp-hp-photosmart.jpg"), (dir / "scans").string(), "-o",
                            pdf.string(), "--grid", "2x2", "--page", "a4", "--json"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The JSON summary is one compact object compared as exact text, and bytesWritten must equal the
  // size on disk.
  EXPECT_EQ(run.out, R"({"outputPath":")" + pdf.string() + R"(","imageCount":3,"pageCount":1,"bytesWritten":)" +
                         std::to_string(fs::file_size(pdf)) + "}\n");
  const auto bytes = read_bytes(pdf);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "%PDF-");
  // The "out" folder did not exist beforehand; the run created it and left no temporary file in
  // it.
  EXPECT_FALSE(has_temporary(files_in(dir / "out")));

  const auto failed =
      run_cli({"pdf", corpus("png-iccp.png"), corpus("jpeg-truncated.jpg"), "-o", (dir / "no.pdf").string()});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_FALSE(fs::exists(dir / "no.pdf"));
  EXPECT_EQ(failed.err, "vantorel: " + corpus("jpeg-truncated.jpg") +
                            ": file appears to be truncated or incomplete (missing end-of-file marker)\n");
}

// File names from an older system, Latin-1 bytes that are not UTF-8, through every command. Each
// output is named after its own source; text output shows the stray byte as a replacement mark;
// JSON carries it as "\udcXX", so that every path read back names the very file.
struct LegacyNameCase {
  // Becomes the suffix of the test name, so it must keep to letters, digits and underscores.
  const char* name;
  std::vector<std::string> args;   // "{in}" is the folder of sources, "{out}" the output folder
  std::set<std::string> outputs;   // what the output folder holds afterwards
  std::vector<std::string> shown;  // each somewhere in the standard output, "{in}" and "{out}" put in
};

// A macro so that adjacent string literals join it into the expected texts; it is undefined after
// the table.
#define NOT_TEXT "\xEF\xBF\xBD"

// Names are split into two literals after each hex escape because a following hex digit such as
// 'd' would otherwise extend the escape; the folder pdf cases expect three images on three pages.
const LegacyNameCase legacy_name_cases[] = {
    {"convert_text",
     {"convert", "{in}", "-o", "{out}"},
     {"caf\xe9.jpg", "na\xefve.jpg",
      "M\xe4"
      "dchen.jpg"},
     {"{in}/caf" NOT_TEXT ".png -> {out}/caf" NOT_TEXT ".jpg: ",
      "{in}/M" NOT_TEXT "dchen.png -> {out}/M" NOT_TEXT "dchen.jpg: "}},
    {"convert_json",
     {"convert", "--json", "--to", "webp", "{in}", "-o", "{out}"},
     {"caf\xe9.webp", "na\xefve.webp",
      "M\xe4"
      "dchen.webp"},
     {R"({"path":"{in}/na\udcefve.png","outputPath":"{out}/na\udcefve.webp",)"}},
    {"pdf_text",
     {"pdf", "{in}", "-o", "{out}/caf\xe9.pdf"},
     {"caf\xe9.pdf"},
     {"wrote {out}/caf" NOT_TEXT ".pdf: 3 images on 3 pages"}},
    {"pdf_json",
     {"pdf", "--json", "{in}", "-o", "{out}/caf\xe9.pdf"},
     {"caf\xe9.pdf"},
     {R"({"outputPath":"{out}/caf\udce9.pdf","imageCount":3,)"}},
    {"info_text", {"info", "{in}/caf\xe9.png"}, {}, {"{in}/caf" NOT_TEXT ".png\n  format:"}},
    {"info_json", {"info", "--json", "{in}"}, {}, {R"({"path":"{in}/M\udce4dchen.png","valid":true,)"}},
};

#undef NOT_TEXT

// No fixture state: each row sets up its own folders.
class LegacyNames : public testing::TestWithParam<LegacyNameCase> {};

TEST_P(LegacyNames, RoundTripThroughTheCommandLine) {
  NEED_CORPUS();
  const auto& c = GetParam();
  TempDir dir;
  const auto in = dir / "in";
  const auto out = dir / "out";
  fs::create_directories(in);
  // Three copies of one PNG under names that are not valid UTF-8; every row reads these.
  for (const char* name : {"caf\xe9.png", "na\xefve.png",
                           "M\xe4"
                           "dchen.png"})
    fs::copy_file(corpus("png-iccp.png"), in / name);
  // Replaces every "{in}" first, then every "{out}", with the real paths.
  const auto put_in = [&](std::string text) {
    for (const auto& [token, path] : {std::pair{std::string("{in}"), in}, std::pair{std::string("{out}"), out}})
      for (std::size_t at; (at = text.find(token)) != std::string::npos;) text.replace(at, token.size(), path.string());
    return text;
  };
  std::vector<std::string> args;
  for (const auto& arg : c.args) args.push_back(put_in(arg));

  const auto run = run_cli(args);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(files_in(out), c.outputs);
  for (const auto& want : c.shown)
    EXPECT_NE(run.out.find(put_in(want)), std::string::npos) << put_in(want) << "\n" << run.out;
  // Text rows end here; JSON rows also check each reported path against the disk.
  if (std::find(args.begin(), args.end(), "--json") == args.end()) return;
  // Every path a script reads back names a file that is there.
  for (const auto& line : lines(run.out)) {
    const auto object = commands::parse_outside_json(line);
    ASSERT_TRUE(object) << object.error();
    for (const char* key : {"path", "outputPath"}) {
      if (!object->contains(key)) continue;
      const auto path = commands::decode_path(object->at(key));
      ASSERT_TRUE(path) << path.error();
      EXPECT_TRUE(fs::exists(*path)) << line;
    }
  }
}

// The row's name ends the test name, e.g.
// Table/LegacyNames.RoundTripThroughTheCommandLine/convert_text.
INSTANTIATE_TEST_SUITE_P(Table, LegacyNames, testing::ValuesIn(legacy_name_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantorel::test
