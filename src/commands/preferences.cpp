#include "commands/preferences.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

#include "atomicio/output_files.h"
#include "formats/source_file.h"

namespace vantorel::commands {
namespace {

namespace fs = std::filesystem;

bool absolute(const char* path) { return path && path[0] == '/'; }

std::string system_text(int error) {
  return formats::strip_os_error_code(formats::os_error_text(std::error_code(error, std::system_category())));
}

std::string system_text(std::error_code error) {
  return formats::strip_os_error_code(formats::os_error_text(error));
}

// HOME, or the password database's entry for this user when HOME is unset (a service started
// without a login environment).
std::expected<std::string, std::string> home_folder() {
  if (const char* home = std::getenv("HOME"); absolute(home)) return std::string(home);
  const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && absolute(found->pw_dir)) {
    return std::string(found->pw_dir);
  }
  return std::unexpected("no home folder is known for this user");
}

Preferences defaults_with(std::vector<Preset> presets) {
  Preferences preferences;
  preferences.presets = std::move(presets);
  return preferences;
}

// Opens the file itself for writing and replaces its contents: the way to save when its folder
// takes no new files (no temporary file can be made there) but the file takes writes.
std::expected<void, std::string> write_in_place(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_text(errno));
  struct Closer { int fd; ~Closer() { ::close(fd); } } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(system_text(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(system_text(formats::not_a_regular_file()));
  if (::ftruncate(fd, 0) != 0) return std::unexpected(system_text(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(system_text(errno));
    if (n == 0) return std::unexpected(system_text(std::make_error_code(std::errc::io_error)));
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return std::unexpected(system_text(errno));
  return {};
}

// A file that the load answered with defaults because it is not JSON (or did not read it, being
// too large) still holds whatever presets the user had; before a save replaces it, it moves
// aside under the name of kDamagedSuffix, replacing an older one, so that they can be recovered.
std::expected<void, std::string> keep_if_damaged(const std::string& path, const struct stat& info) {
  if (info.st_size == 0) return {};  // nothing in it to recover
  if (static_cast<std::uint64_t>(info.st_size) <= kMaxPreferencesBytes) {
    auto bytes = formats::read_source_file(path, kMaxPreferencesBytes);
    if (!bytes) return std::unexpected(system_text(bytes.error()));
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (parse_outside_json(text)) return {};
  }
  const std::string kept = path + std::string(kDamagedSuffix);
  if (::rename(path.c_str(), kept.c_str()) != 0) return std::unexpected(system_text(errno));
  return {};
}

// Replaces the file through a temporary file and a rename, as every replacing write does, but
// never around the file's own protection: a file its owner made read-only is not replaced. Where
// the folder takes no new files, the file is written in place. The save counts only once the
// file reads back as written.
std::expected<void, std::string> replace_preferences(const std::string& path, std::string_view text) {
  const auto target = atomicio::replacement_target(path);
  if (!target) return std::unexpected(system_text(target.error().code));
  struct stat info {};
  const bool exists = ::stat(target->c_str(), &info) == 0;
  if (exists) {
    if (::faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0) return std::unexpected(system_text(errno));
    if (auto kept = keep_if_damaged(*target, info); !kept) return kept;
  }
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (auto written = atomicio::write_file_atomically(*target, bytes); !written) {
    const std::error_code error = written.error().code;
    const bool folder_refused = error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
    if (!(folder_refused && ::access(target->c_str(), F_OK) == 0)) return std::unexpected(system_text(error));
    if (auto in_place = write_in_place(*target, text); !in_place) return in_place;
  }
  const auto back = formats::read_source_file(*target, kMaxPreferencesBytes);
  if (!back) return std::unexpected(system_text(back.error()));
  if (!std::equal(back->begin(), back->end(), bytes.begin(), bytes.end()))
    return std::unexpected("the saved file does not read back as written");
  return {};
}

}  // namespace

std::expected<std::string, std::string> user_config_root() {
  // A relative XDG_CONFIG_HOME is invalid and must be ignored, as the base-directory rules say.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); absolute(xdg)) return std::string(xdg);
  auto home = home_folder();
  if (!home) return home;
  return *home + "/.config";
}

std::expected<std::string, std::string> preferences_path(const std::expected<std::string, std::string>& config_root) {
  if (!config_root) return std::unexpected("could not resolve app config directory: " + config_root.error());
  const fs::path folder = fs::path(*config_root) / kAppIdentifier;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::unexpected(system_text(error));
  return (folder / kPreferencesFileName).string();
}

std::expected<Preferences, std::string> load_preferences(const std::expected<std::string, std::string>& config_root) {
  auto path = preferences_path(config_root);
  if (!path) return std::unexpected(path.error());
  // Not read at all when it is something other than a regular file, or larger than any file a
  // save writes: either is answered like a file that cannot be read.
  auto bytes = formats::read_source_file(*path, kMaxPreferencesBytes);
  if (!bytes) {
    if (bytes.error() == std::errc::no_such_file_or_directory) return Preferences{};
    return std::unexpected(system_text(bytes.error()));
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
