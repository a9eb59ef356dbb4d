// app/main_window.h: the one main window: a GTK window holding the web view that shows the embedded
// page, with the bridge, the command table, the dialogs and the window's hardening.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/startup.h"
#include "commands/dispatcher.h"

namespace vantorel::app {

struct MainWindowOptions {
  // The web inspector and WebKit's own context menu; only development builds turn them on.
  bool developer_tools = false;
  // Observers for the window's tests; the program leaves them empty.
  std::function<void(std::string_view uri)> on_navigation_refused;
  std::function<void()> on_page_loaded;
  // Called once the web context exists and before the view is made from it.
  std::function<void(WebKitWebContext*)> on_web_context_created;
  // Files given on the command line (absolute paths). The page receives them as one drop as soon
  // as it listens for drops, and only once: a page restarted later does not get them again.
  std::vector<std::string> startup_files;
};

class MainWindow {
 public:
  // GTK must be initialised. Builds everything; nothing is shown until show_and_load().
  MainWindow(const AppContext& context, MainWindowOptions options);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Presents the window and loads the start page.
  void show_and_load();

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  // What the command table was given: callable from any thread.
  const commands::Host& host() const { return host_; }
  commands::Dispatcher& dispatcher() { return *dispatcher_; }

 private:
  struct Live;
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, WebKitHitTestResult*, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
  static void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint, gpointer);
  void connect_drops();

  MainWindowOptions options_;
  std::vector<std::string> startup_files_;  // until the page takes them
  std::shared_ptr<Live> live_;              // what deferred tasks may still reach; cleared first on destruction
  commands::Host host_;
  std::unique_ptr<commands::Dispatcher> dispatcher_;
  std::unique_ptr<class Bridge> bridge_;
  WebKitWebContext* web_context_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // The drag in progress over the window, for the enter / over / leave notifications.
  bool drag_inside_ = false;
  gint64 last_drag_over_ = 0;
  gint64 last_reload_ = 0;
};

// Runs `task` on the main loop; callable from any thread.
void post_to_main_loop(std::function<void()> task);

// The absolute paths of the local files in a dropped URI list, as the system's bytes; other URIs
// are skipped.
std::vector<std::string> local_paths_from_uris(const char* const* uris);

// The JSON of a "file-drop" event: {"type":…,"paths":[…]}, each path in its wire form (a byte
// that is not UTF-8 as "\udcXX"), so that the page can send it back unchanged.
std::string file_drop_payload(std::string_view type, const std::vector<std::string>& paths);

}  // namespace vantorel::app
