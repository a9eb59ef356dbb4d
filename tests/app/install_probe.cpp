// Loaded with LD_PRELOAD into an installed copy of the program (tests/app/check-install.sh), so
// that the program under test is the one a user runs, unchanged. Once the window shows the page
// and the page lists VANTOREL_PROBE_ROWS checked files, it prints what the page lists and how the
// window presents itself to the desktop, then ends the program:
//
//   row <badge or -> <path> <size or error>  one line per listed file, top to bottom
//   title <window title>
//   class <WM_CLASS name> <WM_CLASS class>
//   icons <sizes of the window's icons>
//
// and exits 0. Rows still missing after a minute are left out; when the page cannot be reached for
// 90 seconds it prints "timeout ..." and exits 1.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/page_script.h"

namespace {

using vantorel::app::test::PageScriptResult;

constexpr guint kTickMs = 100;
constexpr gint64 kGiveUpUs = 90'000'000;
gint64 started = 0;
bool asked = false;
std::string last_failure;

[[noreturn]] void finish(const std::string& report, int status) {
  std::fputs(report.c_str(), stdout);
  std::fflush(stdout);
  _exit(status);
}

GtkWindow* page_window() {
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item && !found; item = item->next) {
    GtkWidget* child = GTK_IS_BIN(item->data) ? gtk_bin_get_child(GTK_BIN(item->data)) : nullptr;
    if (child && WEBKIT_IS_WEB_VIEW(child) && gtk_widget_get_realized(GTK_WIDGET(item->data))) {
      found = GTK_WINDOW(item->data);
    }
  }
  g_list_free(windows);
  return found;
}

std::string window_report(GtkWindow* window) {
  std::string report = "title " + std::string(gtk_window_get_title(window)) + "\n";
  XClassHint hint{};
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (GDK_IS_X11_WINDOW(gdk_window) &&
      XGetClassHint(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window), &hint)) {
    report += "class " + std::string(hint.res_name) + " " + hint.res_class + "\n";
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  std::vector<int> sizes;
  GList* icons = gtk_window_get_icon_list(window);
  for (GList* icon = icons; icon; icon = icon->next) sizes.push_back(gdk_pixbuf_get_width(GDK_PIXBUF(icon->data)));
  g_list_free(icons);
  std::sort(sizes.begin(), sizes.end());
  report += "icons";
  for (int size : sizes) report += " " + std::to_string(size);
  return report + "\n";
}

// Waits in the page until the rows are there and each has been checked (it shows the picture's
// size or an error), then answers one line per row; a row without a badge is "-".
std::string rows_script(int rows) {
  return "const want = " + std::to_string(rows) + R"(;
    const read = () => [...document.querySelectorAll("[role=option]")].map((row) => ({
      badge: row.querySelector(".badge")?.textContent ?? "",
      path: row.querySelector(".file-name")?.title ?? "",
      meta: row.querySelector(".file-meta")?.textContent?.trim() ?? "",
    }));
    const deadline = Date.now() + 60000;
    for (;;) {
      const rows = read();
      // After a minute the rows as they are: the report then shows what went wrong.
      if ((rows.length >= want && rows.every((r) => r.meta !== "")) || Date.now() > deadline) {
        return rows.map((r) => `row ${r.badge.replace(/ /g, "-") || "-"} ${r.path} ${r.meta}`).join("\n") + "\n";
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    })";
}

gboolean tick(gpointer) {
  if (g_get_monotonic_time() - started > kGiveUpUs) finish("timeout waiting for the page: " + last_failure + "\n", 1);
  if (asked || !gdk_display_get_default()) return G_SOURCE_CONTINUE;
  GtkWindow* window = page_window();
  if (!window) return G_SOURCE_CONTINUE;
  auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
  if (webkit_web_view_is_loading(view)) return G_SOURCE_CONTINUE;
  asked = true;
  const char* rows = std::getenv("VANTOREL_PROBE_ROWS");
  vantorel::app::test::run_page_script(view, rows_script(rows ? std::atoi(rows) : 1),
                                       [window](PageScriptResult result) {
                                         // A script started while the first document was still being replaced is lost
                                         // with it; the next tick starts another.
                                         if (!result) {
                                           last_failure = result.error();
                                           asked = false;
                                           return;
                                         }
                                         finish(*result + window_report(window), 0);
                                       });
  return G_SOURCE_CONTINUE;
}

__attribute__((constructor)) void start_probe() {
  // Only the program itself (a launcher that starts it may load the probe too), and WebKit's
  // helper processes must not inherit it.
  char exe[4096] = {};
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length <= 0 ||
      std::strcmp(std::strrchr(exe, '/') ? std::strrchr(exe, '/') + 1 : exe, "vantorel-image-tools") != 0) {
    return;
  }
  unsetenv("LD_PRELOAD");
  started = g_get_monotonic_time();
  g_timeout_add(kTickMs, tick, nullptr);
}

}  // namespace
