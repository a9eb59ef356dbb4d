#include "app/shell_operations.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_config.h"
#include "commands/records.h"

namespace vantorel::app {
namespace {

using commands::Json;
using commands::OrderedJson;

// A text option; anything else (missing, another type, a lone surrogate) counts as not given.
std::optional<std::string> string_field(const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end()) return std::nullopt;
  auto text = commands::decode_string(*it);
  if (!text) return std::nullopt;
  return std::move(*text);
}

struct Filter {
  std::string name;
  std::vector<std::string> extensions;
};

std::expected<std::vector<Filter>, std::string> read_filters(const Json& args) {
  std::vector<Filter> filters;
  auto it = args.find("filters");
  if (it == args.end() || it->is_null()) return filters;
  if (!it->is_array()) return std::unexpected("filters must be an array");
  for (const auto& entry : *it) {
    if (!entry.is_object()) return std::unexpected("each filter must be an object");
    Filter filter;
    auto name = string_field(entry, "name");
    if (!name) return std::unexpected("a filter needs a name");
    filter.name = *name;
    auto extensions = entry.find("extensions");
    if (extensions == entry.end() || !extensions->is_array()) {
      return std::unexpected("a filter needs an array of extensions");
    }
    for (const auto& extension : *extensions) {
      auto text = commands::decode_string(extension);
      if (!text) return std::unexpected("extensions must be strings");
      filter.extensions.push_back(std::move(*text));
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// The patterns match a file's display name, and GLib shows a name that is not UTF-8 (Latin-1 from
// an older system) as "caf\xEF\xBF\xBD.jpg (invalid encoding)", which no extension pattern matches:
// the dialog would hide the file. This rule matches the name's own bytes as well. (A portal's
// dialog gets the patterns alone.)
gboolean file_name_has_extension(const GtkFileFilterInfo* info, gpointer data) {
  if (info->filename == nullptr) return FALSE;
  const std::string_view name(info->filename);
  for (const auto& extension : *static_cast<const std::vector<std::string>*>(data)) {
    if (name.size() <= extension.size() || name[name.size() - extension.size() - 1] != '.') continue;
    if (g_ascii_strcasecmp(name.substr(name.size() - extension.size()).data(), extension.c_str()) == 0) return TRUE;
  }
  return FALSE;
}

void add_filters(GtkFileChooser* chooser, const std::vector<Filter>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    auto* extensions = new std::vector<std::string>;
    for (const auto& extension : filter.extensions) {
      const std::string pattern = extension == "*" ? "*" : case_insensitive_pattern(extension);
      if (pattern.empty()) continue;
      gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
      if (extension != "*") extensions->push_back(extension);
    }
    gtk_file_filter_add_custom(gtk_filter, GTK_FILE_FILTER_FILENAME, file_name_has_extension, extensions,
                               [](gpointer data) { delete static_cast<std::vector<std::string>*>(data); });
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
  }
}

// The dialog's state until the user answers: the reply and what to answer with.
struct ChooserRequest {
  commands::ReplyFn reply;
  bool multiple = false;
};

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<ChooserRequest> request(static_cast<ChooserRequest*>(data));
  OrderedJson answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    OrderedJson paths = OrderedJson::array();
    for (GSList* item = names; item; item = item->next) {
      paths.push_back(commands::encode_path(static_cast<const char*>(item->data)));
    }
    g_slist_free_full(names, g_free);
    // A choice of only non-local items (no path) is the same as no choice.
    if (!paths.empty()) answer = request->multiple ? paths : paths.front();
  }
  g_object_unref(dialog);
  request->reply(std::move(answer));
}

void show_chooser(GtkWindow* parent, GtkFileChooserAction action, const std::string& title, const char* accept,
                  const Json& args, bool multiple, commands::ReplyFn reply) {
  auto filters = read_filters(args);
  if (!filters) return reply(std::unexpected("invalid options: " + filters.error()));
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title.c_str(), parent, action, accept, "_Cancel");
  GtkFileChooser* as_chooser = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(as_chooser, multiple);
  gtk_file_chooser_set_local_only(as_chooser, TRUE);
  add_filters(as_chooser, *filters);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(as_chooser, TRUE);
    // A path: its bytes need not be UTF-8. The folder is handed over as bytes; the name is shown
    // for editing, so it goes as text (a stray byte as U+FFFD: the user sees and may keep it).
    const auto default_path = args.find("defaultPath");
    std::string suggested;
    if (default_path != args.end()) suggested = commands::decode_path(*default_path).value_or("");
    if (!suggested.empty()) {
      gchar* folder = g_path_get_dirname(suggested.c_str());
      gchar* name = g_filename_display_basename(suggested.c_str());
      // A bare name has "." as its folder: keep the dialog's own starting folder then.
      if (g_path_is_absolute(folder)) gtk_file_chooser_set_current_folder(as_chooser, folder);
      gtk_file_chooser_set_current_name(as_chooser, name);
      g_free(folder);
      g_free(name);
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  auto* request = new ChooserRequest{std::move(reply), multiple};
  g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), request);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<commands::ReplyFn> reply(static_cast<commands::ReplyFn*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  (*reply)(OrderedJson(response == GTK_RESPONSE_OK));
}

void show_message_box(GtkWindow* parent, const Json& args, commands::ReplyFn reply) {
  auto ok_label = string_field(args, "okLabel");
  auto cancel_label = string_field(args, "cancelLabel");
  if (!ok_label || !cancel_label) {
    return reply(std::unexpected("invalid options: a message box needs okLabel and cancelLabel"));
  }
  const std::string title = string_field(args, "title").value_or(std::string(kProductName));
  const std::string message = string_field(args, "message").value_or("");
  const std::string kind = string_field(args, "kind").value_or("info");
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (kind == "warning") type = GTK_MESSAGE_WARNING;
  else if (kind == "error") type = GTK_MESSAGE_ERROR;

  GtkWidget* dialog =
      gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             type, GTK_BUTTONS_NONE, "%s", title.c_str());
  if (!message.empty()) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // Plain labels, not mnemonics: an underscore in the page's text is shown as written.
  GtkWidget* cancel = gtk_button_new_with_label(cancel_label->c_str());
  GtkWidget* ok = gtk_button_new_with_label(ok_label->c_str());
  gtk_widget_set_can_default(cancel, TRUE);
  gtk_widget_set_can_default(ok, TRUE);
  gtk_dialog_add_action_widget(GTK_DIALOG(dialog), cancel, GTK_RESPONSE_CANCEL);
  gtk_dialog_add_action_widget(GTK_DIALOG(dialog), ok, GTK_RESPONSE_OK);
  // A warning asks before something happens; Enter must not confirm it by accident.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog),
                                  type == GTK_MESSAGE_WARNING ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), new commands::ReplyFn(std::move(reply)));
  gtk_widget_show_all(dialog);
}

}  // namespace

std::string case_insensitive_pattern(std::string_view extension) {
  if (extension.empty()) return {};
  std::string pattern = "*.";
  for (char c : extension) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit) return {};
    if (digit) {
      pattern += c;
      continue;
    }
    const char lower = static_cast<char>(c | 0x20);
    pattern += '[';
    pattern += lower;
    pattern += static_cast<char>(lower - 'a' + 'A');
    pattern += ']';
  }
  return pattern;
}

void run_shell_operation(GtkWindow* parent, std::string_view operation, std::string_view args_json,
                         commands::ReplyFn reply) {
  const std::string name(operation);
  // Outside text: depth-checked before the JSON library sees it.
  auto parsed = commands::parse_outside_json(args_json);
  if (!parsed) return reply(std::unexpected("invalid options for " + name + ": " + parsed.error()));
  const Json& args = *parsed;
  if (!args.is_object()) return reply(std::unexpected("invalid options for " + name + ": an object is expected"));
  if (name == "version") return reply(OrderedJson(std::string(kVersion)));
  if (name == "open_files") {
    const auto multiple = args.find("multiple");
    const bool many = multiple == args.end() || !multiple->is_boolean() || multiple->get<bool>();
    return show_chooser(parent, GTK_FILE_CHOOSER_ACTION_OPEN, string_field(args, "title").value_or("Open"), "_Open",
                        args, many, std::move(reply));
  }
  if (name == "choose_folder") {
    // One folder unless asked for several (the page's "Add folder…" takes any number at once).
    const auto multiple = args.find("multiple");
    const bool many = multiple != args.end() && multiple->is_boolean() && multiple->get<bool>();
    return show_chooser(parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                        string_field(args, "title").value_or("Choose Folder"), "_Select", args, many, std::move(reply));
  }
  if (name == "save_file") {
    return show_chooser(parent, GTK_FILE_CHOOSER_ACTION_SAVE, string_field(args, "title").value_or("Save"), "_Save",
                        args, false, std::move(reply));
  }
  if (name == "message_box") return show_message_box(parent, args, std::move(reply));
  reply(std::unexpected("Shell operation " + name + " not found"));
}

}  // namespace vantorel::app
