/*
 * Helpers for the atomic save tests: they list temporary and leftover files, name the reserve
 * methods, mount tmpfs file systems in a private mount namespace, and run a body in a child
 * process under a seccomp filter that makes chosen file operations fail. TmpfsMount calls
 * private_mounts before every mount, and that runs unshare only once per process. run_without
 * builds a BPF program from one fail_call rule per missing operation and passes the installing
 * lambda to run_in_child together with the body.
 */
#include "atomicio/save_support.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantorel::test {

namespace fs = std::filesystem;

std::vector<std::string> temporary_files(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const auto name = entry.path().filename().string();
    if (name.starts_with(".tmp-vantorel-")) names.push_back(name);
  }
  return names;
}

// Other names count only when they are empty regular files.
std::vector<std::string> leftovers(const fs::path& folder) {
  auto names = temporary_files(folder);
  for (const auto& entry : fs::directory_iterator(folder)) {
    const auto name = entry.path().filename().string();
    if (!name.starts_with(".tmp-vantorel-") && entry.is_regular_file() && entry.file_size() == 0) names.push_back(name);
  }
  return names;
}

void touch(const fs::path& path) {
  // O_CREAT without O_TRUNC leaves an existing file's content as it is; a failure throws rather
  // than returning a reason.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path.string());
  ::close(fd);
}

std::string method_name(atomicio::detail::ReserveMethod method) {
  switch (method) {
    case atomicio::detail::ReserveMethod::RenameNoReplace: return "rename_noreplace";
    case atomicio::detail::ReserveMethod::Link: return "link";
    case atomicio::detail::ReserveMethod::Placeholder: return "placeholder";
  }
  // Reached only for a value outside the three named methods.
  return "unknown";
}

std::string private_mounts() {
  // The static runs unshare once per process and every later call returns the same reason; making
  // "/" recursively private keeps later mounts from propagating back to the parent namespace.
  static const std::string reason = []() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0)
      return std::string("cannot make a private mount namespace: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("cannot make mounts private: ") + std::strerror(errno);
    return {};
  }();
  return reason;
}

TmpfsMount::TmpfsMount(const fs::path& where, const std::string& options) : where_(where) {
  error_ = private_mounts();
  // On failure no mount is tried, and the non-empty error_ also keeps the destructor from
  // unmounting.
  if (!error_.empty()) return;
  fs::create_directories(where_);
  if (::mount("tmpfs", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    error_ = "cannot mount a tmpfs (" + options + "): " + std::strerror(errno);
}

TmpfsMount::~TmpfsMount() {
  // MNT_DETACH detaches the mount even while files in it are still open.
  if (error_.empty()) ::umount2(where_.c_str(), MNT_DETACH);
}

std::string TmpfsMount::make_read_only() {
  // The remount keeps nosuid and nodev and adds read-only; files written before stay readable.
  if (::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0)
    return std::string("cannot remount read-only: ") + std::strerror(errno);
  return {};
}

namespace {

using Program = std::vector<sock_filter>;

// Answers `error` for system call `nr`, or only when argument `arg` has a bit of `mask` set.
void fail_call(Program& program, int nr, int error, int arg = -1, std::uint32_t mask = 0) {
  // SECCOMP_RET_ERRNO makes the call fail with the low 16 bits as errno.
  const sock_filter error_return =
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & 0xFFFF));
  program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  if (arg < 0) {
    // If the number matches, fall through to the error return; otherwise skip over that one
    // instruction.
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 1));
    program.push_back(error_return);
    return;
  }
  // A mismatch skips the three instructions that follow: the argument load, the bit test and the
  // error return.
  program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 3));
  // The low half of the 64-bit argument (x86-64 is little-endian).
  program.push_back(
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * arg)));
  // The accumulator now holds the argument, not the call number, which is why every rule starts by
  // loading the number again.
  program.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, mask, 0, 1));
  program.push_back(error_return);
}

}  // namespace

std::string run_without(const MissingOperations& missing, const std::function<std::string()>& body) {
  return run_in_child(
      [&] {
#if defined(__x86_64__)
        Program program;
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
        // x86-64 jumps over the allow; any other architecture is allowed everything unfiltered.
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        // Flags are the fifth argument of renameat2, index 4.
        if (missing.rename_noreplace) fail_call(program, SYS_renameat2, missing.rename_noreplace, 4, RENAME_NOREPLACE);
        if (missing.link) {
          fail_call(program, SYS_link, missing.link);
          fail_call(program, SYS_linkat, missing.link);
        }
        if (missing.exclusive_create) {
          // open takes its flags as argument 1, openat as argument 2.
          fail_call(program, SYS_open, missing.exclusive_create, 1, O_EXCL);
          fail_call(program, SYS_openat, missing.exclusive_create, 2, O_EXCL);
        }
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        sock_fprog fprog{static_cast<unsigned short>(program.size()), program.data()};
        // Without PR_SET_NO_NEW_PRIVS an unprivileged process may not install a filter; the
        // "child: no seccomp" text is what SaveFallback skips on.
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &fprog) != 0)
          return std::string("child: no seccomp filter: ") + std::strerror(errno);
        return std::string();
#else
        return std::string("child: the filter is written for x86-64");
#endif
      },
      body);
}

}  // namespace vantorel::test
