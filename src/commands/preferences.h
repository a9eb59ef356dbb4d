// commands/preferences.h: preferences.json in the user's configuration folder.
//
// Reading is lenient: a missing or damaged file gives the defaults, a preset that does not decode
// is dropped alone. Writing is bounded (names of at most 60 code points, at most 200 presets) and
// goes through a temporary file in the same folder and an atomic rename, so a crash or a full disk
// during a save leaves the previous file whole instead of a truncated one. Nothing is kept in
// memory between calls; the last save wins.
#pragma once
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "commands/records.h"
#include "product.h"

namespace vantorel::commands {

inline constexpr std::string_view kAppIdentifier = product::kAppId;
inline constexpr std::string_view kPreferencesFileName = "preferences.json";
inline constexpr std::size_t kMaxPresetNameCodePoints = 60;
inline constexpr std::size_t kMaxPresets = 200;

// The per-user configuration root: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
// Read from the environment on every call, never cached.
[[nodiscard]] std::expected<std::string, std::string> user_config_root();

// <root>/<kAppIdentifier>/preferences.json, creating the folder and its parents.
// "could not resolve app config directory: " + the reason when there is no root; the system's
// text alone when the folder cannot be created.
[[nodiscard]] std::expected<std::string, std::string> preferences_path(
    const std::expected<std::string, std::string>& config_root);

[[nodiscard]] std::expected<Preferences, std::string> load_preferences(
    const std::expected<std::string, std::string>& config_root);

[[nodiscard]] std::expected<void, std::string> save_preferences(
    const std::expected<std::string, std::string>& config_root, Preferences preferences);

// The file's text for `preferences` as saved: two-space indent, no final newline.
[[nodiscard]] std::string preferences_file_text(const Preferences& preferences);

// `text` cut to its first `limit` code points; `text` is UTF-8.
[[nodiscard]] std::string first_code_points(std::string_view text, std::size_t limit);

}  // namespace vantorel::commands
