// commands/record_table.h: every record that crosses between the page and the native side,
// described once. A record is a struct with a table of its JSON keys, in the order they are
// written, each bound to the member it holds; an enumeration lists its names; a tagged union is a
// std::variant whose alternatives are records that each name their variant. The JSON codec
// (records.cpp) and the page's types and guards (tools/records_ts.cpp writes
// ui/src/bridge/records.generated.ts) both follow from these tables, so a key, a width, a variant
// or a record is added or changed here and nowhere else.
//
// Member types map to the wire: bool, std::string, std::uint8_t / std::uint32_t / std::uint64_t
// (u8, u32, u64: whole numbers within the width), float / double (f32, f64), std::optional (the
// value or null), std::vector (an array), std::array (an array of exactly that length), and any
// type described here. Nothing in this header knows JSON.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>
#include "formats/image_format.h"
#include "formats/source_paths.h"
#include "formats/validate.h"
#include "pdf/export_options.h"
#include "pipeline/job_config.h"
#include "product.h"

namespace vantorel::commands {

// A named, saved set of job settings.
struct Preset {
  std::string name;
  pipeline::JobConfig config;
};

// What the program remembers between runs. The defaults are the values of a first start.
struct Preferences {
  std::optional<std::string> last_output_dir;
  formats::ImageFormat default_format = formats::ImageFormat::Jpeg;
  std::uint8_t default_quality = 85;
  bool strip_color_profile = false;
  double window_width = product::kWindowWidth;
  double window_height = product::kWindowHeight;
  std::vector<Preset> presets;
};

// The payload of the "process-progress" event.
struct ProgressPayload {
  std::string path;
  std::string stage;
};

namespace contract {

// The key that names a tagged union's variant; the variant's own fields sit beside it.
inline constexpr std::string_view kTagKey = "mode";

// Every key is always written. A Required key must be present when a record is read; a key that
// MayBeMissing leaves its member at the struct's default when absent (null is still refused where
// the type does not allow it).
enum class Presence { Required, MayBeMissing };

// How a string member travels. Text is Unicode text. A Path holds a path as the system gives it,
// bytes that need not be UTF-8 (names from older systems often are Latin-1); the codec carries it
// byte for byte (records.h says how). A Path member is a string, an optional string or a list.
enum class Form { Text, Path };

template <typename Owner, typename Member, Form F = Form::Text> struct Field {
  // A string literal: the codec looks keys up by its characters.
  std::string_view key;
  Member Owner::*member;
  Presence presence;
  static constexpr Form form = F;
};

template <typename Owner, typename Member> constexpr Field<Owner, Member>
field(std::string_view key, Member Owner::*member, Presence presence = Presence::Required) {
  return {key, member, presence};
}

template <typename Owner, typename Member> constexpr Field<Owner, Member, Form::Path>
path_field(std::string_view key, Member Owner::*member, Presence presence = Presence::Required) {
  return {key, member, presence};
}

template <typename T> struct Named {
  T value;
  std::string_view name;
};
// clang 16 does not deduce an aggregate's arguments by itself yet.
template <typename T> Named(T, std::string_view) -> Named<T>;

// Specialised below for every described type:
//   record:       `name` (the page's type name), `fields` (a tuple of Field, in key order) and,
//                 when arrays of it are read, `plural` (for error texts: "an array of presets");
//   variant:      a record whose `variant` is its `mode` name; it has no page name of its own;
//   union:        `name`; the alternatives are the std::variant's, in the order names are listed;
//   enumeration:  `name` and `names` (every enumerator with its string, in wire order).
template <typename T> struct Describe;

template <> struct Describe<formats::ImageFormat> {
  static constexpr std::string_view name = "ImageFormat";
  static constexpr std::array names{
      Named{formats::ImageFormat::Jpeg, "jpeg"}, Named{formats::ImageFormat::Png, "png"},
      Named{formats::ImageFormat::Webp, "webp"}, Named{formats::ImageFormat::Tiff, "tiff"},
      Named{formats::ImageFormat::Gif, "gif"},   Named{formats::ImageFormat::Bmp, "bmp"},
      Named{formats::ImageFormat::Avif, "avif"},
  };
};

template <> struct Describe<pipeline::QualityMode> {
  static constexpr std::string_view variant = "quality";
  static constexpr auto fields = std::tuple{field("quality", &pipeline::QualityMode::quality)};
};

template <> struct Describe<pipeline::TargetSizeMode> {
  static constexpr std::string_view variant = "targetSize";
  static constexpr auto fields = std::tuple{field("maxKb", &pipeline::TargetSizeMode::max_kb)};
};

template <> struct Describe<pipeline::CompressionMode> { static constexpr std::string_view name = "CompressionMode"; };

template <> struct Describe<pipeline::ResizeOriginal> {
  static constexpr std::string_view variant = "original";
  static constexpr auto fields = std::tuple{};
};

template <> struct Describe<pipeline::ResizePercentage> {
  static constexpr std::string_view variant = "percentage";
  static constexpr auto fields = std::tuple{field("percent", &pipeline::ResizePercentage::percent)};
};

template <> struct Describe<pipeline::ResizeFitWithin> {
  static constexpr std::string_view variant = "fitWithin";
  static constexpr auto fields = std::tuple{field("width", &pipeline::ResizeFitWithin::width),
                                            field("height", &pipeline::ResizeFitWithin::height)};
};

template <> struct Describe<pipeline::ResizeExactStretch> {
  static constexpr std::string_view variant = "exactStretch";
  static constexpr auto fields = std::tuple{field("width", &pipeline::ResizeExactStretch::width),
                                            field("height", &pipeline::ResizeExactStretch::height)};
};

template <> struct Describe<pipeline::ResizeCrop> {
  static constexpr std::string_view variant = "crop";
  static constexpr auto fields =
      std::tuple{field("x", &pipeline::ResizeCrop::x), field("y", &pipeline::ResizeCrop::y),
                 field("width", &pipeline::ResizeCrop::width), field("height", &pipeline::ResizeCrop::height)};
};

template <> struct Describe<pipeline::ResizeMode> { static constexpr std::string_view name = "ResizeMode"; };

// Read in key order, so the first missing or faulty key names the fault. for_estimate is not on
// the wire: a decoded JobConfig keeps the struct's false.
template <> struct Describe<pipeline::JobConfig> {
  static constexpr std::string_view name = "JobConfig";
  static constexpr auto fields = std::tuple{
      field("targetFormat", &pipeline::JobConfig::target_format),
      field("compression", &pipeline::JobConfig::compression),
      field("webpLossless", &pipeline::JobConfig::webp_lossless),
      field("resize", &pipeline::JobConfig::resize),
      field("stripColorProfile", &pipeline::JobConfig::strip_color_profile),
      field("jpegBackground", &pipeline::JobConfig::jpeg_background),
  };
};

template <> struct Describe<Preset> {
  static constexpr std::string_view name = "Preset";
  static constexpr std::string_view plural = "presets";
  static constexpr auto fields = std::tuple{field("name", &Preset::name), field("config", &Preset::config)};
};

// A file written before a folder was chosen or a preset saved may lack those two keys.
template <> struct Describe<Preferences> {
  static constexpr std::string_view name = "Preferences";
  static constexpr auto fields = std::tuple{
      path_field("lastOutputDir", &Preferences::last_output_dir, Presence::MayBeMissing),
      field("defaultFormat", &Preferences::default_format),
      field("defaultQuality", &Preferences::default_quality),
      field("stripColorProfile", &Preferences::strip_color_profile),
      field("windowWidth", &Preferences::window_width),
      field("windowHeight", &Preferences::window_height),
      field("presets", &Preferences::presets, Presence::MayBeMissing),
  };
};

template <> struct Describe<formats::ValidationResult> {
  static constexpr std::string_view name = "ValidationResult";
  static constexpr auto fields = std::tuple{
      path_field("path", &formats::ValidationResult::path), field("valid", &formats::ValidationResult::valid),
      field("error", &formats::ValidationResult::error),    field("format", &formats::ValidationResult::format),
      field("width", &formats::ValidationResult::width),    field("height", &formats::ValidationResult::height),
  };
};

// One image file that a dropped or chosen path stands for (expand_paths).
template <> struct Describe<formats::SourcePath> {
  static constexpr std::string_view name = "SourcePath";
  static constexpr auto fields =
      std::tuple{path_field("path", &formats::SourcePath::path), path_field("subdir", &formats::SourcePath::subdir)};
};

template <> struct Describe<pipeline::ProcessResult> {
  static constexpr std::string_view name = "ProcessResult";
  static constexpr auto fields = std::tuple{
      path_field("outputPath", &pipeline::ProcessResult::output_path),
      field("bytesBefore", &pipeline::ProcessResult::bytes_before),
      field("bytesAfter", &pipeline::ProcessResult::bytes_after),
      field("width", &pipeline::ProcessResult::width),
      field("height", &pipeline::ProcessResult::height),
      field("keptOriginalEncoding", &pipeline::ProcessResult::kept_original_encoding),
      field("targetSizeMissed", &pipeline::ProcessResult::target_size_missed),
  };
};

template <> struct Describe<pdf::LayoutOnePerPage> {
  static constexpr std::string_view variant = "onePerPage";
  static constexpr auto fields = std::tuple{};
};

template <> struct Describe<pdf::LayoutGrid> {
  static constexpr std::string_view variant = "grid";
  static constexpr auto fields =
      std::tuple{field("rows", &pdf::LayoutGrid::rows), field("cols", &pdf::LayoutGrid::cols)};
};

template <> struct Describe<pdf::PdfLayoutMode> { static constexpr std::string_view name = "PdfLayoutMode"; };

template <> struct Describe<pdf::PageSize> {
  static constexpr std::string_view name = "PageSize";
  static constexpr std::array names{Named{pdf::PageSize::FitToImage, "fitToImage"}, Named{pdf::PageSize::A4, "a4"},
                                    Named{pdf::PageSize::Letter, "letter"}};
};

template <> struct Describe<pdf::PdfExportOptions> {
  static constexpr std::string_view name = "PdfExportOptions";
  static constexpr auto fields = std::tuple{
      field("layout", &pdf::PdfExportOptions::layout),
      field("pageSize", &pdf::PdfExportOptions::page_size),
      field("marginPt", &pdf::PdfExportOptions::margin_pt),
      field("dpi", &pdf::PdfExportOptions::dpi),
  };
};

template <> struct Describe<pdf::PdfExportResult> {
  static constexpr std::string_view name = "PdfExportResult";
  static constexpr auto fields = std::tuple{
      path_field("outputPath", &pdf::PdfExportResult::output_path),
      field("imageCount", &pdf::PdfExportResult::image_count),
      field("pageCount", &pdf::PdfExportResult::page_count),
      field("bytesWritten", &pdf::PdfExportResult::bytes_written),
  };
};

template <> struct Describe<ProgressPayload> {
  static constexpr std::string_view name = "ProgressPayload";
  static constexpr auto fields =
      std::tuple{path_field("path", &ProgressPayload::path), field("stage", &ProgressPayload::stage)};
};

// What kind of wire value a member type is (the others are bool, std::string, float and double).

template <typename T> struct OptionalOf : std::false_type {};
template <typename T> struct OptionalOf<std::optional<T>> : std::true_type { using Item = T; };

template <typename T> struct VectorOf : std::false_type {};
template <typename T> struct VectorOf<std::vector<T>> : std::true_type { using Item = T; };

template <typename T> struct ArrayOf : std::false_type {};
template <typename T, std::size_t N> struct ArrayOf<std::array<T, N>> : std::true_type {
  using Item = T;
  static constexpr std::size_t size = N;
};

template <typename T> struct UnionOf : std::false_type {};
template <typename... Ts> struct UnionOf<std::variant<Ts...>> : std::true_type {};

template <typename T>
concept Unsigned =
    std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t>;
template <typename T>
concept Enumeration = std::is_enum_v<T> && requires {
  Describe<T>::names;
};
template <typename T>
concept Record = requires {
  Describe<T>::fields;
};

// Every type the page sees by name, in the order the page's module declares them: a type comes
// after the types its fields use, because the page's guards refer to each other when it loads.
using Contract =
    std::tuple<formats::ImageFormat, pipeline::CompressionMode, pipeline::ResizeMode, pipeline::JobConfig, Preset,
               Preferences, formats::ValidationResult, pipeline::ProcessResult, pdf::PdfLayoutMode, pdf::PageSize,
               pdf::PdfExportOptions, pdf::PdfExportResult, ProgressPayload, formats::SourcePath>;

}  // namespace contract
}  // namespace vantorel::commands
