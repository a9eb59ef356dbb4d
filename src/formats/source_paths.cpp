#include "formats/source_paths.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <utility>

#include "formats/source_check.h"
#include "platform/files.h"

namespace vantorel::formats {

namespace {

// A folder's identity: the same folder reached through a link has the same one.
using FolderId = platform::FileId;

// The longest signature sniff_format compares ("RIFF", a size, "WEBP").
constexpr std::size_t kSniffBytes = 12;

enum class Sniff { Image, NotImage, Unreadable };

Sniff sniff_file(const std::string& path) {
  // The file was a regular file when it was looked at; should it have been replaced by a FIFO
  // since, reading its start does not wait for a writer.
  std::uint8_t head[kSniffBytes];
  const auto got = platform::read_file_start(path, head);
  if (!got) return Sniff::Unreadable;
  return sniff_format(std::span<const std::uint8_t>(head, *got)) ? Sniff::Image : Sniff::NotImage;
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
  auto listed = platform::list_folder(folder);
  if (!listed) return std::nullopt;
  std::vector<std::string> names;
  for (auto& name : *listed)
    if (name.front() != '.') names.push_back(std::move(name));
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
      // Follows links; a dangling link is not an image and is passed over.
      const auto facts = platform::file_facts(child);
      if (!facts) continue;
      if (facts->kind == platform::FileKind::Folder) {
        if (entered_.contains(facts->id) || skip_.contains(facts->id)) continue;
        folder(child, subdir.empty() ? name : subdir + "/" + name, facts->id);
      } else if (facts->kind == platform::FileKind::RegularFile) {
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
    const auto facts = platform::file_facts(folder);
    if (facts && facts->kind == platform::FileKind::Folder) skip.insert(facts->id);
  }
  std::vector<SourcePath> out;
  for (const auto& path : paths) {
    const auto facts = platform::file_facts(path);
    if (!facts || facts->kind != platform::FileKind::Folder) {
      out.push_back({path, {}});
      continue;
    }
    // Each chosen path is walked on its own: a folder chosen twice gives its images twice, like a
    // file chosen twice.
    Walk(out, skip).folder(path, {}, facts->id);
  }
  return out;
}

}  // namespace vantorel::formats
