#include "formats/source_paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <set>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "formats/source_check.h"

namespace vantorel::formats {

namespace {

// A folder's identity: the same folder reached through a link has the same pair.
using FolderId = std::pair<dev_t, ino_t>;

// The longest signature sniff_format compares ("RIFF", a size, "WEBP").
constexpr std::size_t kSniffBytes = 12;

enum class Sniff { Image, NotImage, Unreadable };

Sniff sniff_file(const std::string& path) {
  // O_NONBLOCK: the file was a regular file when it was looked at; should it have been replaced
  // by a FIFO since, opening it must not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Sniff::Unreadable;
  std::uint8_t head[kSniffBytes];
  std::size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = ::read(fd, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return sniff_format(std::span<const std::uint8_t>(head, got)) ? Sniff::Image : Sniff::NotImage;
}

// The order a file manager shows: runs of digits compare by their value (scan2 before scan10),
// letters without regard to case; names equal that way fall back to byte order, so the order is
// total and the same on every run.
bool name_less(const std::string& a, const std::string& b) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      // Compare the runs' values: without leading zeros, the longer run is the larger number.
      std::size_t ai = i, bj = j;
      while (ai < a.size() && a[ai] == '0') ++ai;
      while (bj < b.size() && b[bj] == '0') ++bj;
      std::size_t ae = ai, be = bj;
      while (ae < a.size() && digit(a[ae])) ++ae;
      while (be < b.size() && digit(b[be])) ++be;
      if (ae - ai != be - bj) return ae - ai < be - bj;
      for (std::size_t k = 0; k < ae - ai; ++k)
        if (a[ai + k] != b[bj + k]) return a[ai + k] < b[bj + k];
      i = ae;
      j = be;
      continue;
    }
    const char x = lower(a[i]), y = lower(b[j]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    ++i;
    ++j;
  }
  if (i < a.size() || j < b.size()) return j < b.size();
  return a < b;
}

// The names in a folder, without "." entries and hidden ones, in name order; nothing when the
// folder cannot be listed.
std::optional<std::vector<std::string>> list_folder(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    errno = 0;
  }
  const bool failed = errno != 0;
  ::closedir(dir);
  if (failed) return std::nullopt;
  std::sort(names.begin(), names.end(), name_less);
  return names;
}

std::string join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

class Walk {
 public:
  Walk(std::vector<SourcePath>& out, const std::set<FolderId>& skip) : out_(out), skip_(skip) {}

  void folder(const std::string& path, const std::string& subdir, const FolderId& id) {
    entered_.insert(id);
    const auto names = list_folder(path);
    if (!names) {
      out_.push_back({path, parent_subdir(subdir)});
      return;
    }
    for (const auto& name : *names) {
      const std::string child = join(path, name);
      struct stat info{};
      // Follows links; a dangling link is not an image and is passed over.
      if (::stat(child.c_str(), &info) != 0) continue;
      if (S_ISDIR(info.st_mode)) {
        const FolderId child_id{info.st_dev, info.st_ino};
        if (entered_.contains(child_id) || skip_.contains(child_id)) continue;
        folder(child, subdir.empty() ? name : subdir + "/" + name, child_id);
      } else if (S_ISREG(info.st_mode)) {
        const Sniff sniff = sniff_file(child);
        if (sniff != Sniff::NotImage) out_.push_back({child, subdir});
      }
    }
  }

 private:
  // A folder that cannot be listed is reported as an entry of the folder that holds it.
  static std::string parent_subdir(const std::string& subdir) {
    const auto slash = subdir.rfind('/');
    return slash == std::string::npos ? std::string() : subdir.substr(0, slash);
  }

  std::vector<SourcePath>& out_;
  const std::set<FolderId>& skip_;
  std::set<FolderId> entered_;
};

}  // namespace

std::vector<SourcePath> expand_source_paths(const std::vector<std::string>& paths,
                                            const std::vector<std::string>& skip_folders) {
  std::set<FolderId> skip;
  for (const auto& folder : skip_folders) {
    struct stat info{};
    if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) skip.insert({info.st_dev, info.st_ino});
  }
  std::vector<SourcePath> out;
  for (const auto& path : paths) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      out.push_back({path, {}});
      continue;
    }
    // Each chosen path is walked on its own: a folder chosen twice gives its images twice, like a
    // file chosen twice.
    Walk(out, skip).folder(path, {}, {info.st_dev, info.st_ino});
  }
  return out;
}

}  // namespace vantorel::formats
