/*
 * Tests the record codecs: decoders that turn parsed outside JSON into typed records or into
 * located error sentences, encoders that write records back in a fixed key order, and the helpers
 * for float printing, nesting depth, byte-preserving paths and surrogate escapes. Most checks are
 * tables of plain structs fed to INSTANTIATE_TEST_SUITE_P, each test named by its row's name
 * field. Decoding rows first run parse_outside_json and then a Check function, so each row
 * exercises the parser and a decoder together. The last test walks the types listed in
 * contract::Contract and holds the shared sample texts to the native decoder's verdict.
 */
#include "commands/records.h"

#include <cmath>
#include <limits>
#include <string>
#include <gtest/gtest.h>
#include "support/record_samples.h"

namespace vantorel::commands {
namespace {

// Each row decodes `json` with one record's decoder and, when that succeeds, writes the record back
// compactly; `want` is either that text or the decoder's error text.
using Check = std::expected<std::string, std::string> (*)(const Json&);

// Binds a decoder and its encoder at compile time so each record gets a Check of the same
// signature. A decoder error is passed through unchanged, and a success is written compactly, so a
// row's want is exactly the text a caller would see.
template <auto Decode, auto Encode> std::expected<std::string, std::string> round_trip(const Json& json) {
  auto decoded = Decode(json);
  if (!decoded) return std::unexpected(decoded.error());
  return compact_json(Encode(*decoded));
}

// Summarises decoded PDF options as one line instead of writing them back. It names the layout
// variant, gives the page size as its enum's integer value, and prints margin and dpi through the
// f32 writer. For example, the pdf_grid row yields "grid 2x3 page 1 margin 24.5 dpi 96.0": rows
// comes before cols, and the integer 96 gains ".0" because dpi is written as a float.
std::expected<std::string, std::string> pdf_options(const Json& json) {
  auto decoded = decode_pdf_export_options(json);
  if (!decoded) return std::unexpected(decoded.error());
  std::string text;
  // get_if returns null for any layout that is not a LayoutGrid, so every other variant is
  // reported as onePerPage.
  if (auto* grid = std::get_if<pdf::LayoutGrid>(&decoded->layout)) {
    text = "grid " + std::to_string(grid->rows) + "x" + std::to_string(grid->cols);
  } else {
    text = "onePerPage";
  }
  text += " page " + std::to_string(static_cast<int>(decoded->page_size));
  text += " margin " + compact_json(encode_f32(decoded->margin_pt)) + " dpi " + compact_json(encode_f32(decoded->dpi));
  return text;
}

// These are plain function pointers so they fit the Check field of a constant table. Each
// round_trip instantiation converts to Check only because its signature matches exactly.
constexpr Check kCompression = round_trip<decode_compression_mode, encode_compression_mode>;
constexpr Check kResize = round_trip<decode_resize_mode, encode_resize_mode>;
constexpr Check kJob = round_trip<decode_job_config, encode_job_config>;
constexpr Check kPrefs = round_trip<decode_preferences, encode_preferences>;
// PDF options are checked through the summary line above rather than a write-back.
constexpr Check kPdf = pdf_options;

// One decoding row. json is parsed before check runs, and ok selects whether want is compared with
// the written record or with the error text.
struct DecodeCase {
  const char* name;
  Check check;
  const char* json;
  bool ok;
  const char* want;  // the written record, or the error text
};

// Builds a JobConfig text whose fields before jpegBackground are all valid, so a row appends only
// the tail it tests. rest is joined by string-literal concatenation and must start with a comma
// when non-empty; the closing brace is added after it. JOB("") therefore ends right before
// jpegBackground.
#define JOB(rest)                                                                                \
  R"({"targetFormat":"png","compression":{"mode":"quality","quality":85},"webpLossless":false,)" \
  R"("resize":{"mode":"original"},"stripColorProfile":true)" rest "}"

// Rows pin exact error sentences. A nested field's path is prefixed, as in compression.quality or
// presets[0].name. A quoted value shows the decoder's reading, so 8.5e1 appears as 85.0. Unknown
// variants list every accepted spelling. In job_checked_in_listed_order, jpegBackground and
// webpLossless are both bad, yet the missing compression is reported, because fields are checked
// in order and the first fault wins. Rows with ok true compare the whole written string, so they
// also pin key order and dropped keys such as forEstimate.
const DecodeCase decode_cases[] = {
    // Integer widths: fraction, exponent, sign and range are all refused.
    {"quality_written_as_float", kCompression, R"({"mode":"quality","quality":85.0})", false,
     "quality: invalid type: floating point `85.0`, expected an integer from 0 to 255"},
    {"quality_with_exponent", kCompression, R"({"mode":"quality","quality":8.5e1})", false,
     "quality: invalid type: floating point `85.0`, expected an integer from 0 to 255"},
    {"quality_out_of_u8", kCompression, R"({"mode":"quality","quality":300})", false,
     "quality: invalid value: integer `300`, expected an integer from 0 to 255"},
    {"quality_negative", kCompression, R"({"mode":"quality","quality":-1})", false,
     "quality: invalid value: integer `-1`, expected an integer from 0 to 255"},
    {"quality_as_string", kCompression, R"({"mode":"quality","quality":"85"})", false,
     "quality: invalid type: string \"85\", expected an integer from 0 to 255"},
    {"max_kb_zero_decodes", kCompression, R"({"mode":"targetSize","maxKb":0})", true,
     R"({"mode":"targetSize","maxKb":0})"},
    {"max_kb_u32_max", kCompression, R"({"mode":"targetSize","maxKb":4294967295})", true,
     R"({"mode":"targetSize","maxKb":4294967295})"},
    {"max_kb_past_u32", kCompression, R"({"mode":"targetSize","maxKb":4294967296})", false,
     "maxKb: invalid value: integer `4294967296`, expected an integer from 0 to 4294967295"},
    // Tagged unions: mode anywhere, unknown keys and other variants' fields ignored.
    {"mode_after_field_and_unknown_key", kCompression, R"({"quality":90,"mode":"quality","extra":[1]})", true,
     R"({"mode":"quality","quality":90})"},
    {"other_variants_fields_ignored", kCompression, R"({"mode":"targetSize","maxKb":5,"quality":"x"})", true,
     R"({"mode":"targetSize","maxKb":5})"},
    {"mode_missing", kCompression, R"({"quality":90})", false, "missing field `mode`"},
    {"mode_unknown_lists_accepted", kCompression, R"({"mode":"lossless"})", false,
     "mode: unknown variant `lossless`, expected one of `quality`, `targetSize`"},
    {"mode_not_string", kCompression, R"({"mode":1})", false, "mode: invalid type: integer `1`, expected a string"},
    {"union_not_object", kCompression, R"("quality")", false,
     "invalid type: string \"quality\", expected an object with a `mode` key"},
    {"later_duplicate_wins", kCompression, R"({"mode":"targetSize","quality":10,"mode":"quality","quality":20})", true,
     R"({"mode":"quality","quality":20})"},
    // Floats accept integers and are written with ".0"; f32 keeps only the digits it needs.
    {"percent_integer_is_float", kResize, R"({"mode":"percentage","percent":50})", true,
     R"({"mode":"percentage","percent":50.0})"},
    {"percent_f32_shortest", kResize, R"({"mode":"percentage","percent":0.1})", true,
     R"({"mode":"percentage","percent":0.1})"},
    {"percent_beyond_f32_is_null", kResize, R"({"mode":"percentage","percent":1e39})", true,
     R"({"mode":"percentage","percent":null})"},
    {"variant_without_fields", kResize, R"({"mode":"original","width":5})", true, R"({"mode":"original"})"},
    {"crop_key_order", kResize, R"({"height":480,"width":640,"y":2,"x":1,"mode":"crop"})", true,
     R"({"mode":"crop","x":1,"y":2,"width":640,"height":480})"},
    {"crop_without_height", kResize, R"({"mode":"crop","x":0,"y":0,"width":10})", false, "missing field `height`"},
    {"fit_within_unknown_mode_case", kResize, R"({"mode":"FitWithin","width":1,"height":1})", false,
     "mode: unknown variant `FitWithin`, expected one of `original`, `percentage`, `fitWithin`, `exactStretch`, `crop`"},
    // JobConfig: fields in the listed order, nested errors located, jpegBackground exactly three u8.
    {"job_written_in_key_order", kJob, JOB(R"(,"jpegBackground":[0,0,0],"forEstimate":true)"), true,
     R"({"targetFormat":"png","compression":{"mode":"quality","quality":85},"webpLossless":false,)"
     R"("resize":{"mode":"original"},"stripColorProfile":true,"jpegBackground":[0,0,0]})"},
    {"job_empty_names_first_field", kJob, "{}", false, "missing field `targetFormat`"},
    {"job_checked_in_listed_order", kJob, R"({"jpegBackground":[1],"targetFormat":"jpeg","webpLossless":1})", false,
     "missing field `compression`"},
    {"target_format_jpg", kJob, R"({"targetFormat":"jpg"})", false,
     "targetFormat: unknown variant `jpg`, expected one of `jpeg`, `png`, `webp`, `tiff`, `gif`, `bmp`, `avif`"},
    {"nested_quality_located", kJob, R"({"targetFormat":"jpeg","compression":{"mode":"quality","quality":256}})", false,
     "compression.quality: invalid value: integer `256`, expected an integer from 0 to 255"},
    {"job_without_background", kJob, JOB(""), false, "missing field `jpegBackground`"},
    {"background_two_numbers", kJob, JOB(R"(,"jpegBackground":[1,2])"), false,
     "jpegBackground: invalid length 2, expected an array of 3 integers from 0 to 255"},
    {"background_four_numbers", kJob, JOB(R"(,"jpegBackground":[1,2,3,4])"), false,
     "jpegBackground: invalid length 4, expected an array of 3 integers from 0 to 255"},
    {"background_channel_out_of_range", kJob, JOB(R"(,"jpegBackground":[0,256,0])"), false,
     "jpegBackground[1]: invalid value: integer `256`, expected an integer from 0 to 255"},
    {"bool_as_string", kJob,
     R"({"targetFormat":"gif","compression":{"mode":"quality","quality":1},"webpLossless":"true"})", false,
     "webpLossless: invalid type: string \"true\", expected a boolean"},
    {"job_not_object", kJob, "[]", false, "invalid type: an array, expected an object"},
    // Preferences: two optional keys, five required ones checked in order, presets decoded fully.
    {"prefs_without_optional_keys", kPrefs,
     R"({"defaultFormat":"webp","defaultQuality":70,"stripColorProfile":true,"windowWidth":1100,"windowHeight":720.5})",
     true,
     R"({"lastOutputDir":null,"defaultFormat":"webp","defaultQuality":70,"stripColorProfile":true,)"
     R"("windowWidth":1100.0,"windowHeight":720.5,"presets":[]})"},
    {"prefs_without_window_width", kPrefs,
     R"({"defaultFormat":"webp","defaultQuality":70,"stripColorProfile":true,"windowHeight":720})", false,
     "missing field `windowWidth`"},
    {"prefs_null_presets_refused", kPrefs,
     R"({"defaultFormat":"png","defaultQuality":1,"stripColorProfile":false,"windowWidth":1,"windowHeight":1,"presets":null})",
     false, "presets: invalid type: null, expected an array of presets"},
    {"prefs_deep_error_in_preset", kPrefs,
     R"({"defaultFormat":"png","defaultQuality":1,"stripColorProfile":false,"windowWidth":1,"windowHeight":1,)"
     R"("presets":[{"name":"web","config":{"targetFormat":"png","compression":{"mode":"quality","quality":85.5}}}]})",
     false,
     "presets[0].config.compression.quality: invalid type: floating point `85.5`, expected an integer from 0 to 255"},
    {"prefs_last_dir_wrong_type", kPrefs, R"({"lastOutputDir":7})", false,
     "lastOutputDir: invalid type: integer `7`, expected a string or null"},
    // A folder is a path, which may hold bytes that are not UTF-8; a preset's name is text.
    {"prefs_last_dir_not_utf8", kPrefs,
     R"({"lastOutputDir":"/home/ana/caf\udce9","defaultFormat":"jpeg","defaultQuality":85,)"
     R"("stripColorProfile":false,"windowWidth":1100,"windowHeight":720})",
     true,
     R"({"lastOutputDir":"/home/ana/caf\udce9","defaultFormat":"jpeg","defaultQuality":85,"stripColorProfile":false,)"
     R"("windowWidth":1100.0,"windowHeight":720.0,"presets":[]})"},
    {"prefs_preset_name_not_text", kPrefs,
     R"({"defaultFormat":"png","defaultQuality":1,"stripColorProfile":false,"windowWidth":1,"windowHeight":1,)"
     R"("presets":[{"name":"caf\udce9","config":{}}]})",
     false, "presets[0].name: invalid value: a string with a lone surrogate, expected Unicode text"},
    // PDF options.
    {"pdf_grid", kPdf, R"({"dpi":96,"marginPt":24.5,"pageSize":"a4","layout":{"cols":3,"mode":"grid","rows":2}})", true,
     "grid 2x3 page 1 margin 24.5 dpi 96.0"},
    {"pdf_page_size_case", kPdf, R"({"layout":{"mode":"onePerPage"},"pageSize":"A4","marginPt":0,"dpi":96})", false,
     "pageSize: unknown variant `A4`, expected one of `fitToImage`, `a4`, `letter`"},
    {"pdf_grid_without_cols", kPdf, R"({"layout":{"mode":"grid","rows":2}})", false, "layout: missing field `cols`"},
};

#undef JOB

// The table rows are this fixture's parameters.
class DecodeRecord : public testing::TestWithParam<DecodeCase> {};

// Parsing must succeed even for refused rows, so every expected failure here comes from the
// decoder rather than the parser.
TEST_P(DecodeRecord, WritesBackOrNamesTheFault) {
  const auto& c = GetParam();
  auto json = parse_outside_json(c.json);
  // A parse failure here marks the row's own JSON as malformed.
  ASSERT_TRUE(json) << json.error();
  auto got = c.check(*json);
  // The streamed messages run only when an assertion fails, so each one prints the side that was
  // not expected: the error when decoding failed, or the written value when the row should have
  // been refused.
  if (c.ok) {
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, c.want);
  } else {
    ASSERT_FALSE(got) << *got;
    EXPECT_EQ(got.error(), c.want);
  }
}

// The generator uses each row's name as the test name, so names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, DecodeRecord, testing::ValuesIn(decode_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// forEstimate is accepted in the input, but the decoded config keeps it false. Encoding leaves the
// key out even when the field is true, so the flag crosses in neither direction.
TEST(Records, ForEstimateIsNeverReadNorWritten) {
  auto json =
      parse_outside_json(R"({"forEstimate":true,"targetFormat":"avif","compression":{"mode":"targetSize","maxKb":200},)"
                         R"("webpLossless":true,"resize":{"mode":"fitWithin","width":1920,"height":1080},)"
                         R"("stripColorProfile":false,"jpegBackground":[255,255,255]})");
  ASSERT_TRUE(json);
  auto config = decode_job_config(*json);
  ASSERT_TRUE(config) << config.error();
  EXPECT_FALSE(config->for_estimate);

  // The field is set to true so that a missing key shows the encoder skips the field itself, not
  // merely false values.
  config->for_estimate = true;
  EXPECT_EQ(compact_json(encode_job_config(*config)).find("forEstimate"), std::string::npos);
}

// Pins a default-constructed Preferences: lastOutputDir is written as null rather than omitted,
// presets as an empty array, and both window sizes as floats with ".0".
TEST(Records, PreferencesDefaultsWrittenExactly) {
  EXPECT_EQ(compact_json(encode_preferences(Preferences{})),
            R"({"lastOutputDir":null,"defaultFormat":"jpeg","defaultQuality":85,"stripColorProfile":false,)"
            R"("windowWidth":1100.0,"windowHeight":720.0,"presets":[]})");
}

// Two encodings around one decode must match byte for byte. The f32 value 33.3f must print as
// 33.3, not as the longer decimal expansion of that float held as a double.
TEST(Records, PreferencesWithPresetSurviveARoundTrip) {
  Preferences preferences;
  // A folder name with a space and a non-ASCII UTF-8 character, which must pass through as plain
  // text.
  preferences.last_output_dir = "/home/ana/Bilder/ausgabe ä";
  // A preset with a default-constructed config, of which only resize is changed below.
  preferences.presets.push_back({"small web", {}});
  preferences.presets[0].config.resize = pipeline::ResizePercentage{33.3f};
  std::string text = compact_json(encode_preferences(preferences));
  // Read with Json::parse directly, without the depth check and surrogate handling of
  // parse_outside_json.
  auto decoded = decode_preferences(Json::parse(text));
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(compact_json(encode_preferences(*decoded)), text);
  EXPECT_NE(text.find(R"("percent":33.3})"), std::string::npos) << text;
}

// Result records are written in a fixed key order, with absent optionals as null rather than
// omitted. Sizes and dimensions are written as exact integers, up to the full 64-bit and 32-bit
// unsigned ranges.
TEST(Records, ResultsWrittenInKeyOrder) {
  // The aggregate's field order matches the written key order: path, valid, error, format, width,
  // height.
  formats::ValidationResult refused{
      "/a/b.gif", false, "animated images are not supported", formats::ImageFormat::Gif, std::nullopt, std::nullopt};
  EXPECT_EQ(compact_json(encode_validation_result(refused)),
            R"({"path":"/a/b.gif","valid":false,"error":"animated images are not supported","format":"gif",)"
            R"("width":null,"height":null})");
  formats::ValidationResult valid{"x.png", true, std::nullopt, formats::ImageFormat::Png, 640u, 480u};
  EXPECT_EQ(compact_json(encode_validation_result(valid)),
            R"({"path":"x.png","valid":true,"error":null,"format":"png","width":640,"height":480})");

  // bytesBefore is the unsigned 64-bit maximum and width the unsigned 32-bit maximum. A double
  // cannot hold the first exactly, so matching its digits shows the value is never routed through
  // floating point.
  pipeline::ProcessResult processed{"/out/a (1).webp", 18446744073709551615ull, 1, 4294967295u, 1, true, false};
  EXPECT_EQ(compact_json(encode_process_result(processed)),
            R"({"outputPath":"/out/a (1).webp","bytesBefore":18446744073709551615,"bytesAfter":1,)"
            R"("width":4294967295,"height":1,"keptOriginalEncoding":true,"targetSizeMissed":false})");

  EXPECT_EQ(compact_json(encode_pdf_export_result({"/o.pdf", 3, 2, 1000})),
            R"({"outputPath":"/o.pdf","imageCount":3,"pageCount":2,"bytesWritten":1000})");
  // The C++ literal holds single backslashes and quotes, and the writer must escape each of them.
  EXPECT_EQ(compact_json(encode_progress_payload({"C:\\a \"b\".jpg", "Saving file"})),
            R"({"path":"C:\\a \"b\".jpg","stage":"Saving file"})");
}

// When single is set, value is narrowed to float and written with encode_f32; otherwise value goes
// to encode_f64 unchanged.
struct FloatCase {
  const char* name;
  double value;
  bool single;  // written at f32 width
  std::string want;
};

// Numbers are written in positional form, never with an exponent. Each uses the shortest digits
// that read back to the same value at its width, padded with zeros as needed, so whole values end
// in ".0". NaN and either infinity become null. The f32 maximum prints its shortest digits
// 34028235 followed by zeros, and the f64 sum 0.1 + 0.2 needs 17 significant digits to read back,
// so its rounding shows.
const FloatCase float_cases[] = {
    {"f32_tenth", 0.1, true, "0.1"},
    {"f32_whole", 50.0, true, "50.0"},
    {"f32_negative_zero", -0.0, true, "-0.0"},
    {"f32_largest_shortest_digits_then_zeros", 3.4028234663852886e38, true,
     "340282350000000000000000000000000000000.0"},
    {"f32_tiny", 1e-7, true, "0.0000001"},
    {"f32_small_fraction", 1.5e-5, true, "0.000015"},
    {"f32_nan", std::numeric_limits<double>::quiet_NaN(), true, "null"},
    {"f32_infinity", std::numeric_limits<double>::infinity(), true, "null"},
    {"f64_whole", 1100.0, false, "1100.0"},
    {"f64_tenth", 0.1, false, "0.1"},
    {"f64_full_precision", 0.1 + 0.2, false, "0.30000000000000004"},
    // Past the JSON library's own range for positional form (1e-5 to 1e15).
    {"f64_1e15", 1e15, false, "1000000000000000.0"},
    {"f64_large_with_fraction_digits", 1.2345678901234567e20, false, "123456789012345670000.0"},
    {"f64_negative_tiny", -1e-7, false, "-0.0000001"},
    {"f64_smallest_subnormal", 5e-324, false, "0." + std::string(323, '0') + "5"},
    {"f64_largest", 1.7976931348623157e308, false, "17976931348623157" + std::string(292, '0') + ".0"},
    {"f64_negative_infinity", -std::numeric_limits<double>::infinity(), false, "null"},
};

class WriteFloat : public testing::TestWithParam<FloatCase> {};

// Narrowing happens before the call, so an f32 row tests the float's shortest form: 0.1 becomes
// 0.1f and must still print 0.1.
TEST_P(WriteFloat, ShortestRoundTripAtItsWidth) {
  const auto& c = GetParam();
  auto json = c.single ? encode_f32(static_cast<float>(c.value)) : encode_f64(c.value);
  EXPECT_EQ(compact_json(json), c.want);
  // The preferences file's indented writer prints numbers the same way.
  EXPECT_EQ(indented_json(OrderedJson::array({json})), "[\n  " + c.want + "\n]");
}

INSTANTIATE_TEST_SUITE_P(Table, WriteFloat, testing::ValuesIn(float_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// want is the deepest bracket nesting reached, and any depth past the limit reports 65, as the row
// of 100000 unclosed brackets shows. text need not be valid JSON, because only brackets and string
// quoting are read.
struct DepthCase {
  const char* name;
  std::string text;
  std::size_t want;  // with a limit of 64; 65 means "too deep"
};

const DepthCase depth_cases[] = {
    {"scalar", "17", 0},
    {"exactly_64", std::string(64, '[') + std::string(64, ']'), 64},
    {"65_refused", std::string(65, '[') + std::string(65, ']'), 65},
    {"unclosed_deep_text", std::string(100000, '['), 65},
    {"brackets_in_string_ignored", "{\"a\":\"" + std::string(1000, '[') + "\"}", 1},
    {"escaped_quote_keeps_string_open", "[\"\\\"[[[\"]", 1},
    {"escaped_backslash_closes_string", "[\"\\\\\",[[]]]", 3},
    {"stray_closers_do_not_underflow", "]]]}" + std::string(3, '['), 3},
};

class NestingDepth : public testing::TestWithParam<DepthCase> {};

TEST_P(NestingDepth, CountsBracketsOutsideStrings) {
  EXPECT_EQ(json_nesting_depth(GetParam().text, kMaxJsonDepth), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Table, NestingDepth, testing::ValuesIn(depth_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A path's bytes as the page and scripts see them, and back: UTF-8 stays text, every other byte is
// the lone surrogate U+DC00 + byte.
struct PathCase {
  const char* name;
  // Raw path bytes as held on the native side, which need not be valid UTF-8.
  std::string bytes;
  // The compact JSON string, quotes included, that encode_path must produce.
  std::string json;
};
const PathCase path_cases[] = {
    {"utf8_name_as_ever", "/p/caf\xc3\xa9 \xf0\x9f\x93\xb7.png", "\"/p/caf\xc3\xa9 \xf0\x9f\x93\xb7.png\""},
    {"latin1_byte", "/p/caf\xe9.png", R"("/p/caf\udce9.png")"},
    {"each_stray_byte_alone", "\xff\xfe\x80", R"("\udcff\udcfe\udc80")"},
    {"cut_sequence", "ab\xc3", R"("ab\udcc3")"},
    {"overlong_form", "\xc0\xaf", R"("\udcc0\udcaf")"},
    // The UTF-8 form of a surrogate is no text either: the bytes, not the surrogate, go.
    {"encoded_surrogate_bytes", "\xed\xb3\xa9", R"("\udced\udcb3\udca9")"},
    {"beside_escapes", "a\"\xe9\n\\", R"("a\"\udce9\n\\")"},
};
class PathOnTheWire : public testing::TestWithParam<PathCase> {};
// Each row is checked three ways: encode_path writes the expected text, decode_path reads it back
// to the same bytes, and decode_path_array does the same for one element inside an array.
TEST_P(PathOnTheWire, RoundTripsByteForByte) {
  const auto& c = GetParam();
  EXPECT_EQ(compact_json(encode_path(c.bytes)), c.json);
  auto parsed = parse_outside_json(c.json);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(decode_path(*parsed), c.bytes);
  EXPECT_EQ(decode_path_array(*parse_outside_json("[" + c.json + "]")), std::vector<std::string>{c.bytes});
}
INSTANTIATE_TEST_SUITE_P(Table, PathOnTheWire, testing::ValuesIn(path_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Outside text with escaped surrogates, read and written back (or refused): only the lone ones that
// stand for a byte are new; pairs, NULs and everything else read as before.
struct SurrogateTextCase {
  const char* name;
  std::string text;
  // An empty want marks a refusal, so no row can expect an empty written text.
  std::string want;  // written back; empty when the text is refused
};
const SurrogateTextCase surrogate_text_cases[] = {
    {"upper_case_hex", R"(["caf\uDCE9"])", R"(["caf\udce9"])"},
    {"pair_is_one_character", R"(["\ud83d\udcf7","\udce9"])", "[\"\xf0\x9f\x93\xb7\",\"\\udce9\"]"},
    {"escaped_nul_kept", R"(["a\u0000b","\udce9\u0000"])", R"(["a\u0000b","\udce9\u0000"])"},
    {"escaped_backslash_is_no_escape", R"(["\\udce9","\udce9"])", R"(["\\udce9","\udce9"])"},
    {"in_a_key", R"({"caf\udce9":"\udce9"})", R"({"caf\udce9":"\udce9"})"},
    {"lone_high_refused", R"(["\ud800"])", ""},
    {"lone_low_below_the_bytes_refused", R"(["\udc41"])", ""},
    {"high_then_lone_low_refused", R"(["\ud800x\udce9"])", ""},
};
class SurrogatesInOutsideText : public testing::TestWithParam<SurrogateTextCase> {};
// Parsed values are converted to OrderedJson before compact_json writes them. In a refused row,
// the value is printed only if the text was wrongly accepted.
TEST_P(SurrogatesInOutsideText, ReadAndWrittenBack) {
  const auto& c = GetParam();
  auto parsed = parse_outside_json(c.text);
  if (c.want.empty()) {
    EXPECT_FALSE(parsed) << compact_json(OrderedJson(*parsed));
    return;
  }
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(compact_json(OrderedJson(*parsed)), c.want);
}
INSTANTIATE_TEST_SUITE_P(Table, SurrogatesInOutsideText, testing::ValuesIn(surrogate_text_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Records, TextRefusesWhatOnlyAPathMayHold) {
  const auto lone = *parse_outside_json(R"("caf\udce9")");
  EXPECT_EQ(decode_path(lone), "caf\xe9");
  const auto text = decode_string(lone);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "invalid value: a string with a lone surrogate, expected Unicode text");
  EXPECT_EQ(decode_string(*parse_outside_json(R"("caf\u00e9")")), "caf\xc3\xa9");
}

// Text nested 200000 levels deep fails with the depth sentence rather than a generic parse error,
// while exactly 64 levels still parse. Other malformed text yields a sentence that starts with a
// line and column.
TEST(Records, OutsideTextTooDeepOrMalformedIsRefusedWithASentence) {
  auto deep = parse_outside_json(std::string(200000, '[') + std::string(200000, ']'));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "JSON nested deeper than 64 levels");

  auto at_limit = parse_outside_json(std::string(64, '[') + std::string(64, ']'));
  EXPECT_TRUE(at_limit);

  auto broken = parse_outside_json(R"({"a":tru})");
  ASSERT_FALSE(broken);
  // rfind with position 0 can match only at the start, so a result of 0 means the error begins
  // with that prefix.
  EXPECT_EQ(broken.error().rfind("parse error at line 1, column ", 0), 0u) << broken.error();

  // Beyond double's range the library refuses the number rather than yield infinity.
  auto huge = parse_outside_json("[1e400]");
  ASSERT_FALSE(huge);
  // npos means the refusal sentence does not carry the library's exception tag.
  EXPECT_EQ(huge.error().find("[json.exception"), std::string::npos) << huge.error();
}

// An error quotes only a prefix of an overlong value, ends it with an ellipsis and stays under 200
// bytes. The cut must not split a multi-byte character.
TEST(Records, LongStringsAreCutInErrors) {
  std::string long_name(1000, 'x');
  // Two x bytes are replaced by the two-byte é, so the string stays 1000 bytes long with the
  // character in bytes 59 and 60. The expected text, 59 x's then the ellipsis, shows that the cut
  // drops é whole.
  long_name.replace(59, 2, "é");  // a two-byte character straddling the cut
  auto got = decode_image_format(Json(long_name));
  ASSERT_FALSE(got);
  EXPECT_LT(got.error().size(), 200u);
  // The error is written as a JSON string, as it would be sent out, before the prefix is searched
  // for.
  EXPECT_NE(compact_json(OrderedJson(got.error())).find(std::string(59, 'x') + "…"), std::string::npos) << got.error();
}

// The samples the page's guards are held to (records.samples.json) carry the native side's verdict:
// each text the encoder writes decodes and is written back unchanged, each refused one does not
// decode.
template <typename T> void expect_native_verdicts() {
  // For one record type T, each accepted sample must decode and re-encode to identical compact
  // text, and each refused sample must fail to decode. SCOPED_TRACE adds the sample set's name to
  // every failure, and ADD_FAILURE lets the loop go on, so one run reports every bad sample.
  const auto texts = samples::texts_of<T>();
  SCOPED_TRACE(std::string(texts.name));
  for (const auto& text : texts.accepted) {
    auto decoded = detail::decode_value<T>(Json::parse(text));
    if (!decoded) {
      ADD_FAILURE() << text << " does not decode: " << detail::describe(decoded.error());
      continue;
    }
    EXPECT_EQ(compact_json(detail::encode_value(*decoded)), text);
  }
  for (const auto& text : texts.refused) {
    EXPECT_FALSE(detail::decode_value<T>(Json::parse(text))) << text << " decodes";
  }
}

// The tuple pointer is never dereferenced. It only carries the type list, so the fold expression
// can call expect_native_verdicts once for each type, in order.
template <typename... Ts> void expect_native_verdicts_of_all(std::tuple<Ts...>*) {
  (expect_native_verdicts<Ts>(), ...);
}

TEST(Records, SamplesForThePageCarryTheNativeVerdict) {
  // A null pointer of type contract::Contract lets deduction recover its element types, which
  // needs Contract to be a std::tuple.
  expect_native_verdicts_of_all(static_cast<contract::Contract*>(nullptr));
}

}  // namespace
}  // namespace vantorel::commands
