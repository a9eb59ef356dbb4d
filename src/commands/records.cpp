#include "commands/records.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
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

Fault not_text() { return Fault{{}, "invalid value: a string with a lone surrogate, expected Unicode text"}; }

namespace {

// The length of the well-formed UTF-8 sequence that starts at text[at] (no overlong form, no
// surrogate, nothing past U+10FFFF), or 0 when none starts there.
std::size_t utf8_sequence(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t code = 0;
  std::uint32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1Fu, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0Fu, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3Fu);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// U+DC00 + byte in generalised UTF-8: ED, then B2 or B3, then the byte's low six bits.
void append_surrogate(std::string& out, unsigned char byte) {
  const std::uint32_t code = 0xDC00u + byte;
  out += static_cast<char>(0xE0 | code >> 12);
  out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
  out += static_cast<char>(0x80 | (code & 0x3F));
}

// The byte that a lone surrogate U+DC80..U+DCFF at text[at] stands for.
std::optional<unsigned char> surrogate_byte(std::string_view text, std::size_t at) {
  if (text.size() - at < 3) return std::nullopt;
  const auto first = static_cast<unsigned char>(text[at]);
  const auto second = static_cast<unsigned char>(text[at + 1]);
  const auto third = static_cast<unsigned char>(text[at + 2]);
  if (first != 0xED || (second != 0xB2 && second != 0xB3) || (third & 0xC0) != 0x80) return std::nullopt;
  return static_cast<unsigned char>((second & 0x03) << 6 | (third & 0x3F));
}

}  // namespace

std::string path_to_wire(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t run = 0;  // the start of the bytes that are text, copied whole
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
    } else if (const std::size_t length = utf8_sequence(bytes, i)) {
      i += length;
    } else {
      out.append(bytes.substr(run, i - run));
      append_surrogate(out, static_cast<unsigned char>(bytes[i]));
      run = ++i;
    }
  }
  out.append(bytes.substr(run));
  return out;
}

std::string path_from_wire(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t run = 0;
  for (auto at = text.find('\xED'); at != std::string_view::npos; at = text.find('\xED', at + 1)) {
    const auto byte = surrogate_byte(text, at);
    if (!byte) continue;
    out.append(text.substr(run, at - run));
    out += static_cast<char>(*byte);
    run = at + 3;
    at += 2;
  }
  out.append(text.substr(run));
  return out;
}

bool holds_surrogate(std::string_view text) {
  // UTF-8 writes U+D800..U+DFFF as ED A0..BF xx; no other sequence starts ED A0..BF.
  for (auto at = text.find('\xED'); at != std::string_view::npos; at = text.find('\xED', at + 1)) {
    if (at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0xA0) return true;
  }
  return false;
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

OrderedJson encode_path(std::string_view path) { return OrderedJson(detail::path_to_wire(path)); }
Decoded<std::string> decode_path(const Json& value) {
  auto decoded = detail::decode_value<std::string, contract::Form::Path>(value);
  if (!decoded) return std::unexpected(detail::describe(decoded.error()));
  return std::move(*decoded);
}
Decoded<std::vector<std::string>> decode_path_array(const Json& value) {
  auto decoded = detail::decode_value<std::vector<std::string>, contract::Form::Path>(value);
  if (!decoded) return std::unexpected(detail::describe(decoded.error()));
  return std::move(*decoded);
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

// The library's writer, which refuses invalid UTF-8 unless told to replace it.
void append_library_value(std::string& out, const OrderedJson& value) {
  out += value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// A string holding lone surrogates (a path's bytes that are not UTF-8), which the library's writer
// cannot write: each as a "\udcXX" escape, the runs between them as the library writes them.
void append_with_surrogates(std::string& out, const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  const std::string_view whole(text);
  std::size_t run = 0;
  auto flush = [&](std::size_t end) {
    if (end == run) return;
    std::string quoted;
    append_library_value(quoted, OrderedJson(std::string(whole.substr(run, end - run))));
    out.append(quoted, 1, quoted.size() - 2);  // without its quotes
  };
  for (std::size_t i = 0; i < whole.size();) {
    const auto byte = detail::surrogate_byte(whole, i);
    if (!byte) {
      ++i;
      continue;
    }
    flush(i);
    out += "\\udc";
    out += kHex[*byte >> 4];
    out += kHex[*byte & 0x0F];
    i += 3;
    run = i;
  }
  flush(whole.size());
  out += '"';
}

// The library's own writer for everything but floats and strings: same layout as dump(indent), so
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
      if (detail::holds_surrogate(member.key())) append_with_surrogates(out, member.key());
      else append_library_value(out, OrderedJson(member.key()));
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
  } else if (value.is_string() && detail::holds_surrogate(value.get_ref<const std::string&>())) {
    append_with_surrogates(out, value.get_ref<const std::string&>());
  } else {
    append_library_value(out, value);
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

namespace {

// The JSON library refuses a lone surrogate in a string, so a path's byte ("\udce9") reaches it in
// a form it takes: each escaped lone U+DC80..U+DCFF becomes "\u0000\u00XX" (a NUL, then the byte
// as a Latin-1 character), and each escaped NUL becomes "\u0000\u0000", so that every NUL in a
// parsed string starts one of the two pairs and restore_surrogates() can undo them exactly.

std::optional<std::uint32_t> hex_unit(std::string_view text, std::size_t at) {
  if (text.size() - at < 4) return std::nullopt;
  std::uint32_t unit = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const char c = text[at + k];
    unit <<= 4;
    if (c >= '0' && c <= '9') unit |= static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') unit |= static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') unit |= static_cast<std::uint32_t>(c - 'A' + 10);
    else return std::nullopt;
  }
  return unit;
}

// Calls visit(at, unit, lone) for each "\uXXXX" escape inside a string of `text`, `at` its
// backslash; `lone` when it is a U+DC80..U+DCFF that no high surrogate escape just before pairs.
// Malformed text is not judged: the parser refuses it.
template <typename Visit> void for_each_unicode_escape(std::string_view text, Visit visit) {
  bool in_string = false;
  bool after_high = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      after_high = false;
    } else if (c == '"') {
      in_string = false;
    } else if (c != '\\') {
      after_high = false;
    } else if (i + 1 < text.size() && text[i + 1] == 'u') {
      const auto unit = hex_unit(text, i + 2);
      if (!unit) {
        after_high = false;
        ++i;
        continue;
      }
      visit(i, *unit, *unit >= 0xDC80 && *unit <= 0xDCFF && !after_high);
      after_high = *unit >= 0xD800 && *unit <= 0xDBFF;
      i += 5;
    } else {
      after_high = false;
      ++i;  // the escaped character, which may be a quote
    }
  }
}

// The text with its lone surrogates marked, or nothing when it holds none.
std::optional<std::string> mark_lone_surrogates(std::string_view text) {
  // Most text holds no escaped low surrogate at all, which one search tells.
  bool maybe = false;
  for (auto at = text.find("\\u"); !maybe && at != std::string_view::npos; at = text.find("\\u", at + 2)) {
    maybe = at + 3 < text.size() && (text[at + 2] | 0x20) == 'd' && (text[at + 3] | 0x20) == 'c';
  }
  if (!maybe) return std::nullopt;
  bool any = false;
  for_each_unicode_escape(text, [&](std::size_t, std::uint32_t, bool lone) { any = any || lone; });
  if (!any) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string marked;
  marked.reserve(text.size() + text.size() / 2);
  std::size_t copied = 0;
  for_each_unicode_escape(text, [&](std::size_t at, std::uint32_t unit, bool lone) {
    if (!lone && unit != 0) return;
    const std::uint32_t byte = lone ? unit & 0xFF : 0;
    marked.append(text.substr(copied, at - copied));
    marked += "\\u0000\\u00";
    marked += kHex[byte >> 4];
    marked += kHex[byte & 0x0F];
    copied = at + 6;
  });
  marked.append(text.substr(copied));
  return marked;
}

// A marked string as it was sent: "NUL NUL" a NUL, "NUL U+0080..U+00FF" that byte's surrogate.
std::string restored(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\0') {
      out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '\0') {
      out += '\0';
      ++i;
    } else if (i + 2 < text.size()) {
      // U+0080..U+00FF is C2 or C3 followed by one continuation byte.
      const auto lead = static_cast<unsigned char>(text[i + 1]);
      const auto next = static_cast<unsigned char>(text[i + 2]);
      detail::append_surrogate(out, static_cast<unsigned char>((lead & 0x03) << 6 | (next & 0x3F)));
      i += 2;
    }
  }
  return out;
}

void restore_surrogates(Json& value) {
  if (value.is_string()) {
    auto& text = value.get_ref<std::string&>();
    if (text.find('\0') != std::string::npos) text = restored(text);
  } else if (value.is_array()) {
    for (auto& item : value) restore_surrogates(item);
  } else if (value.is_object()) {
    bool marked_key = false;
    for (auto member = value.begin(); member != value.end(); ++member) {
      restore_surrogates(member.value());
      marked_key = marked_key || member.key().find('\0') != std::string::npos;
    }
    if (!marked_key) return;
    Json renamed = Json::object();
    for (auto member = value.begin(); member != value.end(); ++member) {
      renamed[restored(member.key())] = std::move(member.value());
    }
    value = std::move(renamed);
  }
}

}  // namespace

Decoded<Json> parse_outside_json(std::string_view text, std::size_t max_depth) {
  if (json_nesting_depth(text, max_depth) > max_depth) {
    return std::unexpected("JSON nested deeper than " + std::to_string(max_depth) + " levels");
  }
  const auto marked = mark_lone_surrogates(text);
  const std::string_view parsed = marked ? std::string_view(*marked) : text;
  try {
    Json document = Json::parse(parsed.begin(), parsed.end());
    if (marked) restore_surrogates(document);
    return document;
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
