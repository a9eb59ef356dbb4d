// commands/records.h: the JSON form of every record that crosses between the page and the native
// side (the records themselves are described in record_table.h). Decoders are strict (exact
// widths, exact variant names, required fields) and never yield a partly filled record; encoders
// write keys in a fixed order, so replies compare byte for byte.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <nlohmann/json.hpp>
#include "commands/record_table.h"

namespace vantorel::commands {

// Documents read from outside: objects are sorted maps, so a document with many keys parses in
// O(n log n), and a key given twice keeps its later value.
using Json = nlohmann::json;
// Documents we write: objects keep insertion order, which is the record's key order.
using OrderedJson = nlohmann::ordered_json;

// The decoder's text on failure: it names the missing field, the unknown variant with the accepted
// names, or what was found and what was expected, prefixed by the path of the member inside the
// record ("compression.quality: ...") when the fault is nested.
template <typename T> using Decoded = std::expected<T, std::string>;

using formats::ImageFormat;

// --- Plain values. The command table decodes its arguments with these too. ---
[[nodiscard]] Decoded<bool> decode_bool(const Json& value);
// Unicode text: a string holding a lone surrogate (which only a path may) is refused.
[[nodiscard]] Decoded<std::string> decode_string(const Json& value);
[[nodiscard]] Decoded<std::uint8_t> decode_u8(const Json& value);
[[nodiscard]] Decoded<std::uint32_t> decode_u32(const Json& value);
[[nodiscard]] Decoded<std::uint64_t> decode_u64(const Json& value);
// Any JSON number, rounded to the width; a value beyond f32's range becomes infinite.
[[nodiscard]] Decoded<float> decode_f32(const Json& value);
[[nodiscard]] Decoded<double> decode_f64(const Json& value);
[[nodiscard]] Decoded<std::vector<std::string>> decode_string_array(const Json& value);

// --- Paths. A path on Linux is bytes, and a file name from an older system is often not UTF-8
// (Latin-1 "caf\xE9.png"). On the wire a path's UTF-8 stays text and each other byte 0x80..0xFF
// travels as the lone surrogate U+DC80..U+DCFF, written "\udce9" in JSON as JavaScript's
// JSON.stringify writes it. Unicode text never holds a lone surrogate, so every path comes back
// byte for byte, and names that are UTF-8 look as they always did. Records mark their path
// members (record_table.h); these are for the rest. ---
[[nodiscard]] OrderedJson encode_path(std::string_view path);
[[nodiscard]] Decoded<std::string> decode_path(const Json& value);
[[nodiscard]] Decoded<std::vector<std::string>> decode_path_array(const Json& value);

// --- Records. ---
[[nodiscard]] Decoded<ImageFormat> decode_image_format(const Json& value);
[[nodiscard]] Decoded<pipeline::CompressionMode> decode_compression_mode(const Json& value);
[[nodiscard]] Decoded<pipeline::ResizeMode> decode_resize_mode(const Json& value);
// Fields are checked in the order targetFormat, compression, webpLossless, resize,
// stripColorProfile, jpegBackground. `for_estimate` is always false in the result.
[[nodiscard]] Decoded<pipeline::JobConfig> decode_job_config(const Json& value);
[[nodiscard]] Decoded<pdf::PdfLayoutMode> decode_pdf_layout_mode(const Json& value);
[[nodiscard]] Decoded<pdf::PageSize> decode_page_size(const Json& value);
[[nodiscard]] Decoded<pdf::PdfExportOptions> decode_pdf_export_options(const Json& value);
[[nodiscard]] Decoded<Preset> decode_preset(const Json& value);
// Strict: every required field must be present. Filling in defaults for a damaged file is the
// preferences store's business, not the decoder's.
[[nodiscard]] Decoded<Preferences> decode_preferences(const Json& value);

// --- Encoders: keys in record order; write with compact_json, indented_json or reply_json, never
// OrderedJson::dump(), whose floats take exponent form. f32 and f64 become the shortest decimal
// that reads back to the same value at their own width, in positional form with a digit after the
// point (0.1f is written 0.1, 50.0f 50.0, 1e15 1000000000000000.0, 1e-7 0.0000001); a value that
// is not finite is written null. ---
[[nodiscard]] OrderedJson encode_f32(float value);
[[nodiscard]] OrderedJson encode_f64(double value);
[[nodiscard]] std::string_view image_format_name(ImageFormat format);
[[nodiscard]] OrderedJson encode_image_format(ImageFormat format);
[[nodiscard]] OrderedJson encode_compression_mode(const pipeline::CompressionMode& mode);
[[nodiscard]] OrderedJson encode_resize_mode(const pipeline::ResizeMode& mode);
[[nodiscard]] OrderedJson encode_job_config(const pipeline::JobConfig& config);
[[nodiscard]] OrderedJson encode_preset(const Preset& preset);
[[nodiscard]] OrderedJson encode_preferences(const Preferences& preferences);
[[nodiscard]] OrderedJson encode_validation_result(const formats::ValidationResult& result);
// {"path":…,"subdir":…}: one image file found by expand_paths.
[[nodiscard]] OrderedJson encode_source_path(const formats::SourcePath& source);
[[nodiscard]] OrderedJson encode_process_result(const pipeline::ProcessResult& result);
[[nodiscard]] OrderedJson encode_pdf_export_result(const pdf::PdfExportResult& result);
[[nodiscard]] OrderedJson encode_progress_payload(const ProgressPayload& payload);

// The compact text of a value we write. A path's lone surrogates are written "\udcXX"; any other
// text that is not valid UTF-8 (a system message might be) is written with U+FFFD instead of
// failing.
[[nodiscard]] std::string compact_json(const OrderedJson& value);
// The same with a two-space indent, one member or element per line.
[[nodiscard]] std::string indented_json(const OrderedJson& value);

// Outside JSON text nested deeper than this is refused before it is parsed: the JSON library
// copies and writes documents recursively, and a deep enough document exhausts the stack.
inline constexpr std::size_t kMaxJsonDepth = 64;

// The deepest nesting of arrays and objects in `text`, counting brackets outside strings, in one
// pass without allocating; it stops counting as soon as `limit` is exceeded and returns limit + 1.
// Malformed text is not judged here: the parser that follows refuses it.
[[nodiscard]] std::size_t json_nesting_depth(std::string_view text, std::size_t limit);

// Parses outside text: refuses nesting deeper than `max_depth`, then parses. The error is a
// sentence without the library's internal codes. An escaped lone surrogate U+DC80..U+DCFF (a
// path's byte) is accepted and held as records.h says; any other lone surrogate is refused.
[[nodiscard]] Decoded<Json> parse_outside_json(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

}  // namespace vantorel::commands
