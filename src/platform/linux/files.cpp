#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <string_view>
#include <utility>

#include "base/system_error.h"

namespace vantorel::platform {

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// A write that accepts no bytes has no errno of its own; this names it.
class WriteZeroCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "vantorel.write"; }
  std::string message(int) const override { return "failed to write whole buffer"; }
};
std::error_code write_zero_error() {
  static const WriteZeroCategory category;
  return {1, category};
}

std::error_code unsupported() { return std::make_error_code(std::errc::operation_not_supported); }

bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Every byte of `bytes`, or the first error; `on_zero` names a write that accepts none.
std::error_code write_all(int fd, std::span<const std::uint8_t> bytes, std::error_code on_zero) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Linux moves at most about 2 GiB per call; ask for no more than 1 GiB.
    const std::size_t piece = std::min<std::size_t>(bytes.size() - done, std::size_t{1} << 30);
    const ssize_t n = ::write(fd, bytes.data() + done, piece);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) return on_zero;
    done += static_cast<std::size_t>(n);
  }
  return {};
}

void sync_descriptor_of(int folder, const char* path) {
  const int fd = ::openat(folder, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::error_code> read_regular_file(const std::string& path, std::size_t limit,
                                                                            const FirstLook& look) {
  if (has_nul(path)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  // Non-blocking, so that opening a pipe with no writer returns at once instead of waiting for
  // one; the type is then checked on what was opened, so nothing can be swapped in between. No
  // controlling terminal is ever taken over by opening one.
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(last_error());

  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return std::unexpected(last_error());
  // /dev/zero or /dev/urandom would be read for ever, a pipe blocks, a folder is not a file.
  if (!S_ISREG(info.st_mode)) return std::unexpected(base::not_a_regular_file());
  if (look.accept) {
    // Read at offset 0 without moving the file's position, so the whole read below starts there.
    std::vector<std::uint8_t> start(look.bytes);
    std::size_t got = 0;
    while (got < start.size()) {
      const ssize_t n = ::pread(file.get(), start.data() + got, start.size() - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(last_error());
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    const std::uint64_t size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    if (!look.accept(std::span<const std::uint8_t>(start.data(), got), size))
      return std::unexpected(std::make_error_code(std::errc::operation_canceled));
  }
  if (info.st_size > 0 && static_cast<std::uint64_t>(info.st_size) > limit)
    return std::unexpected(std::make_error_code(std::errc::file_too_large));
  std::vector<std::uint8_t> bytes;
  // The size is only a hint (the file may change while we read): read until end of file. The
  // buffer is sized from it once, and end of file is confirmed through a small scratch buffer, so
  // a file read whole is never reallocated and copied.
  try {
    if (info.st_size > 0) bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t used = 0;
    for (;;) {
      std::uint8_t scratch[4096];
      const bool into_buffer = used < bytes.size();
      std::uint8_t* target = into_buffer ? bytes.data() + used : scratch;
      const std::size_t room = into_buffer ? bytes.size() - used : sizeof scratch;
      const ssize_t n = ::read(file.get(), target, room);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(last_error());
      }
      if (n == 0) break;
      if (!into_buffer) {
        // The file grew while it was read.
        if (static_cast<std::size_t>(n) > limit - used)
          return std::unexpected(std::make_error_code(std::errc::file_too_large));
        bytes.insert(bytes.end(), scratch, scratch + n);
      }
      used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
  } catch (const std::bad_alloc&) { return std::unexpected(std::make_error_code(std::errc::not_enough_memory)); }
  return bytes;
}

std::error_code overwrite_regular_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  const Descriptor file(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return last_error();
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return last_error();
  if (!S_ISREG(info.st_mode)) return base::not_a_regular_file();
  if (::ftruncate(file.get(), 0) != 0) return last_error();
  if (auto error = write_all(file.get(), bytes, std::make_error_code(std::errc::io_error))) return error;
  if (::fsync(file.get()) != 0) return last_error();
  return {};
}

std::expected<PathKind, std::error_code> path_kind(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return PathKind::Missing;
    return std::unexpected(last_error());
  }
  if (S_ISREG(info.st_mode)) return PathKind::RegularFile;
  if (S_ISLNK(info.st_mode)) return PathKind::SymbolicLink;
  return PathKind::Other;
}

std::expected<std::size_t, std::error_code> read_file_start(const std::string& path, std::span<std::uint8_t> into) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) return std::unexpected(last_error());
  std::size_t got = 0;
  while (got < into.size()) {
    const ssize_t n = ::read(file.get(), into.data() + got, into.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

std::expected<std::vector<std::string>, std::error_code> list_folder(const std::string& path) {
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) return std::unexpected(last_error());
  std::vector<std::string> names;
  // readdir reports its failure only through errno, and leaves errno alone at the end.
  errno = 0;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  const int failure = errno;
  ::closedir(folder);
  if (failure != 0) return std::unexpected(std::error_code(failure, std::system_category()));
  return names;
}

std::expected<FileFacts, std::error_code> file_facts(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(last_error());
  FileFacts facts;
  facts.kind = S_ISREG(info.st_mode)   ? FileKind::RegularFile
               : S_ISDIR(info.st_mode) ? FileKind::Folder
                                       : FileKind::Other;
  facts.size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  facts.id = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  return facts;
}

std::error_code check_writable(const std::string& path) {
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return last_error();
  return {};
}

std::error_code rename_replacing(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

std::optional<Permissions> permissions_of(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return Permissions{static_cast<std::uint32_t>(info.st_mode & 07777)};
}

void sync_folder(const std::string& path) { sync_descriptor_of(AT_FDCWD, path.c_str()); }

std::expected<Folder, std::error_code> Folder::open(const std::string& path) {
  // O_PATH needs no read permission.
  const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  return Folder(fd);
}

Folder::Folder(Folder&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(handle_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

Folder::~Folder() {
  if (handle_ >= 0) ::close(handle_);
}

std::error_code Folder::write_file(const std::string& name, std::span<const std::uint8_t> bytes,
                                   std::optional<Permissions> permissions) const {
  Descriptor file(::openat(handle_, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) return last_error();
  auto fail = [&](std::error_code error) {
    ::close(file.release());
    ::unlinkat(handle_, name.c_str(), 0);
    return error;
  };
  if (permissions && ::fchmod(file.get(), static_cast<mode_t>(permissions->bits)) != 0) return fail(last_error());
  if (auto error = write_all(file.get(), bytes, write_zero_error())) return fail(error);
  if (::fsync(file.get()) != 0) return fail(last_error());
  if (::close(file.release()) != 0) {
    const auto error = last_error();
    ::unlinkat(handle_, name.c_str(), 0);
    return error;
  }
  return {};
}

std::error_code Folder::rename_no_replace(const std::string& from, const std::string& to) const {
  if (::renameat2(handle_, from.c_str(), handle_, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int error = errno;
  // Kernels and file systems without the flag answer EINVAL, or that they lack the call.
  if (error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL) return unsupported();
  return {error, std::system_category()};
}

std::error_code Folder::link_no_replace(const std::string& from, const std::string& to) const {
  if (::linkat(handle_, from.c_str(), handle_, to.c_str(), 0) == 0) return {};
  const int error = errno;
  // File systems without hard links (FAT, for one) answer EPERM.
  if (error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP || error == EPERM) return unsupported();
  return {error, std::system_category()};
}

std::error_code Folder::create_exclusive(const std::string& name) const {
  const int fd = ::openat(handle_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return last_error();
  ::close(fd);
  return {};
}

std::error_code Folder::rename_replacing(const std::string& from, const std::string& to) const {
  if (::renameat(handle_, from.c_str(), handle_, to.c_str()) != 0) return last_error();
  return {};
}

void Folder::remove(const std::string& name) const { ::unlinkat(handle_, name.c_str(), 0); }

void Folder::sync() const { sync_descriptor_of(handle_, "."); }

}  // namespace vantorel::platform
