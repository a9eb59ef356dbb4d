#include "app/main_window.h"

#include <array>
#include <utility>

#include "app/app_config.h"
#include "app/asset_server.h"
#include "app/bridge.h"
#include "app/shell_operations.h"
#include "platform/desktop.h"

extern "C" GResource* vantorel_window_icons_get_resource();

namespace vantorel::app {

// The part of the window that tasks queued from worker threads may still reach. It is cleared when
// the window goes, so a late event finds nothing instead of a destroyed view.
struct MainWindow::Live {
  WebKitWebView* view = nullptr;
};

namespace {

bool in_app_origin(const char* uri) { return is_app_uri(uri ? uri : ""); }

// The folder src/app/CMakeLists.txt builds the icons into.
const std::string kWindowIconsPath = std::string(product::kResourcePrefix) + "/window-icons/";

// The drop notifications the page hears, as the "file-drop" event.
constexpr gint64 kDragOverInterval = 100'000;  // microseconds

void emit_drag(WebKitWebView* view, const char* type, const std::vector<std::string>& paths = {}) {
  deliver_event(view, "file-drop", file_drop_payload(type, paths));
}

}  // namespace

void post_to_main_loop(std::function<void()> task) {
  auto* heap = new std::function<void()>(std::move(task));
  // Default priority, above redraws: a reply should not wait for the page to finish painting.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::string file_drop_payload(std::string_view type, const std::vector<std::string>& paths) {
  commands::OrderedJson payload = {{"type", std::string(type)}, {"paths", commands::OrderedJson::array()}};
  for (const auto& path : paths) payload["paths"].push_back(commands::encode_path(path));
  return commands::compact_json(payload);
}

std::vector<std::string> local_paths_from_uris(const char* const* uris) {
  std::vector<std::string> paths;
  for (; uris && *uris; ++uris) {
    gchar* path = g_filename_from_uri(*uris, nullptr, nullptr);
    if (!path) continue;  // http:, data: and other non-file URIs name nothing on disk
    if (g_path_is_absolute(path)) paths.emplace_back(path);
    g_free(path);
  }
  return paths;
}

// The application icon in the sizes a title bar and a task switcher ask for. It is built into the
// program, so the window has its icon also when it runs from the build folder, where no icon theme
// knows it.
GList* window_icons() {
  GResource* resource = vantorel_window_icons_get_resource();
  GList* icons = nullptr;
  gchar** names =
      g_resource_enumerate_children(resource, kWindowIconsPath.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  for (gchar** name = names; name && *name; ++name) {
    const std::string path = kWindowIconsPath + *name;
    GInputStream* stream = g_resource_open_stream(resource, path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    GdkPixbuf* icon = stream ? gdk_pixbuf_new_from_stream(stream, nullptr, nullptr) : nullptr;
    if (stream) g_object_unref(stream);
    if (icon) icons = g_list_append(icons, icon);
  }
  g_strfreev(names);
  return icons;
}

MainWindow::MainWindow(const AppContext& context, MainWindowOptions options)
    : options_(std::move(options)), startup_files_(std::move(options_.startup_files)), live_(std::make_shared<Live>()) {
  std::weak_ptr<Live> weak = live_;
  host_.post = post_to_main_loop;
  host_.emit = [weak](std::string_view event, std::string payload_json) {
    post_to_main_loop([weak, event = std::string(event), payload = std::move(payload_json)] {
      if (auto live = weak.lock(); live && live->view) deliver_event(live->view, event, payload);
    });
  };
  host_.config_root = [] { return platform::user_config_root(); };
  dispatcher_ = std::make_unique<commands::Dispatcher>(host_);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  const std::string title(kProductName);
  gtk_window_set_title(window_, title.c_str());
  gtk_window_set_default_size(window_, kWindowWidth, kWindowHeight);
  gtk_window_set_resizable(window_, TRUE);
  gtk_window_set_decorated(window_, TRUE);
  gtk_window_set_position(window_, GTK_WIN_POS_NONE);
  GdkGeometry hints{};
  hints.min_width = kWindowMinWidth;
  hints.min_height = kWindowMinHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  GList* icons = window_icons();
  // The default too, so that the dialogs carry the same icon.
  gtk_window_set_default_icon_list(icons);
  gtk_window_set_icon_list(window_, icons);
  g_list_free_full(icons, g_object_unref);

  BridgeRoutes routes;
  routes.dispatcher = dispatcher_.get();
  GtkWindow* parent = window_;
  routes.shell_operation = [this, parent](std::string_view operation, std::string_view args, commands::ReplyFn reply) {
    if (operation == kStartupFilesOperation) {
      auto paths = commands::OrderedJson::array();
      for (const auto& path : startup_files_) paths.push_back(commands::encode_path(path));
      startup_files_.clear();
      return reply(std::move(paths));
    }
    run_shell_operation(parent, operation, args, std::move(reply));
  };
  bridge_ = std::make_unique<Bridge>(new_bridge_token(), std::move(routes));

  // Ephemeral: the page keeps nothing on disk (no cache, cookies or storage); preferences live in
  // their own file.
  web_context_ = webkit_web_context_new_ephemeral();
  register_asset_scheme(web_context_, context.assets, context.content_security_policy);
  if (options_.on_web_context_created) options_.on_web_context_created(web_context_);

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  bridge_->install(manager);
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", manager, nullptr));
  g_object_unref(manager);
  bridge_->attach(view_);
  live_->view = view_;

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, options_.developer_tools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_modal_dialogs(settings, FALSE);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  // No new windows, whatever asks for one.
  g_signal_connect(view_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                   nullptr);
  // Camera, location, notifications and the like: the page needs none of them.
  g_signal_connect(view_, "permission-request",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) -> gboolean {
                     webkit_permission_request_deny(request);
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(
      web_context_, "download-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }),
      nullptr);
  connect_drops();
  // The user closing the window destroys it; nothing may touch it afterwards.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<MainWindow*>(data);
                     self->live_->view = nullptr;
                     self->bridge_->attach(nullptr);
                     self->window_ = nullptr;
                     self->view_ = nullptr;
                   }),
                   this);

  // The view carries the minimum size as well, so GTK keeps it even under a window manager that
  // ignores the hints.
  gtk_widget_set_size_request(GTK_WIDGET(view_), kWindowMinWidth, kWindowMinHeight);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
}

MainWindow::~MainWindow() {
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  bridge_.reset();
  if (web_context_) g_object_unref(web_context_);
}

void MainWindow::show_and_load() {
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
  const std::string start(kStartPage);
  webkit_web_view_load_uri(view_, start.c_str());
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  auto refuse = [&](const char* uri) {
    webkit_policy_decision_ignore(decision);
    if (self->options_.on_navigation_refused) self->options_.on_navigation_refused(uri ? uri : "");
    return TRUE;
  };
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (!in_app_origin(uri)) return refuse(uri);
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      return refuse(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response_decision));
      // The main frame shows the page's HTML and nothing else (not an image of the page's own,
      // and never a download).
      const bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response_decision);
      WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
      const char* mime = webkit_uri_response_get_mime_type(response);
      const bool html = mime && std::string_view(mime) == "text/html";
      if (!in_app_origin(uri) || (main_frame && !html) ||
          !webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
        return refuse(uri);
      }
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    default: webkit_policy_decision_ignore(decision); return TRUE;
  }
}

gboolean MainWindow::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult* hit, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (self->options_.developer_tools) return FALSE;
  // Outside text fields there is nothing a menu could offer (no reload, no "open image").
  if (!webkit_hit_test_result_context_is_editable(hit)) return TRUE;
  static constexpr std::array<WebKitContextMenuAction, 10> editing{
      WEBKIT_CONTEXT_MENU_ACTION_CUT,
      WEBKIT_CONTEXT_MENU_ACTION_COPY,
      WEBKIT_CONTEXT_MENU_ACTION_PASTE,
      WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
      WEBKIT_CONTEXT_MENU_ACTION_DELETE,
      WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
      WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
      WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
      WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
      WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
  };
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* item = items; item; item = item->next) {
    auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
    const auto action = webkit_context_menu_item_get_stock_action(entry);
    bool keep = false;
    for (auto allowed : editing) keep = keep || action == allowed;
    if (!keep) webkit_context_menu_remove(menu, entry);
  }
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) == 0;
}

void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (event == WEBKIT_LOAD_FINISHED && self->options_.on_page_loaded) self->options_.on_page_loaded();
}

void MainWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
  // The page's process died (a crash, or memory pressure); show the page again rather than a
  // blank window, but not in a loop if the page dies again as soon as it starts.
  auto* self = static_cast<MainWindow*>(data);
  const gint64 now = g_get_monotonic_time();
  if (self->last_reload_ != 0 && now - self->last_reload_ < 5'000'000) return;
  self->last_reload_ = now;
  const std::string start(kStartPage);
  webkit_web_view_load_uri(view, start.c_str());
}

void MainWindow::connect_drops() {
  GtkWidget* widget = GTK_WIDGET(view_);
  // Replaces the view's own drop site: file lists only, and every drag handled here.
  gtk_drag_dest_set(widget, static_cast<GtkDestDefaults>(0), nullptr, 0, GDK_ACTION_COPY);
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  gtk_drag_dest_set_target_list(widget, targets);
  gtk_target_list_unref(targets);
  g_signal_connect(widget, "drag-motion", G_CALLBACK(on_drag_motion), this);
  g_signal_connect(widget, "drag-leave", G_CALLBACK(on_drag_leave), this);
  g_signal_connect(widget, "drag-drop", G_CALLBACK(on_drag_drop), this);
  g_signal_connect(widget, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
}

// WebKit would hand a drop to the page and, when the page does not take it, navigate to the
// dropped file. The window takes every drag over the view instead: the page hears of it through
// "file-drop" events with real paths, and WebKit never sees the drop. Each handler stops the
// signal before the view's own class handler can run.
gboolean MainWindow::on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  g_signal_stop_emission_by_name(widget, "drag-motion");
  auto* self = static_cast<MainWindow*>(data);
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  const gint64 now = g_get_monotonic_time();
  if (!self->drag_inside_) {
    self->drag_inside_ = true;
    self->last_drag_over_ = now;
    emit_drag(self->view_, "enter");
  } else if (now - self->last_drag_over_ >= kDragOverInterval) {
    // Motion arrives with every pointer move; the page needs no more than a few a second.
    self->last_drag_over_ = now;
    emit_drag(self->view_, "over");
  }
  return TRUE;
}

void MainWindow::on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  g_signal_stop_emission_by_name(widget, "drag-leave");
  auto* self = static_cast<MainWindow*>(data);
  // GTK also sends a leave just before the drop; the page hears it too, then the drop.
  self->drag_inside_ = false;
  emit_drag(self->view_, "leave");
}

gboolean MainWindow::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
  g_signal_stop_emission_by_name(widget, "drag-drop");
  GdkAtom target = gtk_drag_dest_find_target(widget, context, nullptr);
  if (target == GDK_NONE) {
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
  }
  gtk_drag_get_data(widget, context, target, time);
  return TRUE;
}

void MainWindow::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                       GtkSelectionData* selection, guint, guint time, gpointer data) {
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  auto* self = static_cast<MainWindow*>(data);
  gchar** uris = gtk_selection_data_get_uris(selection);
  const auto paths = local_paths_from_uris(uris);
  g_strfreev(uris);
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  self->drag_inside_ = false;
  if (!paths.empty()) emit_drag(self->view_, "drop", paths);
}

}  // namespace vantorel::app
