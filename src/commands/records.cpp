#include "commands/records.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "commands/detail/record_codec.h"

namespace vantorel::commands {
namespace detail {

std::string describe(const Fault& fault) {
  if (fault.path.empty()) return fault.text;
  return fault.path + ": " + fault.text;
}

Fault inside(std::string_view key, Fault fault) {
  std::string path(key);
  if (!fault.path.empty()) {
    if (fault.path.front() != '[') path += '.';
    path += fault.path;
  }
  fault.path = std::move(path);
  return fault;
}

Fault inside_index(std::size_t index, Fault fault) {
  // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on "literal" + std::string here.
  std::string key(1, '[');
  key.append(std::to_string(index)).push_back(']');
  return inside(key, std::move(fault));
}

namespace {

// Outside text quoted in an error, cut so a huge string cannot make a huge reply. The cut never
// splits a UTF-8 sequence (continuation bytes are 10xxxxxx).
std::string shortened(std::string_view text) {
  constexpr std::size_t kMaxQuoted = 60;
  if (text.size() <= kMaxQuoted) return std::string(text);
  std::size_t cut = kMaxQuoted;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "…";
}

std::string describe_found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::string: return "string \"" + shortened(value.get_ref<const std::string&>()) + "\"";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "an unsupported value";
  }
}

Fault wrong_value(const Json& found, std::string_view expected) {
  return Fault{{}, "invalid value: " + describe_found(found) + ", expected " + std::string(expected)};
}

}  // namespace

Fault wrong_type(const Json& found, std::string_view expected) {
  return Fault{{}, "invalid type: " + describe_found(found) + ", expected " + std::string(expected)};
}

Fault missing(std::string_view key) { return Fault{{}, "missing field `" + std::string(key) + "`"}; }

Fault wrong_length(std::size_t length, std::string_view expected) {
  return Fault{{}, "invalid length " + std::to_string(length) + ", expected " + std::string(expected)};
}

Fault unknown_variant(std::string_view found, const std::vector<std::string_view>& accepted) {
  std::string list;
  for (auto name : accepted) {
    if (!list.empty()) list += ", ";
    list.push_back('`');
    list.append(name).push_back('`');
  }
  return Fault{{}, "unknown variant `" + shortened(found) + "`, expected one of " + list};
}

R<bool> bool_of(const Json& value, std::string_view expected) {
  if (!value.is_boolean()) return std::unexpected(wrong_type(value, expected));
  return value.get<bool>();
}

R<std::string> string_of(const Json& value, std::string_view expected) {
  if (!value.is_string()) return std::unexpected(wrong_type(value, expected));
  return value.get<std::string>();
}

// nlohmann keeps a number's lexical kind: only digits without '.', 'e' or '-' parse as
// number_unsigned, and '-' followed by digits alone as number_integer.
R<std::uint64_t> unsigned_of(const Json& value, std::uint64_t max, std::string_view expected) {
  if (value.is_number_unsigned()) {
    std::uint64_t number = value.get<std::uint64_t>();
    if (number > max) return std::unexpected(wrong_value(value, expected));
    return number;
  }
  if (value.is_number_integer()) {
    std::int64_t number = value.get<std::int64_t>();
    if (number < 0 || static_cast<std::uint64_t>(number) > max) {
      return std::unexpected(wrong_value(value, expected));
    }
    return static_cast<std::uint64_t>(number);
  }
  return std::unexpected(wrong_type(value, expected));
}

R<double> f64_of(const Json& value, std::string_view expected) {
  if (!value.is_number()) return std::unexpected(wrong_type(value, expected));
  return value.get<double>();
}

R<float> f32_of(const Json& value, std::string_view expected) {
  auto wide = f64_of(value, expected);
  if (!wide) return std::unexpected(wide.error());
  double number = *wide;
  // A double beyond float's range converts with undefined behaviour; round it to infinity the
  // way IEEE rounding would. 0x1.ffffffp127 is FLT_MAX plus half an ulp: from there (a tie, and
  // FLT_MAX's last bit is odd) the nearest float is infinity.
  if (std::isfinite(number) && std::fabs(number) >= 0x1.ffffffp127) {
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    return number > 0 ? kInfinity : -kInfinity;
  }
  return static_cast<float>(number);
}

}  // namespace detail

namespace {

// Public decoders put the fault into one sentence.
template <typename T> Decoded<T> decode_as(const Json& value) {
  auto decoded = detail::decode_value<T>(value);
  if (!decoded) return std::unexpected(detail::describe(decoded.error()));
  return std::move(*decoded);
}

}  // namespace

Decoded<bool> decode_bool(const Json& value) { return decode_as<bool>(value); }
Decoded<std::string> decode_string(const Json& value) { return decode_as<std::string>(value); }
Decoded<std::uint8_t> decode_u8(const Json& value) { return decode_as<std::uint8_t>(value); }
Decoded<std::uint32_t> decode_u32(const Json& value) { return decode_as<std::uint32_t>(value); }
Decoded<std::uint64_t> decode_u64(const Json& value) { return decode_as<std::uint64_t>(value); }
Decoded<float> decode_f32(const Json& value) { return decode_as<float>(value); }
Decoded<double> decode_f64(const Json& value) { return decode_as<double>(value); }
Decoded<std::vector<std::string>> decode_string_array(const Json& value) {
  return decode_as<std::vector<std::string>>(value);
}

Decoded<ImageFormat> decode_image_format(const Json& value) { return decode_as<ImageFormat>(value); }
Decoded<pipeline::CompressionMode> decode_compression_mode(const Json& value) {
  return decode_as<pipeline::CompressionMode>(value);
}
Decoded<pipeline::ResizeMode> decode_resize_mode(const Json& value) { return decode_as<pipeline::ResizeMode>(value); }
Decoded<pipeline::JobConfig> decode_job_config(const Json& value) { return decode_as<pipeline::JobConfig>(value); }
Decoded<pdf::PdfLayoutMode> decode_pdf_layout_mode(const Json& value) { return decode_as<pdf::PdfLayoutMode>(value); }
Decoded<pdf::PageSize> decode_page_size(const Json& value) { return decode_as<pdf::PageSize>(value); }
Decoded<pdf::PdfExportOptions> decode_pdf_export_options(const Json& value) {
  return decode_as<pdf::PdfExportOptions>(value);
}
Decoded<Preset> decode_preset(const Json& value) { return decode_as<Preset>(value); }
Decoded<Preferences> decode_preferences(const Json& value) { return decode_as<Preferences>(value); }

OrderedJson encode_f64(double value) {
  if (!std::isfinite(value)) return nullptr;
  // The writer prints a double as its shortest round-trip decimal and adds ".0" to whole values.
  return OrderedJson(value);
}

OrderedJson encode_f32(float value) {
  if (!std::isfinite(value)) return nullptr;
  // Widening 0.1f to double gives 0.10000000149011612. The float's own shortest decimal, read
  // back as a double, is a double whose shortest decimal is that same text, so the writer prints
  // the digits the float needs and no more.
  char text[64];
  auto printed = std::to_chars(text, text + sizeof text, value);
  double widened = 0.0;
  std::from_chars(text, printed.ptr, widened);
  return OrderedJson(widened);
}

std::string_view image_format_name(ImageFormat format) { return detail::enum_name(format); }

OrderedJson encode_image_format(ImageFormat format) { return detail::encode_value(format); }
OrderedJson encode_compression_mode(const pipeline::CompressionMode& mode) { return detail::encode_value(mode); }
OrderedJson encode_resize_mode(const pipeline::ResizeMode& mode) { return detail::encode_value(mode); }
OrderedJson encode_job_config(const pipeline::JobConfig& config) { return detail::encode_value(config); }
OrderedJson encode_preset(const Preset& preset) { return detail::encode_value(preset); }
OrderedJson encode_preferences(const Preferences& preferences) { return detail::encode_value(preferences); }
OrderedJson encode_validation_result(const formats::ValidationResult& result) { return detail::encode_value(result); }
OrderedJson encode_source_path(const formats::SourcePath& source) { return detail::encode_value(source); }
OrderedJson encode_process_result(const pipeline::ProcessResult& result) { return detail::encode_value(result); }
OrderedJson encode_pdf_export_result(const pdf::PdfExportResult& result) { return detail::encode_value(result); }
OrderedJson encode_progress_payload(const ProgressPayload& payload) { return detail::encode_value(payload); }

namespace {

// The shortest decimal that reads back to `value`, written out in positional form with at least
// one digit after the point. The JSON library switches to exponent form outside 1e-5 to 1e15
// ("1e+15", "1e-07"), which the records' number form does not allow. The digits are the shortest
// round-trip ones (to_chars), so 3.4028235e38 becomes 34028235 followed by zeros rather than the
// double's exact 39-digit value.
void append_float(std::string& out, double value) {
  char text[32];
  const auto printed = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  const std::string_view scientific(text, static_cast<std::size_t>(printed.ptr - text));
  const std::size_t e = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, e);
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  int exponent = 0;
  const std::string_view power = scientific.substr(e + 1);
  std::from_chars(power.data() + (power.front() == '+' ? 1 : 0), power.data() + power.size(), exponent);
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return;
  }
  // The first exponent + 1 digits stand before the point, padded with zeros when there are fewer.
  const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= whole) {
    out += digits;
    out.append(whole - digits.size(), '0');
    out += ".0";
  } else {
    out.append(digits, 0, whole);
    out += '.';
    out.append(digits, whole);
  }
}

// The library's own writer for everything but floats: same layout as dump(indent), so strings,
// escapes and invalid UTF-8 come out as before.
void append_json(std::string& out, const OrderedJson& value, int indent, int depth) {
  const auto newline = [&](int level) {
    if (indent < 0) return;
    out += '\n';
    out.append(static_cast<std::size_t>(indent * level), ' ');
  };
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (std::isfinite(number)) append_float(out, number);
    else out += "null";
  } else if (value.is_object() && !value.empty()) {
    out += '{';
    bool first = true;
    for (auto member = value.begin(); member != value.end(); ++member) {
      if (!first) out += ',';
      first = false;
      newline(depth + 1);
      out += OrderedJson(member.key()).dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
      out += indent < 0 ? ":" : ": ";
      append_json(out, member.value(), indent, depth + 1);
    }
    newline(depth);
    out += '}';
  } else if (value.is_array() && !value.empty()) {
    out += '[';
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ',';
      first = false;
      newline(depth + 1);
      append_json(out, element, indent, depth + 1);
    }
    newline(depth);
    out += ']';
  } else {
    out += value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
  }
}

}  // namespace

std::string compact_json(const OrderedJson& value) {
  std::string out;
  append_json(out, value, -1, 0);
  return out;
}

std::string indented_json(const OrderedJson& value) {
  std::string out;
  append_json(out, value, 2, 0);
  return out;
}

std::size_t json_nesting_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > limit) return limit + 1;
        deepest = std::max(deepest, depth);
        break;
      case ']':
      case '}':
        // A stray closer makes the text malformed; the parser refuses it at that point, before
        // any deeper part, so counting on from zero never hides real depth.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

Decoded<Json> parse_outside_json(std::string_view text, std::size_t max_depth) {
  if (json_nesting_depth(text, max_depth) > max_depth) {
    return std::unexpected("JSON nested deeper than " + std::to_string(max_depth) + " levels");
  }
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& error) {
    // The library's messages start with an internal tag such as "[json.exception.parse_error.101] ";
    // the rest ("parse error at line 1, column 5: ...") is what a reader can use.
    std::string_view message = error.what();
    if (auto tag_end = message.find("] "); !message.empty() && message.front() == '[' && tag_end != message.npos) {
      message.remove_prefix(tag_end + 2);
    }
    return std::unexpected(std::string(message));
  }
}

}  // namespace vantorel::commands
