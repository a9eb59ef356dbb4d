// vantorel-headless: the command table without a window, for tests, benchmarks and the page's
// end-to-end runs. One JSON request per line on stdin:
//   {"id":1,"command":"validate_files","args":{"paths":["/tmp/a.jpg"]}}
// one line per reply on stdout, in whatever order the commands finish:
//   {"id":1,"ok":[...]}   or   {"id":1,"error":"text"}
// and one line per event: {"event":"process-progress","payload":{"path":"…","stage":"…"}}.
// It exits once stdin is closed and every request has been answered.
//
// The main thread plays the window's part: it is the delivering thread, running a queue of tasks
// (requests read by a reader thread, and the replies that workers post back).
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include "commands/dispatcher.h"
#include "commands/records.h"
#include "platform/desktop.h"
#include "platform/process.h"

namespace {

using vantorel::commands::Json;
using vantorel::commands::OrderedJson;

class TaskQueue {
 public:
  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
  }

  std::function<void()> take() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !tasks_.empty(); });
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    return task;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

// Replies come from the main thread and events from workers: each line is written whole under
// one lock and flushed, so a reader never sees two lines interleaved or a line held back.
class LineWriter {
 public:
  void write(std::string line) {
    line.push_back('\n');
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

std::string reply_line(const OrderedJson& id, const vantorel::commands::Reply& reply) {
  std::string line = "{\"id\":" + vantorel::commands::compact_json(id);
  if (reply) {
    line += ",\"ok\":" + vantorel::commands::reply_json(*reply);
  } else {
    line += ",\"error\":" + vantorel::commands::compact_json(OrderedJson(reply.error()));
  }
  line += '}';
  return line;
}

// Requests are small (a few paths and settings); a longer line is refused rather than buffered
// without bound.
constexpr std::size_t kMaxLineBytes = 64u << 20;

// Reads stdin line by line and hands each line (or the news that it was too long) to `deliver`.
void read_lines(const std::function<void(std::string line, bool too_long)>& deliver) {
  std::string line;
  bool too_long = false;
  char buffer[1 << 16];
  for (;;) {
    const std::size_t got = vantorel::platform::read_standard_input(buffer);
    if (got == 0) break;
    std::string_view chunk(buffer, got);
    while (!chunk.empty()) {
      auto end = chunk.find('\n');
      std::string_view piece = chunk.substr(0, end);
      if (!too_long) {
        if (piece.size() > kMaxLineBytes - line.size()) {
          too_long = true;
          line.clear();
          line.shrink_to_fit();
        } else {
          line.append(piece);
        }
      }
      if (end == std::string_view::npos) break;
      deliver(std::move(line), too_long);
      line.clear();
      too_long = false;
      chunk.remove_prefix(end + 1);
    }
  }
  if (!line.empty() || too_long) deliver(std::move(line), too_long);
}

}  // namespace

int main() {
  vantorel::platform::release_large_buffers_at_once();
  // A reader that goes away must not kill us in the middle of a job; writes just fail.
  vantorel::platform::ignore_closed_output();

  auto queue = std::make_shared<TaskQueue>();
  auto out = std::make_shared<LineWriter>();

  vantorel::commands::Host host;
  host.post = [queue](std::function<void()> task) { queue->post(std::move(task)); };
  host.emit = [out](std::string_view event, std::string payload_json) {
    out->write("{\"event\":" + vantorel::commands::compact_json(OrderedJson(std::string(event))) +
               ",\"payload\":" + payload_json + "}");
  };
  // Found as the window finds it, so the page's end-to-end runs read and write the same file.
  host.config_root = [] { return vantorel::platform::user_config_root(); };

  vantorel::commands::Dispatcher dispatcher(host);
  std::size_t outstanding = 0;
  bool input_closed = false;

  auto refuse = [&](const OrderedJson& id, std::string text) {
    out->write(reply_line(id, std::unexpected("invalid request: " + text)));
  };

  auto handle_line = [&](std::string line, bool too_long) {
    if (too_long) {
      refuse(nullptr, "line longer than " + std::to_string(kMaxLineBytes >> 20) + " MiB");
      return;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) return;

    // The request wraps the argument object in one more level, so the argument object itself may
    // still nest 64 deep.
    constexpr std::size_t kMaxRequestDepth = vantorel::commands::kMaxJsonDepth + 1;
    if (vantorel::commands::json_nesting_depth(line, kMaxRequestDepth) > kMaxRequestDepth) {
      refuse(nullptr, "arguments nested deeper than " + std::to_string(vantorel::commands::kMaxJsonDepth) + " levels");
      return;
    }
    auto request = vantorel::commands::parse_outside_json(line, kMaxRequestDepth);
    if (!request) {
      refuse(nullptr, request.error());
      return;
    }
    if (!request->is_object()) {
      refuse(nullptr, "expected an object with `id`, `command` and `args`");
      return;
    }
    OrderedJson id;
    if (auto it = request->find("id"); it != request->end() && (it->is_number() || it->is_string())) id = *it;
    auto command = request->find("command");
    if (command == request->end() || !command->is_string()) {
      refuse(id, "`command` must be a string naming a command");
      return;
    }
    Json args = Json::object();
    if (auto it = request->find("args"); it != request->end()) args = std::move(*it);

    ++outstanding;
    dispatcher.dispatch(command->get_ref<const std::string&>(), args, [&, id](vantorel::commands::Reply reply) {
      --outstanding;
      out->write(reply_line(id, reply));
    });
  };

  std::thread reader;
  try {
    reader = std::thread([queue, &handle_line, &input_closed] {
      read_lines([&](std::string line, bool too_long) {
        queue->post(
            [&handle_line, line = std::move(line), too_long]() mutable { handle_line(std::move(line), too_long); });
      });
      queue->post([&input_closed] { input_closed = true; });
    });
  } catch (const std::system_error& error) {
    // Without its reader the driver can answer nothing; say so rather than end abnormally.
    std::fprintf(stderr, "vantorel-headless: could not start reading requests: %s\n", error.what());
    return 1;
  }

  while (!(input_closed && outstanding == 0)) queue->take()();
  reader.join();
  return 0;
}
