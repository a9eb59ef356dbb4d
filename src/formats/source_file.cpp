#include "formats/source_file.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorel::formats {

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

class SourceCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "vantorel.source"; }
  std::string message(int) const override { return "not a regular file"; }
};

}  // namespace

std::error_code not_a_regular_file() {
  static const SourceCategory category;
  return {1, category};
}

std::expected<std::vector<std::uint8_t>, std::error_code> read_source_file(const std::string& path,
                                                                           std::size_t limit) {
  if (path.find('\0') != std::string::npos) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  // Non-blocking, so that opening a pipe with no writer returns at once instead of waiting for
  // one; the type is then checked on what was opened, so nothing can be swapped in between. No
  // controlling terminal is ever taken over by opening one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  struct Closer { int fd; ~Closer() { ::close(fd); } } closer{fd};

  struct stat info{};
  if (::fstat(fd, &info) != 0) return std::unexpected(last_error());
  // /dev/zero or /dev/urandom would be read for ever, a pipe blocks, a folder is not a file.
  if (!S_ISREG(info.st_mode)) return std::unexpected(not_a_regular_file());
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
      const ssize_t n = ::read(fd, target, room);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(last_error());
      }
      if (n == 0) break;
      if (!into_buffer) {
        // The file grew while it was read.
        if (static_cast<std::size_t>(n) > limit - used) return std::unexpected(std::make_error_code(std::errc::file_too_large));
        bytes.insert(bytes.end(), scratch, scratch + n);
      }
      used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  }
  return bytes;
}

std::string os_error_text(std::error_code error) {
  if (error.category() != std::system_category() && error.category() != std::generic_category())
    return error.message();
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

std::string strip_os_error_code(std::string text) {
  const auto at = text.rfind(" (os error");
  if (at != std::string::npos) text.erase(at);
  return text;
}

std::string describe_read_error(std::error_code error) {
  if (error == std::errc::no_such_file_or_directory)
    return "could not read file: it no longer exists (moved or deleted?)";
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
    return "could not read file: access denied";
  return "could not read file: " + strip_os_error_code(os_error_text(error));
}

}  // namespace vantorel::formats
