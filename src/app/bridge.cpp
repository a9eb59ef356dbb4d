#include "app/bridge.h"

#include <sys/random.h>

#include <array>
#include <cstdint>
#include <memory>

#include "app/app_config.h"

namespace vantorel::app {
namespace {

constexpr std::string_view kChannel = "vantorel";

// The page's side of the bridge. It captures the channel before any page script runs, keeps the
// token in its closure only, and freezes what it publishes so the page cannot swap a method out
// from under another part of itself.
constexpr std::string_view kScript = R"JS((function () {
  "use strict";
  if (window.top !== window) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.@CHANNEL@;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var token = "@TOKEN@";
  var parse = JSON.parse;
  var stringify = JSON.stringify;
  var hasOwn = Object.prototype.hasOwnProperty;
  var isArray = Array.isArray;
  var listeners = new Map();
  var startupFilesAsked = false;

  function send(kind, name, args) {
    var text;
    try {
      text = stringify(args === undefined ? {} : args);
    } catch (e) {
      return Promise.reject("the arguments of " + name + " cannot be sent: " + e.message);
    }
    if (typeof text !== "string") text = "{}";
    return post([token, kind, String(name), text]).then(function (reply) {
      var decoded = parse(reply);
      if (hasOwn.call(decoded, "error")) throw decoded.error;
      return decoded.ok;
    });
  }

  function deliver(event, payloadText) {
    var payload;
    try {
      payload = parse(payloadText);
    } catch (e) {
      return;
    }
    dispatch(event, payload);
  }

  function dispatch(event, payload) {
    var set = listeners.get(event);
    if (!set || set.size === 0) return;
    Array.from(set).forEach(function (listener) {
      try {
        listener(payload);
      } catch (e) {
        // One failing listener must not keep the event from the others.
        setTimeout(function () { throw e; });
      }
    });
  }

  var api = Object.freeze({
    invoke: function (command, args) { return send("invoke", command, args); },
    listen: function (event, handler) {
      if (typeof handler !== "function") return Promise.reject("listen needs a function");
      var name = String(event);
      var set = listeners.get(name);
      if (!set) {
        set = new Set();
        listeners.set(name, set);
      }
      // A wrapper per call, so that the same function listening twice is unlistened once per call.
      var entry = function (payload) { handler(payload); };
      set.add(entry);
      if (name === "file-drop" && !startupFilesAsked) {
        // Files given on the command line reach the page as one drop. The answer comes back after
        // the page has finished subscribing what it subscribes at start, so all of its drop
        // listeners hear it, as they would hear a drop by the user.
        startupFilesAsked = true;
        send("shell", "@STARTUP_FILES@", {}).then(function (paths) {
          if (isArray(paths) && paths.length > 0) dispatch("file-drop", { type: "drop", paths: paths });
        }, function () {});
      }
      return Promise.resolve(function unlisten() { set.delete(entry); });
    },
    openFiles: function (options) { return send("shell", "open_files", options); },
    chooseFolder: function (options) { return send("shell", "choose_folder", options); },
    saveFile: function (options) { return send("shell", "save_file", options); },
    messageBox: function (options) { return send("shell", "message_box", options); },
    version: function () { return send("shell", "version", {}); }
  });
  var fixed = { writable: false, configurable: false, enumerable: false };
  Object.defineProperty(window, "__vantorel", Object.assign({ value: api }, fixed));
  Object.defineProperty(window, "__vantorelDeliver", Object.assign({ value: deliver }, fixed));
})();
)JS";

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A JSON string literal, which is also a valid JavaScript string literal. Invalid UTF-8 (a file
// name in a legacy encoding) becomes U+FFFD rather than ending the process.
std::string quote(std::string_view text) {
  return commands::Json(std::string(text)).dump(-1, ' ', false, commands::Json::error_handler_t::replace);
}

// One pending reply: WebKit's reply object and the script context that makes the reply value.
// std::function needs a copyable callable, so the pair is shared.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
};
using ReplyHandle = std::shared_ptr<PendingReply>;

void answer(const ReplyHandle& pending, const commands::Reply& result) {
  const std::string text = encode_reply(result);
  JSCValue* value = jsc_value_new_string(pending->context, text.c_str());
  webkit_script_message_reply_return_value(pending->reply, value);
  g_object_unref(value);
}

// A string element of the message array, or nothing when it is missing or not a string.
bool string_at(JSCValue* array, unsigned index, std::string& out) {
  JSCValue* item = jsc_value_object_get_property_at_index(array, index);
  const bool ok = item && jsc_value_is_string(item);
  if (ok) {
    char* text = jsc_value_to_string(item);
    out = text ? text : "";
    g_free(text);
  }
  if (item) g_object_unref(item);
  return ok;
}

bool shows_app_page(WebKitWebView* view) {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return is_app_uri(uri ? uri : "");
}

}  // namespace

std::string bridge_script(std::string_view token) {
  return replace_all(replace_all(replace_all(std::string(kScript), "@CHANNEL@", kChannel), "@TOKEN@", token),
                     "@STARTUP_FILES@", kStartupFilesOperation);
}

std::string new_bridge_token() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    // getrandom only fails before the kernel's pool is ready or on a signal; try again.
    if (n > 0) filled += static_cast<std::size_t>(n);
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string token;
  for (auto byte : bytes) {
    token += digits[byte >> 4];
    token += digits[byte & 15];
  }
  return token;
}

std::string encode_reply(const commands::Reply& reply) {
  if (reply) return "{\"ok\":" + commands::reply_json(*reply) + "}";
  return "{\"error\":" + quote(reply.error()) + "}";
}

Bridge::Bridge(std::string token, BridgeRoutes routes) : token_(std::move(token)), routes_(std::move(routes)) {}

Bridge::~Bridge() {
  if (manager_ && handler_id_) g_signal_handler_disconnect(manager_, handler_id_);
}

void Bridge::install(WebKitUserContentManager* manager) {
  manager_ = manager;
  const std::string script = bridge_script(token_);
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, user_script);
  webkit_user_script_unref(user_script);
  const std::string signal = "script-message-with-reply-received::" + std::string(kChannel);
  // Connected before registering, so that no message can arrive unheard.
  handler_id_ = g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), this);
  const std::string channel(kChannel);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, channel.c_str(), nullptr);
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer self) {
  static_cast<Bridge*>(self)->handle(message, reply);
  return TRUE;
}

void Bridge::handle(JSCValue* message, WebKitScriptMessageReply* raw_reply) {
  auto reply = std::make_shared<PendingReply>(raw_reply, jsc_value_get_context(message));
  std::string token, kind, name, args;
  const bool well_formed = jsc_value_is_array(message) && string_at(message, 0, token) &&
                           string_at(message, 1, kind) && string_at(message, 2, name) && string_at(message, 3, args);
  if (!well_formed || token != token_ || !shows_app_page(view_)) {
    return answer(reply, std::unexpected("commands are accepted only from the app's own page"));
  }
  commands::ReplyFn respond = [reply](commands::Reply result) { answer(reply, result); };
  if (kind == "invoke") return routes_.dispatcher->dispatch_text(name, args, std::move(respond));
  if (kind == "shell") return routes_.shell_operation(name, args, std::move(respond));
  answer(reply, std::unexpected("unknown message kind " + kind));
}

void deliver_event(WebKitWebView* view, std::string_view event, std::string_view payload_json) {
  const std::string script =
      "window.__vantorelDeliver && window.__vantorelDeliver(" + quote(event) + "," + quote(payload_json) + ");";
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace vantorel::app
