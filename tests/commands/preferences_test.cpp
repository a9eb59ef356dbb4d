/*
 * Tests load_preferences and save_preferences against a fresh configuration root for each test,
 * held by ConfigRoot, which makes the app's folder first. Loading is lenient: damaged, partial or
 * overly nested files give defaults, bad presets are dropped, and files that are not regular or
 * are too large are refused with an error. Saving writes indented text, keeps a non-JSON file
 * beside it as preferences.json.damaged, honours permissions, cuts names and preset counts, and
 * leaves the old file whole when a write fails. Many tests save and then load, comparing the
 * loaded record in the compact form given by compact().
 */
#include "commands/preferences.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "support/test_support.h"

namespace vantorel::commands {
namespace {

namespace fs = std::filesystem;

// The whole file as raw bytes, with no decoding, so Latin-1 bytes and exact spacing compare byte
// for byte.
std::string read_text(const fs::path& path) {
  auto bytes = vantorel::test::read_bytes(path);
  return {bytes.begin(), bytes.end()};
}

void write_text(const fs::path& path, const std::string& text) {
  vantorel::test::write_bytes(path, {text.begin(), text.end()});
}

// Encodes the record and prints it on one line; window sizes come out with a fractional part
// (1100.0), as the expected strings show.
std::string compact(const Preferences& preferences) { return compact_json(encode_preferences(preferences)); }

// A configuration root in a fresh folder, with the app's folder made in advance.
struct ConfigRoot {
  vantorel::test::TempDir dir;
  // The app's folder beneath the temporary root; load and save are given the root, and the app's
  // folder and file are expected beneath it.
  fs::path app = dir.path() / "com.vantorel.imagetools";
  fs::path file = app / "preferences.json";
  ConfigRoot() { fs::create_directories(app); }
  // Wrapped as a success value because load and save also accept an error in this place (see
  // PreferencesErrors).
  std::expected<std::string, std::string> root() const { return dir.path().string(); }
};

// What a default-constructed Preferences compacts to, and what every unreadable file loads as. Its
// last three characters are "[]}", so kDefaults.substr(0, size - 3) ends at "presets": and a row
// can append its own array.
const std::string kDefaults =
    R"({"lastOutputDir":null,"defaultFormat":"jpeg","defaultQuality":85,"stripColorProfile":false,)"
    R"("windowWidth":1100.0,"windowHeight":720.0,"presets":[]})";

const std::string kConfigA =
    R"({"targetFormat":"webp","compression":{"mode":"quality","quality":80},"webpLossless":false,)"
    R"("resize":{"mode":"fitWithin","width":1920,"height":1080},"stripColorProfile":true,)"
    R"("jpegBackground":[255,255,255]})";
const std::string kConfigB =
    R"({"targetFormat":"png","compression":{"mode":"targetSize","maxKb":200},"webpLossless":false,)"
    R"("resize":{"mode":"percentage","percent":50},"stripColorProfile":false,"jpegBackground":[0,0,0]})";
// kConfigB as read back after a load: the percentage 50 is written as 50.0.
const std::string kConfigBWritten =
    R"({"targetFormat":"png","compression":{"mode":"targetSize","maxKb":200},"webpLossless":false,)"
    R"("resize":{"mode":"percentage","percent":50.0},"stripColorProfile":false,"jpegBackground":[0,0,0]})";

// depth opening brackets, then as many closing ones. Inside the outer object of a row, nested(63)
// gives 64 levels in all and nested(64) gives 65.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct LoadCase {
  const char* name;
  std::string file;  // written as preferences.json
  std::string want;  // the loaded record, compact
};

// Test names show the row's name, not its bytes.
void PrintTo(const LoadCase& row, std::ostream* out) { *out << row.name; }

// A file that is not valid JSON, or not an object, loads as kDefaults rather than failing. In the
// quality-300 row every top-level field reverts to its default while the valid preset survives. A
// "presets" value that is not an array empties the list but keeps the other fields. A preset with
// no config or a non-string name is dropped alone.
const LoadCase load_cases[] = {
    {"empty_object", "{}", kDefaults},
    {"empty_file", "", kDefaults},
    {"truncated_by_a_failed_save", "{\n  \"lastOutputDir\": null,\n  \"defaultFor", kDefaults},
    {"not_an_object", "[1,2,3]", kDefaults},
    {"not_json", "defaultQuality = 90", kDefaults},
    {"all_keys_without_presets",
     R"({"lastOutputDir":"/home/ana/out","defaultFormat":"png","defaultQuality":70,"stripColorProfile":true,)"
     R"("windowWidth":1280.5,"windowHeight":800})",
     R"({"lastOutputDir":"/home/ana/out","defaultFormat":"png","defaultQuality":70,"stripColorProfile":true,)"
     R"("windowWidth":1280.5,"windowHeight":800.0,"presets":[]})"},
    {"second_of_three_presets_lacks_config",
     R"({"presets":[{"name":"A","config":)" + kConfigA + R"(},{"name":"B"},{"name":"C","config":)" + kConfigB + "}]}",
     kDefaults.substr(0, kDefaults.size() - 3) + R"([{"name":"A","config":)" + kConfigA + R"(},{"name":"C","config":)" +
         kConfigBWritten + "}]}"},
    {"quality_out_of_range_keeps_valid_presets",
     R"({"defaultFormat":"png","defaultQuality":300,"stripColorProfile":true,"windowWidth":1,"windowHeight":2,)"
     R"("presets":[{"name":"A","config":)" +
         kConfigA + "}]}",
     kDefaults.substr(0, kDefaults.size() - 3) + R"([{"name":"A","config":)" + kConfigA + "}]}"},
    {"presets_not_an_array",
     R"({"defaultFormat":"gif","defaultQuality":1,"stripColorProfile":false,"windowWidth":1100,"windowHeight":720,)"
     R"("presets":{"name":"A"}})",
     R"({"lastOutputDir":null,"defaultFormat":"gif","defaultQuality":1,"stripColorProfile":false,)"
     R"("windowWidth":1100.0,"windowHeight":720.0,"presets":[]})"},
    {"preset_with_bad_name_dropped",
     R"({"presets":[{"name":7,"config":)" + kConfigA + R"(},{"name":"ok","config":)" + kConfigA + "}]}",
     kDefaults.substr(0, kDefaults.size() - 3) + R"([{"name":"ok","config":)" + kConfigA + "}]}"},
    {"nested_63_deep_is_read",
     R"({"defaultFormat":"bmp","defaultQuality":9,"stripColorProfile":false,"windowWidth":1,"windowHeight":2,)"
     R"("extra":)" +
         nested(63) + "}",
     R"({"lastOutputDir":null,"defaultFormat":"bmp","defaultQuality":9,"stripColorProfile":false,)"
     R"("windowWidth":1.0,"windowHeight":2.0,"presets":[]})"},
    {"nested_65_deep_is_damaged",
     R"({"defaultFormat":"bmp","defaultQuality":9,"stripColorProfile":false,"windowWidth":1,"windowHeight":2,)"
     R"("extra":)" +
         nested(64) + "}",
     kDefaults},
};

class LoadPreferences : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadPreferences, IsLenient) {
  ConfigRoot config;
  write_text(config.file, GetParam().file);
  // A load of any of these rows must succeed; only its content differs.
  auto loaded = load_preferences(config.root());
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(compact(*loaded), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Table, LoadPreferences, testing::ValuesIn(load_cases),
                         [](const auto& c) { return std::string(c.param.name); });

// The root and its parents do not exist yet: the load creates the app's folder, writes no file,
// and returns defaults.
TEST(LoadPreferences, MissingFileAndFolderGiveDefaultsAndCreateTheFolder) {
  vantorel::test::TempDir dir;
  const auto root = dir / "nested" / "config";
  auto loaded = load_preferences(root.string());
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(compact(*loaded), kDefaults);
  EXPECT_TRUE(fs::is_directory(root / "com.vantorel.imagetools"));
  EXPECT_FALSE(fs::exists(root / "com.vantorel.imagetools" / "preferences.json"));
}

TEST(PreferencesErrors, CarryTheReasonOrTheSystemText) {
  const std::expected<std::string, std::string> no_root = std::unexpected("HOME is not set");
  // An error in place of the root is passed on with this prefix, for both load and save.
  EXPECT_EQ(load_preferences(no_root).error(), "could not resolve app config directory: HOME is not set");
  EXPECT_EQ(save_preferences(no_root, Preferences{}).error(),
            "could not resolve app config directory: HOME is not set");

  // The configuration root is a file: the app's folder cannot be made in it.
  vantorel::test::TempDir dir;
  write_text(dir / "plain-file", "x");
  const std::string under_a_file = (dir / "plain-file").string();
  // The system's own text for making a folder under a regular file.
  EXPECT_EQ(load_preferences(under_a_file).error(), "Not a directory");
  EXPECT_EQ(save_preferences(under_a_file, Preferences{}).error(), "Not a directory");
}

// What stands where preferences.json should be, and what the load and the save make of it. Nothing
// there is replaced, nothing is read that is not a regular file of a sensible size.
struct OddFileCase {
  const char* name;
  std::function<void(const ConfigRoot&)> make;
  // Expected error text from load_preferences.
  std::string load_error;
  // Expected error text from save_preferences; empty means the save is not tried for this row.
  std::string save_error;
};

void PrintTo(const OddFileCase& row, std::ostream* out) { *out << row.name; }

const OddFileCase odd_file_cases[] = {
    {"folder", [](const ConfigRoot& c) { fs::create_directory(c.file); }, "not a regular file", "not a regular file"},
    {"fifo", [](const ConfigRoot& c) { ::mkfifo(c.file.c_str(), 0600); }, "not a regular file", "not a regular file"},
    // Only read: the save is tried on a pipe above, never on a real device.
    {"link_to_dev_zero", [](const ConfigRoot& c) { fs::create_symlink("/dev/zero", c.file); }, "not a regular file",
     ""},
    {"link_to_fifo",
     [](const ConfigRoot& c) {
       ::mkfifo((c.dir / "pipe").c_str(), 0600);
       // The pipe sits in the root, not in the app's folder, so the app's folder holds only the
       // link.
       fs::create_symlink(c.dir / "pipe", c.file);
     },
     "not a regular file", "not a regular file"},
};

class OddPreferencesFile : public testing::TestWithParam<OddFileCase> {};

TEST_P(OddPreferencesFile, IsNeitherReadNorReplaced) {
  ConfigRoot config;
  GetParam().make(config);
  // symlink_status looks at the link itself, so a link that was followed and replaced would change
  // the type.
  const auto before = fs::symlink_status(config.file).type();
  EXPECT_EQ(load_preferences(config.root()).error(), GetParam().load_error);
  if (!GetParam().save_error.empty()) {
    EXPECT_EQ(save_preferences(config.root(), Preferences{}).error(), GetParam().save_error);
  }
  EXPECT_EQ(fs::symlink_status(config.file).type(), before);
  // Only the odd entry remains: no .damaged copy and no temporary file was left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(config.app), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, OddPreferencesFile, testing::ValuesIn(odd_file_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoadPreferences, AFileOverOneMebibyteIsNotReadAndIsKeptBesideTheNextSave) {
  ConfigRoot config;
  // The text is kMaxPreferencesBytes spaces plus 14 bytes of brackets and key, so it is just over
  // the limit while still being valid JSON.
  const std::string huge = R"({"presets":[)" + std::string(kMaxPreferencesBytes, ' ') + "]}";
  write_text(config.file, huge);
  EXPECT_EQ(load_preferences(config.root()).error(), "File too large");
  // Saving after a too-large file succeeds: the old file is moved aside to
  // preferences.json.damaged unchanged and a fresh file is written.
  ASSERT_TRUE(save_preferences(config.root(), Preferences{}).has_value());
  EXPECT_EQ(read_text(config.file), preferences_file_text(Preferences{}));
  EXPECT_EQ(read_text(config.app / "preferences.json.damaged"), huge);
}

TEST(SavePreferences, KeepsAFileThatIsNotJsonBesideTheNewOne) {
  ConfigRoot config;
  // Cut short by a crash mid-write: the presets in it can still be read by a person.
  const std::string damaged = R"({"presets":[{"name":"Web","config":{"targetFormat":"we)";
  write_text(config.file, damaged);
  // A cut-off file loads as defaults, and nothing is moved aside until the next save.
  EXPECT_EQ(compact(load_preferences(config.root()).value()), kDefaults);
  ASSERT_TRUE(save_preferences(config.root(), Preferences{}).has_value());
  EXPECT_EQ(read_text(config.app / "preferences.json.damaged"), damaged);
  EXPECT_EQ(read_text(config.file), preferences_file_text(Preferences{}));

  // A file that is JSON is simply replaced, and the kept one stays as it was.
  Preferences next;
  next.default_quality = 50;
  ASSERT_TRUE(save_preferences(config.root(), next).has_value());
  EXPECT_EQ(read_text(config.app / "preferences.json.damaged"), damaged);
  // preferences.json and the one .damaged file; a valid file was replaced, not kept.
  EXPECT_EQ(std::distance(fs::directory_iterator(config.app), fs::directory_iterator()), 2);
}

// Permissions as another user: root passes every permission check, so these run as nobody.
struct PermissionCase {
  const char* name;
  fs::perms folder;
  fs::perms file;
  // "saved" when the save must succeed, else the exact error it must give.
  std::string want;  // "saved", or the save's error
};

void PrintTo(const PermissionCase& row, std::ostream* out) { *out << row.name; }

constexpr fs::perms kAll = fs::perms::all;
constexpr fs::perms kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
// Read and execute for everyone, no write (0555).
constexpr fs::perms kNoWrite =
    fs::perms::all & ~(fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);

const PermissionCase permission_cases[] = {
    // The rename of a new file over it would go around the file's own protection.
    {"read_only_file", kAll, kReadOnly, "Permission denied"},
    {"file_without_any_rights", kAll, fs::perms::none, "Permission denied"},
    // No new file can be made beside it; the file itself takes the new contents.
    {"folder_takes_no_new_files", kNoWrite, kAll, "saved"},
    // Writable but not readable: the save cannot be confirmed, so it does not count.
    {"write_only_file", kAll, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
     "Permission denied"},
};

class PreferencesPermissions : public testing::TestWithParam<PermissionCase> {};

TEST_P(PreferencesPermissions, AreHonouredBySaves) {
  ConfigRoot config;
  const std::string before = R"({"defaultQuality":40})";
  write_text(config.file, before);
  // The temporary root must stay traversable for the other user, whatever its created mode.
  fs::permissions(config.dir.path(), kAll);
  fs::permissions(config.app, GetParam().folder);
  fs::permissions(config.file, GetParam().file);
  Preferences next;
  next.default_quality = 60;
  // The save runs as another user, so that permission bits apply even when the tests run as root.
  const std::string got = vantorel::test::run_as_nobody([&] {
    auto saved = save_preferences(config.root(), next);
    return saved ? std::string("saved") : saved.error();
  });
  // A result starting with "child:" skips the test rather than failing it.
  if (got.starts_with("child:")) GTEST_SKIP() << got;
  EXPECT_EQ(got, GetParam().want);
  // Full rights are restored first so the test process can read the file back in every row.
  fs::permissions(config.file, kAll);
  // A failed save leaves the earlier bytes untouched; a successful one writes the new record
  // exactly.
  EXPECT_EQ(read_text(config.file), got == "saved" ? preferences_file_text(next) : before);
  // Exactly one entry: no temporary file is left behind, whether the save worked or not.
  EXPECT_EQ(std::distance(fs::directory_iterator(config.app), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, PreferencesPermissions, testing::ValuesIn(permission_cases),
                         [](const auto& info) { return std::string(info.param.name); });

Preset preset_named(std::string name) {
  auto config = decode_job_config(Json::parse(kConfigA));
  // EXPECT rather than ASSERT, because ASSERT only works in functions returning void.
  EXPECT_TRUE(config.has_value());
  return Preset{std::move(name), *config};
}

TEST(SavePreferences, WritesTheIndentedFormByteForByte) {
  ConfigRoot config;
  Preferences preferences;
  preferences.presets.push_back(preset_named("Web"));
  ASSERT_TRUE(save_preferences(config.root(), preferences).has_value());
  // Two-space indentation, one array item per line, window sizes with ".0" and null written out.
  EXPECT_EQ(read_text(config.file), R"({
  "lastOutputDir": null,
  "defaultFormat": "jpeg",
  "defaultQuality": 85,
  "stripColorProfile": false,
  "windowWidth": 1100.0,
  "windowHeight": 720.0,
  "presets": [
    {
      "name": "Web",
      "config": {
        "targetFormat": "webp",
        "compression": {
          "mode": "quality",
          "quality": 80
        },
        "webpLossless": false,
        "resize": {
          "mode": "fitWithin",
          "width": 1920,
          "height": 1080
        },
        "stripColorProfile": true,
        "jpegBackground": [
          255,
          255,
          255
        ]
      }
    }
  ]
})");
  ASSERT_TRUE(save_preferences(config.root(), Preferences{}).has_value());
  // An empty preset list is written on one line as [].
  EXPECT_EQ(read_text(config.file), R"({
  "lastOutputDir": null,
  "defaultFormat": "jpeg",
  "defaultQuality": 85,
  "stripColorProfile": false,
  "windowWidth": 1100.0,
  "windowHeight": 720.0,
  "presets": []
})");
}

struct NameCase {
  const char* name;
  std::string given;
  std::string saved;
};

// Test names show the row's name, not its bytes.
void PrintTo(const NameCase& row, std::ostream* out) { *out << row.name; }

// Names are cut to 60 code points, not bytes. In the emoji row, 59 x plus two four-byte emoji is
// 61 code points (67 bytes); the cut keeps 59 x and one emoji (63 bytes).
const NameCase name_cases[] = {
    {"sixty_one_ascii_cut_to_sixty", std::string(61, 'a'), std::string(60, 'a')},
    {"sixty_kept", std::string(60, 'b'), std::string(60, 'b')},
    // 61 two-byte code points: cut by code points, never inside one.
    {"accented_counted_by_code_point",
     [] {
       std::string s;
       for (int i = 0; i < 61; ++i) s += "\xC3\xA9";
       return s;
     }(),
     [] {
       std::string s;
       for (int i = 0; i < 60; ++i) s += "\xC3\xA9";
       return s;
     }()},
    {"emoji_counted_by_code_point", std::string(59, 'x') + "\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
     std::string(59, 'x') + "\xF0\x9F\x98\x80"},
    {"spaces_not_trimmed", "  padded  ", "  padded  "},
    {"empty_kept", "", ""},
};

class PresetNames : public testing::TestWithParam<NameCase> {};

// The cut is observed through a save followed by a load, so it may happen in either step.
TEST_P(PresetNames, AreCutToSixtyCodePoints) {
  ConfigRoot config;
  Preferences preferences;
  preferences.presets.push_back(preset_named(GetParam().given));
  ASSERT_TRUE(save_preferences(config.root(), preferences).has_value());
  auto loaded = load_preferences(config.root());
  ASSERT_TRUE(loaded.has_value());
  ASSERT_EQ(loaded->presets.size(), 1u);
  EXPECT_EQ(loaded->presets[0].name, GetParam().saved);
}

INSTANTIATE_TEST_SUITE_P(Table, PresetNames, testing::ValuesIn(name_cases),
                         [](const auto& c) { return std::string(c.param.name); });

// 201 presets, p0 to p200; the save keeps the first 200, so p200 is dropped and the order stays.
TEST(SavePreferences, KeepsTheFirstTwoHundredPresets) {
  ConfigRoot config;
  Preferences preferences;
  for (int i = 0; i < 201; ++i) {
    std::string name = "p";  // appended, not "p" + ...: GCC 12 warns wrongly on that form at -O3
    name += std::to_string(i);
    preferences.presets.push_back(preset_named(name));
  }
  ASSERT_TRUE(save_preferences(config.root(), preferences).has_value());
  auto loaded = load_preferences(config.root());
  ASSERT_TRUE(loaded.has_value());
  ASSERT_EQ(loaded->presets.size(), 200u);
  EXPECT_EQ(loaded->presets.front().name, "p0");
  EXPECT_EQ(loaded->presets.back().name, "p199");
}

TEST(SavePreferences, RoundTripsNullFolderAndWholeWindowSizes) {
  ConfigRoot config;
  // As the page sends it: integers for the window size, null for no folder.
  auto sent = decode_preferences(
      Json::parse(R"({"lastOutputDir":null,"defaultFormat":"avif","defaultQuality":85,"stripColorProfile":false,)"
                  R"("windowWidth":1100,"windowHeight":720,"presets":[]})"));
  ASSERT_TRUE(sent.has_value()) << sent.error();
  ASSERT_TRUE(save_preferences(config.root(), *sent).has_value());
  const std::string text = read_text(config.file);
  EXPECT_NE(text.find("\"lastOutputDir\": null,"), std::string::npos);
  EXPECT_NE(text.find("\"windowWidth\": 1100.0,"), std::string::npos);
  auto loaded = load_preferences(config.root());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_FALSE(loaded->last_output_dir.has_value());
  EXPECT_EQ(loaded->window_width, 1100.0);
  // The whole record survives the save and load unchanged, not just the two fields checked above.
  EXPECT_EQ(compact(*loaded), compact(*sent));

  // Quotes in the folder must be escaped in the file and come back as the same string.
  sent->last_output_dir = "/home/ana/Pictures/out \"quoted\"";
  ASSERT_TRUE(save_preferences(config.root(), *sent).has_value());
  EXPECT_EQ(load_preferences(config.root())->last_output_dir, sent->last_output_dir);

  // A folder named in Latin-1 is stored with its byte as an escaped surrogate, and read back whole.
  sent->last_output_dir =
      "/home/ana/Bilder/M\xe4"
      "dchen";
  ASSERT_TRUE(save_preferences(config.root(), *sent).has_value());
  EXPECT_NE(read_text(config.file).find(R"("lastOutputDir": "/home/ana/Bilder/M\udce4dchen",)"), std::string::npos);
  EXPECT_EQ(load_preferences(config.root())->last_output_dir, sent->last_output_dir);
}

TEST(SavePreferences, ReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  ConfigRoot config;
  // A valid but padded old file, given mode 0600 next, so the test can check that the replacement
  // keeps its permissions.
  write_text(config.file, std::string(5000, ' ') + "{}");
  ::chmod(config.file.c_str(), 0600);
  Preferences first;
  first.default_quality = 10;
  Preferences second;
  second.default_quality = 20;
  ASSERT_TRUE(save_preferences(config.root(), first).has_value());
  ASSERT_TRUE(save_preferences(config.root(), second).has_value());
  EXPECT_EQ(load_preferences(config.root())->default_quality, 20);  // the last save wins
  EXPECT_EQ(read_text(config.file), preferences_file_text(second));
  // The replacement file keeps the old file's 0600 mode rather than taking a default one.
  EXPECT_EQ(fs::status(config.file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(std::distance(fs::directory_iterator(config.app), fs::directory_iterator()), 1);
}

TEST(SavePreferences, FailedWriteKeepsThePreviousFile) {
  // A disk that fills up during the save: writes past a few bytes fail (the file-size limit
  // stands in for a full disk). The old file must survive whole.
  ConfigRoot config;
  Preferences kept;
  kept.presets.push_back(preset_named("Keep me"));
  ASSERT_TRUE(save_preferences(config.root(), kept).has_value());
  const std::string before = read_text(config.file);

  // The saved limit is restored straight after the save, before any ASSERT could return early and
  // leave the process limited.
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // With SIGXFSZ ignored, a write past the size limit fails with "File too large" instead of
  // ending the test process.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  // 64 bytes is less than the new file's text, so the save must fail partway through writing it.
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto result = save_preferences(config.root(), Preferences{});
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "File too large");
  EXPECT_EQ(read_text(config.file), before);
  // The failed save removed its partial temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(config.app), fs::directory_iterator()), 1);
  ASSERT_EQ(load_preferences(config.root())->presets.size(), 1u);
}

TEST(SavePreferences, WritesThroughASymbolicLink) {
  ConfigRoot config;
  const auto real = config.dir / "dotfiles-preferences.json";
  write_text(real, "{}");
  fs::create_symlink(real, config.file);
  ASSERT_TRUE(save_preferences(config.root(), Preferences{}).has_value());
  // The link is kept as a link; the new contents go into the file it points to.
  EXPECT_TRUE(fs::is_symlink(config.file));
  EXPECT_EQ(read_text(real), preferences_file_text(Preferences{}));
}

}  // namespace
}  // namespace vantorel::commands
