/*
 * Test helpers: paths to the corpus and fixtures, whole-file byte reads and writes, a temporary
 * folder that deletes itself, shell commands run for exit status and stdout, and forked children
 * whose string answer returns over a pipe. run_as_nobody builds on run_in_child by passing a
 * prepare step that drops privileges.
 */
#include "support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantorel::test {

std::filesystem::path corpus_dir() { return VANTOREL_CORPUS_DIR; }
bool have_corpus() { return std::filesystem::is_directory(corpus_dir()); }
std::filesystem::path corpus_file(const std::string& name) { return corpus_dir() / name; }
std::filesystem::path fixture(const std::string& relative) {
  return std::filesystem::path(VANTOREL_FIXTURES_DIR) / relative;
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file throws; an existing empty file gives an empty vector.
  if (!in) throw std::runtime_error("cannot open " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The stream is checked only after writing, so a failed open and a failed write both throw here.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

TempDir::TempDir() {
  std::random_device rd;
  // Each candidate name joins two random numbers; create_directory returns false when the name
  // exists, so a clash tries again, up to 100 times before throwing.
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate =
        std::filesystem::temp_directory_path() / ("vantorel-test-" + std::to_string(rd()) + std::to_string(rd()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only folders behind; make them writable so removal succeeds.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

CommandOutput run_command(const std::string& command_line) {
  CommandOutput result{-1, {}};
  FILE* pipe = popen(command_line.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  int status = pclose(pipe);
  // A child ended by a signal, like a failed popen, reports status -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The child runs `prepare` (an empty answer: go on), then `body`, and sends the answer back.
std::string run_in_child(const std::function<std::string()>& prepare, const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "child: no pipe";
  const pid_t pid = ::fork();
  if (pid < 0) return "child: no fork";
  if (pid == 0) {
    ::close(pipe_fds[0]);
    std::string answer = prepare();
    if (answer.empty()) answer = body();
    const char* p = answer.data();
    std::size_t left = answer.size();
    // write may be partial, so the loop resumes from where it stopped, giving up on an error.
    while (left > 0) {
      const ssize_t n = ::write(pipe_fds[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string answer;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A body that returns an empty string is also reported as "child: no answer".
  if (answer.empty()) return "child: no answer";
  return answer;
}

std::string run_as_nobody(const std::function<std::string()>& body) {
  return run_in_child(
      [] {
        // Groups are dropped while still root, and setgid comes before setuid, since after setuid
        // the group can no longer be changed.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
          return std::string("child: cannot drop to nobody");
        return std::string();
      },
      body);
}

}  // namespace vantorel::test
