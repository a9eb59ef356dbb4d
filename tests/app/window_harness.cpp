/*
 * Builds the single test window with the app's own context and hooks refused navigations and page
 * loads into its fields. It also registers a second URI scheme as another origin and adds a worker
 * command that blocks on a gate. It then waits until the page has loaded and drawn its header.
 * start_js hands back a shared JsCall that the completion fills in, and finish_js pumps the GLib
 * main loop until that happens. The window is never destroyed.
 */
#include "app/window_harness.h"

#include <gtk/gtk.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "app/page_script.h"
#include "app/startup.h"

namespace vantorel::app::test {

// Shared by the window and the worker command: the command waits under the mutex until open is
// true. Nothing resets open, so once released every later test_wait returns at once.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
};

// Completion state of one page script. It is shared so the callback can still write it after the
// caller has stopped waiting.
class JsCall {
 public:
  bool done = false;
  std::expected<std::string, std::string> result = std::unexpected("not finished");
};

namespace {

// A 1x1 opaque PNG: a picture that would load if the policy let it.
const unsigned char kPixelPng[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                                   0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
                                   0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x08,
                                   0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xDD, 0x8D,
                                   0xB0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// Answers the other origin with a flag-setting script, a small picture, or, for any other path, a
// tiny HTML page. The buffers are static, so the streams read them with no destroy function. A
// length of -1 leaves the size unknown to WebKit.
void serve_other_origin(WebKitURISchemeRequest* request, gpointer) {
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  GInputStream* stream = nullptr;
  const char* type = nullptr;
  if (path == "/evil.js") {
    static const char script[] = "window.__evilRan = true;";
    stream = g_memory_input_stream_new_from_data(script, sizeof script - 1, nullptr);
    type = "text/javascript";
  } else if (path == "/pixel.png") {
    stream = g_memory_input_stream_new_from_data(kPixelPng, sizeof kPixelPng, nullptr);
    type = "image/png";
  } else {
    static const char page[] = "<!doctype html><title>elsewhere</title>";
    stream = g_memory_input_stream_new_from_data(page, sizeof page - 1, nullptr);
    type = "text/html";
  }
  webkit_uri_scheme_request_finish(request, stream, -1, type);
  g_object_unref(stream);
}

}  // namespace

Window& Window::get() {
  static Window* window = new Window();  // lives until the process ends
  return *window;
}

Window::Window() {
  AppContext context = build_app_context_on_helper_thread();
  MainWindowOptions options;
  // Refused URIs are appended in order, so tests compare the count before and after an action.
  options.on_navigation_refused = [this](std::string_view uri) { refused_.emplace_back(uri); };
  options.on_page_loaded = [this] { loaded_ = true; };
  options.on_web_context_created = [](WebKitWebContext* web_context) {
    webkit_web_context_register_uri_scheme(web_context, "vantorel-test", serve_other_origin, nullptr, nullptr);
  };
  main_window_ = std::make_unique<MainWindow>(context, std::move(options));
  gate_ = std::make_shared<Gate>();
  main_window_->dispatcher().register_command(commands::make_command(
      "test_wait", commands::Runs::Worker,
      [gate = gate_](commands::CommandEnv&) -> commands::Work {
        // The returned work runs on a worker thread and blocks there until the gate opens, so its
        // reply can arrive after replies to later commands.
        return [gate]() -> commands::Reply {
          std::unique_lock lock(gate->mutex);
          gate->opened.wait(lock, [&] { return gate->open; });
          return commands::OrderedJson("released");
        };
      },
      commands::abnormal_error("test_wait failed: ")));
  main_window_->show_and_load();
  // Every test needs the page, so a load that takes more than a minute aborts the whole process.
  if (!pump_until([this] { return loaded_; }, std::chrono::seconds(60))) {
    std::fprintf(stderr, "the page did not load\n");
    std::abort();
  }
  // Loaded is not rendered: wait for the page to put its header in place.
  auto ready = run_js(R"(
    if (!document.querySelector(".app-header")) {
      await new Promise((resolve) => {
        const observer = new MutationObserver(() => {
          if (document.querySelector(".app-header")) { observer.disconnect(); resolve(); }
        });
        observer.observe(document.documentElement, { childList: true, subtree: true });
      });
    }
    return "true";)");
  // Anything but the string "true" counts as failure, including a rejected script.
  if (!ready || *ready != "true") {
    std::fprintf(stderr, "the page did not render: %s\n", ready ? ready->c_str() : ready.error().c_str());
    std::abort();
  }
}

// open is set under the lock before notifying, so a waiter cannot test the flag and then miss the
// wakeup.
void Window::release_waiting_command() {
  {
    std::lock_guard lock(gate_->mutex);
    gate_->open = true;
  }
  gate_->opened.notify_all();
}

std::shared_ptr<JsCall> Window::start_js(std::string_view body) {
  auto call = std::make_shared<JsCall>();
  run_page_script(main_window_->view(), body, [call](PageScriptResult result) {
    call->result = std::move(result);
    call->done = true;
  });
  return call;
}

std::expected<std::string, std::string> Window::finish_js(const std::shared_ptr<JsCall>& call,
                                                          std::chrono::milliseconds timeout) {
  // On timeout the JsCall stays shared with the pending callback, which may still fill it later.
  if (!pump_until([&] { return call->done; }, timeout)) return std::unexpected("timed out");
  return call->result;
}

std::expected<std::string, std::string> Window::run_js(std::string_view body, std::chrono::milliseconds timeout) {
  return finish_js(start_js(body), timeout);
}

// done is tested before any iteration, so a condition that already holds returns without blocking.
bool Window::pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A ticking source so that the blocking iteration below wakes up to look at the deadline.
  const guint tick = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  // The timer is removed before returning so that repeated calls do not pile up sources.
  g_source_remove(tick);
  // Tested once more so that a condition met just as the deadline passed still counts.
  return done();
}

}  // namespace vantorel::app::test
