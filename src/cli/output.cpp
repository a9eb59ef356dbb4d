#include "cli/output.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "commands/records.h"

namespace vantorel::cli {

namespace {

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

std::string_view format_label(formats::ImageFormat format) {
  switch (format) {
    case formats::ImageFormat::Jpeg: return "JPEG";
    case formats::ImageFormat::Png: return "PNG";
    case formats::ImageFormat::Webp: return "WebP";
    case formats::ImageFormat::Tiff: return "TIFF";
    case formats::ImageFormat::Gif: return "GIF";
    case formats::ImageFormat::Bmp: return "BMP";
    case formats::ImageFormat::Avif: return "AVIF";
  }
  return "?";
}

std::string human_bytes(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  if (bytes < 1024 * 1024) return fixed(static_cast<double>(bytes) / 1024, 1) + " KB";
  if (bytes < std::uint64_t{1} << 30) return fixed(static_cast<double>(bytes) / (1024 * 1024), 2) + " MB";
  return fixed(static_cast<double>(bytes) / (1u << 30), 2) + " GB";
}

std::string human_duration(double seconds) {
  const auto total = static_cast<std::uint64_t>(std::max(0.0, std::round(seconds)));
  auto two = [](std::uint64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  if (total < 60) return std::to_string(total) + "s";
  if (total < 3600) return std::to_string(total / 60) + "m " + two(total % 60) + "s";
  return std::to_string(total / 3600) + "h " + two(total / 60 % 60) + "m";
}

std::string printable(std::string_view text) {
  // U+FFFD, the mark readers know for bytes that are not text: a Latin-1 "caf\xE9.png" shows with
  // it in place of the byte, and cannot be taken for a name with a real '?' in it.
  static constexpr std::string_view kNotText = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
      ++i;
      continue;
    }
    std::size_t extra = 0;
    std::uint32_t cp = 0, min = 0;
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
      min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
      min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
      min = 0x10000;
    }
    bool formed = extra != 0 && text.size() - i > extra;
    for (std::size_t k = 1; formed && k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      formed = (cc & 0xC0) == 0x80;
      cp = cp << 6 | (cc & 0x3F);
    }
    if (!formed) {  // a stray byte: one mark for it, then go on from the next
      out += kNotText;
      ++i;
      continue;
    }
    // Overlong forms, surrogates and values past U+10FFFF are not text: a mark for each byte, as
    // for a stray one. C1 controls (U+0080 to U+009F) act on terminals like the C0 ones.
    const bool text_code = cp >= min && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    if (!text_code) {
      for (std::size_t k = 0; k <= extra; ++k) out += kNotText;
    } else if (cp >= 0x80 && cp <= 0x9F) {
      out += '?';
    } else {
      out.append(text.substr(i, extra + 1));
    }
    i += extra + 1;
  }
  return out;
}

std::string result_line(std::string_view source, const pipeline::ProcessResult& result,
                        std::optional<std::uint32_t> max_kb) {
  std::string line = printable(source) + " -> " + printable(result.output_path) + ": " +
                     human_bytes(result.bytes_before) + " -> " + human_bytes(result.bytes_after);
  if (result.bytes_before > 0 && result.bytes_after != result.bytes_before) {
    const double change = (static_cast<double>(result.bytes_after) - static_cast<double>(result.bytes_before)) /
                          static_cast<double>(result.bytes_before) * 100;
    const long percent = std::lround(std::fabs(change));
    line += ", " + std::to_string(percent) + (change < 0 ? "% smaller" : "% larger");
  }
  line += ", " + std::to_string(result.width) + "x" + std::to_string(result.height);
  if (result.kept_original_encoding) line += "; original encoding kept, metadata removed";
  if (result.target_size_missed && max_kb)
    line += "; over the " + human_bytes(std::uint64_t{*max_kb} * 1024) + " limit, the smallest result was written";
  return line;
}

std::string json_result_line(std::string_view source,
                             const std::expected<pipeline::ProcessResult, std::string>& result) {
  commands::OrderedJson json;
  json["path"] = commands::encode_path(source);
  if (result) {
    const commands::OrderedJson record = commands::encode_process_result(*result);
    for (const auto& [key, value] : record.items()) json[key] = value;
  } else {
    json["error"] = result.error();
  }
  return commands::compact_json(json);
}

std::string progress_line(const ProgressState& state, std::size_t width) {
  std::string count = std::to_string(state.done) + "/" + std::to_string(state.total) + " files";
  if (state.failed > 0) count += " (" + std::to_string(state.failed) + " failed)";
  std::vector<std::string> parts = {count};
  if (state.saved >= 0) parts.push_back("saved " + human_bytes(static_cast<std::uint64_t>(state.saved)));
  else parts.push_back("grew by " + human_bytes(static_cast<std::uint64_t>(-state.saved)));
  parts.push_back(human_duration(state.elapsed) + " elapsed");
  if (state.remaining) parts.push_back("about " + human_duration(*state.remaining) + " left");

  // The bar keeps one width while the numbers change, so it does not jitter: parts are dropped
  // from the end until the text fits beside a full bar; with the count alone the bar narrows down
  // to its least width; narrower still, the count is shown alone.
  constexpr std::size_t kMinBar = 10, kBar = 20;
  auto joined = [&](std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += (i == 0 ? "" : ", ") + parts[i];
    return text;
  };
  std::size_t n = parts.size();
  while (n > 1 && joined(n).size() + kBar + 3 > width) --n;
  const std::string text = joined(n);
  if (text.size() + kMinBar + 3 > width) return text.substr(0, width);
  const std::size_t bar = std::min(kBar, width - text.size() - 3);
  const std::size_t filled = state.total == 0 ? bar : bar * state.done / state.total;
  std::string line = "[";
  line.append(filled, '=');
  if (filled < bar) {
    line += '>';
    line.append(bar - filled - 1, ' ');
  }
  return line + "] " + text;
}

}  // namespace vantorel::cli
