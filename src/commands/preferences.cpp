#include "commands/preferences.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

#include "atomicio/output_files.h"
#include "base/system_error.h"
#include "platform/files.h"

namespace vantorel::commands {
namespace {

namespace fs = std::filesystem;

Preferences defaults_with(std::vector<Preset> presets) {
  Preferences preferences;
  preferences.presets = std::move(presets);
  return preferences;
}

// A file that the load answered with defaults because it is not JSON (or did not read it, being
// too large) still holds whatever presets the user had; before a save replaces it, it moves
// aside under the name of kDamagedSuffix, replacing an older one, so that they can be recovered.
std::expected<void, std::string> keep_if_damaged(const std::string& path, std::uint64_t size) {
  if (size == 0) return {};  // nothing in it to recover
  if (size <= kMaxPreferencesBytes) {
    auto bytes = platform::read_regular_file(path, kMaxPreferencesBytes);
    if (!bytes) return std::unexpected(base::os_error_sentence(bytes.error()));
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (parse_outside_json(text)) return {};
  }
  const std::string kept = path + std::string(kDamagedSuffix);
  if (auto error = platform::rename_replacing(path, kept)) return std::unexpected(base::os_error_sentence(error));
  return {};
}

// Replaces the file through a temporary file and a rename, as every replacing write does, but
// never around the file's own protection: a file its owner made read-only is not replaced. Where
// the folder takes no new files, the file is written in place. The save counts only once the
// file reads back as written.
std::expected<void, std::string> replace_preferences(const std::string& path, std::string_view text) {
  const auto target = atomicio::replacement_target(path);
  if (!target) return std::unexpected(base::os_error_sentence(target.error().code));
  if (const auto facts = platform::file_facts(*target)) {
    if (auto error = platform::check_writable(*target)) return std::unexpected(base::os_error_sentence(error));
    if (auto kept = keep_if_damaged(*target, facts->size); !kept) return kept;
  }
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (auto written = atomicio::write_file_atomically(*target, bytes); !written) {
    const std::error_code error = written.error().code;
    const bool folder_refused = error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
    if (!(folder_refused && platform::file_facts(*target).has_value()))
      return std::unexpected(base::os_error_sentence(error));
    // The folder takes no new files but the file may take writes: it is rewritten in place.
    if (auto in_place = platform::overwrite_regular_file(*target, bytes))
      return std::unexpected(base::os_error_sentence(in_place));
  }
  const auto back = platform::read_regular_file(*target, kMaxPreferencesBytes);
  if (!back) return std::unexpected(base::os_error_sentence(back.error()));
  if (!std::equal(back->begin(), back->end(), bytes.begin(), bytes.end()))
    return std::unexpected("the saved file does not read back as written");
  return {};
}

}  // namespace

std::expected<std::string, std::string> preferences_path(const std::expected<std::string, std::string>& config_root) {
  if (!config_root) return std::unexpected("could not resolve app config directory: " + config_root.error());
  const fs::path folder = fs::path(*config_root) / kAppIdentifier;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::unexpected(base::os_error_sentence(error));
  return (folder / kPreferencesFileName).string();
}

std::expected<Preferences, std::string> load_preferences(const std::expected<std::string, std::string>& config_root) {
  auto path = preferences_path(config_root);
  if (!path) return std::unexpected(path.error());
  // Not read at all when it is something other than a regular file, or larger than any file a
  // save writes: either is answered like a file that cannot be read.
  auto bytes = platform::read_regular_file(*path, kMaxPreferencesBytes);
  if (!bytes) {
    if (bytes.error() == std::errc::no_such_file_or_directory) return Preferences{};
    return std::unexpected(base::os_error_sentence(bytes.error()));
  }

  // Damaged text (truncated, not JSON, absurdly deep) reads as the defaults.
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto document = parse_outside_json(text);
  if (!document) return Preferences{};

  std::vector<Preset> presets;
  if (document->is_object()) {
    if (auto list = document->find("presets"); list != document->end() && list->is_array()) {
      for (const auto& entry : *list) {
        auto preset = decode_preset(entry);
        if (preset) presets.push_back(std::move(*preset));
      }
    }
    // The presets were judged one by one above; the record is judged on its other fields alone.
    (*document)["presets"] = Json::array();
  }
  auto decoded = decode_preferences(*document);
  if (!decoded) return defaults_with(std::move(presets));
  decoded->presets = std::move(presets);
  return std::move(*decoded);
}

std::string first_code_points(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Every byte that is not a continuation byte (10xxxxxx) starts a code point.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == limit) {
      return std::string(text.substr(0, i));
    }
  }
  return std::string(text);
}

std::string preferences_file_text(const Preferences& preferences) {
  return indented_json(encode_preferences(preferences));
}

std::expected<void, std::string> save_preferences(const std::expected<std::string, std::string>& config_root,
                                                  Preferences preferences) {
  auto path = preferences_path(config_root);
  if (!path) return std::unexpected(path.error());
  if (preferences.presets.size() > kMaxPresets) preferences.presets.resize(kMaxPresets);
  for (auto& preset : preferences.presets) preset.name = first_code_points(preset.name, kMaxPresetNameCodePoints);
  return replace_preferences(*path, preferences_file_text(preferences));
}

}  // namespace vantorel::commands
