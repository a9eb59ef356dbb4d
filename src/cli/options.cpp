/*
 * Turns the command-line words into one request: the first word picks convert, pdf, info, help or
 * version, and each command's parser hands the remaining words to a shared reader that walks them
 * once against a table of options. Each table entry holds a callback that parses its value and
 * writes it into the request being built, so values land in the order given and a repeat
 * overwrites the earlier one. Checks that involve several options run only after every argument is
 * read, since options may come in any order. Errors come back as text tagged with the command, and
 * help_text supplies each command's usage.
 */
#include "cli/options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

#include "cli/output.h"

namespace vantorel::cli {

namespace {

using formats::ImageFormat;

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string lower(std::string_view text) {
  std::string out(text);
  // std::tolower is given unsigned char values, since a negative char passed to it is undefined
  // behaviour.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// A whole decimal number with nothing around it: no sign, no blanks, no fraction.
std::optional<std::uint64_t> whole_number(std::string_view text) {
  std::uint64_t value = 0;
  // Empty text and a leading non-digit, such as a sign or a blank, are refused before parsing.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // An overflowing value fails with an error code, and trailing text leaves end short, so "12a"
  // and a 21-digit number both give nothing.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A decimal number such as 50 or 33.5; no sign, exponent, infinity or NaN.
std::optional<double> decimal_number(std::string_view text) {
  // Only digits and dots pass, which keeps out the signs, exponents, "inf" and "nan" that
  // from_chars would accept; "1e3" fails here. A second dot, as in "1.2.3", stops the parse early
  // and the end check below refuses it.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

using Parsed = std::optional<std::string>;  // the error text, or nothing when the value was taken

std::expected<std::uint32_t, std::string> bounded(std::string_view option, std::string_view value, std::uint64_t min,
                                                  std::uint64_t max) {
  const auto number = whole_number(value);
  // Both bounds are inclusive: with 1 to 100, "100" is taken while "0", "101" and "-5" all get the
  // same message. The callers' maxima fit in 32 bits, so the cast below keeps the value.
  if (!number || *number < min || *number > max)
    return std::unexpected(std::string(option) + ": expected a whole number from " + std::to_string(min) + " to " +
                           std::to_string(max) + ", not " + quoted(value));
  return static_cast<std::uint32_t>(*number);
}

// "WxH" (or "WXH") with both sides 1 to 20000, the window's bounds.
std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> box(std::string_view option,
                                                                        std::string_view value) {
  // The split is at the first 'x' or 'X': "800x600" gives 800 and 600, while "800x" leaves an
  // empty height and "1x2x3" leaves the height text "2x3", and whole_number refuses both.
  const auto x = value.find_first_of("xX");
  const auto bad = [&] {
    return std::unexpected(std::string(option) + ": expected WIDTHxHEIGHT with each side from 1 to 20000, not " +
                           quoted(value));
  };
  if (x == std::string_view::npos) return bad();
  const auto width = whole_number(value.substr(0, x));
  const auto height = whole_number(value.substr(x + 1));
  if (!width || !height || *width < 1 || *height < 1 || *width > 20000 || *height > 20000) return bad();
  return std::pair{static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height)};
}

std::expected<ImageFormat, std::string> target_format(std::string_view value) {
  // Names match in any case, so "JPG" and "Tif" are accepted.
  const std::string name = lower(value);
  if (name == "jpeg" || name == "jpg") return ImageFormat::Jpeg;
  if (name == "png") return ImageFormat::Png;
  if (name == "webp") return ImageFormat::Webp;
  if (name == "tiff" || name == "tif") return ImageFormat::Tiff;
  if (name == "gif") return ImageFormat::Gif;
  if (name == "bmp") return ImageFormat::Bmp;
  if (name == "avif") return ImageFormat::Avif;
  return std::unexpected("--to: unknown format " + quoted(value) + " (choose jpeg, png, webp, tiff, gif, bmp or avif)");
}

// "200KB", "200K", "200" (kilobytes of 1024 bytes, as the window counts them), "1.5MB", "2M".
std::expected<std::uint32_t, std::string> max_size(std::string_view value) {
  const auto bad = [&] {
    return std::unexpected("--max-size: expected a size from 1KB to 100MB such as 200KB or 1.5MB, not " +
                           quoted(value));
  };
  // The number is the leading run of digits and dots and the unit is everything after it, lowered.
  // For "1.5MB" that is 1.5 and "mb", giving 1536 KB; for "200" the run reaches the end, the unit
  // is empty and the size is 200 KB. A blank, as in "200 KB", makes the unit unknown.
  const auto digits_end = value.find_first_not_of("0123456789.");
  const std::string unit = lower(value.substr(std::min(digits_end, value.size())));
  const auto number = decimal_number(value.substr(0, digits_end));
  // Text with no leading number, such as "MB", fails here.
  if (!number) return bad();
  double kb;
  // K, KB and KiB all count kilobytes of 1024 bytes, and M, MB and MiB 1024 of those.
  if (unit.empty() || unit == "k" || unit == "kb" || unit == "kib") kb = *number;
  else if (unit == "m" || unit == "mb" || unit == "mib") kb = *number * 1024;
  else return bad();
  // The limit is a whole number of kilobytes; 1.5MB is 1536 of them, 0.5KB is none.
  if (kb != std::floor(kb) || kb < 1 || kb > 102400) return bad();
  // 102400 KB is the 100MB ceiling the message names; within 1 to 102400 the cast is exact.
  return static_cast<std::uint32_t>(kb);
}

std::expected<std::array<std::uint8_t, 3>, std::string> background(std::string_view value) {
  std::string_view hex = value;
  // A leading '#' is optional, so "#1a2b3c" and "1a2b3c" are the same colour.
  if (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
  if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
    return std::unexpected("--background: expected a colour as RRGGBB in hexadecimal (ffffff is white), not " +
                           quoted(value));
  std::array<std::uint8_t, 3> rgb{};
  // The digits were checked above, so each pair converts: "1a2b3c" gives red 26, green 43 and blue
  // 60.
  for (std::size_t i = 0; i < 3; ++i) std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, rgb[i], 16);
  return rgb;
}

std::expected<pipeline::ResizeCrop, std::string> crop(std::string_view value) {
  std::uint64_t parts[4];
  std::string_view rest = value;
  // Reads four comma-separated numbers; each of the first three must be followed by a comma and
  // the fourth takes the rest. A part that is missing, not a whole number, above 32 bits, or a
  // zero width or height breaks out to the error. "10,20,300,200" gives x 10, y 20, width 300 and
  // height 200, while "10,20,300" and "1,2,3,4,5" fail.
  for (int i = 0; i < 4; ++i) {
    const auto comma = i < 3 ? rest.find(',') : std::string_view::npos;
    if (i < 3 && comma == std::string_view::npos) break;
    const auto number = whole_number(rest.substr(0, comma));
    if (!number || *number > std::numeric_limits<std::uint32_t>::max() || (i >= 2 && *number == 0)) break;
    parts[i] = *number;
    if (i == 3) {
      return pipeline::ResizeCrop{static_cast<std::uint32_t>(parts[0]), static_cast<std::uint32_t>(parts[1]),
                                  static_cast<std::uint32_t>(parts[2]), static_cast<std::uint32_t>(parts[3])};
    }
    // Only the first three parts reach this, since the fourth returns above.
    rest.remove_prefix(comma + 1);
  }
  return std::unexpected("--crop: expected X,Y,WIDTH,HEIGHT in pixels (width and height at least 1), not " +
                         quoted(value));
}

// ---- the generic part: options by name, values, files

struct Option {
  std::string_view name;  // without the leading "--"
  char short_name;        // 0 when there is none
  // An option that takes a value gets it after '=', glued to its short form, or from the next
  // argument.
  bool takes_value;
  // Receives an empty view when the option takes no value.
  std::function<Parsed(std::string_view value)> take;
};

std::string spelled(const Option& option, bool as_short) {
  // Messages spell the option the way it was typed: "-q" for the short form, "--quality"
  // otherwise.
  return as_short ? std::string("-") + option.short_name : "--" + std::string(option.name);
}

// Reads every argument: options through the table, everything else (and everything after "--")
// into `inputs`. A lone "-" is a file name like any other.
std::optional<std::string> read_arguments(std::span<const std::string_view> args, const std::vector<Option>& options,
                                          std::vector<std::string>& inputs) {
  bool only_files = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Anything shorter than two characters or not starting with '-' is an input, so a lone "-" is
    // a file name; after "--" every argument is, even a second "--".
    if (only_files || arg.size() < 2 || arg.front() != '-') {
      inputs.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      only_files = true;
      continue;
    }
    const bool is_long = arg.starts_with("--");
    const Option* option = nullptr;
    std::optional<std::string_view> value;
    if (is_long) {
      const auto equals = arg.find('=');
      // The long name runs up to the first '=' and what follows is the value, even when empty:
      // "--quality=90" gives quality and "90", while "--quality=" gives an empty value that the
      // option's own parser refuses.
      const std::string_view name =
          arg.substr(2, equals == std::string_view::npos ? std::string_view::npos : equals - 2);
      if (equals != std::string_view::npos) value = arg.substr(equals + 1);
      for (const auto& candidate : options)
        if (candidate.name == name) option = &candidate;
      if (!option) return "unknown option " + quoted(arg.substr(0, equals));
      // A flag written with '=' is refused, even "--json=" with nothing after it.
      if (!option->takes_value && value) return "option " + quoted(spelled(*option, false)) + " takes no value";
    } else {
      // Options without a short form hold 0 and never match.
      for (const auto& candidate : options)
        if (candidate.short_name != 0 && candidate.short_name == arg[1]) option = &candidate;
      if (!option) return "unknown option " + quoted(arg.substr(0, 2));
      // Text after the letter is the value, as in "-q90"; flags cannot be bundled, so "-hj" is
      // refused rather than read as two options.
      if (arg.size() > 2) {
        if (!option->takes_value) return "unknown option " + quoted(arg) + " (give one option per argument)";
        value = arg.substr(2);
      }
    }
    if (option->takes_value && !value) {
      if (i + 1 >= args.size()) return "option " + quoted(spelled(*option, !is_long)) + " needs a value";
      // The next argument is taken as the value whatever it looks like: "-o --json" names a folder
      // "--json".
      value = args[++i];
    }
    // Each option's parser runs as soon as it is read and the first error stops the reading; a
    // repeated option overwrites the earlier value.
    if (auto error = option->take(value.value_or(std::string_view{}))) return error;
  }
  return std::nullopt;
}

template <typename T> Parsed assign(std::expected<T, std::string> parsed, T& slot) {
  if (!parsed) return std::move(parsed.error());
  slot = std::move(*parsed);
  return std::nullopt;
}

Option flag(std::string_view name, bool& slot) {
  // The slot is captured by reference, so it must outlive the table; each parser's table and slots
  // are locals of the same function.
  return {name, 0, false, [&slot](std::string_view) -> Parsed {
            slot = true;
            return std::nullopt;
          }};
}

Option help_option(bool& slot) {
  Option option = flag("help", slot);
  option.short_name = 'h';
  return option;
}

// ---- convert

std::expected<Request, UsageError> parse_convert(std::span<const std::string_view> args) {
  ConvertRequest request;
  pipeline::JobConfig& config = request.config;
  bool help = false, lossless = false, format_given = false;
  // These values are held back from the config until every argument is read, because whether they
  // apply depends on --to and --lossless, which may come later on the line.
  std::optional<std::uint32_t> quality, max_kb, jobs;
  std::optional<std::array<std::uint8_t, 3>> colour;
  // Each way of resizing excludes the others; the name of the one given is kept to say so.
  std::string resize_option;
  // Only the first clash is kept; it is reported after reading, so a malformed option anywhere, or
  // --help, takes precedence.
  std::optional<std::string> conflict;
  auto resize = [&](std::string_view name, auto parse) {
    // name and parse are copied into the callback because the table outlives this helper's call.
    // Giving the same way twice is no clash and the last value wins; "--resize 50% --fit 800x600"
    // records "--resize and --fit cannot be combined".
    return Option{name, 0, true, [&, name, parse](std::string_view value) -> Parsed {
                    if (!resize_option.empty() && resize_option != name && !conflict)
                      conflict = "--" + resize_option + " and --" + std::string(name) +
                                 " cannot be combined: choose one way to resize";
                    resize_option = name;
                    return parse(value);
                  }};
  };
  const std::vector<Option> options = {
      help_option(help),
      {"output", 'o', true,
       [&](std::string_view v) -> Parsed {
         // An empty name is refused here because an empty output_dir later means no -o was given.
         if (v.empty()) return "--output: the output folder's name is empty";
         request.output_dir = v;
         return std::nullopt;
       }},
      {"to", 0, true,
       [&](std::string_view v) -> Parsed {
         format_given = true;
         return assign(target_format(v), config.target_format);
       }},
      {"quality", 'q', true,
       [&](std::string_view v) -> Parsed {
         std::uint32_t q = 0;
         if (auto error = assign(bounded("--quality", v, 1, 100), q)) return error;
         quality = q;
         return std::nullopt;
       }},
      {"max-size", 0, true,
       [&](std::string_view v) -> Parsed {
         std::uint32_t kb = 0;
         if (auto error = assign(max_size(v), kb)) return error;
         max_kb = kb;
         return std::nullopt;
       }},
      flag("lossless", lossless),
      resize("resize",
             [&](std::string_view v) -> Parsed {
               std::string_view number = v;
               // The percent sign is optional and fractions are allowed: "50%", "50" and "33.5%"
               // are all taken, with 1 and 500 inclusive.
               if (number.ends_with('%')) number.remove_suffix(1);
               const auto percent = decimal_number(number);
               if (!percent || *percent < 1 || *percent > 500)
                 return "--resize: expected a percentage from 1% to 500% such as 50%, not " + quoted(v);
               config.resize = pipeline::ResizePercentage{static_cast<float>(*percent)};
               return std::nullopt;
             }),
      resize("fit",
             [&](std::string_view v) -> Parsed {
               const auto size = box("--fit", v);
               if (!size) return size.error();
               config.resize = pipeline::ResizeFitWithin{size->first, size->second};
               return std::nullopt;
             }),
      resize("stretch",
             [&](std::string_view v) -> Parsed {
               const auto size = box("--stretch", v);
               if (!size) return size.error();
               config.resize = pipeline::ResizeExactStretch{size->first, size->second};
               return std::nullopt;
             }),
      resize("crop",
             [&](std::string_view v) -> Parsed {
               const auto rectangle = crop(v);
               if (!rectangle) return rectangle.error();
               config.resize = *rectangle;
               return std::nullopt;
             }),
      flag("strip-profile", config.strip_color_profile),
      {"background", 0, true,
       [&](std::string_view v) -> Parsed {
         std::array<std::uint8_t, 3> rgb{};
         if (auto error = assign(background(v), rgb)) return error;
         colour = rgb;
         return std::nullopt;
       }},
      {"jobs", 'j', true,
       [&](std::string_view v) -> Parsed {
         std::uint32_t n = 0;
         if (auto error = assign(bounded("--jobs", v, 1, 256), n)) return error;
         jobs = n;
         return std::nullopt;
       }},
      flag("json", request.json),
  };
  // Errors carry "convert" so that the hint printed with them names this command's help.
  auto fail = [](std::string text) { return std::unexpected(UsageError{std::move(text), "convert"}); };
  if (auto error = read_arguments(args, options, request.inputs)) return fail(std::move(*error));
  // --help wins over every later check, such as missing inputs or a clash, but not over an option
  // read_arguments refused.
  if (help) return HelpRequest{"convert"};
  if (conflict) return fail(*conflict);

  // Either the value of --to or the format JobConfig starts with.
  const ImageFormat format = config.target_format;
  const std::string label(format_label(format));
  // The formats with a quality setting: JPEG, AVIF, and WebP unless it is lossless.
  const bool has_quality =
      format == ImageFormat::Jpeg || format == ImageFormat::Avif || (format == ImageFormat::Webp && !lossless);
  // The checks run in this order and the first failing one is reported: "--to png -q 80 --max-size
  // 200KB" gets the combination message, not the PNG one.
  if (quality && max_kb) return fail("--quality and --max-size cannot be combined: choose one");
  if (lossless && format != ImageFormat::Webp)
    return fail(format_given ? "--lossless applies to WebP output only (" + label + " was chosen with --to)"
                             : "--lossless applies to WebP output only: add --to webp");
  // With --to webp --lossless -q 80, has_quality is false and the message blames --lossless; with
  // --to png -q 80 it says quality has no effect on that format.
  if ((quality || max_kb) && !has_quality) {
    const std::string option = quality ? "--quality" : "--max-size";
    if (lossless) return fail(option + " cannot be combined with --lossless, which keeps every detail");
    return fail(option + " has no effect on " + label +
                " output, which is lossless (it applies to JPEG, WebP and AVIF)");
  }
  if (colour && format != ImageFormat::Jpeg && format != ImageFormat::Gif)
    return fail("--background has no effect on " + label + " output (it applies to JPEG and GIF)");
  // Missing inputs and output folder are checked last, so an option error is reported first.
  if (request.inputs.empty()) return fail("no input files: name at least one FILE or DIR");
  if (request.output_dir.empty()) return fail("no output folder: add -o OUTDIR");

  config.webp_lossless = lossless;
  // At most one of these two holds, by the check above; with neither, config keeps its starting
  // compression.
  if (quality) config.compression = pipeline::QualityMode{static_cast<std::uint8_t>(*quality)};
  if (max_kb) config.compression = pipeline::TargetSizeMode{*max_kb};
  if (colour) config.jpeg_background = *colour;
  // 0 asks the caller to run one job per processor.
  request.jobs = jobs.value_or(0);
  return request;
}

// ---- pdf

std::expected<Request, UsageError> parse_pdf(std::span<const std::string_view> args) {
  PdfRequest request;
  // The option callbacks write straight into these options, which keep their starting values for
  // anything not given.
  pdf::PdfExportOptions& options = request.options;
  bool help = false;
  const std::vector<Option> table = {
      help_option(help),
      {"output", 'o', true,
       [&](std::string_view v) -> Parsed {
         if (v.empty()) return "--output: the PDF file's name is empty";
         request.output_path = v;
         return std::nullopt;
       }},
      {"grid", 0, true,
       [&](std::string_view v) -> Parsed {
         const auto x = v.find_first_of("xX");
         // Without an 'x' the columns are missing and the value fails; "2x3" gives 2 rows and 3
         // columns, at most 10 each.
         const auto rows = whole_number(v.substr(0, x));
         const auto cols = x == std::string_view::npos ? std::nullopt : whole_number(v.substr(x + 1));
         if (!rows || !cols || *rows < 1 || *cols < 1 || *rows > 10 || *cols > 10)
           return "--grid: expected ROWSxCOLUMNS with each from 1 to 10 such as 2x2, not " + quoted(v);
         options.layout = pdf::LayoutGrid{static_cast<std::uint32_t>(*rows), static_cast<std::uint32_t>(*cols)};
         return std::nullopt;
       }},
      {"page", 0, true,
       [&](std::string_view v) -> Parsed {
         const std::string name = lower(v);
         if (name == "fit") options.page_size = pdf::PageSize::FitToImage;
         else if (name == "a4") options.page_size = pdf::PageSize::A4;
         else if (name == "letter") options.page_size = pdf::PageSize::Letter;
         else return "--page: unknown page size " + quoted(v) + " (choose fit, a4 or letter)";
         return std::nullopt;
       }},
      {"margin", 0, true,
       [&](std::string_view v) -> Parsed {
         const auto margin = decimal_number(v);
         // decimal_number admits no sign, so only the upper bound needs checking and "0" is
         // allowed.
         if (!margin || *margin > 144) return "--margin: expected points from 0 to 144 such as 24, not " + quoted(v);
         options.margin_pt = static_cast<float>(*margin);
         return std::nullopt;
       }},
      {"dpi", 0, true,
       [&](std::string_view v) -> Parsed {
         const auto dpi = decimal_number(v);
         // Both bounds inclusive and fractions allowed: "0" is refused, "72.5" taken.
         if (!dpi || *dpi < 1 || *dpi > 9600)
           return "--dpi: expected a resolution from 1 to 9600 such as 96, not " + quoted(v);
         options.dpi = static_cast<float>(*dpi);
         return std::nullopt;
       }},
      flag("json", request.json),
  };
  auto fail = [](std::string text) { return std::unexpected(UsageError{std::move(text), "pdf"}); };
  if (auto error = read_arguments(args, table, request.inputs)) return fail(std::move(*error));
  // --help is answered before the checks for inputs and output.
  if (help) return HelpRequest{"pdf"};
  if (request.inputs.empty()) return fail("no input files: name at least one FILE or DIR");
  if (request.output_path.empty()) return fail("no PDF file: add -o OUT.pdf");
  return request;
}

// ---- info

std::expected<Request, UsageError> parse_info(std::span<const std::string_view> args) {
  InfoRequest request;
  bool help = false;
  // Only --help, -h and --json are known; every other argument not starting with '-' is a file.
  const std::vector<Option> table = {help_option(help), flag("json", request.json)};
  auto fail = [](std::string text) { return std::unexpected(UsageError{std::move(text), "info"}); };
  if (auto error = read_arguments(args, table, request.inputs)) return fail(std::move(*error));
  if (help) return HelpRequest{"info"};
  if (request.inputs.empty()) return fail("no input files: name at least one FILE or DIR");
  return request;
}

}  // namespace

std::expected<Request, UsageError> parse_command_line(std::span<const std::string_view> args) {
  // The command must be the first argument, and --help, -h and --version are recognised as global
  // only in that place. An empty command in the UsageError leaves the printed hint without one.
  if (args.empty()) return std::unexpected(UsageError{"no command: choose convert, pdf or info", {}});
  const std::string_view command = args.front();
  const auto rest = args.subspan(1);
  if (command == "convert") return parse_convert(rest);
  if (command == "pdf") return parse_pdf(rest);
  if (command == "info") return parse_info(rest);
  if (command == "--help" || command == "-h") return HelpRequest{};
  if (command == "--version") return VersionRequest{};
  // "help convert" gives that command's help, "help" alone the general help, and any other name an
  // error.
  if (command == "help") {
    if (rest.empty()) return HelpRequest{};
    if (rest.front() == "convert" || rest.front() == "pdf" || rest.front() == "info")
      return HelpRequest{std::string(rest.front())};
    return std::unexpected(UsageError{"no help on " + quoted(rest.front()) + ": choose convert, pdf or info", {}});
  }
  // "vantorel -q 80 convert" ends here: options before the command are not read.
  if (command.starts_with("-"))
    return std::unexpected(UsageError{"unknown option " + quoted(command) + " before the command", {}});
  return std::unexpected(UsageError{"unknown command " + quoted(command) + ": choose convert, pdf or info", {}});
}

std::string help_text(std::string_view command) {
  if (command == "convert") {
    return R"(Usage: vantorel convert FILE|DIR... -o OUTDIR [options]

Converts each image into OUTDIR under its own name with the new extension. An existing file is
never replaced: the next free name is taken (photo (1).jpg). Images in a DIR are found by their
content, recursively, in name order, skipping hidden entries; their outputs keep the sub-folder
structure under OUTDIR. EXIF, GPS, XMP and comments never reach an output.

  -o, --output OUTDIR     folder for the outputs (created when missing)
      --to FORMAT         jpeg, png, webp, tiff, gif, bmp or avif (default: jpeg)
  -q, --quality N         quality 1-100 for JPEG, WebP and AVIF (default: 85)
      --max-size SIZE     the highest quality whose file fits SIZE, e.g. 200KB or 1.5MB
      --lossless          lossless WebP
      --resize P%         scale both sides, 1% to 500%
      --fit WxH           shrink to fit inside WxH, keeping the aspect ratio (never enlarges)
      --stretch WxH       resize to exactly WxH
      --crop X,Y,W,H      cut this rectangle (pixels of the upright picture)
      --strip-profile     drop the embedded colour profile
      --background RRGGBB colour under transparent areas for JPEG, semi-transparent ones for GIF
                          (default: ffffff)
  -j, --jobs N            files converted at once, and so about how many processors are
                          kept busy (default: one per processor)
      --json              one JSON object per file on standard output
  -h, --help              this help

A progress line is shown on standard error when it is a terminal. Ctrl-C stops: files under way
end without leaving partial or temporary files; a second Ctrl-C stops at once.
Exit status: 0 every file converted, 1 some failed, 2 usage error.
)";
  }
  if (command == "pdf") {
    return R"(Usage: vantorel pdf FILE|DIR... -o OUT.pdf [options]

Puts the images, in the order given (a DIR's images in name order), into one PDF. JPEG files
are embedded unchanged. OUT.pdf is replaced if it exists, only once the new file is complete.

  -o, --output OUT.pdf    the PDF to write
      --grid RxC          up to R rows and C columns of images per page, 1 to 10 each
                          (default: one image per page)
      --page SIZE         fit (each page the image's size at --dpi), a4 or letter (default: fit;
                          a grid uses A4 unless letter is chosen)
      --margin PT         margin in points on A4 and letter pages, 0 to 144 (default: 24)
      --dpi N             resolution that sizes fit pages (default: 96)
      --json              the result as one JSON object on standard output
  -h, --help              this help

Exit status: 0 the PDF was written, 1 it was not, 2 usage error.
)";
  }
  if (command == "info") {
    return R"(Usage: vantorel info FILE|DIR... [--json]

Shows each image's format, its size in pixels as displayed (after EXIF orientation), its colour
profile, its estimated JPEG quality, and the metadata it carries that a conversion removes, field
by field: EXIF (camera, serial numbers, capture time, GPS position, artist, owner ...) with the
serial numbers in the camera maker's notes, IPTC, XMP wherever it sits, thumbnails and comments.

      --json              one JSON object per file on standard output
  -h, --help              this help

Exit status: 0 every file is a usable image, 1 some are not, 2 usage error.
)";
  }
  // Any other command name gets the general usage.
  return R"(Usage: vantorel COMMAND [options] FILE|DIR...

Compresses, converts, resizes and crops images, and puts images into a PDF, offline.

Commands:
  convert   convert images into a folder       vantorel convert *.png -o out --to webp
  pdf       put images into one PDF            vantorel pdf scans/ -o scans.pdf --page a4
  info      show an image's format and metadata vantorel info photo.jpg

Run 'vantorel COMMAND --help' for a command's options, or see vantorel(1).
  -h, --help     this help
      --version  the version
)";
}

}  // namespace vantorel::cli
