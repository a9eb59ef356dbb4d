// commands/preferences.h: preferences.json in the user's configuration folder.
//
// Reading is lenient: a missing or damaged file gives the defaults, a preset that does not decode
// is dropped alone; a file that is not a regular file, or larger than 1 MiB, is not read at all and
// fails the load like one that cannot be read. Writing is bounded (names of at most 60 code
// points, at most 200 presets) and goes through a temporary file in the same folder and an atomic
// rename, so a crash or a full disk during a save leaves the previous file whole instead of a
// truncated one. A save never replaces a file that is read-only for the user, nor anything but a
// regular file; it keeps a file that is not JSON beside the new one (preferences.json.damaged)
// instead of losing its presets; and it fails unless the new file reads back as written. Nothing
// is kept in memory between calls; the last save wins.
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
// Far above any file a save writes (200 presets of a few hundred bytes each).
inline constexpr std::size_t kMaxPreferencesBytes = 1u << 20;
inline constexpr std::string_view kDamagedSuffix = ".damaged";

// <root>/<kAppIdentifier>/preferences.json, creating the folder and its parents.
// "could not resolve app config directory: " + the reason when there is no root; the system's
// text alone when the folder cannot be created.
[[nodiscard]] std::expected<std::string, std::string>
preferences_path(const std::expected<std::string, std::string>& config_root);

[[nodiscard]] std::expected<Preferences, std::string>
load_preferences(const std::expected<std::string, std::string>& config_root);

[[nodiscard]] std::expected<void, std::string>
save_preferences(const std::expected<std::string, std::string>& config_root, Preferences preferences);

// The file's text for `preferences` as saved: two-space indent, no final newline.
[[nodiscard]] std::string preferences_file_text(const Preferences& preferences);

// `text` cut to its first `limit` code points; `text` is UTF-8.
[[nodiscard]] std::string first_code_points(std::string_view text, std::size_t limit);

}  // namespace vantorel::commands
