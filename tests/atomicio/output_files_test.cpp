/*
 * Tests the output-file layer: how a stem and extension come from a source path, how numbered
 * names and hidden temporary names look, and how save errors become user-facing text. The numbered
 * save runs once per reserve method through detail::save_output_starting_with. It is checked for
 * gaps, symlinks, missing folders, racing threads and a full series. The replacing
 * write_file_atomically is checked against regular files, links and things that are not regular
 * files. Most save tests finish by asserting that no temporary or leftover files remain in the
 * folder.
 */
#include "atomicio/output_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <regex>
#include <set>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "atomicio/detail/reserve_method.h"
#include "atomicio/save_support.h"
#include "support/test_support.h"

namespace vantorel::atomicio {
namespace {

namespace fs = std::filesystem;
using detail::ReserveMethod;
using test::Bytes;

// GoogleTest finds this PrintTo by argument-dependent lookup for any table row with a name member,
// so a failing row prints its label instead of a byte dump of its fields.
template <typename Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// ---- names

struct StemCase {
  const char* name;
  std::string path;
  std::string want;
};
// Only the last extension is dropped, trailing slashes and "." components are skipped, and a path
// with no usable last name (root, empty, "." or "..") falls back to the stem "output".
const StemCase stem_cases[] = {
    {"last_extension_only", "/photos/archive.tar.gz", "archive.tar"},
    {"two_dots_in_name", "photo.final.png", "photo.final"},
    {"plain", "/a/IMG_0042.jpeg", "IMG_0042"},
    {"leading_dot_is_the_name", "/home/u/.profile", ".profile"},
    {"no_extension", "dir/README", "README"},
    {"trailing_dot", "name.", "name"},
    {"trailing_slash", "/photos/shot.jpg/", "shot"},
    {"dot_component_skipped", "/photos/shot.jpg/.", "shot"},
    {"utf8_kept", "/p/caf\xc3\xa9 \xf0\x9f\x93\xb7.png", "caf\xc3\xa9 \xf0\x9f\x93\xb7"},
    {"parent_component", "/photos/..", "output"},
    {"root", "/", "output"},
    {"empty", "", "output"},
    {"dot", ".", "output"},
    // A name is bytes: one that is not UTF-8 (Latin-1 from an older system, or plain damage) keeps
    // its own stem, so that its output can be told apart and matched to it.
    {"latin1_name", "/p/caf\xe9.png", "caf\xe9"},
    {"invalid_utf8", "/p/\xff\xfe.png", "\xff\xfe"},
    {"overlong_utf8", "/p/\xc0\xaf.png", "\xc0\xaf"},
    {"surrogate_utf8", "/p/\xed\xa0\x80.png", "\xed\xa0\x80"},
    {"cut_utf8", "/p/ab\xc3.png", "ab\xc3"},
};
class OutputStem : public testing::TestWithParam<StemCase> {};
TEST_P(OutputStem, FromSourcePath) { EXPECT_EQ(output_stem(GetParam().path), GetParam().want); }
// Each instance is named after its row's name, so row names must stay unique and be valid
// GoogleTest identifiers.
INSTANTIATE_TEST_SUITE_P(Table, OutputStem, testing::ValuesIn(stem_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutputNames, ExtensionsAndNumbering) {
  using formats::ImageFormat;
  const std::pair<ImageFormat, const char*> extensions[] = {
      {ImageFormat::Jpeg, "jpg"}, {ImageFormat::Png, "png"}, {ImageFormat::Webp, "webp"}, {ImageFormat::Tiff, "tiff"},
      {ImageFormat::Gif, "gif"},  {ImageFormat::Bmp, "bmp"}, {ImageFormat::Avif, "avif"}};
  for (const auto& [format, extension] : extensions) EXPECT_EQ(output_extension(format), extension);
  // Number 0 adds no suffix and any other number adds " (n)" before the extension; 99999 is the
  // largest one the full-series test below fills.
  EXPECT_EQ(output_file_name("IMG_0042", "webp", 0), "IMG_0042.webp");
  EXPECT_EQ(output_file_name("IMG_0042", "webp", 1), "IMG_0042 (1).webp");
  EXPECT_EQ(output_file_name("IMG_0042", "webp", 99999), "IMG_0042 (99999).webp");
  // A stem that starts with a dot keeps it and still gets the extension appended, giving
  // ".profile.png".
  EXPECT_EQ(output_file_name(".profile", "png", 0), ".profile.png");
}

TEST(TemporaryName, RandomVersion4Uuid) {
  // Version nibble 4 and variant digit 8, 9, a or b are the fields of a random (version 4) UUID;
  // the leading dot makes the temporary name hidden.
  const std::regex form("\\.tmp-vantorel-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const auto name = detail::temporary_file_name();
    // ASSERT rather than EXPECT, because dereferencing an empty optional on the next line would be
    // undefined.
    ASSERT_TRUE(name.has_value());
    EXPECT_TRUE(std::regex_match(*name, form)) << *name;
    seen.insert(*name);
  }
  // Any repeated name among the 1000 draws would make the set smaller than 1000.
  EXPECT_EQ(seen.size(), 1000u);
}

// ---- error texts

struct ErrorTextCase {
  const char* name;
  SaveError error;
  std::string want;
};
// Wraps a raw errno in the system category so describe sees it as an operating-system error.
std::error_code sys(int value) { return {value, std::system_category()}; }
// Known codes map to fixed advice, and EPERM reads the same as EACCES whatever the kind; other
// codes fall back to the system's own message, and NoFreeName carries an empty error code.
const ErrorTextCase error_text_cases[] = {
    {"not_found", {SaveErrorKind::Io, sys(ENOENT)}, "couldn't save the file: the output folder doesn't exist"},
    {"access",
     {SaveErrorKind::Io, sys(EACCES)},
     "couldn't save the file: access denied -- choose an output folder you can write to"},
    {"not_permitted",
     {SaveErrorKind::Rename, sys(EPERM)},
     "couldn't save the file: access denied -- choose an output folder you can write to"},
    {"read_only", {SaveErrorKind::Io, sys(EROFS)}, "couldn't save the file: the output location is read-only"},
    {"disk_full", {SaveErrorKind::Io, sys(ENOSPC)}, "couldn't save the file: the disk is full"},
    {"other_in_system_words", {SaveErrorKind::Rename, sys(EIO)}, "couldn't save the file: Input/output error"},
    {"quota_in_system_words", {SaveErrorKind::Io, sys(EDQUOT)}, "couldn't save the file: Disk quota exceeded"},
    {"no_free_name", {SaveErrorKind::NoFreeName, {}}, "could not find a free output filename after many collisions"},
};
class SaveErrorText : public testing::TestWithParam<ErrorTextCase> {};
TEST_P(SaveErrorText, Message) { EXPECT_EQ(describe(GetParam().error), GetParam().want); }
INSTANTIATE_TEST_SUITE_P(Table, SaveErrorText, testing::ValuesIn(error_text_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the save, by each way of taking the name

class SaveOutput : public testing::TestWithParam<ReserveMethod> {
 protected:
  // Every test in this fixture saves through the reserve method given as the parameter, so each
  // one runs once per method.
  std::expected<std::string, SaveError> save(const fs::path& folder, const std::string& stem,
                                             const std::string& extension, const Bytes& bytes) {
    return detail::save_output_starting_with(GetParam(), folder.string(), stem, extension, bytes);
  }
};

// Three saves of the same stem take numbers 0, 1 and 2; reading back each file shows that no later
// save overwrote an earlier one.
TEST_P(SaveOutput, NumbersTheSeriesAndNeverTouchesExistingFiles) {
  test::TempDir dir;
  const Bytes first = {1, 2, 3}, second = {4, 5}, third = {6};
  EXPECT_EQ(save(dir.path(), "a", "jpg", first).value(), (dir / "a.jpg").string());
  EXPECT_EQ(save(dir.path(), "a", "jpg", second).value(), (dir / "a (1).jpg").string());
  EXPECT_EQ(save(dir.path(), "a", "jpg", third).value(), (dir / "a (2).jpg").string());
  EXPECT_EQ(test::read_bytes(dir / "a.jpg"), first);
  EXPECT_EQ(test::read_bytes(dir / "a (1).jpg"), second);
  EXPECT_EQ(test::read_bytes(dir / "a (2).jpg"), third);
  EXPECT_EQ(test::leftovers(dir.path()), std::vector<std::string>{});
}

// With 0, 1 and 3 taken, the first free number is 2, and the file at 3 keeps its byte 9.
TEST_P(SaveOutput, TakesTheFirstGap) {
  test::TempDir dir;
  for (const char* name : {"a.webp", "a (1).webp", "a (3).webp"}) test::write_bytes(dir / name, {9});
  EXPECT_EQ(save(dir.path(), "a", "webp", {7}).value(), (dir / "a (2).webp").string());
  EXPECT_EQ(test::read_bytes(dir / "a (3).webp"), Bytes{9});
}

// A symlink whose target is missing still holds its name, so the save takes "b (1).png" and must
// not create the link's target by writing through it.
TEST_P(SaveOutput, NameHeldByDanglingSymlinkIsTaken) {
  test::TempDir dir;
  fs::create_symlink(dir / "elsewhere.png", dir / "b.png");
  EXPECT_EQ(save(dir.path(), "b", "png", {1}).value(), (dir / "b (1).png").string());
  EXPECT_FALSE(fs::exists(dir / "elsewhere.png"));
}

// Three nested folders that do not exist yet are all created before the file is written.
TEST_P(SaveOutput, CreatesMissingFoldersWithTheirParents) {
  test::TempDir dir;
  const auto folder = dir / "one" / "two" / "three";
  const auto saved = save(folder, "c", "png", {1, 2});
  ASSERT_TRUE(saved.has_value()) << describe(saved.error());
  EXPECT_EQ(*saved, (folder / "c.png").string());
  EXPECT_EQ(test::read_bytes(folder / "c.png"), (Bytes{1, 2}));
}

// Zero bytes still produce a file, of size 0.
TEST_P(SaveOutput, EmptyFileSaves) {
  test::TempDir dir;
  EXPECT_TRUE(save(dir.path(), "empty", "bmp", {}).has_value());
  EXPECT_EQ(fs::file_size(dir / "empty.bmp"), 0u);
}

// A regular file used as the folder gives ENOTDIR, reported as an Io error with the system's
// wording, and nothing is created beside it.
TEST_P(SaveOutput, FolderThatIsAFile) {
  test::TempDir dir;
  test::write_bytes(dir / "taken", {1});
  const auto saved = save(dir / "taken", "d", "png", {1});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind, SaveErrorKind::Io);
  EXPECT_EQ(describe(saved.error()), "couldn't save the file: Not a directory");
  EXPECT_EQ(test::leftovers(dir.path()), std::vector<std::string>{});
}

TEST_P(SaveOutput, RacingSavesGetDistinctNames) {
  // The latch releases all eight threads together so their name searches overlap.
  constexpr int kSavers = 8;
  test::TempDir dir;
  std::latch start(kSavers);
  std::vector<std::string> paths(kSavers);
  std::vector<std::thread> savers;
  for (int i = 0; i < kSavers; ++i)
    savers.emplace_back([&, i] {
      // Each thread writes 1000+i bytes of value i, so a file's length and content identify which
      // thread wrote it.
      const Bytes bytes(1000 + i, static_cast<std::uint8_t>(i));
      start.arrive_and_wait();
      const auto saved = save(dir.path(), "race", "png", bytes);
      // A failure stores its message in place of a path, so the set comparison below shows what
      // went wrong.
      paths[i] = saved ? *saved : describe(saved.error());
    });
  for (auto& saver : savers) saver.join();

  std::set<std::string> want;
  for (std::uint32_t n = 0; n < kSavers; ++n) want.insert((dir / output_file_name("race", "png", n)).string());
  // The eight paths must be exactly numbers 0 to 7, with no duplicate and no gap.
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), want);
  for (int i = 0; i < kSavers; ++i) {
    const Bytes bytes(1000 + i, static_cast<std::uint8_t>(i));
    EXPECT_EQ(test::read_bytes(paths[i]), bytes) << paths[i];
  }
  EXPECT_EQ(test::leftovers(dir.path()), std::vector<std::string>{});
}

TEST_P(SaveOutput, HundredThousandNamesTaken) {
  test::TempDir dir;
  // Fills every number from 0 to 99999 with an empty file.
  for (std::uint32_t n = 0; n < 100'000; ++n) test::touch(dir / output_file_name("b", "gif", n));

  const auto saved = save(dir.path(), "b", "gif", {1, 2, 3});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind, SaveErrorKind::NoFreeName);
  EXPECT_EQ(describe(saved.error()), "could not find a free output filename after many collisions");
  // Giving up must still remove the temporary file it wrote.
  EXPECT_EQ(test::temporary_files(dir.path()), std::vector<std::string>{});

  // The last name of the series is still tried.
  fs::remove(dir / "b (99999).gif");
  // Removing only the last number shows the search still reaches 99999 before it gives up.
  EXPECT_EQ(save(dir.path(), "b", "gif", {1}).value(), (dir / "b (99999).gif").string());
  EXPECT_EQ(test::temporary_files(dir.path()), std::vector<std::string>{});
}

// Test names come from test::method_name, one suffix per reserve method.
INSTANTIATE_TEST_SUITE_P(Methods, SaveOutput,
                         testing::Values(ReserveMethod::RenameNoReplace, ReserveMethod::Link,
                                         ReserveMethod::Placeholder),
                         [](const auto& info) { return test::method_name(info.param); });

TEST(SaveOutputDefault, WritesUnderTheFolderJoinedWithTheName) {
  test::TempDir dir;
  // save_output picks the reserve method itself and takes the folder as a string.
  const auto saved = save_output(dir.path().string(), "IMG_0042", "webp", Bytes{1});
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(*saved, (dir / "IMG_0042.webp").string());
}

TEST(SaveOutputDefault, NulInANameIsRefused) {
  test::TempDir dir;
  // The explicit length keeps the NUL byte; a string_view built from the literal alone would stop
  // at it.
  const auto saved = save_output(dir.path().string(), std::string_view("a\0b", 3), "png", Bytes{1});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind, SaveErrorKind::Io);
  // The refusal leaves the folder empty, with no temporary file and no partial output.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// ---- the replacing save

TEST(WriteFileAtomically, ReplacesTheDestination) {
  test::TempDir dir;
  // Old content of 5000 bytes replaced by 2 bytes would show any write that failed to drop the old
  // tail.
  test::write_bytes(dir / "out.pdf", Bytes(5000, 1));
  ASSERT_TRUE(write_file_atomically((dir / "out.pdf").string(), Bytes{2, 2}).has_value());
  EXPECT_EQ(test::read_bytes(dir / "out.pdf"), (Bytes{2, 2}));
  EXPECT_EQ(test::leftovers(dir.path()), std::vector<std::string>{});
}

TEST(WriteFileAtomically, CreatesMissingParents) {
  test::TempDir dir;
  ASSERT_TRUE(write_file_atomically((dir / "x" / "y" / "out.pdf").string(), Bytes{3}).has_value());
  EXPECT_EQ(test::read_bytes(dir / "x" / "y" / "out.pdf"), Bytes{3});
}

TEST(WriteFileAtomically, NoParentMeansTheCurrentFolder) {
  test::TempDir dir;
  const auto previous = fs::current_path();
  // The current folder belongs to the whole process, so it is restored before any ASSERT can
  // return early.
  fs::current_path(dir.path());
  const auto written = write_file_atomically("here.pdf", Bytes{4});
  fs::current_path(previous);
  ASSERT_TRUE(written.has_value()) << describe(written.error());
  EXPECT_EQ(test::read_bytes(dir / "here.pdf"), Bytes{4});
}

// A replacing write lands only on a regular file: what else stands at the destination stays as
// it was. Devices are shown by a pipe the test owns; a real one is never risked.
struct DestinationCase {
  const char* name;
  std::function<void(const test::TempDir&)> make;  // what stands at out.pdf
};

const DestinationCase odd_destinations[] = {
    {"folder",
     [](const test::TempDir& dir) {
       fs::create_directory(dir / "out.pdf");
       test::write_bytes(dir / "out.pdf" / "inside", {1});
     }},
    {"fifo", [](const test::TempDir& dir) { ::mkfifo((dir / "out.pdf").c_str(), 0600); }},
    {"link_to_fifo",
     [](const test::TempDir& dir) {
       ::mkfifo((dir / "pipe").c_str(), 0600);
       fs::create_symlink(dir / "pipe", dir / "out.pdf");
     }},
    {"link_to_link_to_folder",
     [](const test::TempDir& dir) {
       fs::create_directory(dir / "folder");
       fs::create_symlink(dir / "folder", dir / "hop");
       // The relative target "hop" is resolved against the link's own folder, so out.pdf reaches
       // the folder through two links.
       fs::create_symlink("hop", dir / "out.pdf");
     }},
};

class OddDestination : public testing::TestWithParam<DestinationCase> {};

TEST_P(OddDestination, IsRefusedAndLeftAsItWas) {
  test::TempDir dir;
  GetParam().make(dir);
  // symlink_status does not follow links, so this records what stands at out.pdf itself, for
  // comparison after the refused write.
  const auto type = fs::symlink_status(dir / "out.pdf").type();
  const auto written = write_file_atomically((dir / "out.pdf").string(), Bytes{5});
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind, SaveErrorKind::Io);
  EXPECT_EQ(describe(written.error()), "couldn't save the file: not a regular file");
  // The object at out.pdf keeps its type, so a link stays a link and a pipe stays a pipe.
  EXPECT_EQ(fs::symlink_status(dir / "out.pdf").type(), type);
  EXPECT_EQ(test::temporary_files(dir.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Table, OddDestination, testing::ValuesIn(odd_destinations),
                         [](const auto& info) { return std::string(info.param.name); });

// The link's target is relative to the desktop folder, so the write must resolve it to documents
// and replace the file there.
TEST(WriteFileAtomically, WritesThroughALinkIntoItsTargetsFolder) {
  test::TempDir dir;
  fs::create_directories(dir / "documents");
  fs::create_directories(dir / "desktop");
  test::write_bytes(dir / "documents" / "report.pdf", Bytes(100, 1));
  // Owner read and write only, so the test can tell whether the replacement keeps the old file's
  // mode.
  fs::permissions(dir / "documents" / "report.pdf", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink("../documents/report.pdf", dir / "desktop" / "report.pdf");
  ASSERT_TRUE(write_file_atomically((dir / "desktop" / "report.pdf").string(), Bytes{7, 7}).has_value());
  // The link itself is kept, and only the file it points to gets the new bytes.
  EXPECT_TRUE(fs::is_symlink(dir / "desktop" / "report.pdf"));
  EXPECT_EQ(test::read_bytes(dir / "documents" / "report.pdf"), (Bytes{7, 7}));
  // A private file stays private once replaced.
  EXPECT_EQ(fs::status(dir / "documents" / "report.pdf").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // Neither the target's folder nor the link's folder may keep a temporary file.
  EXPECT_EQ(test::temporary_files(dir / "documents"), std::vector<std::string>{});
  EXPECT_EQ(test::temporary_files(dir / "desktop"), std::vector<std::string>{});
}

TEST(SaveOutputDefault, NoFolderNamedIsAFolderThatDoesNotExist) {
  // An empty folder string is reported with the same text as a missing folder.
  const auto saved = save_output("", "shot", "png", Bytes{1});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(describe(saved.error()), "couldn't save the file: the output folder doesn't exist");
}

}  // namespace
}  // namespace vantorel::atomicio
