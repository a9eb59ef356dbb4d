// Outside JSON as the command layer receives it: the depth guard, the parser and every record
// decoder. A JobConfig that decodes must read back from its own encoding unchanged, and so must
// every path, whatever its bytes: the input itself as a path's bytes, and each path it holds.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include "commands/records.h"

using namespace vantorel::commands;

namespace {

void expect_path_survives(const std::string& path) {
  auto back = parse_outside_json(compact_json(encode_path(path)));
  if (!back) std::abort();
  auto again = decode_path(*back);
  if (!again || *again != path) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // A path is at most PATH_MAX (4096) bytes; the replay's image files are no paths.
  if (size <= 4096) expect_path_survives(std::string(text));
  auto json = parse_outside_json(text);
  if (!json) return 0;
  if (auto paths = decode_path_array(*json)) {
    for (const auto& path : *paths) expect_path_survives(path);
  }

  (void)decode_string_array(*json);
  (void)decode_pdf_export_options(*json);
  (void)decode_preset(*json);
  if (auto preferences = decode_preferences(*json)) (void)compact_json(encode_preferences(*preferences));

  // The object itself and each of its members, so nested records get reached from one input.
  const Json* candidates[16];
  std::size_t count = 0;
  candidates[count++] = &*json;
  if (json->is_object()) {
    for (const auto& item : json->items()) {
      if (count == std::size(candidates)) break;
      candidates[count++] = &item.value();
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    const Json& value = *candidates[i];
    (void)decode_compression_mode(value);
    (void)decode_resize_mode(value);
    auto config = decode_job_config(value);
    if (!config) continue;
    std::string written = compact_json(encode_job_config(*config));
    // A float beyond f32's range decodes to infinity and is written null, which is not a number
    // any more; every other configuration must survive its own encoding.
    if (written.find("null") != std::string::npos) continue;
    auto again = decode_job_config(Json::parse(written));
    if (!again || compact_json(encode_job_config(*again)) != written) std::abort();
  }
  return 0;
}
