#include "app/bridge.h"

#include <array>
#include <cstdint>
#include <memory>

#include "app/app_config.h"
#include "platform/process.h"

namespace vantorel::app {

// bridge.js, built in by embed_text.cmake: one function expression, called with the settings.
extern const std::string_view kBridgeScriptSource;

namespace {

constexpr std::string_view kChannel = product::kBridgeChannel;

// A JSON string literal, which is also a valid JavaScript string literal: written by the records'
// writer, so text that is not UTF-8 cannot end the process, and a path's lone surrogates arrive as
// written. Event payloads are JSON text already, whose non-ASCII escapes stay escapes inside it.
std::string quote(std::string_view text) { return commands::compact_json(commands::OrderedJson(std::string(text))); }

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
  commands::Json settings = {{"channel", std::string(kChannel)},
                             {"token", std::string(token)},
                             {"startupFiles", std::string(kStartupFilesOperation)}};
  return std::string(kBridgeScriptSource) + "(" + settings.dump() + ");\n";
}

std::string new_bridge_token() {
  std::array<std::uint8_t, 16> bytes{};
  // The random source only fails before the kernel's pool is ready; try again.
  while (platform::fill_random(bytes)) {}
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
  const bool well_formed = jsc_value_is_array(message) && string_at(message, 0, token) && string_at(message, 1, kind) &&
                           string_at(message, 2, name) && string_at(message, 3, args);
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
