// The shell's pieces that need no window: the asset server, drop paths, dialog patterns, replies.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/app_config.h"
#include "app/asset_server.h"
#include "app/bridge.h"
#include "app/main_window.h"
#include "app/shell_operations.h"
#include "app/startup.h"

namespace vantorel::app {
namespace {

// Copies the served bytes into a string so the HTML can be searched.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(AssetServer, ServesTheStartPageWithThePolicy) {
  // The root path "/" is served as the start page, and the policy text checked below is the one
  // passed in.
  auto page = serve_asset(embedded_assets(), "vantorel://app/", "/", kContentSecurityPolicy);
  ASSERT_TRUE(page.has_value()) << page.error();
  EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
  EXPECT_EQ(page->content_security_policy,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "connect-src 'self'");
  const std::string html = text_of(page->body);
  EXPECT_NE(html.find("<title>Vantorel Image Tools</title>"), std::string::npos);
  EXPECT_NE(html.find("<div id=\"root\"></div>"), std::string::npos);
}

// Walks every embedded asset. Each must decompress to its recorded size, and non-HTML files must
// get no policy. The build must hold exactly one script, one stylesheet and one wordmark PNG.
TEST(AssetServer, EveryBuiltFileIsServedWithItsTypeAndNoPolicy) {
  int scripts = 0, styles = 0, pictures = 0;
  for (const auto& asset : embedded_assets()) {
    const std::string uri = "vantorel://app" + std::string(asset.path);
    auto served = serve_asset(embedded_assets(), uri, asset.path, kContentSecurityPolicy);
    ASSERT_TRUE(served.has_value()) << served.error();
    EXPECT_EQ(served->body.size(), asset.original_size) << asset.path;
    // HTML is skipped here because it carries the policy, which the test above checks.
    if (asset.path.ends_with(".html")) continue;
    EXPECT_TRUE(served->content_security_policy.empty()) << asset.path;
    if (served->content_type.starts_with("text/javascript")) ++scripts;
    if (served->content_type.starts_with("text/css")) ++styles;
    if (asset.path.starts_with("/assets/vantorel-wordmark-") && served->content_type == "image/png") ++pictures;
  }
  EXPECT_EQ(scripts, 1);
  EXPECT_EQ(styles, 1);
  EXPECT_EQ(pictures, 1);
  // An empty policy argument still serves, and the type comes from the .svg extension.
  auto icon = serve_asset(embedded_assets(), "vantorel://app/favicon.svg", "/favicon.svg", "");
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->content_type, "image/svg+xml");
}

// One row of the not-found table: the test name, the full URI, and the path handed to the server
// separately.
struct MissingCase {
  const char* name;
  const char* uri;
  const char* path;
};

// Test names show the row's name, not its bytes.
void PrintTo(const MissingCase& row, std::ostream* out) { *out << row.name; }

// Each row must be refused: an unknown file, the assets folder itself, a host other than the app's
// on the same scheme, and a path with ".." that must not resolve to the start page.
const MissingCase missing_cases[] = {
    {"unknown_path", "vantorel://app/nope.js", "/nope.js"},
    {"folder_of_assets", "vantorel://app/assets", "/assets"},
    {"another_host_on_our_scheme", "vantorel://elsewhere/index.html", "/index.html"},
    {"path_climbing_out", "vantorel://app/../index.html", "/../index.html"},
};

class AssetNotFound : public testing::TestWithParam<MissingCase> {};

TEST_P(AssetNotFound, NamesThePath) {
  auto served = serve_asset(embedded_assets(), GetParam().uri, GetParam().path, kContentSecurityPolicy);
  ASSERT_FALSE(served.has_value());
  // The error names the path argument, not the URI.
  EXPECT_EQ(served.error(), std::string("asset not found: ") + GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(Table, AssetNotFound, testing::ValuesIn(missing_cases),
                         [](const auto& c) { return std::string(c.param.name); });

// Only the extension matters, in any letter case. A dot in a folder name is not an extension, so
// "/dir.d/noextension" falls back to octet-stream.
TEST(AssetServer, ContentTypeFollowsTheExtensionInAnyCase) {
  EXPECT_EQ(content_type_for("/a/b.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("/x.webp"), "image/webp");
  EXPECT_EQ(content_type_for("/x.woff2"), "font/woff2");
  EXPECT_EQ(content_type_for("/x.unknown"), "application/octet-stream");
  EXPECT_EQ(content_type_for("/dir.d/noextension"), "application/octet-stream");
}

// The asset claims 100 bytes from a four-byte stream that does not decode, and it must be refused
// rather than served partly.
TEST(AssetServer, DamagedTableIsRefusedNotServed) {
  const unsigned char garbage[] = {0xFF, 0xFF, 0xFF, 0xFF};
  const EmbeddedAsset broken{"/index.html", garbage, 100};
  EXPECT_FALSE(decompress_asset(broken).has_value());
  // A stream that decodes to fewer bytes than recorded is damaged too.
  const EmbeddedAsset& real = embedded_assets().front();
  // The real stream with the recorded size raised by one decodes one byte short, which must count
  // as failure.
  const EmbeddedAsset lying{real.path, real.compressed, real.original_size + 1};
  EXPECT_FALSE(decompress_asset(lying).has_value());
}

// The context must keep the policy constant and hold index.html, found through find_asset.
TEST(Startup, ContextHoldsThePageAndThePolicy) {
  auto context = build_app_context();
  ASSERT_TRUE(context.has_value()) << context.error();
  EXPECT_EQ(context->content_security_policy, kContentSecurityPolicy);
  EXPECT_NE(find_asset(context->assets, "/index.html"), nullptr);
}

// Only file URIs survive, percent-decoded (%20 to space, %23 to #). Web, data and malformed URIs
// are dropped, and a leading dash stays part of the path.
TEST(DroppedUris, BecomeAbsolutePathsAndOthersAreSkipped) {
  const char* uris[] = {"file:///home/ana/My%20Pictures/a%23b.jpg",
                        "https://example.com/x.png",
                        "file:///-rf.png",
                        "data:image/png;base64,AAAA",
                        "not a uri",
                        nullptr};
  EXPECT_EQ(local_paths_from_uris(uris), (std::vector<std::string>{"/home/ana/My Pictures/a#b.jpg", "/-rf.png"}));
  // A null list yields no paths.
  EXPECT_TRUE(local_paths_from_uris(nullptr).empty());
  // A name in a legacy encoding keeps its bytes, and reaches the page with the stray byte as a lone
  // surrogate, which the page sends back as it came.
  const char* legacy[] = {"file:///tmp/caf%E9.png", nullptr};
  EXPECT_EQ(local_paths_from_uris(legacy), (std::vector<std::string>{"/tmp/caf\xE9.png"}));
  EXPECT_EQ(file_drop_payload("drop", local_paths_from_uris(legacy)),
            R"({"type":"drop","paths":["/tmp/caf\udce9.png"]})");
  // An enter event with no paths still carries an empty array.
  EXPECT_EQ(file_drop_payload("enter", {}), R"({"type":"enter","paths":[]})");
}

// Each letter becomes a two-case bracket and digits stay as they are. Empty input, or input with
// glob syntax such as a star or brackets, yields "", meaning no pattern.
TEST(DialogFilters, PatternsMatchEveryLetterCase) {
  EXPECT_EQ(case_insensitive_pattern("jpg"), "*.[jJ][pP][gG]");
  EXPECT_EQ(case_insensitive_pattern("TIF"), "*.[tT][iI][fF]");
  EXPECT_EQ(case_insensitive_pattern("mp4"), "*.[mM][pP]4");
  // Pattern syntax from the page never reaches the dialog.
  EXPECT_EQ(case_insensitive_pattern("j*g"), "");
  EXPECT_EQ(case_insensitive_pattern("[a]"), "");
  EXPECT_EQ(case_insensitive_pattern(""), "");
}

TEST(BridgeReplies, OkAndErrorAreOneJsonObject) {
  EXPECT_EQ(encode_reply(commands::Reply(commands::OrderedJson(nullptr))), R"({"ok":null})");
  // A value is wrapped in "ok" and a failure in "error", with quotes and backslashes JSON-escaped.
  // The invalid byte 0xFF in a message becomes U+FFFD (EF BF BD) instead of failing the encoder.
  EXPECT_EQ(encode_reply(commands::Reply(std::unexpected(std::string("could not open \"a\\b\": no")))),
            R"({"error":"could not open \"a\\b\": no"})");
  // A file name in a legacy encoding must not end the process.
  EXPECT_EQ(encode_reply(commands::Reply(std::unexpected(std::string("bad \xFF name")))),
            "{\"error\":\"bad \xEF\xBF\xBD name\"}");
}

// Two successive tokens must differ and be 32 characters long. The script must embed the token
// with the channel name and the startup-files command name.
TEST(BridgeScript, CarriesAFreshTokenOnly) {
  const auto a = new_bridge_token();
  const auto b = new_bridge_token();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  const auto script = bridge_script(a);
  EXPECT_NE(script.find("\"token\":\"" + a + "\""), std::string::npos);
  EXPECT_NE(script.find("\"channel\":\"vantorel\""), std::string::npos);
  EXPECT_NE(script.find("\"startupFiles\":\"startup_files\""), std::string::npos);
}

// One row of the argument table: the test name, the raw arguments, and the absolute paths expected
// for the given working folder.
struct ArgumentsCase {
  const char* name;
  std::vector<const char*> arguments;
  std::vector<std::string> want;
};
// Paths are resolved against the working folder passed in, and dot segments and doubled slashes
// are normalised by name alone. Only the first "--" is dropped; a second one is a file. An empty
// argument adds nothing.
const ArgumentsCase arguments_cases[] = {
    {"none", {}, {}},
    {"relative_names_from_the_working_folder_in_order", {"b.png", "a.jpg"}, {"/home/ana/b.png", "/home/ana/a.jpg"}},
    {"absolute_names_kept", {"/tmp/x.gif"}, {"/tmp/x.gif"}},
    {"dots_resolved_by_name", {"./shots/../a.jpg", "/tmp//y.bmp"}, {"/home/ana/a.jpg", "/tmp/y.bmp"}},
    // Duplicates are the page's to ignore, as with a drop.
    {"duplicates_kept_for_the_page", {"a.jpg", "/home/ana/a.jpg"}, {"/home/ana/a.jpg", "/home/ana/a.jpg"}},
    // No options: a name with dashes is a file, never a switch.
    {"dashed_names_are_files",
     {"-r.png", "--help", "--display=:1"},
     {"/home/ana/-r.png", "/home/ana/--help", "/home/ana/--display=:1"}},
    {"first_double_dash_skipped", {"--", "--", "-x.jpg"}, {"/home/ana/--", "/home/ana/-x.jpg"}},
    {"empty_argument_names_nothing", {"", "a.jpg"}, {"/home/ana/a.jpg"}},
    {"legacy_encoding_kept", {"caf\xE9.jpg"}, {"/home/ana/caf\xE9.jpg"}},
};
class StartupArguments : public testing::TestWithParam<ArgumentsCase> {};
TEST_P(StartupArguments, BecomeAbsolutePaths) {
  // Each row's arguments must come back as paths in the same order.
  EXPECT_EQ(paths_from_arguments(GetParam().arguments, "/home/ana"), GetParam().want);
}
INSTANTIATE_TEST_SUITE_P(Table, StartupArguments, testing::ValuesIn(arguments_cases),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace vantorel::app
