#include "formats/source_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace vantorel::formats {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The leading bytes are all that decides: these are images to the walk (and a truncated one is
// still an image here; validation refuses it later).
const std::vector<std::uint8_t> kPng = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0};
const std::vector<std::uint8_t> kJpeg = {0xFF, 0xD8, 0xFF, 0xE0};
const std::vector<std::uint8_t> kText = {'h', 'e', 'l', 'l', 'o'};

void put(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  test::write_bytes(path, bytes);
}

// What the walk found, as "relative path | subdir" rows, paths relative to `root`.
std::vector<std::string> rows(const std::vector<SourcePath>& found, const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& f : found) out.push_back(fs::path(f.path).lexically_relative(root).string() + " | " + f.subdir);
  return out;
}

TEST(ExpandSourcePaths, WalksFoldersByContentInNameOrder) {
  TempDir dir;
  const fs::path root = dir / "photos";
  put(root / "b.jpg", kJpeg);
  put(root / "a" / "z.png", kPng);
  put(root / "a" / "deeper" / "y.png", kPng);
  put(root / "A.png", kPng);  // after the folder "a": case plays no part
  put(root / "scan10.png", kPng);
  put(root / "scan2.png", kPng);           // numbers by value: before scan10
  put(root / "named-as-text.txt", kJpeg);  // the name plays no part
  put(root / "notes.jpg", kText);
  put(root / "empty.png", {});
  put(root / ".hidden.png", kPng);
  put(root / ".cache" / "c.png", kPng);
  fs::create_directory_symlink("..", root / "a" / "loop");       // back to photos: a loop
  fs::create_directory_symlink(root / "a", root / "link-to-a");  // "a" again: its images come once
  fs::create_symlink(root / "b.jpg", root / "c-link.jpg");       // a link to a file is that file
  fs::create_symlink(root / "missing.png", root / "dangling.png");
  ASSERT_EQ(::mkfifo((root / "fifo.png").c_str(), 0600), 0);  // never opened, so never waited on

  const auto found = expand_source_paths({root.string()});
  EXPECT_EQ(rows(found, dir.path()), (std::vector<std::string>{
                                         "photos/a/deeper/y.png | a/deeper",
                                         "photos/a/z.png | a",
                                         "photos/A.png | ",
                                         "photos/b.jpg | ",
                                         "photos/c-link.jpg | ",
                                         "photos/named-as-text.txt | ",
                                         "photos/scan2.png | ",
                                         "photos/scan10.png | ",
                                     }));
}

TEST(ExpandSourcePaths, NameOrderAsAFileManagerShowsIt) {
  TempDir dir;
  const std::vector<std::string> names = {"scan 10.png",  "IMG_0010.jpg", "a_b.png",     "scan 2.png",   "Scan 1.png",
                                          "img_0002.png", "a.png",        "scan 02.png", "IMG_0009.jpg", "a-b.png"};
  for (const auto& name : names) put(dir / name, kPng);
  std::vector<std::string> found;
  for (const auto& f : expand_source_paths({dir.path().string()})) found.push_back(fs::path(f.path).filename());
  // Numbers by value, case ignored, punctuation by its code; names equal that way (02 and 2) in
  // byte order.
  EXPECT_EQ(found,
            (std::vector<std::string>{"a-b.png", "a.png", "a_b.png", "img_0002.png", "IMG_0009.jpg", "IMG_0010.jpg",
                                      "Scan 1.png", "scan 02.png", "scan 2.png", "scan 10.png"}));
}

TEST(ExpandSourcePaths, ChosenPathsStayInOrderAndFilesStayThemselves) {
  TempDir dir;
  put(dir / "one" / "x.png", kPng);
  put(dir / "notes.txt", kText);
  // A chosen file is kept whatever it holds, and so is a path that does not exist: validation
  // says what is wrong with them. A folder chosen twice gives its images twice.
  const std::vector<std::string> chosen = {(dir / "notes.txt").string(), (dir / "one").string(),
                                           (dir / "gone.png").string(), (dir / "one/").string()};
  EXPECT_EQ(rows(expand_source_paths(chosen), dir.path()),
            (std::vector<std::string>{"notes.txt | ", "one/x.png | ", "gone.png | ", "one/x.png | "}));
  EXPECT_EQ(expand_source_paths(chosen)[0].path, chosen[0]);  // exactly as given
}

TEST(ExpandSourcePaths, SkipsTheGivenFoldersBelowAChosenOne) {
  TempDir dir;
  put(dir / "in" / "a.png", kPng);
  put(dir / "in" / "out" / "a.jpg", kJpeg);
  put(dir / "in" / "outside" / "b.jpg", kJpeg);
  // Named another way than the walk meets it: the folder's identity decides.
  const auto found = expand_source_paths({(dir / "in").string()}, {(dir / "in" / "." / "out").string()});
  EXPECT_EQ(rows(found, dir.path()), (std::vector<std::string>{"in/a.png | ", "in/outside/b.jpg | outside"}));
  // Chosen itself, the skipped folder is walked.
  EXPECT_EQ(expand_source_paths({(dir / "in" / "out").string()}, {(dir / "in" / "out").string()}).size(), 1u);
}

TEST(ExpandSourcePaths, AFolderThatCannotBeListedIsReportedAsAnEntry) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  TempDir dir;
  put(dir / "in" / "locked" / "a.png", kPng);
  fs::permissions(dir / "in" / "locked", fs::perms::none);
  const auto found = expand_source_paths({(dir / "in").string()});
  fs::permissions(dir / "in" / "locked", fs::perms::owner_all);
  EXPECT_EQ(rows(found, dir.path()), (std::vector<std::string>{"in/locked | "}));
}

}  // namespace
}  // namespace vantorel::formats
