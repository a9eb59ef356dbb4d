// export_images_to_pdf through the command table, as the page calls it: the headless driver as
// its own process, one request line in, one reply line out.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "pdf/pdf_reader.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

#ifdef VANTOREL_HEADLESS
// The reply lines exactly as the driver writes them.
std::vector<std::string> run_headless(const vantorel::test::TempDir& dir, const std::vector<json>& requests) {
  // The requests go out as one JSON document per line in a file, and the driver reads the whole
  // batch from standard input through the shell redirect below.
  std::string lines;
  for (const auto& r : requests) lines += r.dump() + "\n";
  vantorel::test::write_bytes(dir / "requests.jsonl", std::vector<std::uint8_t>(lines.begin(), lines.end()));
  const auto run =
      vantorel::test::run_command(std::string(VANTOREL_HEADLESS) + " < '" + (dir / "requests.jsonl").string() + "'");
  std::vector<std::string> replies;
  std::size_t start = 0;
  // Each reply ends at a newline. Text after the last newline is not collected, so a reply is only
  // counted once its line is complete.
  for (std::size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1)
    replies.push_back(run.out.substr(start, end - start));
  return replies;
}

// Both requests go to one driver process. The first should export two images into a 1x2 grid on a
// letter page. The second sends an empty path list and should fail without writing anything.
TEST(HeadlessExport, GridOfAJpegAndAnRgbaPngThenAnEmptyList) {
  if (!vantorel::test::have_corpus()) GTEST_SKIP() << "corpus not present";
  vantorel::test::TempDir dir;
  // The "folder" directory does not exist in the fresh temp dir, so this test also expects the
  // export to create missing parent directories.
  const std::string out = (dir / "folder" / "out.pdf").string();
  const json options = {
      {"layout", {{"mode", "grid"}, {"rows", 1}, {"cols", 2}}}, {"pageSize", "letter"}, {"marginPt", 24}, {"dpi", 96}};
  const std::vector<std::string> replies =
      run_headless(dir, {{{"id", 1},
                          {"command", "export_images_to_pdf"},
                          {"args",
                           {{"paths",
                             {vantorel::test::corpus_file("jpeg-q50-420.jpg").string(),
                              vantorel::test::corpus_file("pngsuite-basn6a08.png").string()}},
                            {"options", options},
                            {"outputPath", out}}}},
                         {{"id", 2},
                          {"command", "export_images_to_pdf"},
                          {"args", {{"paths", json::array()}, {"options", options}, {"outputPath", out + ".2"}}}}});
  // This is asserted rather than expected, because both replies are indexed below.
  ASSERT_EQ(replies.size(), 2u);
  // The reply's bytesWritten is checked against the size actually on disk, not against a fixed
  // number.
  const auto size = fs::file_size(out);
  // An exact string match also pins the key order and the number formatting of the reply.
  EXPECT_EQ(replies[0], R"({"id":1,"ok":{"outputPath":")" + out + R"(","imageCount":2,"pageCount":1,"bytesWritten":)" +
                            std::to_string(size) + "}}");
  EXPECT_EQ(replies[1], R"({"id":2,"error":"No files selected to export"})");
  EXPECT_FALSE(fs::exists(out + ".2"));

  const auto pdf = vantorel::test::read_pdf(vantorel::test::read_bytes(out));
  ASSERT_EQ(pdf.error, "");
  // JPEG image, then the PNG's mask and image, then the one content stream and page.
  EXPECT_NE(pdf.at(2).dict.find("/Filter/DCTDecode"), std::string::npos);
  // The PNG's alpha travels as a separate mask object (3), which the colour image (4) names as its
  // soft mask.
  EXPECT_NE(pdf.at(4).dict.find("/SMask 3 0 R"), std::string::npos);
  // 612 x 792 points is the letter size asked for by "pageSize".
  EXPECT_NE(pdf.at(6).dict.find("/MediaBox[0 0 612 792]"), std::string::npos);
  // Stderr is merged into the captured output so qpdf's complaints appear in the failure message.
  const auto check = vantorel::test::run_command("qpdf --check '" + out + "' 2>&1");
  EXPECT_EQ(check.status, 0) << check.out;
}
#endif

}  // namespace
