/*
 * Drives the command Dispatcher from a fake host whose post queues tasks for the test thread.
 * Worker replies therefore arrive only when the test runs the loop, as the window's main loop
 * would deliver them. The tests cover name lookup, the exact texts of argument decoding errors,
 * inline versus worker replies, pool growth and thread retirement, the cancel flag shared by
 * cancel_processing and process_file, estimate copies, and exceptions from work or from starting
 * threads. Each reply lands in a Slot that records the thread it arrived on.
 */
#include "commands/dispatcher.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

namespace vantorel::commands {
namespace {

using namespace std::chrono_literals;

// Plays the window's main loop: Host::post queues tasks here and the test thread runs them, so
// the test thread is the delivering thread. Events are recorded as the page would receive them.
class Loop {
 public:
  // The lambdas capture this, so the Loop must outlive any Dispatcher holding this Host.
  // DispatcherTest declares loop before dispatcher, so the loop is built first and destroyed last.
  Host host() {
    Host host;
    host.post = [this](std::function<void()> task) {
      // post is called from worker threads. The lock guards the queue against the test thread
      // draining it, and the notify wakes a run_until waiting for work.
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      ready_.notify_one();
    };
    host.emit = [this](std::string_view event, std::string payload) {
      std::lock_guard lock(mutex_);
      events_.push_back(std::string(event) + " " + payload);
    };
    host.config_root = [] { return std::expected<std::string, std::string>("/nonexistent"); };
    return host;
  }

  // Runs posted tasks until `done` holds; false if that takes unreasonably long (a deadlock).
  bool run_until(const std::function<bool()>& done) {
    // The deadline covers the whole run, not each task, so a stream of tasks cannot stretch it
    // past 20 s.
    auto give_up = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
      std::unique_lock lock(mutex_);
      // Waits for a task or the deadline; reaching the deadline with nothing queued means no reply
      // is coming, reported as false.
      if (!ready_.wait_until(lock, give_up, [this] { return !tasks_.empty(); })) return false;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      // The lock is released before the task runs, since a task may call post or emit, which take
      // the same mutex and would otherwise deadlock.
      lock.unlock();
      task();
    }
    return true;
  }

  std::size_t pending() {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }

  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::string> events_;
};

// A reply slot that also records the thread it arrived on.
struct Slot {
  std::optional<Reply> reply;
  std::thread::id thread;
  // The returned function captures this, so the Slot must stay at one address until its reply
  // arrives.
  ReplyFn fn() {
    return [this](Reply r) {
      reply = std::move(r);
      // The thread id lets tests check that a reply ran on the test thread, both for inline
      // replies and for those delivered through the loop.
      thread = std::this_thread::get_id();
    };
  }
  bool done() const { return reply.has_value(); }
  std::string text() const {
    if (!reply) return "<no reply>";
    // Successful replies print as reply JSON; errors get the "error: " prefix that the expected
    // texts include.
    return *reply ? reply_json(**reply) : "error: " + reply->error();
  }
};

// A door that worker work waits behind; opened once by the test.
struct Gate {
  std::promise<void> opened;
  // A shared_future can be copied into many waiters of one promise; open may be called only once,
  // as a second set_value throws.
  std::shared_future<void> wait = opened.get_future().share();
  void open() { opened.set_value(); }
};

class DispatcherTest : public testing::Test {
 protected:
  Loop loop;
  Dispatcher dispatcher{loop.host()};

  // dispatch_text takes the arguments as raw JSON text, so parse and depth errors are reachable.
  // The EXPECT names the command on timeout, and the reply text, or "<no reply>", is returned
  // either way.
  std::string call(std::string_view name, const char* args_json) {
    Slot slot;
    dispatcher.dispatch_text(name, args_json, slot.fn());
    EXPECT_TRUE(loop.run_until([&] { return slot.done(); })) << name;
    return slot.text();
  }
};

// By position, as process_file echoes it below: output path, 10 bytes before, 5 after, width 2,
// height 3, and two false flags.
pipeline::ProcessResult some_result() { return {"/out/a.png", 10, 5, 2, 3, false, false}; }

TEST_F(DispatcherTest, UnknownNamesAreNotFound) {
  // Names match exactly: case and whitespace count.
  for (const char* name : {"no_such_command", "Cancel_processing", "process_file ", ""}) {
    EXPECT_EQ(call(name, "{}"), "error: Command " + std::string(name) + " not found");
  }
}

struct TextCase {
  const char* name;
  const char* command;
  const char* args;
  const char* want;
};

// The texts show the decoding rules. Path is reported before the bad maxDim, a missing key and a
// null value give different messages, and a non-object counts as missing every key. A nested
// config names its missing field, list items report their index, and raw text nested deeper than
// 64 levels or malformed is refused before any key is read. cancel_processing reads no argument,
// so deep but valid args still give null.
const TextCase text_cases[] = {
    {"preview_without_max_dim", "get_preview", R"({"path":"a.png"})",
     "error: command get_preview missing required key maxDim"},
    {"first_failing_argument_decides", "get_preview", R"({"maxDim":-1})",
     "error: command get_preview missing required key path"},
    {"bad_value_embeds_decoder_text", "get_preview", R"({"path":"a.png","maxDim":1.5})",
     "error: invalid args `maxDim` for command `get_preview`: invalid type: floating point `1.5`, expected an integer "
     "from 0 to 4294967295"},
    {"null_is_a_value_not_a_missing_key", "get_preview", R"({"path":null,"maxDim":1})",
     "error: invalid args `path` for command `get_preview`: invalid type: null, expected a string"},
    {"args_not_an_object", "get_preview", "[1,2]", "error: command get_preview missing required key path"},
    {"config_missing_background", "process_file",
     R"({"path":"a.png","outputDir":"/o","config":{"targetFormat":"png","compression":{"mode":"quality","quality":85},)"
     R"("webpLossless":false,"resize":{"mode":"original"},"stripColorProfile":false}})",
     "error: invalid args `config` for command `process_file`: missing field `jpegBackground`"},
    {"paths_item_not_string", "validate_files", R"({"paths":["a",2]})",
     "error: invalid args `paths` for command `validate_files`: [1]: invalid type: integer `2`, expected a string"},
    {"args_text_too_deep", "cancel_processing", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
     "error: invalid args for command `cancel_processing`: JSON nested deeper than 64 levels"},
    {"args_text_malformed", "cancel_processing", "{",
     "error: invalid args for command `cancel_processing`: parse error at line 1, column 2: syntax error while parsing "
     "object key - unexpected end of input; expected string literal"},
    {"cancel_ignores_its_args", "cancel_processing", R"({"x":[[[[1]]]]})", "null"},
};

// One call validates at most 10,000 paths; the page sends a larger drop in batches. Too many
// paths are refused as an argument, none of them validated.
TEST_F(DispatcherTest, ValidateFilesTakesAtMostTenThousandPathsACall) {
  // Atomic because the validator runs on a worker thread while the test thread reads the count.
  std::atomic<int> validated{0};
  dispatcher.register_command(validate_files_command([&](const std::string& p) {
    ++validated;
    return formats::ValidationResult{p};
  }));
  const auto paths = [](std::size_t count) {
    Json args = {{"paths", Json::array()}};
    for (std::size_t i = 0; i < count; ++i) args["paths"].push_back("p" + std::to_string(i));
    return args.dump();
  };
  // One path over the limit refuses the whole call before the validator runs, as the zero count
  // below confirms.
  EXPECT_EQ(call("validate_files", paths(kMaxValidatePaths + 1).c_str()),
            "error: invalid args `paths` for command `validate_files`: at most 10000 paths per call, 10001 given");
  EXPECT_EQ(validated.load(), 0);
  // At exactly the limit each of the 10000 paths is validated once, and the reply starts with p0.
  EXPECT_TRUE(call("validate_files", paths(kMaxValidatePaths).c_str()).starts_with(R"([{"path":"p0",)"));
  EXPECT_EQ(validated.load(), 10000);
}

class DispatchTexts : public DispatcherTest, public testing::WithParamInterface<TextCase> {};

TEST_P(DispatchTexts, ExactReply) {
  // Entries whose work is the test's own; what is checked is the layer's decoding texts.
  dispatcher.register_command(get_preview_command([](const std::string&, std::uint32_t) { return std::string("x"); }));
  dispatcher.register_command(
      validate_files_command([](const std::string& p) { return formats::ValidationResult{p}; }));
  dispatcher.register_command(
      process_file_command([](const std::string&, const pipeline::JobConfig&, const std::string&, pipeline::CancelFlag&,
                              const pipeline::ProgressFn&) { return some_result(); }));
  EXPECT_EQ(call(GetParam().command, GetParam().args), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Table, DispatchTexts, testing::ValuesIn(text_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DispatcherTest, InlineRepliesBeforeDispatchReturns) {
  Slot slot;
  // cancel_processing is inline: the reply is delivered inside dispatch on the caller's thread,
  // and nothing is posted to the loop.
  dispatcher.dispatch("cancel_processing", Json::object(), slot.fn());
  ASSERT_TRUE(slot.done());
  EXPECT_EQ(slot.text(), "null");
  EXPECT_EQ(slot.thread, std::this_thread::get_id());
  EXPECT_EQ(loop.pending(), 0u);
}

// A worker command whose work waits behind a gate, and one that answers at once.
Command gated_command(std::shared_future<void> gate) {
  // make_command pairs a name and a run mode with a factory that receives the decoded arguments
  // and returns the Work, plus the prefix for abnormal ends and the argument specs. Here the tag
  // is decoded as a string and echoed back once the gate opens.
  return make_command(
      "test_gated", Runs::Worker,
      [gate](CommandEnv&, std::string tag) -> Work {
        // The gate and the tag are captured by value, so the Work does not depend on the factory's
        // frame.
        return [gate, tag]() -> Reply {
          gate.wait();
          return OrderedJson(tag);
        };
      },
      abnormal_error("gated task failed: "), Arg<std::string>{"tag", decode_string});
}

Command echo_command() {
  return make_command(
      "test_echo", Runs::Worker,
      [](CommandEnv&, std::string tag) -> Work { return [tag]() -> Reply { return OrderedJson(tag); }; },
      abnormal_error("echo task failed: "), Arg<std::string>{"tag", decode_string});
}

TEST_F(DispatcherTest, SlowWorkerDelaysNoOtherCommand) {
  Gate gate;
  dispatcher.register_command(gated_command(gate.wait));
  dispatcher.register_command(echo_command());

  // A thread left idle by an earlier call takes the slow one; the fast one must not queue behind it.
  Slot warm;
  dispatcher.dispatch("test_echo", Json{{"tag", "warm"}}, warm.fn());
  ASSERT_TRUE(loop.run_until([&] { return warm.done(); }));

  Slot slow, fast;
  dispatcher.dispatch("test_gated", Json{{"tag", "slow"}}, slow.fn());
  dispatcher.dispatch("test_echo", Json{{"tag", "fast"}}, fast.fn());
  // Worker replies travel through Host::post: nothing has arrived until the loop runs.
  EXPECT_FALSE(fast.done());

  // fast finishes while slow still blocks, so a second thread must have taken it.
  ASSERT_TRUE(loop.run_until([&] { return fast.done(); }));
  EXPECT_EQ(fast.text(), "\"fast\"");
  // The reply was delivered by the loop, so it arrives on the test thread rather than on the
  // worker.
  EXPECT_EQ(fast.thread, std::this_thread::get_id());
  EXPECT_FALSE(slow.done());

  // slow can finish only once the gate opens.
  gate.open();
  ASSERT_TRUE(loop.run_until([&] { return slow.done(); }));
  EXPECT_EQ(slow.text(), "\"slow\"");
}

TEST_F(DispatcherTest, PoolGrowsWithTheCallsInFlight) {
  // Each call waits until all of them run at once: with fewer threads than calls it never would.
  constexpr int kCalls = 12;
  struct Meeting {
    std::mutex mutex;
    std::condition_variable all_here;
    int arrived = 0;
  };
  // Shared so every copy of the Work keeps the meeting alive, even if the test gives up and
  // returns first.
  auto meeting = std::make_shared<Meeting>();
  dispatcher.register_command(make_command(
      "test_meet", Runs::Worker,
      [meeting](CommandEnv&) -> Work {
        return [meeting]() -> Reply {
          std::unique_lock lock(meeting->mutex);
          ++meeting->arrived;
          meeting->all_here.notify_all();
          // Each call returns whether all twelve arrived within 20 s; "true" from every slot means
          // twelve threads ran at the same time.
          bool met = meeting->all_here.wait_for(lock, 20s, [&] { return meeting->arrived == kCalls; });
          return OrderedJson(met);
        };
      },
      abnormal_error("meet task failed: ")));

  // Sized once and never grown, since each Slot's function captures its address.
  std::vector<Slot> slots(kCalls);
  for (auto& slot : slots) dispatcher.dispatch("test_meet", Json::object(), slot.fn());
  ASSERT_TRUE(loop.run_until([&] {
    for (const auto& slot : slots) {
      if (!slot.done()) return false;
    }
    return true;
  }));
  for (const auto& slot : slots) EXPECT_EQ(slot.text(), "true");
}

TEST(DispatcherPool, CallsRacingThreadsThatRetireAreNeverLost) {
  // With a one-millisecond idle time, threads retire while calls arrive; a call handed to a
  // thread in the instant it leaves would never be answered.
  Loop loop;
  DispatcherOptions options;
  options.idle_timeout = 1ms;
  Dispatcher dispatcher(loop.host(), options);
  dispatcher.register_command(echo_command());
  // Calls are sequential and each waits for its reply, so the worker sits idle between calls and
  // may retire within 1 ms, racing the next dispatch 300 times.
  for (int i = 0; i < 300; ++i) {
    Slot slot;
    dispatcher.dispatch("test_echo", Json{{"tag", std::to_string(i)}}, slot.fn());
    ASSERT_TRUE(loop.run_until([&] { return slot.done(); })) << i;
    ASSERT_EQ(slot.text(), "\"" + std::to_string(i) + "\"");
  }
}

TEST_F(DispatcherTest, CancelWithNoJobStaysSetUntilTheNextProcessFileClearsIt) {
  // The job's own check point reads the flag the way the processing job does.
  std::vector<bool> seen;
  dispatcher.register_command(process_file_command(
      [&seen](const std::string&, const pipeline::JobConfig&, const std::string&, pipeline::CancelFlag& cancel,
              const pipeline::ProgressFn&) -> std::expected<pipeline::ProcessResult, std::string> {
        // Records the flag as the job saw it at its start.
        seen.push_back(cancel.load());
        if (cancel.load()) return std::unexpected(std::string("cancelled"));
        return some_result();
      }));
  EXPECT_EQ(call("cancel_processing", "{}"), "null");
  // With no job running, cancel_processing still sets the flag, and it stays set.
  EXPECT_TRUE(dispatcher.cancel_flag().load());

  const char* args =
      R"({"path":"a.png","outputDir":"/o","config":{"targetFormat":"png","compression":{"mode":"quality","quality":85},)"
      R"("webpLossless":false,"resize":{"mode":"original"},"stripColorProfile":false,"jpegBackground":[1,2,3]}})";
  EXPECT_EQ(call("process_file", args),
            R"({"outputPath":"/out/a.png","bytesBefore":10,"bytesAfter":5,"width":2,"height":3,)"
            R"("keptOriginalEncoding":false,"targetSizeMissed":false})");
  // The job saw false: process_file cleared the flag before its work ran, so an earlier cancel
  // does not stop the next job.
  EXPECT_EQ(seen, std::vector<bool>{false});
}

TEST_F(DispatcherTest, CancelReachesARunningJobAndBadArgsLeaveTheFlag) {
  Gate gate;
  dispatcher.register_command(process_file_command(
      [wait = gate.wait](const std::string& path, const pipeline::JobConfig&, const std::string&,
                         pipeline::CancelFlag& cancel,
                         const pipeline::ProgressFn& progress) -> std::expected<pipeline::ProcessResult, std::string> {
        // Emitted before the wait, so this event is recorded. "Saving file" is never reached,
        // because the cancel ends the job first.
        progress("Reading file");
        wait.wait();
        if (cancel.load()) return std::unexpected(std::string("cancelled"));
        progress("Saving file");
        return pipeline::ProcessResult{path};
      }));

  Json config =
      Json::parse(R"({"targetFormat":"png","compression":{"mode":"quality","quality":85},"webpLossless":false,)"
                  R"("resize":{"mode":"original"},"stripColorProfile":false,"jpegBackground":[1,2,3]})");
  Slot job;
  // The quotes in the path check escaping in the progress payload expected below.
  dispatcher.dispatch("process_file", Json{{"path", "/in/a \"b\".png"}, {"config", config}, {"outputDir", "/o"}},
                      job.fn());

  Slot cancel;
  // null arguments are accepted because cancel_processing reads none. It replies inline and sets
  // the flag the blocked job will read.
  dispatcher.dispatch("cancel_processing", nullptr, cancel.fn());
  ASSERT_TRUE(cancel.done());

  // A process_file whose arguments fail to decode starts nothing and leaves the request standing.
  Slot refused;
  Json bad_config = config;
  bad_config.erase("jpegBackground");
  dispatcher.dispatch("process_file", Json{{"path", "b.png"}, {"config", bad_config}, {"outputDir", "/o"}},
                      refused.fn());
  // The refusal arrives without running the loop, since decoding fails before any work is started.
  ASSERT_TRUE(refused.done());
  EXPECT_TRUE(dispatcher.cancel_flag().load());

  gate.open();
  ASSERT_TRUE(loop.run_until([&] { return job.done(); }));
  EXPECT_EQ(job.text(), "error: cancelled");
  EXPECT_EQ(loop.events(),
            std::vector<std::string>{R"(process-progress {"path":"/in/a \"b\".png","stage":"Reading file"})"});
}

TEST_F(DispatcherTest, EstimateWorksOnAMarkedCopyAndLeavesTheFlagAlone) {
  std::optional<bool> for_estimate;
  dispatcher.register_command(estimate_output_size_command(
      [&](const std::string&, const pipeline::JobConfig& config) -> std::expected<std::uint64_t, std::string> {
        for_estimate = config.for_estimate;
        // The largest std::uint64_t, checking that the reply prints it exactly as
        // 18446744073709551615.
        return 18446744073709551615ull;
      }));
  // Set beforehand to show the estimate leaves the flag alone: the result still comes back and the
  // flag stays set.
  dispatcher.cancel_flag().store(true);
  EXPECT_EQ(call("estimate_output_size",
                 R"({"path":"a.png","config":{"targetFormat":"jpeg","compression":{"mode":"targetSize","maxKb":0},)"
                 R"("webpLossless":false,"resize":{"mode":"percentage","percent":12.5},"stripColorProfile":false,)"
                 R"("jpegBackground":[0,0,0],"forEstimate":false}})"),
            "18446744073709551615");
  // The JSON asks for forEstimate false, yet the work receives a copy marked true.
  EXPECT_EQ(for_estimate, true);
  EXPECT_TRUE(dispatcher.cancel_flag().load());
  // Estimates emit no progress events.
  EXPECT_TRUE(loop.events().empty());
}

// Work that ends by an exception escaping it, as an allocation failure would.
struct AbnormalCase {
  const char* name;
  const char* command;
  const char* args;
  const char* want;
};

// With a throwing validator, validate_files replies with an empty list instead of an error. The
// other three report their own prefix plus a fixed out-of-memory text for std::bad_alloc.
const AbnormalCase abnormal_cases[] = {
    {"validate_files_empty_list", "validate_files", R"({"paths":["a","b"]})", "[]"},
    {"preview_prefix", "get_preview", R"({"path":"a","maxDim":5})",
     "error: preview task failed: the task ran out of memory"},
    {"estimate_prefix", "estimate_output_size",
     R"({"path":"a","config":{"targetFormat":"jpeg","compression":{"mode":"quality","quality":1},"webpLossless":false,)"
     R"("resize":{"mode":"original"},"stripColorProfile":false,"jpegBackground":[0,0,0]}})",
     "error: estimate task failed: the task ran out of memory"},
    {"process_prefix", "process_file",
     R"({"path":"a","outputDir":"/o","config":{"targetFormat":"jpeg","compression":{"mode":"quality","quality":1},)"
     R"("webpLossless":false,"resize":{"mode":"original"},"stripColorProfile":false,"jpegBackground":[0,0,0]}})",
     "error: processing task failed: the task ran out of memory"},
};

// Every work function throws std::bad_alloc, so the reply depends only on how the dispatcher
// handles it.
void register_throwing_commands(Dispatcher& dispatcher) {
  dispatcher.register_command(
      validate_files_command([](const std::string&) -> formats::ValidationResult { throw std::bad_alloc(); }));
  dispatcher.register_command(get_preview_command(
      [](const std::string&, std::uint32_t) -> std::expected<std::string, std::string> { throw std::bad_alloc(); }));
  dispatcher.register_command(estimate_output_size_command(
      [](const std::string&, const pipeline::JobConfig&) -> std::expected<std::uint64_t, std::string> {
        throw std::bad_alloc();
      }));
  dispatcher.register_command(
      process_file_command([](const std::string&, const pipeline::JobConfig&, const std::string&, pipeline::CancelFlag&,
                              const pipeline::ProgressFn&) -> std::expected<pipeline::ProcessResult, std::string> {
        throw std::bad_alloc();
      }));
}

class AbnormalEndTest : public DispatcherTest, public testing::WithParamInterface<AbnormalCase> {};

TEST_P(AbnormalEndTest, WorkerThatThrows) {
  register_throwing_commands(dispatcher);
  EXPECT_EQ(call(GetParam().command, GetParam().args), GetParam().want);
  // The pool survives: the next call still gets a thread.
  dispatcher.register_command(echo_command());
  // A thread still serves the next call after the exception.
  EXPECT_EQ(call("test_echo", R"({"tag":"after"})"), "\"after\"");
}

TEST_P(AbnormalEndTest, NoThreadCanBeStarted) {
  Loop refusing_loop;
  DispatcherOptions options;
  // Every attempt to start a worker fails with the system_error for
  // resource_unavailable_try_again, whose message is "Resource temporarily unavailable".
  options.start_thread = [](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  Dispatcher refusing(refusing_loop.host(), options);
  register_throwing_commands(refusing);
  Slot slot;
  refusing.dispatch_text(GetParam().command, GetParam().args, slot.fn());
  ASSERT_TRUE(slot.done());  // at once: there is no worker to wait for
  std::string want = GetParam().want;
  // The reply keeps the command's prefix, but the cause becomes the failed thread start with the
  // system message. The validate_files row has no such text and stays "[]".
  if (auto at = want.find("the task ran out of memory"); at != std::string::npos) {
    want.replace(at, std::string::npos, "could not start a worker thread: Resource temporarily unavailable");
  }
  EXPECT_EQ(slot.text(), want);
}

INSTANTIATE_TEST_SUITE_P(Table, AbnormalEndTest, testing::ValuesIn(abnormal_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DispatcherTest, InlineWorkThatThrowsStillReplies) {
  dispatcher.register_command(make_command(
      "test_inline_throw", Runs::Inline,
      [](CommandEnv&) -> Work { return []() -> Reply { throw std::runtime_error("broken"); }; },
      abnormal_error("inline failed: ")));
  // A std::runtime_error from inline work is reported as "the task stopped: " plus its what()
  // text, after the command's prefix.
  EXPECT_EQ(call("test_inline_throw", "{}"), "error: inline failed: the task stopped: broken");
}

TEST_F(DispatcherTest, ProgressDeliveryFailureIsIgnored) {
  Host host = loop.host();
  host.emit = [](std::string_view, std::string) { throw std::runtime_error("page gone"); };
  // progress_emitter builds the progress callback for one path from the host's emit; a throwing
  // emit must not escape into the job.
  auto progress = progress_emitter(host, "a.png");
  EXPECT_NO_THROW(progress("Encoding"));
}

}  // namespace
}  // namespace vantorel::commands
