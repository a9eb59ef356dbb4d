/*
 * Wraps WebKit's async-function call so the caller gets one callback with a string or an error
 * message. The C callback can carry only a pointer, so the callback is moved to the heap. The
 * completion handler takes that pointer back into a unique_ptr and frees it on both paths.
 */
#include "app/page_script.h"

#include <memory>

namespace vantorel::app::test {

void run_page_script(WebKitWebView* view, std::string_view body, std::function<void(PageScriptResult)> done) {
  auto* keep = new std::function<void(PageScriptResult)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view, body.data(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(PageScriptResult)>> done(
            static_cast<std::function<void(PageScriptResult)>*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          PageScriptResult failure = std::unexpected(error ? error->message : "no result");
          if (error) g_error_free(error);
          return (*done)(std::move(failure));
        }
        // A string result passes through unchanged and any other value becomes compact JSON. A
        // null text becomes "undefined".
        char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
        std::string answer = text ? text : "undefined";
        g_free(text);
        g_object_unref(value);
        (*done)(std::move(answer));
      },
      keep);
}

}  // namespace vantorel::app::test
