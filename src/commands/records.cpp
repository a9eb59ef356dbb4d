#include "commands/records.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

namespace vantorel::commands {
namespace {

using pipeline::CompressionMode;
using pipeline::JobConfig;
using pipeline::ResizeMode;

// A decoding failure before it is put into one sentence: `path` locates the member inside the
// record being decoded ("compression.quality", "presets[2].name"), `text` says what is wrong.
struct Fault {
  std::string path;
  std::string text;
};

template <typename T>
using R = std::expected<T, Fault>;

std::string sentence(const Fault& fault) {
  if (fault.path.empty()) return fault.text;
  return fault.path + ": " + fault.text;
}

// Prefixes the member's key to the location of a fault found inside it.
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
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string \"" + shortened(value.get_ref<const std::string&>()) + "\"";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    default:
      return "an unsupported value";
  }
}

Fault wrong_type(const Json& found, std::string_view expected) {
  return Fault{{}, "invalid type: " + describe_found(found) + ", expected " + std::string(expected)};
}

Fault wrong_value(const Json& found, std::string_view expected) {
  return Fault{{}, "invalid value: " + describe_found(found) + ", expected " + std::string(expected)};
}

Fault missing(std::string_view key) { return Fault{{}, "missing field `" + std::string(key) + "`"}; }

// --- Plain values. ---

R<bool> bool_of(const Json& value) {
  if (!value.is_boolean()) return std::unexpected(wrong_type(value, "a boolean"));
  return value.get<bool>();
}

R<std::string> string_of(const Json& value) {
  if (!value.is_string()) return std::unexpected(wrong_type(value, "a string"));
  return value.get<std::string>();
}

// Integers are refused when written with a fraction or an exponent (85.0 included), when
// negative, or when beyond the field's width. nlohmann keeps a number's lexical kind: only digits
// without '.', 'e' or '-' parse as number_unsigned.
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

constexpr std::string_view kU8 = "an integer from 0 to 255";
constexpr std::string_view kU32 = "an integer from 0 to 4294967295";
constexpr std::string_view kU64 = "an integer from 0 to 18446744073709551615";

R<std::uint8_t> u8_of(const Json& value) {
  auto number = unsigned_of(value, std::numeric_limits<std::uint8_t>::max(), kU8);
  if (!number) return std::unexpected(number.error());
  return static_cast<std::uint8_t>(*number);
}

R<std::uint32_t> u32_of(const Json& value) {
  auto number = unsigned_of(value, std::numeric_limits<std::uint32_t>::max(), kU32);
  if (!number) return std::unexpected(number.error());
  return static_cast<std::uint32_t>(*number);
}

R<std::uint64_t> u64_of(const Json& value) {
  return unsigned_of(value, std::numeric_limits<std::uint64_t>::max(), kU64);
}

R<double> f64_of(const Json& value) {
  if (!value.is_number()) return std::unexpected(wrong_type(value, "a number"));
  return value.get<double>();
}

R<float> f32_of(const Json& value) {
  auto wide = f64_of(value);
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

R<std::vector<std::string>> string_array_of(const Json& value) {
  if (!value.is_array()) return std::unexpected(wrong_type(value, "an array of strings"));
  std::vector<std::string> strings;
  strings.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto item = string_of(value[i]);
    if (!item) return std::unexpected(inside_index(i, item.error()));
    strings.push_back(std::move(*item));
  }
  return strings;
}

// --- Records. ---

template <typename T>
using Decoder = R<T> (*)(const Json&);

// A required member: missing or undecodable, the fault names it.
template <typename T>
R<T> member(const Json& object, const char* key, Decoder<T> decode) {
  auto it = object.find(key);
  if (it == object.end()) return std::unexpected(missing(key));
  auto decoded = decode(*it);
  if (!decoded) return std::unexpected(inside(key, decoded.error()));
  return decoded;
}

#define TRY_MEMBER(var, object, key, decoder)                        \
  auto var = member(object, key, decoder);                          \
  if (!var) return std::unexpected(std::move(var.error()))

template <typename T>
struct Named {
  std::string_view name;
  T value;
};

template <typename T>
std::string list_names(std::span<const Named<T>> names) {
  std::string list;
  for (const auto& entry : names) {
    if (!list.empty()) list += ", ";
    list.push_back('`');
    list.append(entry.name).push_back('`');
  }
  return list;
}

// A plain enumeration: a string matched exactly (case-sensitive, no aliases).
template <typename T>
R<T> named_of(const Json& value, std::span<const Named<T>> names) {
  if (!value.is_string()) return std::unexpected(wrong_type(value, "a string"));
  const auto& text = value.get_ref<const std::string&>();
  for (const auto& entry : names) {
    if (entry.name == text) return entry.value;
  }
  return std::unexpected(Fault{{}, "unknown variant `" + shortened(text) + "`, expected one of " + list_names(names)});
}

const Named<ImageFormat> kFormats[] = {
    {"jpeg", ImageFormat::Jpeg}, {"png", ImageFormat::Png}, {"webp", ImageFormat::Webp},
    {"tiff", ImageFormat::Tiff}, {"gif", ImageFormat::Gif},  {"bmp", ImageFormat::Bmp},
    {"avif", ImageFormat::Avif},
};

const Named<pdf::PageSize> kPageSizes[] = {
    {"fitToImage", pdf::PageSize::FitToImage}, {"a4", pdf::PageSize::A4}, {"letter", pdf::PageSize::Letter}};

R<ImageFormat> image_format_of(const Json& value) { return named_of<ImageFormat>(value, kFormats); }
R<pdf::PageSize> page_size_of(const Json& value) { return named_of<pdf::PageSize>(value, kPageSizes); }

// A tagged union: an object whose `mode` (anywhere among its keys) names the variant; the
// variant's own fields sit beside it and are all required; any other key is ignored.
template <typename Variant>
using VariantDecoder = R<Variant> (*)(const Json& object);

template <typename Variant>
R<Variant> tagged_of(const Json& value, std::span<const Named<VariantDecoder<Variant>>> variants) {
  if (!value.is_object()) return std::unexpected(wrong_type(value, "an object with a `mode` key"));
  auto mode = value.find("mode");
  if (mode == value.end()) return std::unexpected(missing("mode"));
  if (!mode->is_string()) return std::unexpected(inside("mode", wrong_type(*mode, "a string")));
  const auto& name = mode->get_ref<const std::string&>();
  for (const auto& variant : variants) {
    if (variant.name == name) return variant.value(value);
  }
  return std::unexpected(inside(
      "mode", Fault{{}, "unknown variant `" + shortened(name) + "`, expected one of " + list_names(variants)}));
}

R<CompressionMode> quality_mode(const Json& object) {
  TRY_MEMBER(quality, object, "quality", u8_of);
  return pipeline::QualityMode{*quality};
}

R<CompressionMode> target_size_mode(const Json& object) {
  TRY_MEMBER(max_kb, object, "maxKb", u32_of);
  return pipeline::TargetSizeMode{*max_kb};
}

const Named<VariantDecoder<CompressionMode>> kCompressionModes[] = {
    {"quality", quality_mode}, {"targetSize", target_size_mode}};

R<CompressionMode> compression_of(const Json& value) {
  return tagged_of<CompressionMode>(value, kCompressionModes);
}

R<ResizeMode> resize_original(const Json&) { return pipeline::ResizeOriginal{}; }

R<ResizeMode> resize_percentage(const Json& object) {
  TRY_MEMBER(percent, object, "percent", f32_of);
  return pipeline::ResizePercentage{*percent};
}

R<ResizeMode> resize_fit_within(const Json& object) {
  TRY_MEMBER(width, object, "width", u32_of);
  TRY_MEMBER(height, object, "height", u32_of);
  return pipeline::ResizeFitWithin{*width, *height};
}

R<ResizeMode> resize_exact_stretch(const Json& object) {
  TRY_MEMBER(width, object, "width", u32_of);
  TRY_MEMBER(height, object, "height", u32_of);
  return pipeline::ResizeExactStretch{*width, *height};
}

R<ResizeMode> resize_crop(const Json& object) {
  TRY_MEMBER(x, object, "x", u32_of);
  TRY_MEMBER(y, object, "y", u32_of);
  TRY_MEMBER(width, object, "width", u32_of);
  TRY_MEMBER(height, object, "height", u32_of);
  return pipeline::ResizeCrop{*x, *y, *width, *height};
}

const Named<VariantDecoder<ResizeMode>> kResizeModes[] = {
    {"original", resize_original},         {"percentage", resize_percentage},
    {"fitWithin", resize_fit_within},      {"exactStretch", resize_exact_stretch},
    {"crop", resize_crop}};

R<ResizeMode> resize_of(const Json& value) { return tagged_of<ResizeMode>(value, kResizeModes); }

constexpr std::string_view kRgb = "an array of 3 integers from 0 to 255";

R<std::array<std::uint8_t, 3>> rgb_of(const Json& value) {
  if (!value.is_array()) return std::unexpected(wrong_type(value, kRgb));
  if (value.size() != 3) {
    return std::unexpected(Fault{{}, "invalid length " + std::to_string(value.size()) + ", expected " + std::string(kRgb)});
  }
  std::array<std::uint8_t, 3> rgb{};
  for (std::size_t i = 0; i < 3; ++i) {
    auto channel = u8_of(value[i]);
    if (!channel) return std::unexpected(inside_index(i, channel.error()));
    rgb[i] = *channel;
  }
  return rgb;
}

R<JobConfig> job_config_of(const Json& value) {
  if (!value.is_object()) return std::unexpected(wrong_type(value, "an object"));
  TRY_MEMBER(target_format, value, "targetFormat", image_format_of);
  TRY_MEMBER(compression, value, "compression", compression_of);
  TRY_MEMBER(webp_lossless, value, "webpLossless", bool_of);
  TRY_MEMBER(resize, value, "resize", resize_of);
  TRY_MEMBER(strip_color_profile, value, "stripColorProfile", bool_of);
  TRY_MEMBER(jpeg_background, value, "jpegBackground", rgb_of);
  JobConfig config;
  config.target_format = *target_format;
  config.compression = *compression;
  config.webp_lossless = *webp_lossless;
  config.resize = *resize;
  config.strip_color_profile = *strip_color_profile;
  config.jpeg_background = *jpeg_background;
  config.for_estimate = false;
  return config;
}

R<pdf::PdfLayoutMode> layout_one_per_page(const Json&) { return pdf::LayoutOnePerPage{}; }

R<pdf::PdfLayoutMode> layout_grid(const Json& object) {
  TRY_MEMBER(rows, object, "rows", u32_of);
  TRY_MEMBER(cols, object, "cols", u32_of);
  return pdf::LayoutGrid{*rows, *cols};
}

const Named<VariantDecoder<pdf::PdfLayoutMode>> kLayouts[] = {
    {"onePerPage", layout_one_per_page}, {"grid", layout_grid}};

R<pdf::PdfLayoutMode> layout_of(const Json& value) { return tagged_of<pdf::PdfLayoutMode>(value, kLayouts); }

R<pdf::PdfExportOptions> pdf_options_of(const Json& value) {
  if (!value.is_object()) return std::unexpected(wrong_type(value, "an object"));
  TRY_MEMBER(layout, value, "layout", layout_of);
  TRY_MEMBER(page_size, value, "pageSize", page_size_of);
  TRY_MEMBER(margin_pt, value, "marginPt", f32_of);
  TRY_MEMBER(dpi, value, "dpi", f32_of);
  return pdf::PdfExportOptions{*layout, *page_size, *margin_pt, *dpi};
}

R<Preset> preset_of(const Json& value) {
  if (!value.is_object()) return std::unexpected(wrong_type(value, "an object"));
  TRY_MEMBER(name, value, "name", string_of);
  TRY_MEMBER(config, value, "config", job_config_of);
  return Preset{std::move(*name), *config};
}

R<std::optional<std::string>> optional_string_of(const Json& value) {
  if (value.is_null()) return std::optional<std::string>{};
  if (!value.is_string()) return std::unexpected(wrong_type(value, "a string or null"));
  return std::optional<std::string>{value.get<std::string>()};
}

R<std::vector<Preset>> presets_of(const Json& value) {
  if (!value.is_array()) return std::unexpected(wrong_type(value, "an array of presets"));
  std::vector<Preset> presets;
  presets.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto preset = preset_of(value[i]);
    if (!preset) return std::unexpected(inside_index(i, preset.error()));
    presets.push_back(std::move(*preset));
  }
  return presets;
}

R<Preferences> preferences_of(const Json& value) {
  if (!value.is_object()) return std::unexpected(wrong_type(value, "an object"));
  Preferences preferences;
  // Not required: a missing key means no folder chosen yet.
  if (auto it = value.find("lastOutputDir"); it != value.end()) {
    auto dir = optional_string_of(*it);
    if (!dir) return std::unexpected(inside("lastOutputDir", dir.error()));
    preferences.last_output_dir = std::move(*dir);
  }
  TRY_MEMBER(default_format, value, "defaultFormat", image_format_of);
  TRY_MEMBER(default_quality, value, "defaultQuality", u8_of);
  TRY_MEMBER(strip_color_profile, value, "stripColorProfile", bool_of);
  TRY_MEMBER(window_width, value, "windowWidth", f64_of);
  TRY_MEMBER(window_height, value, "windowHeight", f64_of);
  // Not required: a missing key means no presets; null is not a list and is refused.
  if (auto it = value.find("presets"); it != value.end()) {
    auto presets = presets_of(*it);
    if (!presets) return std::unexpected(inside("presets", presets.error()));
    preferences.presets = std::move(*presets);
  }
  preferences.default_format = *default_format;
  preferences.default_quality = *default_quality;
  preferences.strip_color_profile = *strip_color_profile;
  preferences.window_width = *window_width;
  preferences.window_height = *window_height;
  return preferences;
}

#undef TRY_MEMBER

// Public decoders put the fault into one sentence.
template <typename T>
Decoded<T> finish(R<T> decoded) {
  if (!decoded) return std::unexpected(sentence(decoded.error()));
  return std::move(*decoded);
}

template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// clang does not deduce aggregate bases by itself yet.
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

OrderedJson unsigned_json(std::uint64_t value) { return OrderedJson(value); }

}  // namespace

Decoded<bool> decode_bool(const Json& value) { return finish(bool_of(value)); }
Decoded<std::string> decode_string(const Json& value) { return finish(string_of(value)); }
Decoded<std::uint8_t> decode_u8(const Json& value) { return finish(u8_of(value)); }
Decoded<std::uint32_t> decode_u32(const Json& value) { return finish(u32_of(value)); }
Decoded<std::uint64_t> decode_u64(const Json& value) { return finish(u64_of(value)); }
Decoded<float> decode_f32(const Json& value) { return finish(f32_of(value)); }
Decoded<double> decode_f64(const Json& value) { return finish(f64_of(value)); }
Decoded<std::vector<std::string>> decode_string_array(const Json& value) {
  return finish(string_array_of(value));
}

Decoded<ImageFormat> decode_image_format(const Json& value) { return finish(image_format_of(value)); }
Decoded<pipeline::CompressionMode> decode_compression_mode(const Json& value) {
  return finish(compression_of(value));
}
Decoded<pipeline::ResizeMode> decode_resize_mode(const Json& value) { return finish(resize_of(value)); }
Decoded<pipeline::JobConfig> decode_job_config(const Json& value) { return finish(job_config_of(value)); }
Decoded<pdf::PdfLayoutMode> decode_pdf_layout_mode(const Json& value) { return finish(layout_of(value)); }
Decoded<pdf::PageSize> decode_page_size(const Json& value) { return finish(page_size_of(value)); }
Decoded<pdf::PdfExportOptions> decode_pdf_export_options(const Json& value) {
  return finish(pdf_options_of(value));
}
Decoded<Preset> decode_preset(const Json& value) { return finish(preset_of(value)); }
Decoded<Preferences> decode_preferences(const Json& value) { return finish(preferences_of(value)); }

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

std::string_view image_format_name(ImageFormat format) {
  for (const auto& entry : kFormats) {
    if (entry.value == format) return entry.name;
  }
  return "jpeg";  // unreachable: every enumerator is in the table
}

OrderedJson encode_image_format(ImageFormat format) { return std::string(image_format_name(format)); }

OrderedJson encode_compression_mode(const pipeline::CompressionMode& mode) {
  return std::visit(
      Overloaded{
          [](const pipeline::QualityMode& m) {
            OrderedJson json;
            json["mode"] = "quality";
            json["quality"] = unsigned_json(m.quality);
            return json;
          },
          [](const pipeline::TargetSizeMode& m) {
            OrderedJson json;
            json["mode"] = "targetSize";
            json["maxKb"] = unsigned_json(m.max_kb);
            return json;
          },
      },
      mode);
}

OrderedJson encode_resize_mode(const pipeline::ResizeMode& mode) {
  return std::visit(
      Overloaded{
          [](const pipeline::ResizeOriginal&) {
            OrderedJson json;
            json["mode"] = "original";
            return json;
          },
          [](const pipeline::ResizePercentage& m) {
            OrderedJson json;
            json["mode"] = "percentage";
            json["percent"] = encode_f32(m.percent);
            return json;
          },
          [](const pipeline::ResizeFitWithin& m) {
            OrderedJson json;
            json["mode"] = "fitWithin";
            json["width"] = unsigned_json(m.width);
            json["height"] = unsigned_json(m.height);
            return json;
          },
          [](const pipeline::ResizeExactStretch& m) {
            OrderedJson json;
            json["mode"] = "exactStretch";
            json["width"] = unsigned_json(m.width);
            json["height"] = unsigned_json(m.height);
            return json;
          },
          [](const pipeline::ResizeCrop& m) {
            OrderedJson json;
            json["mode"] = "crop";
            json["x"] = unsigned_json(m.x);
            json["y"] = unsigned_json(m.y);
            json["width"] = unsigned_json(m.width);
            json["height"] = unsigned_json(m.height);
            return json;
          },
      },
      mode);
}

OrderedJson encode_job_config(const pipeline::JobConfig& config) {
  OrderedJson json;
  json["targetFormat"] = encode_image_format(config.target_format);
  json["compression"] = encode_compression_mode(config.compression);
  json["webpLossless"] = config.webp_lossless;
  json["resize"] = encode_resize_mode(config.resize);
  json["stripColorProfile"] = config.strip_color_profile;
  json["jpegBackground"] = OrderedJson::array();
  for (std::uint8_t channel : config.jpeg_background) json["jpegBackground"].push_back(unsigned_json(channel));
  return json;
}

OrderedJson encode_preset(const Preset& preset) {
  OrderedJson json;
  json["name"] = preset.name;
  json["config"] = encode_job_config(preset.config);
  return json;
}

OrderedJson encode_preferences(const Preferences& preferences) {
  OrderedJson json;
  json["lastOutputDir"] = preferences.last_output_dir ? OrderedJson(*preferences.last_output_dir) : OrderedJson();
  json["defaultFormat"] = encode_image_format(preferences.default_format);
  json["defaultQuality"] = unsigned_json(preferences.default_quality);
  json["stripColorProfile"] = preferences.strip_color_profile;
  json["windowWidth"] = encode_f64(preferences.window_width);
  json["windowHeight"] = encode_f64(preferences.window_height);
  json["presets"] = OrderedJson::array();
  for (const auto& preset : preferences.presets) json["presets"].push_back(encode_preset(preset));
  return json;
}

OrderedJson encode_validation_result(const formats::ValidationResult& result) {
  OrderedJson json;
  json["path"] = result.path;
  json["valid"] = result.valid;
  json["error"] = result.error ? OrderedJson(*result.error) : OrderedJson();
  json["format"] = result.format ? encode_image_format(*result.format) : OrderedJson();
  json["width"] = result.width ? unsigned_json(*result.width) : OrderedJson();
  json["height"] = result.height ? unsigned_json(*result.height) : OrderedJson();
  return json;
}

OrderedJson encode_source_path(const formats::SourcePath& source) {
  OrderedJson json;
  json["path"] = source.path;
  json["subdir"] = source.subdir;
  return json;
}

OrderedJson encode_process_result(const pipeline::ProcessResult& result) {
  OrderedJson json;
  json["outputPath"] = result.output_path;
  json["bytesBefore"] = unsigned_json(result.bytes_before);
  json["bytesAfter"] = unsigned_json(result.bytes_after);
  json["width"] = unsigned_json(result.width);
  json["height"] = unsigned_json(result.height);
  json["keptOriginalEncoding"] = result.kept_original_encoding;
  json["targetSizeMissed"] = result.target_size_missed;
  return json;
}

OrderedJson encode_pdf_export_result(const pdf::PdfExportResult& result) {
  OrderedJson json;
  json["outputPath"] = result.output_path;
  json["imageCount"] = unsigned_json(result.image_count);
  json["pageCount"] = unsigned_json(result.page_count);
  json["bytesWritten"] = unsigned_json(result.bytes_written);
  return json;
}

OrderedJson encode_progress_payload(const ProgressPayload& payload) {
  OrderedJson json;
  json["path"] = payload.path;
  json["stage"] = payload.stage;
  return json;
}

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
      case '"':
        in_string = true;
        break;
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
      default:
        break;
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
