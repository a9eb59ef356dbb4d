/*
 * Checks the helpers that write to the terminal. printable cleans file names, human_bytes and
 * human_duration format sizes and times, progress_line shrinks a status line to a width by
 * dropping parts in a fixed order, and result_line and json_result_line report one file's outcome.
 * Every expectation is an exact string.
 */
#include "cli/output.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vantorel::cli {
namespace {

struct PrintableCase {
  const char* name;
  std::string text;
  std::string want;
};

// printable keeps valid UTF-8 and turns control characters into '?': C0, DEL, and C1 even when
// UTF-8 encoded. Each byte that is not valid UTF-8 becomes one replacement mark, so the two bad
// bytes in the last two rows give two marks each.
const PrintableCase printable_cases[] = {
    {"plain_and_utf8_kept", "Holiday \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80.jpg",
     "Holiday \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80.jpg"},
    // An escape sequence in a file name would otherwise reach the terminal.
    {"escape_sequence", "a\x1b]0;title\x07.png", "a?]0;title?.png"},
    {"newline_and_delete", "two\nlines\x7f", "two?lines?"},
    {"c1_control_as_utf8",
     "x\xC2\x9B"
     "31m",
     "x?31m"},
    // Bytes that are not text: a replacement mark each, never a '?' that a name could hold itself.
    {"latin1_byte", "caf\xE9.png", "caf\xEF\xBF\xBD.png"},
    {"overlong_slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"cut_short_sequence", "ab\xE2\x82", "ab\xEF\xBF\xBD\xEF\xBF\xBD"},
};

class Printable : public testing::TestWithParam<PrintableCase> {};

TEST_P(Printable, OnlyHarmlessTextReachesTheTerminal) { EXPECT_EQ(printable(GetParam().text), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(Table, Printable, testing::ValuesIn(printable_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Units are binary. 250000 / 1024 = 244.1 KB with one decimal, while 1258291 / 1048576 = 1.20 MB
// and 5 << 30 = 5.00 GB take two; below 1024 the value stays in bytes. 187 s is 3m 07s with padded
// seconds, and 3725 s is 1h 02m with its seconds dropped.
TEST(HumanUnits, AsTheWindowShowsThem) {
  EXPECT_EQ(human_bytes(1023), "1023 B");
  EXPECT_EQ(human_bytes(250'000), "244.1 KB");
  EXPECT_EQ(human_bytes(1'258'291), "1.20 MB");
  EXPECT_EQ(human_bytes(std::uint64_t{5} << 30), "5.00 GB");
  EXPECT_EQ(human_duration(7.4), "7s");
  EXPECT_EQ(human_duration(187), "3m 07s");
  EXPECT_EQ(human_duration(3725), "1h 02m");
}

struct ProgressCase {
  const char* name;
  ProgressState state;
  std::size_t width;
  std::string want;
};

// By position: 12 done, 1 failed, 40 in all, 36909875 bytes saved (35.20 MB), 12.2 s elapsed and
// 28 s left, as the expected lines show.
const ProgressState kMidway{12, 1, 40, 36'909'875, 12.2, 28.0};

// As the width shrinks, the time left goes first, then the elapsed time. At 40 columns the saved
// size is also gone and the bar shrinks to the 15 cells left: 12/40 of 15 is 4.5, drawn as 4 '='
// and a '>'. At 20 columns no bar fits and the text is cut to the width. A negative saving prints
// as "grew by", and a full bar has no '>'.
const ProgressCase progress_cases[] = {
    {"everything_fits", kMidway, 100,
     "[======>             ] 12/40 files (1 failed), saved 35.20 MB, 12s elapsed, about 28s left"},
    {"time_left_goes_first", kMidway, 80, "[======>             ] 12/40 files (1 failed), saved 35.20 MB, 12s elapsed"},
    {"then_the_time_taken", kMidway, 70, "[======>             ] 12/40 files (1 failed), saved 35.20 MB"},
    {"then_the_bar_narrows", kMidway, 40, "[====>          ] 12/40 files (1 failed)"},
    {"too_narrow_for_a_bar", kMidway, 20, "12/40 files (1 faile"},
    {"outputs_larger_than_sources",
     {1, 0, 2, -2048, 1, std::nullopt},
     60,
     "[==========>         ] 1/2 files, grew by 2.0 KB, 1s elapsed"},
    {"all_done", {3, 0, 3, 0, 2, std::nullopt}, 60, "[====================] 3/3 files, saved 0 B, 2s elapsed"},
};

class Progress : public testing::TestWithParam<ProgressCase> {};

TEST_P(Progress, FitsTheTerminal) {
  const std::string line = progress_line(GetParam().state, GetParam().width);
  EXPECT_EQ(line, GetParam().want);
  // Whatever the row, the line is never longer than the width passed.
  EXPECT_LE(line.size(), GetParam().width);
}

INSTANTIATE_TEST_SUITE_P(Table, Progress, testing::ValuesIn(progress_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ResultLines, TextAndJson) {
  // 2000000 bytes prints as 1.91 MB and 400000 as 390.6 KB; 80% smaller is 1 − 400000/2000000. The
  // last flag marks a missed target size, which adds the note with the 200 KB limit. The text line
  // cleans the newline in the name to '?', while the JSON escapes it.
  const pipeline::ProcessResult result{"out/a.jpg", 2'000'000, 400'000, 1920, 1080, false, true};
  EXPECT_EQ(result_line("a\n.png", result, 200),
            "a?.png -> out/a.jpg: 1.91 MB -> 390.6 KB, 80% smaller, 1920x1080; over the 200.0 KB limit, the "
            "smallest result was written");
  EXPECT_EQ(json_result_line("a\n.png", result),
            R"({"path":"a\n.png","outputPath":"out/a.jpg","bytesBefore":2000000,"bytesAfter":400000,"width":1920,)"
            R"("height":1080,"keptOriginalEncoding":false,"targetSizeMissed":true})");
  EXPECT_EQ(json_result_line("b.png", std::unexpected(std::string("file is empty"))),
            R"({"path":"b.png","error":"file is empty"})");
}

}  // namespace
}  // namespace vantorel::cli
