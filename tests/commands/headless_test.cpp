// The headless driver as a separate process: requests on its stdin, replies read from its stdout.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include "support/test_support.h"

namespace {

class Headless {
 public:
  Headless() {
    int to_child[2];
    int from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], STDIN_FILENO);
      dup2(from_child[1], STDOUT_FILENO);
      execl(VANTOREL_HEADLESS, VANTOREL_HEADLESS, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
  }

  ~Headless() {
    close_input();
    if (out_ >= 0) close(out_);
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return pid_ > 0; }

  void send(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t n = write(in_, text.data() + done, text.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  void close_input() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }

  // The next whole line, or "<timeout>" / "<eof>".
  std::string read_line() {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "<timeout>";
      pollfd fd{out_, POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return buffer_.empty() ? "<eof>" : std::exchange(buffer_, {});
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Exit status once the driver has ended by itself; -1 if it ended otherwise.
  int wait_exit() {
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool reaped_ = false;
  std::string buffer_;
};

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct LineCase {
  const char* name;
  std::string request;
  std::string want;  // the whole reply line; a trailing '*' matches any rest
};

const LineCase line_cases[] = {
    {"inline_command", R"({"id":1,"command":"cancel_processing","args":{}})", R"({"id":1,"ok":null})"},
    {"string_id_and_no_args", R"({"id":"a","command":"cancel_processing"})", R"({"id":"a","ok":null})"},
    {"unknown_command", R"({"id":2,"command":"no_such_command","args":{"path":"x","maxDim":1}})",
     R"({"id":2,"error":"Command no_such_command not found"})"},
    {"not_json", "hello", R"({"id":null,"error":"invalid request: parse error at line 1, column 1: syntax error *)"},
    {"not_an_object", "[1]", R"({"id":null,"error":"invalid request: expected an object with `id`, `command` and `args`"})"},
    {"no_command", R"({"id":3,"args":{}})", R"({"id":3,"error":"invalid request: `command` must be a string naming a command"})"},
    {"args_at_depth_64", R"({"id":4,"command":"cancel_processing","args":)" + nested(64) + "}", R"({"id":4,"ok":null})"},
    {"args_too_deep", R"({"id":5,"command":"cancel_processing","args":)" + nested(100000) + "}",
     R"({"id":null,"error":"invalid request: arguments nested deeper than 64 levels"})"},
    {"crlf_line_end", "{\"id\":6,\"command\":\"cancel_processing\"}\r", R"({"id":6,"ok":null})"},
};

class HeadlessLine : public testing::TestWithParam<LineCase> {};

TEST_P(HeadlessLine, OneReplyLinePerRequest) {
  Headless driver;
  ASSERT_TRUE(driver.started());
  driver.send(GetParam().request + "\n");
  std::string got = driver.read_line();
  const std::string& want = GetParam().want;
  if (!want.empty() && want.back() == '*') {
    EXPECT_EQ(got.substr(0, want.size() - 1), want.substr(0, want.size() - 1)) << got;
  } else {
    EXPECT_EQ(got, want);
  }
  driver.close_input();
  EXPECT_EQ(driver.read_line(), "<eof>");
  EXPECT_EQ(driver.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, HeadlessLine, testing::ValuesIn(line_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Headless, ServesManyRequestsAndExitsWhenInputCloses) {
  Headless driver;
  ASSERT_TRUE(driver.started());
  // Blank lines are skipped; a last line without its newline still counts.
  std::string requests = "\n   \n";
  for (int id = 0; id < 200; ++id) {
    requests += R"({"id":)" + std::to_string(id) + R"(,"command":"cancel_processing","args":{}})" + "\n";
  }
  requests += R"({"id":200,"command":"cancel_processing"})";
  driver.send(requests);
  driver.close_input();
  for (int id = 0; id <= 200; ++id) {
    ASSERT_EQ(driver.read_line(), R"({"id":)" + std::to_string(id) + R"(,"ok":null})");
  }
  EXPECT_EQ(driver.read_line(), "<eof>");
  EXPECT_EQ(driver.wait_exit(), 0);
}

}  // namespace

namespace {

std::filesystem::path corpus(const char* name) { return vantorel::test::corpus_file(name); }

TEST(HeadlessValidate, AnswersForRealFilesInTheOrderGiven) {
  if (!vantorel::test::have_corpus()) GTEST_SKIP() << "no corpus at " << vantorel::test::corpus_dir();
  Headless driver;
  ASSERT_TRUE(driver.started());
  auto rotated = corpus("jpeg-exif-orientation-6-landscape-600x450.jpg").string();
  auto png = corpus("png-iccp.png").string();
  auto animated = corpus("gif-animated-loop-3.gif").string();
  auto missing = (vantorel::test::corpus_dir() / "no such file.png").string();
  nlohmann::json request = {{"id", 7}, {"command", "validate_files"},
                            {"args", {{"paths", {rotated, png, animated, missing}}}}};
  driver.send(request.dump() + "\n" + R"({"id":8,"command":"validate_files","args":{"paths":[]}})" + "\n");

  std::map<int, nlohmann::json> replies;
  for (int i = 0; i < 2; ++i) {
    auto reply = nlohmann::json::parse(driver.read_line());
    replies[reply.at("id").get<int>()] = reply;
  }
  EXPECT_EQ(replies[8].dump(), R"({"id":8,"ok":[]})");
  const auto& results = replies[7].at("ok");
  ASSERT_EQ(results.size(), 4u) << replies[7].dump();
  // Orientation 6 stands the stored 450x600 picture upright.
  EXPECT_EQ(results[0].dump(), nlohmann::json::parse(R"({"path":")" + rotated +
                                                     R"(","valid":true,"error":null,"format":"jpeg","width":600,"height":450})")
                                   .dump());
  EXPECT_EQ(results[1]["format"], "png");
  EXPECT_EQ(results[1]["width"], 57);
  EXPECT_EQ(results[2]["valid"], false);
  EXPECT_EQ(results[2]["format"], "gif");
  EXPECT_TRUE(results[2]["error"].is_string());
  EXPECT_EQ(results[3]["path"], missing);
  EXPECT_EQ(results[3]["valid"], false);
  EXPECT_TRUE(results[3]["format"].is_null());

  driver.close_input();
  EXPECT_EQ(driver.read_line(), "<eof>");
  EXPECT_EQ(driver.wait_exit(), 0);
}

TEST(HeadlessValidate, RepliesOvertakeASlowWorkerAndTheDriverWaitsForIt) {
  if (!vantorel::test::have_corpus()) GTEST_SKIP() << "no corpus at " << vantorel::test::corpus_dir();
  // Reading a named pipe blocks the validation until the test feeds it: a worker that is slow for
  // as long as the test wants, without any timing.
  vantorel::test::TempDir dir;
  auto fifo = dir / "slow.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  Headless driver;
  ASSERT_TRUE(driver.started());
  nlohmann::json slow = {{"id", 1}, {"command", "validate_files"}, {"args", {{"paths", {fifo.string()}}}}};
  driver.send(slow.dump() + "\n");
  driver.send(R"({"id":2,"command":"cancel_processing","args":{}})" "\n");
  driver.send(R"({"id":3,"command":"validate_files","args":{"paths":[]}})" "\n");
  std::set<std::string> early{driver.read_line(), driver.read_line()};
  EXPECT_EQ(early, (std::set<std::string>{R"({"id":2,"ok":null})", R"({"id":3,"ok":[]})"}));

  // Input ends while the slow one is still out: the driver must stay until it has answered.
  driver.close_input();
  {
    auto bytes = vantorel::test::read_bytes(corpus("png-iccp.png"));
    std::ofstream feed(fifo, std::ios::binary);
    feed.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  auto reply = nlohmann::json::parse(driver.read_line());
  EXPECT_EQ(reply["id"], 1);
  EXPECT_EQ(reply["ok"][0]["valid"], true) << reply.dump();
  EXPECT_EQ(reply["ok"][0]["width"], 57);
  EXPECT_EQ(driver.read_line(), "<eof>");
  EXPECT_EQ(driver.wait_exit(), 0);
}

}  // namespace

namespace {

nlohmann::json jpeg_to_png_config() {
  return nlohmann::json::parse(R"({"targetFormat":"png","compression":{"mode":"quality","quality":85},
    "webpLossless":false,"resize":{"mode":"original"},"stripColorProfile":false,"jpegBackground":[255,255,255]})");
}

// Reads lines until the reply with `id`; the event lines met on the way are collected.
nlohmann::json reply_for(Headless& driver, int id, std::vector<nlohmann::json>* events = nullptr) {
  for (;;) {
    const std::string line = driver.read_line();
    if (line == "<eof>" || line == "<timeout>") return {{"line", line}};
    auto message = nlohmann::json::parse(line);
    if (message.contains("event")) {
      if (events) events->push_back(message);
      continue;
    }
    if (message["id"] == id) return message;
  }
}

TEST(HeadlessConvert, ConvertsEstimatesAndPreviewsThroughTheTable) {
  if (!vantorel::test::have_corpus()) GTEST_SKIP() << "no corpus at " << vantorel::test::corpus_dir();
  vantorel::test::TempDir dir;
  const std::string source = corpus("jpeg-q50-444.jpg").string();
  Headless driver;
  ASSERT_TRUE(driver.started());
  // A cancel request with no job running is cleared by the next process_file.
  driver.send(R"({"id":1,"command":"cancel_processing","args":{}})" "\n");
  EXPECT_EQ(reply_for(driver, 1).dump(), R"({"id":1,"ok":null})");

  nlohmann::json process = {{"id", 2}, {"command", "process_file"},
                            {"args", {{"path", source}, {"config", jpeg_to_png_config()}, {"outputDir", dir.path().string()}}}};
  driver.send(process.dump() + "\n");
  std::vector<nlohmann::json> events;
  auto done = reply_for(driver, 2, &events);
  ASSERT_TRUE(done.contains("ok")) << done.dump();
  std::vector<std::string> stages;
  for (const auto& event : events) {
    EXPECT_EQ(event["event"], "process-progress");
    EXPECT_EQ(event["payload"]["path"], source);
    stages.push_back(event["payload"]["stage"]);
  }
  EXPECT_EQ(stages, (std::vector<std::string>{"Reading file", "Decoding image", "Encoding", "Finishing up", "Saving file"}));
  const auto& result = done["ok"];
  EXPECT_EQ(result["outputPath"], (dir / "jpeg-q50-444.png").string());
  EXPECT_EQ(result["bytesAfter"], std::filesystem::file_size(dir / "jpeg-q50-444.png"));
  EXPECT_EQ(result["width"], 150);
  EXPECT_EQ(result["keptOriginalEncoding"], false);

  nlohmann::json estimate = {{"id", 3}, {"command", "estimate_output_size"},
                             {"args", {{"path", source}, {"config", jpeg_to_png_config()}}}};
  nlohmann::json preview = {{"id", 4}, {"command", "get_preview"}, {"args", {{"path", source}, {"maxDim", 96}}}};
  driver.send(estimate.dump() + "\n" + preview.dump() + "\n");
  // The two workers may answer in either order.
  std::map<int, nlohmann::json> replies;
  for (int i = 0; i < 2; ++i) {
    auto message = nlohmann::json::parse(driver.read_line());
    EXPECT_FALSE(message.contains("event")) << "estimates and previews send no progress";
    replies[message.value("id", 0)] = message;
  }
  EXPECT_EQ(replies[3]["ok"], result["bytesAfter"]);
  ASSERT_TRUE(replies[4]["ok"].is_string()) << replies[4].dump();
  EXPECT_EQ(replies[4]["ok"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  driver.close_input();
  EXPECT_EQ(driver.wait_exit(), 0);
}

TEST(HeadlessConvert, CancelReachesARunningJobAndLeavesNoFile) {
  if (!vantorel::test::have_corpus()) GTEST_SKIP() << "no corpus at " << vantorel::test::corpus_dir();
  // The job blocks reading a named pipe; the cancel is delivered meanwhile, and the check right
  // after the read answers "cancelled".
  vantorel::test::TempDir dir;
  auto fifo = dir / "slow.jpg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto out = dir / "out";
  Headless driver;
  ASSERT_TRUE(driver.started());
  nlohmann::json process = {{"id", 1}, {"command", "process_file"},
                            {"args", {{"path", fifo.string()}, {"config", jpeg_to_png_config()}, {"outputDir", out.string()}}}};
  driver.send(process.dump() + "\n");
  EXPECT_EQ(nlohmann::json::parse(driver.read_line())["payload"]["stage"], "Reading file");
  driver.send(R"({"id":2,"command":"cancel_processing","args":{}})" "\n");
  EXPECT_EQ(reply_for(driver, 2).dump(), R"({"id":2,"ok":null})");
  {
    auto bytes = vantorel::test::read_bytes(corpus("jpeg-q50-444.jpg"));
    std::ofstream feed(fifo, std::ios::binary);
    feed.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  EXPECT_EQ(reply_for(driver, 1), nlohmann::json::parse(R"({"id":1,"error":"cancelled"})"));
  EXPECT_FALSE(std::filesystem::exists(out));
  driver.close_input();
  EXPECT_EQ(driver.wait_exit(), 0);
}

}  // namespace

namespace {

TEST(HeadlessExpand, AnswersEachImageWithItsSubfolder) {
  vantorel::test::TempDir dir;
  std::filesystem::create_directories(dir / "drop" / "2021" / "june");
  vantorel::test::write_bytes(dir / "drop" / "2021" / "june" / "a.png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
  vantorel::test::write_bytes(dir / "drop" / "readme.txt", {'h', 'i'});
  const auto root = (dir / "drop").string();
  Headless driver;
  ASSERT_TRUE(driver.started());
  nlohmann::json request = {{"id", 1}, {"command", "expand_paths"}, {"args", {{"paths", {root, "/no/such.jpg"}}}}};
  driver.send(request.dump() + "\n");
  EXPECT_EQ(driver.read_line(), R"({"id":1,"ok":[{"path":")" + root + R"(/2021/june/a.png","subdir":"2021/june"},)" +
                                    R"({"path":"/no/such.jpg","subdir":""}]})");
  driver.close_input();
  EXPECT_EQ(driver.wait_exit(), 0);
}

}  // namespace
