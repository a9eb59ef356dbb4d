// tests/atomicio/save_support.h: what a failed save may not leave behind, and the real file-system
// faults the save tests need (small and read-only mounts, a user without root's rights).
#pragma once
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "atomicio/detail/reserve_method.h"
#include "support/test_support.h"

namespace vantorel::test {

using Bytes = std::vector<std::uint8_t>;

// Names in `folder` that start with ".tmp-vantorel-".
std::vector<std::string> temporary_files(const std::filesystem::path& folder);
// Temporary files and empty regular files (a placeholder left behind looks like one).
std::vector<std::string> leftovers(const std::filesystem::path& folder);
void touch(const std::filesystem::path& path);
std::string method_name(atomicio::detail::ReserveMethod method);

// Mounts in this test process happen in a mount namespace of its own, so none outlives it or is
// seen elsewhere. Empty when that is possible, else the reason (for GTEST_SKIP).
std::string private_mounts();

// A tmpfs mounted at `where` (created if missing) with the given options, unmounted on
// destruction. `error` is empty when the mount succeeded.
class TmpfsMount {
 public:
  TmpfsMount(const std::filesystem::path& where, const std::string& options);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  const std::string& error() const { return error_; }
  // Remounts read-only; empty on success, else the reason.
  std::string make_read_only();

 private:
  std::filesystem::path where_;
  std::string error_;
};

// Operations a file system or kernel may lack, by the error it then answers (0: present).
struct MissingOperations {
  int rename_noreplace = 0;  // renameat2 with RENAME_NOREPLACE
  int link = 0;              // link and linkat
  int exclusive_create = 0;  // open with O_CREAT | O_EXCL
};
// Runs `body` in a child process whose system calls answer those errors (a seccomp filter), so
// the save's fallbacks run against a real disk. Returns what `body` returned, or "child: ...".
std::string run_without(const MissingOperations& missing, const std::function<std::string()>& body);

}  // namespace vantorel::test

namespace vantorel::atomicio::detail {
// Test names in CTest show the method's name.
inline void PrintTo(ReserveMethod method, std::ostream* os) { *os << test::method_name(method); }
}  // namespace vantorel::atomicio::detail
