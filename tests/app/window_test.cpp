// The real window with the embedded page, driven through the page's own bridge.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "app/app_config.h"
#include "app/bridge.h"
#include "app/main_window.h"
#include "app/window_harness.h"
#include "support/test_support.h"

namespace vantorel::app::test {
namespace {

using namespace std::chrono_literals;

// A failed script is recorded as a test failure with its message, and an empty string is returned
// so the comparison that follows fails too.
std::string js_result(std::string_view body) {
  auto result = Window::get().run_js(body);
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error());
  return result.value_or("");
}

// Checks the window as first shown: title, resizable, decorated, the app URI and no developer
// extras. Inside the page it checks the title, a 1100x720 viewport, the wordmark loaded from the
// page's own origin, and the empty-list text.
TEST(Window, StartsWithTheConfiguredTitleSizeAndPage) {
  Window& window = Window::get();
  EXPECT_STREQ(gtk_window_get_title(window.main_window().window()), "Vantorel Image Tools");
  EXPECT_TRUE(gtk_window_get_resizable(window.main_window().window()));
  EXPECT_TRUE(gtk_window_get_decorated(window.main_window().window()));
  EXPECT_STREQ(webkit_web_view_get_uri(window.main_window().view()), "vantorel://app/index.html");
  // A release window has no inspector.
  EXPECT_FALSE(webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(window.main_window().view())));
  EXPECT_EQ(js_result("return document.title;"), "Vantorel Image Tools");
  EXPECT_EQ(js_result("return `${innerWidth}x${innerHeight}`;"), "1100x720");
  // The header's wordmark is the embedded picture, served from the page's origin.
  EXPECT_EQ(js_result(R"(
    const img = document.querySelector(".app-title img");
    if (!img.complete) await new Promise((r) => { img.onload = r; img.onerror = r; });
    return `${img.alt} ${img.naturalWidth > 0} ${new URL(img.src).origin}`;)"),
            "Vantorel true vantorel://app");
  EXPECT_EQ(js_result("return document.querySelector('.file-list').textContent;"), "No files added yet.");
}

// Every icon must be square, and the sorted widths must be exactly the seven sizes listed. The
// default icon list must have as many entries.
TEST(Window, CarriesTheApplicationIcon) {
  // The title bar and the task switcher pick from these; dialogs get them as the default.
  std::vector<int> sizes;
  GList* icons = gtk_window_get_icon_list(Window::get().main_window().window());
  for (GList* icon = icons; icon; icon = icon->next) {
    auto* pixbuf = GDK_PIXBUF(icon->data);
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf));
    sizes.push_back(gdk_pixbuf_get_width(pixbuf));
  }
  g_list_free(icons);
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
  GList* defaults = gtk_window_get_default_icon_list();
  EXPECT_EQ(g_list_length(defaults), sizes.size());
  g_list_free(defaults);
}

TEST(Window, CommandRoundTrip) {
  // cancel_processing resolves to null, which JSON.stringify turns into the string "null" for
  // comparison.
  EXPECT_EQ(js_result("return JSON.stringify(await window.__vantorel.invoke('cancel_processing', {}));"), "null");
}

// An unknown command rejects with a plain string rather than an Error object, and typeof shows
// this.
TEST(Window, ErrorStringRoundTrip) {
  EXPECT_EQ(js_result(R"(
    try { await window.__vantorel.invoke("no_such_command", {}); return "resolved"; }
    catch (e) { return JSON.stringify([typeof e, e]); })"),
            R"(["string","Command no_such_command not found"])");
}

// test_wait blocks on the worker until released, so only the inline reply has arrived when the
// first script returns.
TEST(Window, RepliesArriveInAnyOrder) {
  // A worker command sent first answers after an inline command sent second.
  Window& window = Window::get();
  EXPECT_EQ(js_result(R"(
    window.__order = [];
    window.__slow = window.__vantorel.invoke("test_wait", {}).then((v) => window.__order.push(v));
    await window.__vantorel.invoke("cancel_processing", {}).then((v) => window.__order.push(v));
    return JSON.stringify(window.__order);)"),
            "[null]");
  // Opening the gate lets test_wait reply, and awaiting the stored promise then shows its value
  // pushed second. The gate stays open for the rest of the process.
  window.release_waiting_command();
  EXPECT_EQ(js_result("await window.__slow; return JSON.stringify(window.__order);"), R"([null,"released"])");
}

// The missing path is always sent, and the corpus photo only when it exists, so one or two replies
// are expected.
TEST(Window, WorkerCommandRoundTrip) {
  // validate_files runs on the worker pool and replies through the main loop.
  const std::string missing = "/nonexistent-folder/photo.jpg";
  commands::Json paths = commands::Json::array({missing});
  const auto photo = vantorel::test::corpus_file("jpeg-photo-3mp-hp-photosmart.jpg");
  const bool with_photo = vantorel::test::have_corpus() && std::filesystem::exists(photo);
  if (with_photo) paths.push_back(photo.string());
  // The path list is spliced into the script through dump(), which quotes and escapes it.
  const auto reply = commands::Json::parse(js_result(
      "return JSON.stringify(await window.__vantorel.invoke('validate_files', { paths: " + paths.dump() + " }));"));
  ASSERT_TRUE(reply.is_array());
  ASSERT_EQ(reply.size(), with_photo ? 2u : 1u);
  EXPECT_EQ(reply[0]["path"], missing);
  EXPECT_EQ(reply[0]["valid"], false);
  if (with_photo) {
    EXPECT_EQ(reply[1]["valid"], true);
    EXPECT_EQ(reply[1]["width"], 2048);
    EXPECT_EQ(reply[1]["height"], 1536);
  }
}

// A file name from an older system (Latin-1, not UTF-8) crosses WebKit's bridge both ways intact:
// the page holds its stray byte as a lone surrogate, sends it back, and the reply carries the same.
TEST(Window, PathsThatAreNotUtf8CrossTheBridgeByteForByte) {
  vantorel::test::TempDir dir;
  // The smallest BMP: file header (size 58, pixels at 54), information header (1 x 1, one plane,
  // 24 bits, uncompressed, 4 bytes of pixels), then one pixel with its row padded to four bytes.
  const std::vector<std::uint8_t> bmp = {
      'B',  'M',  58,   0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                                 // file header
      40,   0,    0,    0, 1, 0, 0, 0, 1, 0, 0,  0, 1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0,  // information header
      0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0,                          // (resolution, colours)
      0x40, 0x80, 0xFF, 0};
  // The byte 0xE9 on its own is not valid UTF-8.
  const auto source = dir / "caf\xe9.bmp";
  vantorel::test::write_bytes(source, bmp);
  const std::string path = commands::compact_json(commands::encode_path(source.string()));
  EXPECT_NE(path.find("caf\\udce9.bmp"), std::string::npos) << path;
  // The page compares the reply's path with the one it sent, so true means it came back unchanged.
  // The BMP must be read as 1 pixel wide.
  EXPECT_EQ(js_result("const path = " + path + R"(;
    const [result] = await window.__vantorel.invoke("validate_files", { paths: [path] });
    return JSON.stringify([result.path === path, result.valid, result.format, result.width]);)"),
            R"([true,true,"bmp",1])");
}

// Points the config folder at a temporary one for this test, and at the end restores the previous
// value or unsets it.
TEST(Window, PreferencesRoundTripThroughTheBridge) {
  vantorel::test::TempDir dir;
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  // A full preferences object: setting and then getting it must give the same values.
  const std::string sent =
      R"({"lastOutputDir":"/home/ana/out","defaultFormat":"webp","defaultQuality":70,"stripColorProfile":true,)"
      R"("windowWidth":1100.0,"windowHeight":720.0,"presets":[]})";
  EXPECT_EQ(js_result("return JSON.stringify(await window.__vantorel.invoke('set_preferences', { preferences: " + sent +
                      " }));"),
            "null");
  // Compared as values: the page's JSON.stringify writes 1100.0 as 1100.
  EXPECT_EQ(
      commands::Json::parse(js_result("return JSON.stringify(await window.__vantorel.invoke('get_preferences', {}));")),
      commands::Json::parse(sent));
  // The file must land under the folder set just above, not the one in use at startup.
  EXPECT_TRUE(std::filesystem::exists(dir / "com.vantorel.imagetools" / "preferences.json"));
  // This URL is refused, and the page receives the refusal text itself as the rejection value.
  EXPECT_EQ(js_result(R"(
    try { await window.__vantorel.invoke("open_website", { url: "http://vantorel.example/" }); return "opened"; }
    catch (e) { return e; })"),
            "only vantorel.example pages can be opened from the app");
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

// version() is answered by the shell operations rather than through invoke.
TEST(Window, ShellOperationsAnswerTheVersion) {
  EXPECT_EQ(js_result("return await window.__vantorel.version();"), "1.0.0");
}

// A message posted straight to the handler with a wrong first element is answered with an error
// reply and not run.
TEST(Window, MessagesWithoutTheRunsTokenAreRefused) {
  // WebKit exposes the channel to every frame; only the injected script knows the token.
  EXPECT_EQ(js_result(R"(
    const reply = await window.webkit.messageHandlers.vantorel.postMessage(
        ["forged", "invoke", "cancel_processing", "{}"]);
    return reply;)"),
            R"({"error":"commands are accepted only from the app's own page"})");
}

// Assigning over the bridge or its invoke either throws or has no effect. Afterwards the object
// must be the same one, and frozen.
TEST(Window, TheBridgeCannotBeReplacedByThePage) {
  EXPECT_EQ(js_result(R"(
    const before = window.__vantorel;
    try { window.__vantorel = {}; } catch (e) {}
    try { window.__vantorel.invoke = () => 1; } catch (e) {}
    return String(window.__vantorel === before && Object.isFrozen(before));)"),
            "true");
}

// Emits from another thread through a copy of the host. The two progress events must arrive in
// order with their quotes intact, and the other event must not reach this listener.
TEST(Window, ProgressEventFromAWorkerThreadReachesTheListener) {
  Window& window = Window::get();
  // Subscribe first; listen() resolves once the subscription is in place.
  ASSERT_EQ(js_result(R"(
    window.__events = [];
    window.__unlisten = await window.__vantorel.listen("process-progress", (p) => window.__events.push(p));
    return "subscribed";)"),
            "subscribed");
  const commands::Host host = window.main_window().host();
  std::thread worker([host] {
    host.emit("process-progress", R"({"path":"/photos/a \"b\".jpg","stage":"Reading file"})");
    host.emit("process-progress", R"({"path":"/photos/a \"b\".jpg","stage":"Decoding image"})");
    host.emit("other-event", R"({"ignored":true})");
  });
  worker.join();
  auto events = [&] { return js_result("return JSON.stringify(window.__events);"); };
  // Each poll runs a script, which also pumps the loop, until the second stage shows or 10 s pass.
  window.pump_until([&] { return events().find("Decoding") != std::string::npos; }, 10s);
  EXPECT_EQ(events(), R"([{"path":"/photos/a \"b\".jpg","stage":"Reading file"},)"
                      R"({"path":"/photos/a \"b\".jpg","stage":"Decoding image"}])");

  // After unlistening nothing more arrives, and a later event with a listener still does.
  js_result(R"(window.__unlisten(); window.__late = [];
    await window.__vantorel.listen("process-progress", (p) => window.__late.push(p)); return "";)");
  // A single late event that only the new listener may receive, so the old array must stay at 2.
  std::thread([host] { host.emit("process-progress", R"({"path":"x","stage":"Saving file"})"); }).join();
  window.pump_until([&] { return js_result("return String(window.__late.length);") == "1"; }, 10s);
  EXPECT_EQ(js_result("return JSON.stringify([window.__events.length, window.__late]);"),
            R"([2,[{"path":"x","stage":"Saving file"}]])");
}

TEST(Window, SecurityPolicyRefusesOtherOriginsAndAllowsDataImages) {
  // A script and a picture on another origin are refused by the policy itself (each raises a
  // violation); a data: picture loads.
  const std::string result = js_result(R"(
    const violations = [];
    document.addEventListener("securitypolicyviolation",
        (e) => violations.push(`${e.effectiveDirective} ${e.blockedURI}`));
    const load = (el) => new Promise((resolve) => {
      el.onload = () => resolve("loaded");
      el.onerror = () => resolve("refused");
      document.body.appendChild(el);
    });
    const script = document.createElement("script");
    script.src = "vantorel-test://other/evil.js";
    const picture = document.createElement("img");
    picture.src = "vantorel-test://other/pixel.png";
    const inline = document.createElement("img");
    inline.src = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVQI12P4z8AAAAMBAQAY3Y2wAAAAAElFTkSuQmCC";
    const outcome = [await load(script), await load(picture), await load(inline), String(window.__evilRan === true)];
    await new Promise((r) => setTimeout(r, 0));
    return JSON.stringify({ outcome, violations: violations.sort() });)");
  // Violations are sorted so the order in which the two loads report them does not matter. The
  // script load reports script-src-elem, not script-src.
  EXPECT_EQ(result, R"({"outcome":["refused","refused","loaded","false"],)"
                    R"("violations":["img-src vantorel-test://other/pixel.png",)"
                    R"("script-src-elem vantorel-test://other/evil.js"]})");
}

// window.open returns null because new windows are refused. Only the location change reaches the
// refusal callback, so the count rises by exactly one.
TEST(Window, NavigationToAnotherOriginAndNewWindowsAreRefused) {
  Window& window = Window::get();
  const auto before = window.refused_navigations().size();
  EXPECT_EQ(js_result(R"(
    const opened = window.open("vantorel-test://other/popup.html");
    location.href = "vantorel-test://other/page.html";
    return String(opened === null);)"),
            "true");
  // The refusal is reported asynchronously, so the loop is pumped until the list grows.
  window.pump_until([&] { return window.refused_navigations().size() > before; }, 10s);
  ASSERT_EQ(window.refused_navigations().size(), before + 1);
  EXPECT_EQ(window.refused_navigations().back(), "vantorel-test://other/page.html");
  // Still the app's page, and its bridge still answers.
  EXPECT_STREQ(webkit_web_view_get_uri(window.main_window().view()), "vantorel://app/index.html");
  // The page stayed in place, so its bridge still answers.
  EXPECT_EQ(js_result("return JSON.stringify(await window.__vantorel.invoke('cancel_processing', {}));"), "null");
}

// Sending the main frame to one of the page's own non-HTML assets is refused too, and the refusal
// is recorded with the full app URI.
TEST(Window, PageOfItsOwnOriginShowsNothingButHtml) {
  // A picture of the page's own is not a page: the main frame refuses to show it.
  Window& window = Window::get();
  const auto before = window.refused_navigations().size();
  const std::string wordmark = js_result("return document.querySelector('.app-title img').getAttribute('src');");
  ASSERT_TRUE(wordmark.starts_with("/assets/vantorel-wordmark-")) << wordmark;
  // The src is spliced in as JSON text so that its characters are quoted.
  js_result("location.href = " + commands::Json(wordmark).dump() + "; return '';");
  window.pump_until([&] { return window.refused_navigations().size() > before; }, 10s);
  ASSERT_EQ(window.refused_navigations().size(), before + 1);
  EXPECT_EQ(window.refused_navigations().back(), "vantorel://app" + wordmark);
  EXPECT_STREQ(webkit_web_view_get_uri(window.main_window().view()), "vantorel://app/index.html");
}

// A 400x300 request is held at the minimum: the page sees 820x560, and the GTK size is at least
// the configured minimum.
TEST(Window, CannotBeMadeSmallerThanTheMinimum) {
  Window& window = Window::get();
  GtkWindow* gtk_window = window.main_window().window();
  auto inner = [&] { return js_result("return `${innerWidth}x${innerHeight}`;"); };
  gtk_window_resize(gtk_window, 400, 300);
  window.pump_until([&] { return inner() == "820x560"; }, 10s);
  EXPECT_EQ(inner(), "820x560");
  int width = 0, height = 0;
  gtk_window_get_size(gtk_window, &width, &height);
  EXPECT_GE(width, kWindowMinWidth);
  EXPECT_GE(height, kWindowMinHeight);
  // Larger sizes are the user's to choose.
  gtk_window_resize(gtk_window, 1000, 650);
  window.pump_until([&] { return inner() == "1000x650"; }, 10s);
  EXPECT_EQ(inner(), "1000x650");
  // Puts back the default size so that later tests see the usual viewport.
  gtk_window_resize(gtk_window, kWindowWidth, kWindowHeight);
  window.pump_until([&] { return inner() == "1100x720"; }, 10s);
}

// Returns the first visible toplevel of the given GType, or null. Only the list is freed, not the
// windows in it.
GtkWidget* find_toplevel(GType type) {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* item = windows; item && !found; item = item->next) {
    auto* widget = GTK_WIDGET(item->data);
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type) && gtk_widget_get_visible(widget)) found = widget;
  }
  g_list_free(windows);
  return found;
}

// Dialogs open from the page asynchronously, so the loop is pumped until one shows. Returns null
// after 10 s.
GtkWidget* wait_for_toplevel(GType type) {
  GtkWidget* found = nullptr;
  Window::get().pump_until([&] { return (found = find_toplevel(type)) != nullptr; }, 10s);
  return found;
}

TEST(Window, MessageBoxShowsAWarningWithTheTwoLabels) {
  Window& window = Window::get();
  // Started without waiting: the promise resolves only after the dialog is answered from here.
  auto call = window.start_js(R"(
    return JSON.stringify(await window.__vantorel.messageBox({ title: "Clear the list?",
        message: "All files will be removed.", kind: "warning", okLabel: "Clear_all", cancelLabel: "Keep" }));)");
  GtkWidget* dialog = wait_for_toplevel(GTK_TYPE_MESSAGE_DIALOG);
  ASSERT_NE(dialog, nullptr);
  GtkMessageType type{};
  g_object_get(dialog, "message-type", &type, nullptr);
  EXPECT_EQ(type, GTK_MESSAGE_WARNING);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Clear the list?");
  // The label keeps the underscore exactly as given.
  EXPECT_STREQ(
      gtk_button_get_label(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK))),
      "Clear_all");
  EXPECT_STREQ(
      gtk_button_get_label(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL))),
      "Keep");
  // The OK response must resolve the promise with true.
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  EXPECT_EQ(window.finish_js(call).value_or("timed out"), "true");

  call = window.start_js(R"(return JSON.stringify(await window.__vantorel.messageBox(
      { title: "t", message: "m", kind: "warning", okLabel: "Yes", cancelLabel: "No" }));)");
  dialog = wait_for_toplevel(GTK_TYPE_MESSAGE_DIALOG);
  ASSERT_NE(dialog, nullptr);
  // Closing the dialog without a button must answer false.
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
  EXPECT_EQ(window.finish_js(call).value_or("timed out"), "false");
}

// Asks the filter about a display name only, as for a name that is valid UTF-8.
bool filter_accepts(GtkFileFilter* filter, const char* name) {
  GtkFileFilterInfo info{};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = name;
  return gtk_file_filter_filter(filter, &info);
}

// As the dialog asks about a file whose name is not UTF-8: GLib's display name and the bytes.
bool filter_accepts_file(GtkFileFilter* filter, const char* file_name) {
  // The display name shows the stray byte as a replacement character. The filter must still decide
  // by the extension, with both forms supplied.
  gchar* display = g_filename_display_name(file_name);
  gchar* shown = g_strconcat(display, " (invalid encoding)", nullptr);
  GtkFileFilterInfo info{};
  info.contains = static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_DISPLAY_NAME | GTK_FILE_FILTER_FILENAME);
  info.filename = file_name;
  info.display_name = shown;
  const bool accepted = gtk_file_filter_filter(filter, &info);
  g_free(shown);
  g_free(display);
  return accepted;
}

// Shows `folder` in a chooser that takes several items and selects everything in it. The dialog
// lists the folder in the background; a selection applies once the listing has.
void select_all_in(Window& window, GtkFileChooser* chooser, const std::string& folder, guint count) {
  // Counts the chooser's current selection, freeing the list and its strings each time.
  auto selected = [&] {
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    const auto n = g_slist_length(names);
    g_slist_free_full(names, g_free);
    return n;
  };
  gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  window.pump_until(
      [&] {
        gchar* current = gtk_file_chooser_get_current_folder(chooser);
        const bool listed = current && folder == current;
        g_free(current);
        // Select-all is retried on each poll until the count matches, because a call made before
        // the listing selects nothing.
        if (listed) gtk_file_chooser_select_all(chooser);
        return selected() == count;
      },
      10s);
}

TEST(Window, OpenFilesDialogAnswersTheChosenPaths) {
  Window& window = Window::get();
  vantorel::test::TempDir dir;
  const auto first = (dir / "one.png").string();
  // Writes one plain name and one Latin-1 name with an upper-case extension.
  const auto second = (dir / "caf\xe9 TWO.JPG").string();  // not UTF-8: answered byte for byte
  vantorel::test::write_bytes(first, {1});
  vantorel::test::write_bytes(second, {2});
  auto call = window.start_js(R"(return JSON.stringify(await window.__vantorel.openFiles(
      { filters: [{ name: "Images", extensions: ["jpg", "png"] }] }));)");
  GtkWidget* dialog = wait_for_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
  ASSERT_NE(dialog, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
  GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
  ASSERT_NE(filter, nullptr);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "Images");
  EXPECT_TRUE(filter_accepts(filter, "holiday.JPG"));
  EXPECT_TRUE(filter_accepts(filter, "scan.png"));
  EXPECT_FALSE(filter_accepts(filter, "notes.txt"));
  EXPECT_TRUE(filter_accepts_file(filter, "/tmp/caf\xe9.Jpg"));
  EXPECT_FALSE(filter_accepts_file(filter, "/tmp/caf\xe9.txt"));
  // A file named jpg with no dot must not match, because the pattern needs "*." in front.
  EXPECT_FALSE(filter_accepts_file(filter, "/tmp/jpg"));

  select_all_in(window, chooser, dir.path().string(), 2);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  auto chosen = window.finish_js(call);
  ASSERT_TRUE(chosen.has_value()) << chosen.error();
  const std::set<std::string> expected{first, second};
  // The reply goes through the bridge's own decoders, so the surrogate turns back into the byte
  // 0xE9.
  auto parsed = commands::parse_outside_json(*chosen);
  ASSERT_TRUE(parsed) << parsed.error();
  auto paths = commands::decode_path_array(*parsed);
  ASSERT_TRUE(paths) << paths.error();
  // Compared as sets, so the order does not matter.
  EXPECT_EQ(std::set<std::string>(paths->begin(), paths->end()), expected);
}

TEST(Window, FolderDialogAnswersTheFolderOrNull) {
  Window& window = Window::get();
  vantorel::test::TempDir dir;
  auto call = window.start_js("return JSON.stringify(await window.__vantorel.chooseFolder({}));");
  GtkWidget* dialog = wait_for_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
  ASSERT_NE(dialog, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  EXPECT_FALSE(gtk_file_chooser_get_select_multiple(chooser));
  // Selection is retried until the chooser reports the folder, because the listing happens in the
  // background.
  window.pump_until(
      [&] {
        gtk_file_chooser_select_filename(chooser, dir.path().c_str());
        gchar* name = gtk_file_chooser_get_filename(chooser);
        const bool picked = name && dir.path() == name;
        g_free(name);
        return picked;
      },
      10s);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // The answer is the folder path as a JSON string.
  EXPECT_EQ(window.finish_js(call).value_or("timed out"), commands::Json(dir.path().string()).dump());

  call = window.start_js("return JSON.stringify(await window.__vantorel.chooseFolder({}));");
  dialog = wait_for_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
  ASSERT_NE(dialog, nullptr);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  // Cancelling answers null.
  EXPECT_EQ(window.finish_js(call).value_or("timed out"), "null");
}

TEST(Window, FolderDialogAnswersSeveralFoldersWhenAsked) {
  Window& window = Window::get();
  vantorel::test::TempDir dir;
  const auto first = (dir / "2020").string();
  const auto second = (dir / "2021").string();
  std::filesystem::create_directory(first);
  std::filesystem::create_directory(second);
  auto call = window.start_js("return JSON.stringify(await window.__vantorel.chooseFolder({ multiple: true }));");
  GtkWidget* dialog = wait_for_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
  ASSERT_NE(dialog, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  // With multiple: true the folder chooser takes several items, and both subfolders are selected.
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
  select_all_in(window, chooser, dir.path().string(), 2);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  auto chosen = window.finish_js(call);
  ASSERT_TRUE(chosen.has_value()) << chosen.error();
  const std::set<std::string> expected{first, second};
  // The names are plain UTF-8, so the reply parses directly into a set of strings.
  EXPECT_EQ(commands::Json::parse(*chosen).get<std::set<std::string>>(), expected);
}

TEST(Window, SaveDialogStartsFromTheSuggestedPath) {
  Window& window = Window::get();
  vantorel::test::TempDir dir;
  const auto suggested = (dir / "export.pdf").string();
  auto call = window.start_js(
      "return JSON.stringify(await window.__vantorel.saveFile({ filters: "
      "[{ name: 'PDF', extensions: ['pdf'] }], defaultPath: " +
      commands::Json(suggested).dump() + " }));");
  GtkWidget* dialog = wait_for_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
  ASSERT_NE(dialog, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
  gchar* name = gtk_file_chooser_get_current_name(chooser);
  // defaultPath is split: its file name becomes the current name.
  EXPECT_STREQ(name, "export.pdf");
  g_free(name);
  EXPECT_STREQ(gtk_file_filter_get_name(gtk_file_chooser_get_filter(chooser)), "PDF");
  // Waits until the full filename equals the suggested path, which also needs the folder to be in
  // place.
  window.pump_until(
      [&] {
        gchar* current = gtk_file_chooser_get_filename(chooser);
        const bool ready = current && suggested == current;
        g_free(current);
        return ready;
      },
      10s);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  EXPECT_EQ(window.finish_js(call).value_or("timed out"), commands::Json(suggested).dump());
}

TEST(Window, ScreenshotShowsThePage) {
  Window& window = Window::get();
  cairo_surface_t* surface = nullptr;
  bool done = false;
  // Shot points at locals, which stay valid because the test pumps until the callback has run.
  struct Shot {
    cairo_surface_t** surface;
    bool* done;
  } shot{&surface, &done};
  webkit_web_view_get_snapshot(
      window.main_window().view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* shot = static_cast<Shot*>(data);
        *shot->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        *shot->done = true;
      },
      &shot);
  ASSERT_TRUE(window.pump_until([&] { return done; }, 20s));
  ASSERT_NE(surface, nullptr);
  vantorel::test::TempDir dir;
  EXPECT_EQ(cairo_surface_write_to_png(surface, (dir / "window.png").c_str()), CAIRO_STATUS_SUCCESS);

  // Flushed before the raw pixel data is read.
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  ASSERT_GE(width, kWindowMinWidth);
  ASSERT_GE(height, kWindowMinHeight);
  std::set<std::uint32_t> colours;
  bool accent_line = false;
  for (int y = 0; y < height; ++y) {
    // Rows are stride bytes apart, which can be more than width times four.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      // Masks off the top byte of each pixel, leaving its 0xRRGGBB value.
      const std::uint32_t pixel = row[x] & 0xFFFFFFu;
      colours.insert(pixel);
      // The header's top line is drawn in the accent colour #0e8f7d.
      if (y < 3 && pixel == 0x0E8F7Du) accent_line = true;
    }
  }
  cairo_surface_destroy(surface);
  // Not blank: a rendered page has text, borders and the wordmark, so many distinct colours.
  EXPECT_GT(colours.size(), 50u);
  EXPECT_TRUE(accent_line);
}

// The whole page in the real window: a file dropped on the window is checked, shown and converted,
// and the result is on disk where the page says it is. Its name is Latin-1 (not UTF-8), as from an
// older system: the page shows it readably and the output is named after it.
TEST(Window, ConvertsADroppedFileThroughThePage) {
  const auto photo = vantorel::test::corpus_file("jpeg-exif-orientation-1-landscape-600x450.jpg");
  if (!vantorel::test::have_corpus() || !std::filesystem::exists(photo)) GTEST_SKIP() << "no corpus";
  Window& window = Window::get();
  vantorel::test::TempDir dir;
  const auto source = dir / "caf\xe9.jpg";
  std::filesystem::copy_file(photo, source);
  // The same JSON payload the shell sends for a real drop.
  const std::string drop = file_drop_payload("drop", {source.string()});

  // Pumps for up to 60 s. Each pass runs meanwhile, then tests a page condition with a 2 s limit;
  // a failed or timed-out script counts as false.
  auto until = [&](
                   std::string_view condition, const std::function<void()>& meanwhile = [] {}) {
    const std::string body = "return String(!!(" + std::string(condition) + "));";
    return window.pump_until(
        [&] {
          meanwhile();
          return window.run_js(body, 2s).value_or("") == "true";
        },
        60s);
  };
  // A first file sets the output folder only once the saved preferences have been read (they may
  // name another folder); the page writes them back right after reading, so their file shows it.
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  ASSERT_NE(config_home, nullptr);
  const auto prefs = std::filesystem::path(config_home) / "com.vantorel.imagetools" / "preferences.json";
  // Fails the test if the page has not written the preferences within a minute.
  ASSERT_TRUE(window.pump_until([&] { return std::filesystem::exists(prefs); }, 60s));
  // The page hears drops once it has subscribed, a moment after it first draws; a drop of a file
  // already listed is ignored, so dropping again until the row shows is safe.
  ASSERT_TRUE(until(R"(document.querySelector("[role=option] .file-meta")?.textContent === "600×450")",
                    [&] { deliver_event(window.main_window().view(), "file-drop", drop); }));
  // The stray byte shows as U+FFFD in the visible name.
  EXPECT_EQ(js_result(R"(return document.querySelector("[role=option] .file-name").textContent;)"), "caf\uFFFD.jpg");
  // Selects the row before the process button is looked for.
  js_result(R"(document.querySelector("[role=option]").click(); return "";)");
  const std::string process =
      R"([...document.querySelectorAll(".action-block button")].find((b) => b.textContent === "Process image"))";
  // The button is found by its text on each poll, and it may exist before it is enabled.
  ASSERT_TRUE(until(process + " && !" + process + ".disabled"));
  js_result(process + ".click(); return '';");
  // The saved-path element appears once the conversion has finished.
  ASSERT_TRUE(until(R"(document.querySelector(".saved-path"))"));
  // The source keeps its name, so the output beside it takes the next one.
  const auto output = dir / "caf\xe9 (1).jpg";
  ASSERT_TRUE(std::filesystem::exists(output));
  EXPECT_EQ(js_result(R"(return document.querySelector(".saved-path").textContent;)"),
            "Saved to " + (dir / "caf\uFFFD (1).jpg").string());
  const auto bytes = vantorel::test::read_bytes(output);
  ASSERT_GE(bytes.size(), 3u);
  // The output must begin with the JPEG start marker FF D8.
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xD8);
  EXPECT_EQ(js_result(R"(return document.querySelector("[role=option] .badge").textContent;)"), "output ready");
}

// Last: it restarts the page.
TEST(Window, ComesBackAfterThePageProcessDies) {
  // Marks the page, kills its web process, and waits up to 30 s for a fresh page that has no mark
  // and has its header drawn.
  Window& window = Window::get();
  js_result("window.__beforeCrash = true; return '';");
  webkit_web_view_terminate_web_process(window.main_window().view());
  window.pump_until(
      [&] {
        // Each probe gets 2 s, and a failure while the process restarts just means not yet.
        auto state = window.run_js(
            "return String(window.__beforeCrash === undefined && !!document.querySelector('.app-header'));", 2s);
        return state && *state == "true";
      },
      30s);
  // The bridge must answer on the new page too.
  EXPECT_EQ(js_result("return JSON.stringify(await window.__vantorel.invoke('cancel_processing', {}));"), "null");
}

}  // namespace
}  // namespace vantorel::app::test
