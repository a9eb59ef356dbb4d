// tests/support/test_support.h: small helpers shared by the test executables.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vantorel::test {

// ../shared/corpus beside the checkout; tests that need it GTEST_SKIP() when it is absent.
std::filesystem::path corpus_dir();
bool have_corpus();
std::filesystem::path corpus_file(const std::string& name);
std::filesystem::path fixture(const std::string& relative);

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// A fresh folder under the system temp dir, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Forks; the child runs `prepare` (an empty answer: go on) then `body`, and the answer comes back
// as the result, or a text starting "child:" when the child could not answer.
std::string run_in_child(const std::function<std::string()>& prepare, const std::function<std::string()>& body);

// Runs `body` in a child process that has dropped to user and group 65534 (nobody) and returns
// what `body` returned, or a text starting "child:" when the child could not run it. Tests run
// as root, whom no permission stops; this is where permission checks bite.
std::string run_as_nobody(const std::function<std::string()>& body);

// Runs a shell command line, returns its exit status and stdout (tests use Debian's tools as
// independent decoders). The command is the test's own text, never built from file contents.
struct CommandOutput {
  int status;
  std::string out;
};
CommandOutput run_command(const std::string& command_line);

}  // namespace vantorel::test
