#include "commands/preferences.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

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

// The file as the user's tools left it: a symbolic link is followed, so the preferences land in
// the link's target and the link stays.
fs::path final_target(const fs::path& path) {
  std::error_code error;
  if (!fs::is_symlink(fs::symlink_status(path, error))) return path;
  fs::path resolved = fs::weakly_canonical(path, error);
  return error ? path : resolved;
}

std::string random_suffix() {
  unsigned char bytes[8] = {};
  std::size_t filled = 0;
  for (int attempt = 0; attempt < 8 && filled < sizeof bytes; ++attempt) {
    const ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, GRND_NONBLOCK);
    if (n > 0) filled += static_cast<std::size_t>(n);
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

// Writes `bytes` to a new file beside `target`, flushes it to the disk and renames it over
// `target`. Until the rename the old file is untouched; after it the new one is complete.
std::expected<void, std::string> replace_file(const fs::path& requested, std::string_view bytes) {
  const fs::path target = final_target(requested);
  const fs::path folder = target.parent_path();
  int fd = -1;
  fs::path temporary;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    // Hidden, beside the target (the same file system, so the rename is atomic), never reused.
    std::string name = ".";
    name += target.filename().string();
    name += '.';
    name += random_suffix();
    name += ".tmp";
    temporary = folder / name;
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return std::unexpected(system_text(errno));
  }
  if (fd < 0) return std::unexpected(system_text(EEXIST));

  auto fail = [&](int error) -> std::expected<void, std::string> {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    return std::unexpected(system_text(error));
  };
  // Keep the permissions the user gave the existing file (a private 0600 stays private).
  if (struct stat old {}; ::stat(target.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(errno);
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(errno);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);
  // The rename itself reaches the disk with the folder's entry; a failure here loses nothing
  // that is not already safe.
  if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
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
  auto bytes = formats::read_source_file(*path);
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
  return replace_file(*path, preferences_file_text(preferences));
}

}  // namespace vantorel::commands
