#include "atomicio/save_gate.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "atomicio/output_files.h"
#include "atomicio/save_support.h"

namespace vantorel::atomicio {
namespace {

// Closing the gate is for good, so it happens in a child process of its own. Saves of 8 MiB run
// on four threads without pause; the gate closes once some have finished, so that others are
// writing. Once close_saves() returns no temporary file may exist, every saved file must be
// whole, and a save after it must fail without creating anything.
int close_while_saving(const std::filesystem::path& folder) {
  const std::vector<std::uint8_t> bytes(8u << 20, 0x5A);
  std::atomic<bool> stop{false};
  std::atomic<int> saved{0};
  std::vector<std::thread> savers;
  for (int t = 0; t < 4; ++t) {
    savers.emplace_back([&] {
      while (!stop.load()) {
        if (save_output(folder.string(), "photo", "jpg", bytes)) saved.fetch_add(1);
      }
    });
  }
  while (saved.load() < 2) std::this_thread::yield();
  close_saves();
  int faults = 0;
  if (!test::temporary_files(folder).empty()) faults |= 1;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.file_size() != bytes.size()) faults |= 2;
  const auto files_before = std::distance(std::filesystem::directory_iterator(folder), {});
  const auto late = save_output(folder.string(), "late", "jpg", bytes);
  if (late || late.error().code != std::errc::operation_canceled) faults |= 4;
  const auto late_pdf = write_file_atomically((folder / "late.pdf").string(), bytes);
  if (late_pdf || late_pdf.error().code != std::errc::operation_canceled) faults |= 8;
  if (std::distance(std::filesystem::directory_iterator(folder), {}) != files_before) faults |= 16;
  stop.store(true);
  for (auto& saver : savers) saver.join();
  return faults;
}

TEST(SaveGateDeathTest, ClosingWaitsForSavesUnderWayAndRefusesLaterOnes) {
  test::TempDir dir;
  EXPECT_EXIT(std::exit(close_while_saving(dir.path())), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vantorel::atomicio
