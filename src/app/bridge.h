// app/bridge.h: window.__vantorel, the page's one way to the native side.
//
// A user script (bridge.js, the same file the page's end-to-end harness injects), run in the top
// frame before any page script, defines the object: invoke() and the shell operations post
// [token, kind, name, argsJson] over a script-message channel with replies; the reply is the text
// {"ok":<json>} or {"error":"<text>"}. Events are delivered by evaluating a call into the page on
// the main loop. The token is made fresh for every run and lives only in the script's closure, so
// a frame that did not get the script (another origin) cannot send commands even though WebKit
// exposes the channel to every frame.
#pragma once
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"
#include "product.h"

namespace vantorel::app {

// The shell operation through which the script fetches the files given on the command line, the
// first time the page listens for "file-drop"; it answers them once, then an empty list.
inline constexpr std::string_view kStartupFilesOperation = product::kStartupFilesOperation;

// Runs one shell operation (dialogs, version) for the page; replies exactly once, maybe later.
using ShellOperationFn =
    std::function<void(std::string_view operation, std::string_view args_json, commands::ReplyFn reply)>;

struct BridgeRoutes {
  commands::Dispatcher* dispatcher = nullptr;
  ShellOperationFn shell_operation;
};

// The script that defines window.__vantorel: bridge.js called with this window's channel, `token`
// and the startup-files operation.
std::string bridge_script(std::string_view token);

// A fresh random token (hex of 128 bits from the system's random source).
std::string new_bridge_token();

// The reply text the script decodes.
std::string encode_reply(const commands::Reply& reply);

// The message handler of one web view. Messages are accepted only with the token and while the
// view's main frame shows the app's origin; others get an error reply and reach nothing.
class Bridge {
 public:
  Bridge(std::string token, BridgeRoutes routes);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Adds the script and the handler; before the view is created with `manager`.
  void install(WebKitUserContentManager* manager);
  // The view whose main frame is checked; the bridge does not own it.
  void attach(WebKitWebView* view) { view_ = view; }

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  void handle(JSCValue* message, WebKitScriptMessageReply* reply);

  std::string token_;
  BridgeRoutes routes_;
  WebKitUserContentManager* manager_ = nullptr;
  gulong handler_id_ = 0;
  WebKitWebView* view_ = nullptr;
};

// Calls every listener of `event` in the page with the JSON `payload_json`. Main thread only.
void deliver_event(WebKitWebView* view, std::string_view event, std::string_view payload_json);

}  // namespace vantorel::app
