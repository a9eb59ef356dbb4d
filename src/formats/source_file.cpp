#include "formats/source_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorel::formats {

std::expected<std::vector<std::uint8_t>, std::error_code> read_source_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  struct Closer { int fd; ~Closer() { ::close(fd); } } closer{fd};

  struct stat info{};
  if (::fstat(fd, &info) != 0) return std::unexpected(std::error_code(errno, std::system_category()));
  std::vector<std::uint8_t> bytes;
  // The size is only a hint (the file may change while we read): read until end of file. The
  // buffer is sized from it once, and end of file is confirmed through a small scratch buffer, so
  // a file read whole is never reallocated and copied.
  if (S_ISREG(info.st_mode) && info.st_size > 0) bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t used = 0;
  for (;;) {
    std::uint8_t scratch[4096];
    const bool into_buffer = used < bytes.size();
    std::uint8_t* target = into_buffer ? bytes.data() + used : scratch;
    const std::size_t room = into_buffer ? bytes.size() - used : sizeof scratch;
    const ssize_t n = ::read(fd, target, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::error_code(errno, std::system_category()));
    }
    if (n == 0) break;
    if (!into_buffer) bytes.insert(bytes.end(), scratch, scratch + n);  // the file grew
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
  return bytes;
}

std::string os_error_text(std::error_code error) {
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
