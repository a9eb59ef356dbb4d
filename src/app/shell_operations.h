// app/shell_operations.h: what the page may ask of the window besides the command table: the
// open-files, folder and save dialogs, a two-button message box, and the application version.
//
// Arguments are one JSON object (keys in camelCase; every key optional unless noted):
//   open_files    {title, multiple (default true), filters: [{name, extensions: ["jpg", ...]}]}
//                 -> array of absolute paths, or null when cancelled
// (Paths both ways in their wire form, commands/records.h: a byte that is not UTF-8 as "\udcXX".)
//   choose_folder {title, multiple (default false)} -> absolute path or null; with multiple, an
//                 array of absolute paths or null
//   save_file     {title, filters, defaultPath} -> absolute path or null
//   message_box   {title, message, kind: "info" | "warning" | "error", okLabel, cancelLabel}
//                 (okLabel and cancelLabel required) -> true when the OK button was pressed
//   version       {} -> the configured version string
#pragma once
#include <gtk/gtk.h>

#include <string_view>

#include "commands/dispatcher.h"

namespace vantorel::app {

// Replies exactly once on the main thread: at once for the version and for bad arguments, when
// the user answers for a dialog. Dialogs are modal to `parent`.
void run_shell_operation(GtkWindow* parent, std::string_view operation, std::string_view args_json,
                         commands::ReplyFn reply);

// A glob that matches `extension` in any letter case ("jpg" -> "*.[jJ][pP][gG]"); an extension
// with characters other than letters and digits gets none, because file dialogs match names and
// those characters would be read as pattern syntax.
std::string case_insensitive_pattern(std::string_view extension);

}  // namespace vantorel::app
