// cli/output.h: what the program writes: sizes and times as people read them, one line per
// converted file (text or JSON), and the progress line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include "formats/image_format.h"
#include "pipeline/job_config.h"

namespace vantorel::cli {

// "JPEG", "PNG", "WebP", "TIFF", "GIF", "BMP", "AVIF": a format as people write it.
std::string_view format_label(formats::ImageFormat format);

// 512 B, 245.3 KB, 1.20 MB, 3.40 GB (1024 per step), as the window shows sizes.
std::string human_bytes(std::uint64_t bytes);
// 45s, 3m 07s, 1h 02m.
std::string human_duration(double seconds);

// Text from outside (file names, metadata) made safe to show on a terminal: control characters
// become '?' and each byte that is not UTF-8 the replacement mark U+FFFD, so that nothing a file
// carries can move the cursor or change the terminal's state. JSON output carries the exact path
// instead (a byte that is not UTF-8 as "\udcXX").
std::string printable(std::string_view text);

// "a.png -> out/a.jpg: 1.20 MB -> 245.3 KB, 80% smaller, 1920x1080", and what the window would
// show beside it (the original encoding kept, the size limit missed with `max_kb`).
std::string result_line(std::string_view source, const pipeline::ProcessResult& result,
                        std::optional<std::uint32_t> max_kb);

// One compact JSON object: {"path":…} followed by the ProcessResult record's keys, or
// {"path":…,"error":…}.
std::string json_result_line(std::string_view source,
                             const std::expected<pipeline::ProcessResult, std::string>& result);

struct ProgressState {
  std::size_t done = 0;  // files finished, failed ones included
  std::size_t failed = 0;
  std::size_t total = 0;
  std::int64_t saved = 0;  // bytes: sources minus outputs of the files converted
  double elapsed = 0;      // seconds
  std::optional<double> remaining;
};

// "[=====>     ] 12/40 files, saved 35.20 MB, 12s elapsed, about 28s left" in at most `width`
// columns: the parts at the end are left out first, then the bar narrows, then it goes.
std::string progress_line(const ProgressState& state, std::size_t width);

}  // namespace vantorel::cli
