// Saves against real file-system faults: a full disk, a read-only location, a folder the user may
// not write to. After every failure the exact text, and nothing left behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include "atomicio/detail/reserve_method.h"
#include "atomicio/output_files.h"
#include "atomicio/save_support.h"

namespace vantorel::atomicio {
namespace {

namespace fs = std::filesystem;
using detail::ReserveMethod;
using test::Bytes;

// 256 KiB is 262144 bytes, against the size=64k tmpfs in FullDisk and FullDiskKeepsTheOldFile, so
// the write runs out of space part way through.
const Bytes kLarge(256 * 1024, 0x5A);  // four times the small disk below

// Sorted so the comparison with an expected vector doesn't depend on directory order; hidden names
// such as temporary files are listed too, which is how every test sees what a failed save left
// behind.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each TEST_P in this fixture runs once for each ReserveMethod given in the instantiation below;
// save() always asks for base name "shot" with extension "png".
class SaveFault : public testing::TestWithParam<ReserveMethod> {
 protected:
  std::expected<std::string, SaveError> save(const fs::path& folder, const Bytes& bytes) {
    return detail::save_output_starting_with(GetParam(), folder.string(), "shot", "png", bytes);
  }
};

// The folder already holds shot.png, so the save must not touch it; kLarge can't fit, so the save
// must fail as Io with the disk-full text, and the folder must still hold only the original
// three-byte file.
TEST_P(SaveFault, FullDisk) {
  test::TempDir dir;
  test::TmpfsMount disk(dir / "small", "size=64k");
  // Mounting needs a private mount namespace and the right to mount; without them the test is
  // skipped with the reason rather than failed.
  if (!disk.error().empty()) GTEST_SKIP() << disk.error();
  test::write_bytes(dir / "small" / "shot.png", {1, 2, 3});

  const auto saved = save(dir / "small", kLarge);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind, SaveErrorKind::Io);
  EXPECT_EQ(describe(saved.error()), "couldn't save the file: the disk is full");
  EXPECT_EQ(names_in(dir / "small"), std::vector<std::string>{"shot.png"});
  EXPECT_EQ(test::read_bytes(dir / "small" / "shot.png"), (Bytes{1, 2, 3}));
}

TEST_P(SaveFault, ReadOnlyLocation) {
  test::TempDir dir;
  test::TmpfsMount disk(dir / "ro", "size=1m");
  if (!disk.error().empty()) GTEST_SKIP() << disk.error();
  test::write_bytes(dir / "ro" / "shot.png", {1});
  // shot.png is written before the remount, because nothing can be created afterwards.
  if (const auto reason = disk.make_read_only(); !reason.empty()) GTEST_SKIP() << reason;

  // Besides the mount root, a folder that doesn't exist yet is tried; the final listing shows that
  // no "new" folder was left behind either.
  for (const auto& folder : {dir / "ro", dir / "ro" / "new" / "sub"}) {
    const auto saved = save(folder, {1, 2});
    ASSERT_FALSE(saved.has_value()) << folder;
    EXPECT_EQ(describe(saved.error()), "couldn't save the file: the output location is read-only");
  }
  EXPECT_EQ(names_in(dir / "ro"), std::vector<std::string>{"shot.png"});
}

TEST_P(SaveFault, FolderTheUserMayNotWriteTo) {
  test::TempDir dir;
  fs::create_directory(dir / "locked");
  // Mode 0755, so only the owner's write bit is left to take away below.
  fs::permissions(dir / "locked", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  std::vector<std::string> texts;
  for (const auto& folder : {dir / "locked", dir / "locked" / "new"}) {
    auto attempt = [&] {
      const auto saved = save(folder, {1, 2});
      return saved ? "saved " + *saved : describe(saved.error());
    };
    // Root isn't stopped by permission bits, so as root each attempt goes through
    // test::run_as_nobody; otherwise the owner write bit is removed, and the test is skipped if
    // access() still reports the folder writable.
    if (::geteuid() == 0) {
      texts.push_back(test::run_as_nobody(attempt));
    } else {
      fs::permissions(dir / "locked", fs::perms::owner_write, fs::perm_options::remove);
      if (::access((dir / "locked").c_str(), W_OK) == 0) GTEST_SKIP() << "this user may write anywhere";
      texts.push_back(attempt());
    }
  }
  for (const auto& text : texts)
    EXPECT_EQ(text, "couldn't save the file: access denied -- choose an output folder you can write to");
  // Neither attempt may leave anything in the locked folder, not even the "new" subfolder.
  EXPECT_EQ(names_in(dir / "locked"), std::vector<std::string>{});
}

// Test names take the method's name, for example Methods/SaveFault.FullDisk/link.
INSTANTIATE_TEST_SUITE_P(Methods, SaveFault,
                         testing::Values(ReserveMethod::RenameNoReplace, ReserveMethod::Link,
                                         ReserveMethod::Placeholder),
                         [](const auto& info) { return test::method_name(info.param); });

// A disk with room for the data but no free inode once the temporary file exists. Taking the name
// by rename needs no new inode; a hard link (which tmpfs counts like one) and a placeholder do.
struct NoInodeCase {
  const char* name;
  ReserveMethod method;
  bool saves;
};
const NoInodeCase no_inode_cases[] = {
    {"rename_noreplace_saves", ReserveMethod::RenameNoReplace, true},
    {"link_reports_full", ReserveMethod::Link, false},
    {"placeholder_reports_full", ReserveMethod::Placeholder, false},
};
void PrintTo(const NoInodeCase& c, std::ostream* os) { *os << c.name; }

class SaveWithoutFreeInode : public testing::TestWithParam<NoInodeCase> {};
// Trace: nr_inodes=2 with the root holding one leaves one inode, which the temporary file takes;
// the rename needs no other, so that row saves, while link and placeholder need a third and must
// report a full disk.
TEST_P(SaveWithoutFreeInode, OnlyTheRenameNeedsNoNewEntry) {
  test::TempDir dir;
  // The root folder takes one of the two inodes.
  test::TmpfsMount disk(dir / "inodes", "size=1m,nr_inodes=2");
  if (!disk.error().empty()) GTEST_SKIP() << disk.error();
  const auto saved =
      detail::save_output_starting_with(GetParam().method, (dir / "inodes").string(), "shot", "png", Bytes{7, 7});
  // The success row stops here after checking that shot.png is the only entry, which shows the
  // temporary file was renamed rather than left.
  if (GetParam().saves) {
    ASSERT_TRUE(saved.has_value()) << describe(saved.error());
    EXPECT_EQ(names_in(dir / "inodes"), std::vector<std::string>{"shot.png"});
    return;
  }
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(describe(saved.error()), "couldn't save the file: the disk is full");
  // An empty folder shows the temporary file was removed after the link or placeholder failed.
  EXPECT_EQ(names_in(dir / "inodes"), std::vector<std::string>{});
}
INSTANTIATE_TEST_SUITE_P(Table, SaveWithoutFreeInode, testing::ValuesIn(no_inode_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The 10000 old bytes fit the 64 KiB disk and the 256 KiB new ones don't, so the replacement fails
// and the old file must survive byte for byte with no temporary file beside it.
TEST(WriteFileAtomicallyFault, FullDiskKeepsTheOldFile) {
  test::TempDir dir;
  test::TmpfsMount disk(dir / "small", "size=64k");
  if (!disk.error().empty()) GTEST_SKIP() << disk.error();
  const Bytes old(10000, 0x11);
  test::write_bytes(dir / "small" / "export.pdf", old);

  const auto written = write_file_atomically((dir / "small" / "export.pdf").string(), kLarge);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind, SaveErrorKind::Io);
  EXPECT_EQ(describe(written.error()), "couldn't save the file: the disk is full");
  EXPECT_EQ(test::read_bytes(dir / "small" / "export.pdf"), old);
  EXPECT_EQ(names_in(dir / "small"), std::vector<std::string>{"export.pdf"});
}

TEST(WriteFileAtomicallyFault, ReadOnlyKeepsTheOldFile) {
  test::TempDir dir;
  test::TmpfsMount disk(dir / "ro", "size=1m");
  if (!disk.error().empty()) GTEST_SKIP() << disk.error();
  test::write_bytes(dir / "ro" / "export.pdf", {1});
  // The old file is written before the remount; afterwards it is only read.
  if (const auto reason = disk.make_read_only(); !reason.empty()) GTEST_SKIP() << reason;

  const auto written = write_file_atomically((dir / "ro" / "export.pdf").string(), Bytes{2});
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(describe(written.error()), "couldn't save the file: the output location is read-only");
  EXPECT_EQ(test::read_bytes(dir / "ro" / "export.pdf"), Bytes{1});
}

}  // namespace
}  // namespace vantorel::atomicio

namespace vantorel::atomicio {
namespace {

// The save on a file system or kernel without the preferred operations. Each row blocks the
// fallback after the one it expects to be used, so that success shows which one did the work.
struct FallbackCase {
  const char* name;
  test::MissingOperations missing;
  std::string want;
};
// Each row's numbers are rename_noreplace, link and exclusive_create in that order. Trace of the
// first row: rename with RENAME_NOREPLACE answers EINVAL, link works and exclusive create answers
// EACCES, so saving "a (1).png" proves that the link did it. In the last row all three fail, and
// the EACCES of the placeholder becomes the access-denied text.
const FallbackCase fallback_cases[] = {
    {"file_system_without_noreplace_links", {EINVAL, 0, EACCES}, "saved a (1).png"},
    {"kernel_without_renameat2_links", {ENOSYS, 0, EACCES}, "saved a (1).png"},
    {"without_noreplace_or_links_uses_placeholder", {EINVAL, EPERM, 0}, "saved a (1).png"},
    {"operations_not_supported_uses_placeholder", {EOPNOTSUPP, EOPNOTSUPP, 0}, "saved a (1).png"},
    {"placeholder_error_is_the_answer",
     {EINVAL, EPERM, EACCES},
     "couldn't save the file: access denied -- choose an output folder you can write to"},
};
void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }

class SaveFallback : public testing::TestWithParam<FallbackCase> {};
// a.png already exists, so the save must choose "a (1).png"; the body runs in the filtered child
// and returns only a string, which carries the result back.
TEST_P(SaveFallback, TakesTheNextWay) {
  test::TempDir dir;
  test::write_bytes(dir / "a.png", {9});
  const auto answer = test::run_without(GetParam().missing, [&] {
    const auto saved = save_output(dir.path().string(), "a", "png", Bytes{1, 2, 3});
    return saved ? "saved " + fs::path(*saved).filename().string() : describe(saved.error());
  });
  // A child that couldn't install the filter is skipped, since nothing would be blocked.
  if (answer.starts_with("child: no seccomp")) GTEST_SKIP() << answer;
  EXPECT_EQ(answer, GetParam().want);
  // In every row the existing a.png keeps its one byte.
  EXPECT_EQ(test::read_bytes(dir / "a.png"), Bytes{9});
  if (answer.starts_with("saved")) {
    EXPECT_EQ(test::read_bytes(dir / "a (1).png"), (Bytes{1, 2, 3}));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a (1).png", "a.png"}));
  } else {
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.png"});
  }
}
INSTANTIATE_TEST_SUITE_P(Table, SaveFallback, testing::ValuesIn(fallback_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantorel::atomicio
