/*
 * Checks that open_website hands a URL to the launcher only when it is an https page of
 * vantorel.example in exactly this lowercase form, with no port, credentials or further host
 * labels. It also checks that open_output_folder refuses a missing path before launching anything,
 * and passes an existing folder or file on as a percent-escaped file URI. RecordingLauncher
 * replaces the real launcher, so each test can read back what would have been opened and choose
 * the answer the launcher gives. Errors from the launcher are expected back behind a fixed prefix.
 */
#include "commands/system_open.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vantorel::commands {
namespace {

// Stands in for the system launcher so that no browser or file manager starts during tests; it
// records what would have been opened.
struct RecordingLauncher {
  // Every URI the launcher was asked to open, in call order. Tests compare it whole, so an empty
  // vector shows that nothing was launched.
  std::vector<std::string> opened;
  // Returned from every call. A default-constructed expected means success; a test sets an
  // unexpected value to act out a failing launcher.
  std::expected<void, std::string> answer{};
  Launcher fn() {
    // Captures this, so the RecordingLauncher must outlive the returned Launcher; each test keeps
    // it on the stack across the whole call.
    return [this](const std::string& uri) {
      opened.push_back(uri);
      return answer;
    };
  }
};

struct SiteCase {
  const char* name;
  const char* url;
  bool accepted;
};

// Test names show the row's name, not its bytes.
void PrintTo(const SiteCase& row, std::ostream* out) { *out << row.name; }

// Only the four rows with a path, or with nothing at all, after the host are accepted. A query or
// fragment placed straight after the host is refused, even though the bare root is allowed.
const SiteCase site_cases[] = {
    {"root", "https://vantorel.example", true},
    {"root_with_slash", "https://vantorel.example/", true},
    {"page", "https://vantorel.example/terms", true},
    {"page_with_query", "https://vantorel.example/privacy?lang=en#top", true},
    {"query_straight_after_host", "https://vantorel.example?x=1", false},
    {"fragment_straight_after_host", "https://vantorel.example#x", false},
    {"plain_http", "http://vantorel.example/terms", false},
    {"host_in_capitals", "https://VANTOREL.EXAMPLE/terms", false},
    {"scheme_in_capitals", "HTTPS://vantorel.example/terms", false},
    {"port", "https://vantorel.example:443/terms", false},
    {"longer_host", "https://vantorel.examples/terms", false},
    {"further_label", "https://vantorel.example.evil.test/terms", false},
    {"credentials_before_host", "https://user@vantorel.example/", false},
    {"leading_space", " https://vantorel.example/", false},
    {"leading_dash", "-https://vantorel.example/", false},
    {"other_scheme", "file:///etc/passwd", false},
    {"empty", "", false},
};

class SiteCheck : public testing::TestWithParam<SiteCase> {};

TEST_P(SiteCheck, OpensOnlyTheProductSite) {
  RecordingLauncher launcher;
  auto result = open_website(GetParam().url, launcher.fn());
  if (GetParam().accepted) {
    EXPECT_TRUE(result.has_value());
    // An accepted URL reaches the launcher unchanged and exactly once.
    EXPECT_EQ(launcher.opened, std::vector<std::string>{GetParam().url});
  } else {
    ASSERT_FALSE(result.has_value());
    // Every refusal carries this same text, whatever the reason.
    EXPECT_EQ(result.error(), "only vantorel.example pages can be opened from the app");
    EXPECT_TRUE(launcher.opened.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SiteCheck, testing::ValuesIn(site_cases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(OpenWebsite, LauncherFailureIsPrefixed) {
  RecordingLauncher launcher;
  launcher.answer = std::unexpected("no browser is installed");
  auto result = open_website("https://vantorel.example/terms", launcher.fn());
  ASSERT_FALSE(result.has_value());
  // The launcher's own text follows the fixed prefix unchanged.
  EXPECT_EQ(result.error(), "could not open the page: no browser is installed");
}

TEST(OpenOutputFolder, MissingFolderNamesThePathAndLaunchesNothing) {
  vantorel::test::TempDir dir;
  const std::string missing = (dir / "gone" / "out").string();
  RecordingLauncher launcher;
  auto result = open_output_folder(missing, launcher.fn());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "could not open " + missing + ": No such file or directory");
  EXPECT_TRUE(launcher.opened.empty());

  result = open_output_folder("", launcher.fn());
  ASSERT_FALSE(result.has_value());
  // With an empty path, the name in the message is empty, so nothing stands between "open" and the
  // colon.
  EXPECT_EQ(result.error(), "could not open : No such file or directory");
}

TEST(OpenOutputFolder, ExistingItemsAreHandedOverAsFileUris) {
  vantorel::test::TempDir dir;
  // A name that a command line would read as an option, with characters a URI must escape.
  const auto folder = dir / "-rf #1 100%";
  std::filesystem::create_directory(folder);
  const auto file = folder / "out.pdf";
  vantorel::test::write_bytes(file, {'%'});
  RecordingLauncher launcher;
  ASSERT_TRUE(open_output_folder(folder.string(), launcher.fn()).has_value());
  ASSERT_TRUE(open_output_folder(file.string(), launcher.fn()).has_value());
  // Worked escape: space becomes %20, # becomes %23 and % becomes %25, while the leading dash
  // stays as it is. So "-rf #1 100%" turns into "-rf%20%231%20100%25".
  const std::string base = "file://" + dir.path().string() + "/-rf%20%231%20100%25";
  EXPECT_EQ(launcher.opened, (std::vector<std::string>{base, base + "/out.pdf"}));
}

TEST(OpenOutputFolder, LauncherFailureNamesThePathAsReceived) {
  vantorel::test::TempDir dir;
  // The trailing "/./" shows that the error quotes the path as it was passed in, not a normalized
  // form.
  const std::string as_received = dir.path().string() + "/./";
  RecordingLauncher launcher;
  launcher.answer = std::unexpected("no file manager");
  auto result = open_output_folder(as_received, launcher.fn());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "could not open " + as_received + ": no file manager");
}

}  // namespace
}  // namespace vantorel::commands
