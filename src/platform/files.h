// platform/files.h: the file-system calls of the program, behind one interface so that another
// system needs only another implementation of it.
//
// Errors are the system's own codes, so that their descriptions reach the user unchanged; a few
// outcomes that callers act on come as portable classes instead:
//   std::errc::file_exists              the name is taken (compare with ==)
//   std::errc::operation_not_supported  the file system does not offer the operation at all
//   base::not_a_regular_file()          a device, pipe, socket or folder where a file was wanted
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace vantorel::platform {

// A look at a file before it is read whole: its first bytes (up to `bytes` of them, fewer when the
// file is shorter) and the size the system states for it. When `accept` answers false, reading
// ends there with operation_canceled, nothing more read and no buffer for the rest allocated.
struct FirstLook {
  std::size_t bytes = 0;
  std::function<bool(std::span<const std::uint8_t> start, std::uint64_t size)> accept;
};

// The whole file in one buffer; an empty file is a successful read of zero bytes. Only a regular
// file (or a link to one) is read: a device, pipe, socket or folder is refused with
// not_a_regular_file() before any byte is read, and opening it cannot block, so a file can never
// be endless or hang its reader. A path holding a NUL (which the system would cut short) is
// refused as invalid_argument; then `look`, when given, sees the file's start; a file larger than
// `limit` bytes is refused as file_too_large, and a file the memory cannot hold as
// not_enough_memory.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::error_code>
read_regular_file(const std::string& path, std::size_t limit = SIZE_MAX, const FirstLook& look = {});

// Replaces the contents of the existing regular file at `path` with `bytes` and flushes it to the
// device: for a file whose folder takes no new files. Anything but a regular file is refused
// before it is changed; a write that accepts no bytes is an io_error.
[[nodiscard]] std::error_code overwrite_regular_file(const std::string& path, std::span<const std::uint8_t> bytes);

enum class PathKind { Missing, RegularFile, SymbolicLink, Other };

// What `path` itself names, a final symbolic link not followed. Missing only when nothing is
// there; any other failure to look is an error.
[[nodiscard]] std::expected<PathKind, std::error_code> path_kind(const std::string& path);

// The first bytes of the file at `path`, up to `into.size()` of them: how many were read, fewer
// at its end or when reading fails after opening. Opening cannot block (a pipe or a device put in
// the file's place since it was looked at), and is the one failure reported.
[[nodiscard]] std::expected<std::size_t, std::error_code> read_file_start(const std::string& path,
                                                                          std::span<std::uint8_t> into);

// The names in the folder at `path`, in the order the system gives them, without "." and "..".
[[nodiscard]] std::expected<std::vector<std::string>, std::error_code> list_folder(const std::string& path);

enum class FileKind { RegularFile, Folder, Other };

// What makes a file or folder itself: the same folder reached through two paths (a link) has the
// same one.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t number = 0;
  auto operator<=>(const FileId&) const = default;
};

struct FileFacts {
  FileKind kind = FileKind::Other;
  std::uint64_t size = 0;  // in bytes; meaningful for a regular file
  FileId id;
};

// What `path` names, links followed, or why nothing can be found there.
[[nodiscard]] std::expected<FileFacts, std::error_code> file_facts(const std::string& path);

// Empty when this process may write to `path` by its effective identity; else the refusal.
[[nodiscard]] std::error_code check_writable(const std::string& path);

// `from` takes the name `to`, replacing whatever had it.
[[nodiscard]] std::error_code rename_replacing(const std::string& from, const std::string& to);

// Who may read and write a file, as the system records it.
struct Permissions {
  std::uint32_t bits = 0;
};

// The permissions of what `path` names (links followed); none when it cannot be found.
[[nodiscard]] std::optional<Permissions> permissions_of(const std::string& path);

// Makes the entries of the folder at `path` durable. Failures are not reported: callers use it
// after the fact, when an error could make nothing safer.
void sync_folder(const std::string& path);

// An open folder that the steps of a save work relative to, so that every name they touch is in
// that one folder whatever happens to its path meanwhile. Names are single components.
class Folder {
 public:
  // Needs no read permission on the folder, only the right to reach it.
  [[nodiscard]] static std::expected<Folder, std::error_code> open(const std::string& path);
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();

  // Creates (or truncates) `name`, writes every byte, flushes it to the device and closes it. On
  // failure the file is deleted and the first error returned. `permissions`, when given, are the
  // file's instead of the default.
  [[nodiscard]] std::error_code write_file(const std::string& name, std::span<const std::uint8_t> bytes,
                                           std::optional<Permissions> permissions = std::nullopt) const;
  // `from` takes the name `to` in one step, unless `to` exists (file_exists). Nothing is ever
  // visible under `to` but the complete file.
  [[nodiscard]] std::error_code rename_no_replace(const std::string& from, const std::string& to) const;
  // A second name `to` for `from`, unless `to` exists (file_exists).
  [[nodiscard]] std::error_code link_no_replace(const std::string& from, const std::string& to) const;
  // A new empty file `name`, unless it exists (file_exists). Every error is the system's own.
  [[nodiscard]] std::error_code create_exclusive(const std::string& name) const;
  // `from` takes the name `to`, replacing whatever had it.
  [[nodiscard]] std::error_code rename_replacing(const std::string& from, const std::string& to) const;
  // Deletes `name`; a failure leaves it and is not reported.
  void remove(const std::string& name) const;
  // Makes the folder's entries durable; failures are not reported (see sync_folder).
  void sync() const;

 private:
  explicit Folder(int handle) : handle_(handle) {}
  int handle_ = -1;  // the system's handle of the open folder
};

}  // namespace vantorel::platform
