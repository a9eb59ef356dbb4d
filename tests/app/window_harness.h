// app/window_harness.h: drives the real window from a test: the main window with the embedded page,
// JavaScript run in the page (through the same bridge the page uses), and a main loop pumped
// until something happens or a deadline passes.
#pragma once
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_window.h"
#include "commands/command_table.h"

namespace vantorel::app::test {

// A second origin for the security-policy cases: "vantorel-test://other/evil.js" sets
// window.__evilRan, "vantorel-test://other/pixel.png" is a valid picture.
inline constexpr std::string_view kOtherOrigin = "vantorel-test://other";

class JsCall;

class Window {
 public:
  // The one window of the test process, built and loaded on first use. GTK must be initialised.
  static Window& get();

  MainWindow& main_window() { return *main_window_; }
  const std::vector<std::string>& refused_navigations() const { return refused_; }

  // Starts an async function body in the page; it should return a string (JSON.stringify).
  std::shared_ptr<JsCall> start_js(std::string_view body);
  // Waits for a started call: its string result, or the rejection's message.
  std::expected<std::string, std::string> finish_js(const std::shared_ptr<JsCall>& call,
                                                    std::chrono::milliseconds timeout = std::chrono::seconds(20));
  std::expected<std::string, std::string> run_js(std::string_view body,
                                                 std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // The worker command "test_wait" (registered only in this harness) blocks until this is called,
  // then replies "released": a reply that arrives after others sent later.
  void release_waiting_command();

  // Runs the main loop until `done` holds or the time is up; says whether `done` held.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  Window();
  std::unique_ptr<MainWindow> main_window_;
  std::vector<std::string> refused_;
  bool loaded_ = false;
  std::shared_ptr<struct Gate> gate_;
};

}  // namespace vantorel::app::test
