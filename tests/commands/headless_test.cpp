// The headless driver as a separate process: requests on its stdin, replies read from its stdout.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include "support/image_fixtures.h"
#include "support/test_support.h"

namespace {

class Headless {
 public:
  // `address_space`, when not zero, is the driver's limit of address space in bytes (RLIMIT_AS):
  // what a machine short of memory looks like to it.
  explicit Headless(rlim_t address_space = 0) {
    int to_child[2];
    int from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], STDIN_FILENO);
      dup2(from_child[1], STDOUT_FILENO);
      if (address_space != 0) {
        const rlimit limit{address_space, address_space};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        // A driver that cannot even start says why on stderr; the test only counts replies.
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) dup2(null, STDERR_FILENO);
      }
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

  // Exit status once the driver has ended by itself; -1 if it ended otherwise (a signal).
  int wait_exit() {
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The most address space the driver has held so far, in bytes (0 when it cannot be read).
  std::uint64_t peak_address_space() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("VmPeak:")) return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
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
    {"not_an_object", "[1]",
     R"({"id":null,"error":"invalid request: expected an object with `id`, `command` and `args`"})"},
    {"no_command", R"({"id":3,"args":{}})",
     R"({"id":3,"error":"invalid request: `command` must be a string naming a command"})"},
    {"args_at_depth_64", R"({"id":4,"command":"cancel_processing","args":)" + nested(64) + "}",
     R"({"id":4,"ok":null})"},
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
  nlohmann::json request = {
      {"id", 7}, {"command", "validate_files"}, {"args", {{"paths", {rotated, png, animated, missing}}}}};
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
  EXPECT_EQ(results[0].dump(),
            nlohmann::json::parse(R"({"path":")" + rotated +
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

// Validating a 280-megapixel photo decodes every pixel: a worker that is busy for seconds, while
// an inline command or an empty validation is answered at once.
constexpr const char* kSlowPhoto = "jpeg-20000x14000-gray-280mp.jpg";

TEST(HeadlessValidate, RepliesOvertakeASlowWorkerAndTheDriverWaitsForIt) {
  if (!vantorel::test::have_corpus()) GTEST_SKIP() << "no corpus at " << vantorel::test::corpus_dir();
  Headless driver;
  ASSERT_TRUE(driver.started());
  nlohmann::json slow = {
      {"id", 1}, {"command", "validate_files"}, {"args", {{"paths", {corpus(kSlowPhoto).string()}}}}};
  driver.send(slow.dump() + "\n");
  driver.send(R"({"id":2,"command":"cancel_processing","args":{}})"
              "\n");
  driver.send(R"({"id":3,"command":"validate_files","args":{"paths":[]}})"
              "\n");
  std::set<std::string> early{driver.read_line(), driver.read_line()};
  EXPECT_EQ(early, (std::set<std::string>{R"({"id":2,"ok":null})", R"({"id":3,"ok":[]})"}));

  // Input ends while the slow one is still out: the driver must stay until it has answered.
  driver.close_input();
  auto reply = nlohmann::json::parse(driver.read_line());
  EXPECT_EQ(reply["id"], 1);
  EXPECT_EQ(reply["ok"][0]["valid"], true) << reply.dump();
  EXPECT_EQ(reply["ok"][0]["width"], 20000);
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

// The next reply, whatever its id; event lines are skipped.
nlohmann::json reply_for_any(Headless& driver) {
  for (;;) {
    const std::string line = driver.read_line();
    if (line == "<eof>" || line == "<timeout>") return {{"line", line}};
    auto message = nlohmann::json::parse(line);
    if (!message.contains("event")) return message;
  }
}

TEST(HeadlessConvert, ConvertsEstimatesAndPreviewsThroughTheTable) {
  if (!vantorel::test::have_corpus()) GTEST_SKIP() << "no corpus at " << vantorel::test::corpus_dir();
  vantorel::test::TempDir dir;
  const std::string source = corpus("jpeg-q50-444.jpg").string();
  Headless driver;
  ASSERT_TRUE(driver.started());
  // A cancel request with no job running is cleared by the next process_file.
  driver.send(R"({"id":1,"command":"cancel_processing","args":{}})"
              "\n");
  EXPECT_EQ(reply_for(driver, 1).dump(), R"({"id":1,"ok":null})");

  nlohmann::json process = {
      {"id", 2},
      {"command", "process_file"},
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
  EXPECT_EQ(stages,
            (std::vector<std::string>{"Reading file", "Decoding image", "Encoding", "Finishing up", "Saving file"}));
  const auto& result = done["ok"];
  EXPECT_EQ(result["outputPath"], (dir / "jpeg-q50-444.png").string());
  EXPECT_EQ(result["bytesAfter"], std::filesystem::file_size(dir / "jpeg-q50-444.png"));
  EXPECT_EQ(result["width"], 150);
  EXPECT_EQ(result["keptOriginalEncoding"], false);

  nlohmann::json estimate = {
      {"id", 3}, {"command", "estimate_output_size"}, {"args", {{"path", source}, {"config", jpeg_to_png_config()}}}};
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
  // The cancel is delivered while the job decodes a 280-megapixel photo; the check after the
  // decode answers "cancelled".
  vantorel::test::TempDir dir;
  auto out = dir / "out";
  Headless driver;
  ASSERT_TRUE(driver.started());
  nlohmann::json process = {
      {"id", 1},
      {"command", "process_file"},
      {"args", {{"path", corpus(kSlowPhoto).string()}, {"config", jpeg_to_png_config()}, {"outputDir", out.string()}}}};
  driver.send(process.dump() + "\n");
  EXPECT_EQ(nlohmann::json::parse(driver.read_line())["payload"]["stage"], "Reading file");
  driver.send(R"({"id":2,"command":"cancel_processing","args":{}})"
              "\n");
  EXPECT_EQ(reply_for(driver, 2).dump(), R"({"id":2,"ok":null})");
  EXPECT_EQ(reply_for(driver, 1), nlohmann::json::parse(R"({"id":1,"error":"cancelled"})"));
  EXPECT_FALSE(std::filesystem::exists(out));
  driver.close_input();
  EXPECT_EQ(driver.wait_exit(), 0);
}

// A source that is not a regular file is refused before it is read, by every command, at once: a
// pipe would block for good and /dev/zero never ends. The texts follow each command's way of
// showing a read error.
struct OddSourceCase {
  const char* name;
  std::function<std::string(const vantorel::test::TempDir&)> make;  // returns the path
  std::string read_error;  // "could not read file: " + this, or this alone where shown alone
};

void PrintTo(const OddSourceCase& row, std::ostream* out) { *out << row.name; }

const OddSourceCase odd_source_cases[] = {
    {"fifo",
     [](const vantorel::test::TempDir& dir) {
       mkfifo((dir / "pipe.png").c_str(), 0600);
       return (dir / "pipe.png").string();
     },
     "not a regular file"},
    {"link_to_dev_zero",
     [](const vantorel::test::TempDir& dir) {
       std::filesystem::create_symlink("/dev/zero", dir / "zero.jpg");
       return (dir / "zero.jpg").string();
     },
     "not a regular file"},
    {"folder",
     [](const vantorel::test::TempDir& dir) {
       std::filesystem::create_directory(dir / "folder.png");
       return (dir / "folder.png").string();
     },
     "not a regular file"},
    // The system would read the file named by the part before the NUL.
    {"nul_inside_the_path",
     [](const vantorel::test::TempDir&) { return corpus("png-iccp.png").string() + std::string(1, '\0') + ".txt"; },
     "Invalid argument"},
};

class HeadlessOddSource : public testing::TestWithParam<OddSourceCase> {};

TEST_P(HeadlessOddSource, IsRefusedAtOnceByEveryCommand) {
  if (!vantorel::test::have_corpus()) GTEST_SKIP() << "no corpus at " << vantorel::test::corpus_dir();
  vantorel::test::TempDir dir;
  const std::string path = GetParam().make(dir);
  const std::string& why = GetParam().read_error;
  const std::string os_why = why == "Invalid argument" ? why + " (os error 22)" : why;
  Headless driver;
  ASSERT_TRUE(driver.started());
  const nlohmann::json pdf_options = {
      {"layout", {{"mode", "onePerPage"}}}, {"pageSize", "a4"}, {"marginPt", 24}, {"dpi", 96}};
  std::vector<nlohmann::json> requests = {
      {{"command", "validate_files"}, {"args", {{"paths", {path}}}}},
      {{"command", "process_file"},
       {"args", {{"path", path}, {"config", jpeg_to_png_config()}, {"outputDir", (dir / "out").string()}}}},
      {{"command", "estimate_output_size"}, {"args", {{"path", path}, {"config", jpeg_to_png_config()}}}},
      {{"command", "export_images_to_pdf"},
       {"args", {{"paths", {path}}, {"options", pdf_options}, {"outputPath", (dir / "out.pdf").string()}}}},
  };
  // More previews than there are preview slots, then one of a real file: none may hold a slot.
  for (int i = 0; i < 4; ++i)
    requests.push_back({{"command", "get_preview"}, {"args", {{"path", path}, {"maxDim", 96}}}});
  requests.push_back(
      {{"command", "get_preview"}, {"args", {{"path", corpus("png-iccp.png").string()}, {"maxDim", 96}}}});
  for (std::size_t i = 0; i < requests.size(); ++i) {
    requests[i]["id"] = i;
    driver.send(requests[i].dump() + "\n");
  }
  std::map<int, nlohmann::json> replies;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto reply = reply_for_any(driver);
    ASSERT_TRUE(reply.contains("id")) << reply.dump();
    replies[reply["id"].get<int>()] = reply;
  }
  EXPECT_EQ(replies[0]["ok"][0]["error"], "could not read file: " + why);
  EXPECT_EQ(replies[1]["error"], "could not read file: " + why);
  EXPECT_EQ(replies[2]["error"], os_why);
  EXPECT_EQ(replies[3]["error"], path + ": could not read file: " + os_why);
  for (int i = 4; i < 8; ++i) EXPECT_EQ(replies[i]["error"], os_why) << i;
  EXPECT_TRUE(replies[8]["ok"].is_string()) << replies[8].dump();
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
  driver.close_input();
  EXPECT_EQ(driver.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, HeadlessOddSource, testing::ValuesIn(odd_source_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HeadlessOddSource, ALinkToARegularFileIsThatFile) {
  if (!vantorel::test::have_corpus()) GTEST_SKIP() << "no corpus at " << vantorel::test::corpus_dir();
  vantorel::test::TempDir dir;
  std::filesystem::create_symlink(corpus("png-iccp.png"), dir / "link.png");
  Headless driver;
  ASSERT_TRUE(driver.started());
  nlohmann::json request = {
      {"id", 1}, {"command", "validate_files"}, {"args", {{"paths", {(dir / "link.png").string()}}}}};
  driver.send(request.dump() + "\n");
  const auto reply = reply_for(driver, 1);
  EXPECT_EQ(reply["ok"][0]["valid"], true) << reply.dump();
  EXPECT_EQ(reply["ok"][0]["width"], 57);
  driver.close_input();
  EXPECT_EQ(driver.wait_exit(), 0);
}

// A big PNG (8-bit RGB, a smooth pattern) whose eXIf chunk says orientation 6: every command
// that needs the pixels decodes it whole and turns it upright.
std::vector<std::uint8_t> oriented_png(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> rows;
  rows.reserve(std::size_t{width} * 3 * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      rows.push_back(static_cast<std::uint8_t>(x / 16));
      rows.push_back(static_cast<std::uint8_t>(y / 12));
      rows.push_back(static_cast<std::uint8_t>((x ^ y) & 0x3F));
    }
  }
  vantorel::test::PngSpec spec{width, height, 8, 2};
  // Little-endian TIFF header, IFD0 with one entry: Orientation (274), SHORT, 1 value, 6.
  spec.exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
  return vantorel::test::encode_png(spec, rows);
}

// Memory running out never ends the driver: under a limit of address space that lets the decoded
// image in but not much more, every stage that needs pixel memory (decode, orientation, resize,
// each encoder, the preview, the PDF export) answers with an error, and the next request is still
// answered. Higher limits let the stages run out of memory further on, wherever that may be.
TEST(HeadlessLowMemory, EveryStageAnswersAndTheDriverGoesOn) {
  vantorel::test::TempDir dir;
  constexpr std::uint32_t kWidth = 3000, kHeight = 2000;
  constexpr std::uint64_t kDecoded = std::uint64_t{kWidth} * kHeight * 3;
  const std::string source = (dir / "big.png").string();
  vantorel::test::write_bytes(source, oriented_png(kWidth, kHeight));

  // The least address space in which the driver answers a worker command that takes no pixel
  // memory, to 2 MiB (its peak overstates it: thread arenas reserve more than they use).
  auto answers_within = [](rlim_t limit) {
    Headless driver(limit);
    driver.send(R"({"id":1,"command":"validate_files","args":{"paths":[]}})"
                "\n");
    return driver.read_line() == R"({"id":1,"ok":[]})";
  };
  rlim_t works = 0;
  {
    Headless driver;
    ASSERT_TRUE(driver.started());
    driver.send(R"({"id":1,"command":"validate_files","args":{"paths":[]}})"
                "\n");
    ASSERT_EQ(driver.read_line(), R"({"id":1,"ok":[]})");
    works = driver.peak_address_space();
  }
  if (works == 0 || !answers_within(works)) GTEST_SKIP() << "the driver's address space cannot be measured";
  rlim_t fails = 16 << 20;
  while (works - fails > (2 << 20)) {
    const rlim_t middle = fails + (works - fails) / 2;
    (answers_within(middle) ? works : fails) = middle;
  }
  // Every command that needs the pixels holds the file while it decodes it.
  const std::uint64_t base = works + std::filesystem::file_size(source);

  const nlohmann::json pdf_options = {
      {"layout", {{"mode", "onePerPage"}}}, {"pageSize", "fitToImage"}, {"marginPt", 0}, {"dpi", 96}};
  std::vector<nlohmann::json> pixel_requests;  // each with id 1
  for (const char* format : {"jpeg", "png", "webp", "tiff", "gif", "bmp", "avif"}) {
    auto config = jpeg_to_png_config();
    config["targetFormat"] = format;
    pixel_requests.push_back({{"id", 1},
                              {"command", "process_file"},
                              {"args", {{"path", source}, {"config", config}, {"outputDir", (dir / "out").string()}}}});
  }
  auto enlarge = jpeg_to_png_config();
  enlarge["resize"] = {{"mode", "percentage"}, {"percent", 150}};
  pixel_requests.push_back({{"id", 1},
                            {"command", "process_file"},
                            {"args", {{"path", source}, {"config", enlarge}, {"outputDir", (dir / "out").string()}}}});
  pixel_requests.push_back(
      {{"id", 1}, {"command", "estimate_output_size"}, {"args", {{"path", source}, {"config", jpeg_to_png_config()}}}});
  pixel_requests.push_back({{"id", 1}, {"command", "get_preview"}, {"args", {{"path", source}, {"maxDim", 480}}}});
  pixel_requests.push_back(
      {{"id", 1},
       {"command", "export_images_to_pdf"},
       {"args", {{"paths", {source}}, {"options", pdf_options}, {"outputPath", (dir / "out.pdf").string()}}}});

  for (const double images : {0.5, 1.5, 2.5, 3.5}) {
    SCOPED_TRACE("limit: the driver's own, the file and " + std::to_string(images) + " decoded images");
    // A driver of its own for each request, so that each meets the limit from the same start.
    for (const auto& request : pixel_requests) {
      Headless driver(static_cast<rlim_t>(base + images * kDecoded));
      ASSERT_TRUE(driver.started());
      driver.send(request.dump() + "\n");
      const auto reply = reply_for_any(driver);
      EXPECT_TRUE(reply.contains("ok") || reply["error"].is_string()) << request.dump() << " -> " << reply.dump();
      // Up to one decoded image, nothing that needs the pixels can work.
      if (images < 1) { EXPECT_TRUE(reply.contains("error")) << request.dump() << " -> " << reply.dump(); }
      driver.send(R"({"id":99,"command":"validate_files","args":{"paths":[]}})"
                  "\n");
      EXPECT_EQ(reply_for(driver, 99).dump(), R"({"id":99,"ok":[]})") << request.dump();
      driver.close_input();
      EXPECT_EQ(driver.read_line(), "<eof>");
      EXPECT_EQ(driver.wait_exit(), 0) << request.dump();
    }
  }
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

namespace {

// File names from an older system, Latin-1 bytes that are not UTF-8, through every command that
// takes or gives a path. The page sends such a byte as the lone surrogate "\udcXX" and gets it back
// the same way, so that the path it holds names the very file; outputs are named after their own
// sources. Sources: {in}/caf\xe9.png and {in}/\xe9t\xe9/na\xefve.png.
struct LegacyNameCase {
  const char* name;
  std::string args;                // of the request; "{in}" and "{out}" are put in
  std::vector<std::string> shown;  // each somewhere in the driver's output
  std::set<std::string> outputs;   // what {out} holds afterwards
};

#define PNG_TO_JPEG                                                                               \
  R"({"targetFormat":"jpeg","compression":{"mode":"quality","quality":85},"webpLossless":false,)" \
  R"("resize":{"mode":"original"},"stripColorProfile":false,"jpegBackground":[255,255,255]})"

const LegacyNameCase legacy_name_cases[] = {
    {"validate_files",
     R"({"command":"validate_files","args":{"paths":["{in}/caf\udce9.png"]}})",
     {R"("ok":[{"path":"{in}/caf\udce9.png","valid":true,"error":null,"format":"png","width":8,"height":8}])"},
     {}},
    {"get_preview",
     R"({"command":"get_preview","args":{"path":"{in}/caf\udce9.png","maxDim":96}})",
     {R"("ok":"data:image/png;base64,)"},
     {}},
    {"estimate_output_size",
     R"({"command":"estimate_output_size","args":{"path":"{in}/caf\udce9.png","config":)" PNG_TO_JPEG "}}",
     {R"({"id":1,"ok":)"},
     {}},
    {"process_file_into_a_latin1_folder",
     R"({"command":"process_file","args":{"path":"{in}/caf\udce9.png","config":)" PNG_TO_JPEG
     R"(,"outputDir":"{out}/d\udcfcr"}})",
     {R"({"event":"process-progress","payload":{"path":"{in}/caf\udce9.png","stage":"Reading file"}})",
      R"("ok":{"outputPath":"{out}/d\udcfcr/caf\udce9.jpg",)"},
     {"d\xfcr/caf\xe9.jpg"}},
    {"expand_paths",
     R"({"command":"expand_paths","args":{"paths":["{in}"]}})",
     {R"({"path":"{in}/caf\udce9.png","subdir":""})",
      R"({"path":"{in}/\udce9t\udce9/na\udcefve.png","subdir":"\udce9t\udce9"})"},
     {}},
    {"export_images_to_pdf",
     R"({"command":"export_images_to_pdf","args":{"paths":["{in}/caf\udce9.png","{in}/\udce9t\udce9/na\udcefve.png"],)"
     R"("options":{"layout":{"mode":"onePerPage"},"pageSize":"a4","marginPt":24,"dpi":96},)"
     R"("outputPath":"{out}/M\udce4dchen.pdf"}})",
     {R"("ok":{"outputPath":"{out}/M\udce4dchen.pdf","imageCount":2,"pageCount":2,)"},
     {"M\xe4"
      "dchen.pdf"}},
};

#undef PNG_TO_JPEG

class HeadlessLegacyNames : public testing::TestWithParam<LegacyNameCase> {};

TEST_P(HeadlessLegacyNames, RoundTripByteForByte) {
  const auto& c = GetParam();
  vantorel::test::TempDir dir;
  const auto in = dir / "in";
  const auto out = dir / "out";
  std::filesystem::create_directories(in / "\xe9t\xe9");
  const auto png = vantorel::test::encode_png({8, 8}, vantorel::test::ByteVector(8 * (1 + 8 * 3), 0x40));
  vantorel::test::write_bytes(in / "caf\xe9.png", png);
  vantorel::test::write_bytes(in / "\xe9t\xe9" / "na\xefve.png", png);
  const auto put_in = [&](std::string text) {
    for (const auto& [token, path] : {std::pair{std::string("{in}"), in}, std::pair{std::string("{out}"), out}})
      for (std::size_t at; (at = text.find(token)) != std::string::npos;) text.replace(at, token.size(), path.string());
    return text;
  };

  Headless driver;
  ASSERT_TRUE(driver.started());
  driver.send(R"({"id":1,)" + put_in(c.args).substr(1) + "\n");
  driver.close_input();
  std::string output;
  for (std::string line; (line = driver.read_line()) != "<eof>" && line != "<timeout>";) output += line + "\n";
  EXPECT_EQ(output.find(R"("error":")"), std::string::npos) << output;
  for (const auto& want : c.shown)
    EXPECT_NE(output.find(put_in(want)), std::string::npos) << put_in(want) << "\n" << output;
  std::set<std::string> written;
  if (std::filesystem::exists(out))
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out))
      if (entry.is_regular_file()) written.insert(entry.path().lexically_relative(out).string());
  EXPECT_EQ(written, c.outputs);
  EXPECT_EQ(driver.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, HeadlessLegacyNames, testing::ValuesIn(legacy_name_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
