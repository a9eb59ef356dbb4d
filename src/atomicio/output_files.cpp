#include "atomicio/output_files.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "atomicio/detail/reserve_method.h"
#include "atomicio/save_gate.h"
#include "base/system_error.h"
#include "platform/files.h"
#include "platform/process.h"

namespace vantorel::atomicio {

using detail::ReserveMethod;

namespace {

constexpr std::uint32_t kMaxNames = 100'000;
constexpr std::string_view kTempPrefix = ".tmp-vantorel-";

SaveError io_error(std::error_code code) { return {SaveErrorKind::Io, code}; }

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace

std::expected<std::string, std::error_code> detail::temporary_file_name() {
  std::array<std::uint8_t, 16> bytes{};
  if (auto error = platform::fill_random(bytes)) return std::unexpected(error);
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string name(kTempPrefix);
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) name += '-';
    name += kHex[bytes[i] >> 4];
    name += kHex[bytes[i] & 0x0F];
  }
  return name;
}

namespace {

// Creates the folder and its missing parents. `created_in` receives the folders that gained a new
// entry, so that the save can make those entries durable along with the file's own.
std::error_code create_folder(const std::string& folder, std::vector<std::string>& created_in) {
  std::error_code error;
  for (std::filesystem::path missing = folder;
       !missing.empty() && missing.has_relative_path() && !std::filesystem::exists(missing, error);
       missing = missing.parent_path()) {
    const auto parent = missing.parent_path();
    created_in.push_back(parent.empty() ? std::string(1, '.') : parent.string());
    if (parent == missing) break;
  }
  std::filesystem::create_directories(folder, error);
  return error;
}

// Makes the new entries durable (the saved file's is made so by syncing its folder, and those of
// the folders the save created by syncing their parents): without it a power cut soon after a
// reported save can lose the file's name (and so the file) even though its data was flushed. A
// failure here is not reported: the file is complete and in place, and an error now could not
// make it any safer.
void sync_folders(const std::vector<std::string>& folders) {
  for (const auto& folder : folders) platform::sync_folder(folder);
}

enum class Attempt { Saved, Taken, Unsupported, Failed };

struct AttemptResult {
  Attempt outcome;
  SaveError error{};
};

// One try at moving the temporary file onto `name` by `method` without replacing anything.
AttemptResult try_name(ReserveMethod method, const platform::Folder& folder, const std::string& temp,
                       const std::string& name) {
  auto classify = [](std::error_code error) -> AttemptResult {
    if (!error) return {Attempt::Saved};
    if (error == std::errc::file_exists) return {Attempt::Taken};
    if (error == std::errc::operation_not_supported) return {Attempt::Unsupported};
    return {Attempt::Failed, io_error(error)};
  };
  switch (method) {
    case ReserveMethod::RenameNoReplace: return classify(folder.rename_no_replace(temp, name));
    case ReserveMethod::Link: {
      const auto linked = classify(folder.link_no_replace(temp, name));
      // The file is saved under its name. Should the temporary name fail to go, it is a second
      // name for the same complete file, not a partial one.
      if (linked.outcome == Attempt::Saved) folder.remove(temp);
      return linked;
    }
    case ReserveMethod::Placeholder: {
      if (const auto error = folder.create_exclusive(name)) {
        // With nothing else left to fall back on, every error but "exists" is the answer.
        if (error == std::errc::file_exists) return {Attempt::Taken};
        return {Attempt::Failed, io_error(error)};
      }
      if (const auto error = folder.rename_replacing(temp, name)) {
        folder.remove(name);
        return {Attempt::Failed, SaveError{SaveErrorKind::Rename, error}};
      }
      return {Attempt::Saved};
    }
  }
  std::abort();  // every method is handled above
}

std::string join(const std::string& folder, const std::string& name) {
  return (std::filesystem::path(folder) / name).string();
}

}  // namespace

std::string describe(const SaveError& error) {
  if (error.kind == SaveErrorKind::NoFreeName) return "could not find a free output filename after many collisions";
  return "couldn't save the file: " + describe_save_error(error.code);
}

std::string output_stem(std::string_view source_path) {
  // The last component that names something: trailing slashes and "." components do not.
  std::string_view rest = source_path;
  std::string_view last;
  while (!rest.empty()) {
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (rest.empty()) break;
    const auto slash = rest.rfind('/');
    const std::string_view component = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    if (component != ".") {
      last = component;
      break;
    }
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(0, slash);
  }
  if (last.empty() || last == "..") return "output";
  // Only the last extension goes; a leading dot (".profile") starts a name, not an extension.
  const auto dot = last.rfind('.');
  const std::string_view stem = (dot == std::string_view::npos || dot == 0) ? last : last.substr(0, dot);
  // The stem is the name's own bytes, whatever their encoding: a Latin-1 "caf\xE9.png" gives
  // "caf\xE9.jpg" beside it, so that outputs can be matched to their sources.
  return std::string(stem);
}

std::string_view output_extension(formats::ImageFormat format) {
  switch (format) {
    case formats::ImageFormat::Jpeg: return "jpg";
    case formats::ImageFormat::Png: return "png";
    case formats::ImageFormat::Webp: return "webp";
    case formats::ImageFormat::Tiff: return "tiff";
    case formats::ImageFormat::Gif: return "gif";
    case formats::ImageFormat::Bmp: return "bmp";
    case formats::ImageFormat::Avif: return "avif";
  }
  return "bin";
}

std::string output_file_name(std::string_view stem, std::string_view extension, std::uint32_t n) {
  std::string name(stem);
  if (n != 0) name += " (" + std::to_string(n) + ")";
  name += '.';
  name += extension;
  return name;
}

namespace detail {

std::expected<std::string, SaveError> save_output_starting_with(ReserveMethod first, const std::string& folder,
                                                                std::string_view stem, std::string_view extension,
                                                                std::span<const std::uint8_t> bytes) {
  // A NUL would cut the name short at the system call and save under some other name.
  if (has_nul(folder) || has_nul(stem) || has_nul(extension))
    return std::unexpected(io_error(std::make_error_code(std::errc::invalid_argument)));
  // No folder named is no folder: the working folder of the program is nobody's choice.
  if (folder.empty()) return std::unexpected(io_error(std::make_error_code(std::errc::no_such_file_or_directory)));
  const SaveTicket ticket;
  if (!ticket) return std::unexpected(io_error(std::make_error_code(std::errc::operation_canceled)));
  std::vector<std::string> created_in;
  if (auto error = create_folder(folder, created_in)) return std::unexpected(io_error(error));
  const auto dir = platform::Folder::open(folder);
  if (!dir) return std::unexpected(io_error(dir.error()));

  const auto temp = detail::temporary_file_name();
  if (!temp) return std::unexpected(io_error(temp.error()));
  if (auto error = dir->write_file(*temp, bytes)) return std::unexpected(io_error(error));

  ReserveMethod method = first;
  for (std::uint32_t n = 0; n < kMaxNames;) {
    const std::string name = output_file_name(stem, extension, n);
    const auto attempt = try_name(method, *dir, *temp, name);
    switch (attempt.outcome) {
      case Attempt::Saved:
        dir->sync();
        sync_folders(created_in);
        return join(folder, name);
      case Attempt::Taken: ++n; break;
      case Attempt::Unsupported:
        // The same name again by the next method; the names before it are known to be taken.
        method = static_cast<ReserveMethod>(static_cast<int>(method) + 1);
        break;
      case Attempt::Failed: dir->remove(*temp); return std::unexpected(attempt.error);
    }
  }
  dir->remove(*temp);
  return std::unexpected(SaveError{SaveErrorKind::NoFreeName, {}});
}

}  // namespace detail

std::expected<std::string, SaveError> save_output(const std::string& folder, std::string_view stem,
                                                  std::string_view extension, std::span<const std::uint8_t> bytes) {
  return detail::save_output_starting_with(ReserveMethod::RenameNoReplace, folder, stem, extension, bytes);
}

std::expected<std::string, SaveError> replacement_target(const std::string& path) {
  if (has_nul(path)) return std::unexpected(io_error(std::make_error_code(std::errc::invalid_argument)));
  // The system's own limit on links followed in one path.
  constexpr int kMaxLinks = 40;
  std::filesystem::path target = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    const auto kind = platform::path_kind(target.string());
    if (!kind) return std::unexpected(io_error(kind.error()));
    // Nothing there yet (a link may point at a file still to be made): the write creates it.
    if (*kind == platform::PathKind::Missing || *kind == platform::PathKind::RegularFile) return target.string();
    if (*kind != platform::PathKind::SymbolicLink) return std::unexpected(io_error(base::not_a_regular_file()));
    std::error_code error;
    const std::filesystem::path next = std::filesystem::read_symlink(target, error);
    if (error) return std::unexpected(io_error(error));
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return std::unexpected(io_error(std::make_error_code(std::errc::too_many_symbolic_link_levels)));
}

std::expected<void, SaveError> write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  const auto target = replacement_target(path);
  if (!target) return std::unexpected(target.error());
  const std::filesystem::path destination = *target;
  const std::filesystem::path parent = destination.parent_path();
  const detail::SaveTicket ticket;
  if (!ticket) return std::unexpected(io_error(std::make_error_code(std::errc::operation_canceled)));
  const std::string folder = parent.empty() ? std::string(1, '.') : parent.string();
  std::vector<std::string> created_in;
  if (auto error = create_folder(folder, created_in)) return std::unexpected(io_error(error));
  const auto dir = platform::Folder::open(folder);
  if (!dir) return std::unexpected(io_error(dir.error()));

  // A file the user made private stays private once replaced.
  const auto permissions = platform::permissions_of(destination.string());
  const auto temp = detail::temporary_file_name();
  if (!temp) return std::unexpected(io_error(temp.error()));
  if (auto error = dir->write_file(*temp, bytes, permissions)) return std::unexpected(io_error(error));
  if (auto error = dir->rename_replacing(*temp, destination.filename().string())) {
    dir->remove(*temp);
    return std::unexpected(SaveError{SaveErrorKind::Rename, error});
  }
  dir->sync();
  sync_folders(created_in);
  return {};
}

std::string describe_save_error(std::error_code error) {
  if (error == std::errc::no_such_file_or_directory) return "the output folder doesn't exist";
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
    return "access denied -- choose an output folder you can write to";
  if (error == std::errc::read_only_file_system) return "the output location is read-only";
  if (error == std::errc::no_space_on_device) return "the disk is full";
  return base::os_error_sentence(error);
}

}  // namespace vantorel::atomicio
