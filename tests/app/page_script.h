// app/page_script.h: runs JavaScript in the page of a web view, for the window's tests and for the
// probe loaded into an installed program. Needs nothing but WebKit.
#pragma once
#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace vantorel::app::test {

// What the script answered (a string as it is, anything else as JSON), or why it did not.
using PageScriptResult = std::expected<std::string, std::string>;

// Starts the body of an async function in the page; `done` is called on the main loop with its
// result, or with the rejection's message.
void run_page_script(WebKitWebView* view, std::string_view body, std::function<void(PageScriptResult)> done);

}  // namespace vantorel::app::test
