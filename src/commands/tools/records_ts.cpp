// vantorel-records-ts: writes the page's module of the records (ui/src/bridge/records.generated.ts)
// from record_table.h: a TypeScript type for every record, enumeration and tagged union the page
// sees by name, and a guard for each that checks a reply the way the native decoders read it
// (keys present, whole numbers within their width, exact names, arrays of the right length;
// unknown keys ignored).
//
//   vantorel-records-ts    (to standard output)
#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include "commands/record_table.h"

namespace vantorel::commands::contract {
namespace {

// The module being written, and the helpers of guards.ts it uses (each imported once).
struct Module {
  std::set<std::string> helpers;
  std::set<int> widths;  // in bits
  std::string body;
};

// "u8", "u32", "u64": an unsigned width as the tables' readers know it.
template <typename T> std::string width_name() { return "u" + std::to_string(std::numeric_limits<T>::digits); }

template <typename T> std::string ts_type() {
  if constexpr (std::is_same_v<T, bool>) {
    return "boolean";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (Unsigned<T> || std::is_floating_point_v<T>) {
    return "number";
  } else if constexpr (OptionalOf<T>::value) {
    return ts_type<typename OptionalOf<T>::Item>() + " | null";
  } else if constexpr (VectorOf<T>::value) {
    const std::string item = ts_type<typename VectorOf<T>::Item>();
    return (item.find(' ') == std::string::npos ? item : "(" + item + ")") + "[]";
  } else if constexpr (ArrayOf<T>::value) {
    std::string tuple = "[";
    for (std::size_t i = 0; i < ArrayOf<T>::size; ++i) {
      if (i > 0) tuple += ", ";
      tuple += ts_type<typename ArrayOf<T>::Item>();
    }
    return tuple + "]";
  } else {
    return std::string(Describe<T>::name);
  }
}

// What a member's width says beyond its TypeScript type, as a trailing comment.
template <typename T> std::string width_comment() {
  if constexpr (Unsigned<T>) return " // " + width_name<T>();
  else if constexpr (std::is_same_v<T, float>) return " // f32";
  else if constexpr (std::is_same_v<T, double>) return " // f64";
  else if constexpr (OptionalOf<T>::value) return width_comment<typename OptionalOf<T>::Item>();
  else if constexpr (ArrayOf<T>::value) return width_comment<typename ArrayOf<T>::Item>();
  else return "";
}

template <typename T> std::string guard(Module& module) {
  if constexpr (std::is_same_v<T, bool>) {
    module.helpers.insert("isBoolean");
    return "isBoolean";
  } else if constexpr (std::is_same_v<T, std::string>) {
    module.helpers.insert("isString");
    return "isString";
  } else if constexpr (Unsigned<T>) {
    module.widths.insert(std::numeric_limits<T>::digits);
    return "isU" + std::to_string(std::numeric_limits<T>::digits);
  } else if constexpr (std::is_floating_point_v<T>) {
    // JSON.parse yields finite numbers only; the decoders take any of them at either width.
    module.helpers.insert("isNumber");
    return "isNumber";
  } else if constexpr (OptionalOf<T>::value) {
    module.helpers.insert("nullable");
    return "nullable(" + guard<typename OptionalOf<T>::Item>(module) + ")";
  } else if constexpr (VectorOf<T>::value) {
    module.helpers.insert("arrayOf");
    return "arrayOf(" + guard<typename VectorOf<T>::Item>(module) + ")";
  } else if constexpr (ArrayOf<T>::value) {
    module.helpers.insert("tupleOf");
    return "tupleOf(" + guard<typename ArrayOf<T>::Item>(module) + ", " + std::to_string(ArrayOf<T>::size) + ")";
  } else {
    return "is" + std::string(Describe<T>::name);
  }
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// "imageFormats" for ImageFormat: the list of an enumeration's names.
std::string list_name(std::string_view type_name) {
  std::string name(type_name);
  name[0] = static_cast<char>(name[0] - 'A' + 'a');
  return name + "s";
}

template <typename T> void write_enumeration(Module& module) {
  const std::string name(Describe<T>::name);
  std::string names;
  for (const auto& entry : Describe<T>::names) names += (names.empty() ? "" : ", ") + quoted(entry.name);
  module.helpers.insert("oneOf");
  module.body += "export const " + list_name(name) + " = [" + names + "] as const;\n";
  module.body += "export type " + name + " = (typeof " + list_name(name) + ")[number];\n";
  module.body += "export const is" + name + ": Guard<" + name + "> = oneOf(" + list_name(name) + ");\n";
}

// "{ mode: "crop"; x: number; ... }" and the check of those fields, for one variant.
template <typename Alternative> std::pair<std::string, std::string> variant_parts(Module& module) {
  std::string type = "{ " + std::string(kTagKey) + ": " + quoted(Describe<Alternative>::variant);
  std::string check;
  std::apply(
      [&](const auto&... fields) {
        ((type += "; " + std::string(fields.key) + ": " +
                  ts_type<std::decay_t<decltype(std::declval<Alternative>().*(fields.member))>>(),
          check += (check.empty() ? "" : " && ") +
                   guard<std::decay_t<decltype(std::declval<Alternative>().*(fields.member))>>(module) + "(v." +
                   std::string(fields.key) + ")"),
         ...);
      },
      Describe<Alternative>::fields);
  return {type + " }", check.empty() ? "true" : check};
}

template <typename Union, std::size_t... I> void write_union(Module& module, std::index_sequence<I...>) {
  const std::string name(Describe<Union>::name);
  const std::pair<std::string, std::string> parts[] = {variant_parts<std::variant_alternative_t<I, Union>>(module)...};
  const std::string_view modes[] = {Describe<std::variant_alternative_t<I, Union>>::variant...};
  module.helpers.insert("isRecord");
  module.body += "export type " + name + " =\n";
  for (const auto& part : parts) module.body += "  | " + part.first + "\n";
  module.body.insert(module.body.size() - 1, ";");
  module.body += "\nexport const is" + name + ": Guard<" + name + "> = (v): v is " + name + " => {\n";
  module.body += "  if (!isRecord(v)) return false;\n";
  module.body += "  switch (v." + std::string(kTagKey) + ") {\n";
  for (std::size_t i = 0; i < sizeof...(I); ++i) {
    module.body += "    case " + quoted(modes[i]) + ": return " + parts[i].second + ";\n";
  }
  module.body += "    default: return false;\n  }\n};\n";
}

template <typename T> void write_record(Module& module) {
  const std::string name(Describe<T>::name);
  std::string members;
  std::string guards;
  std::apply(
      [&](const auto&... fields) {
        ((members += "  " + std::string(fields.key) + ": " +
                     ts_type<std::decay_t<decltype(std::declval<T>().*(fields.member))>>() + ";" +
                     width_comment<std::decay_t<decltype(std::declval<T>().*(fields.member))>>() + "\n",
          guards += "  " + std::string(fields.key) + ": " +
                    guard<std::decay_t<decltype(std::declval<T>().*(fields.member))>>(module) + ",\n"),
         ...);
      },
      Describe<T>::fields);
  module.helpers.insert("shape");
  module.body += "export interface " + name + " {\n" + members + "}\n\n";
  module.body += "export const is" + name + ": Guard<" + name + "> = shape<" + name + ">({\n" + guards + "});\n";
}

template <typename T> void write_type(Module& module) {
  module.body += "\n";
  if constexpr (Enumeration<T>) {
    write_enumeration<T>(module);
  } else if constexpr (UnionOf<T>::value) {
    write_union<T>(module, std::make_index_sequence<std::variant_size_v<T>>{});
  } else {
    write_record<T>(module);
  }
}

template <typename... Ts> std::string write_module(std::tuple<Ts...>*) {
  Module module;
  (write_type<Ts>(module), ...);

  std::string text =
      "// Generated by vantorel-records-ts from src/commands/record_table.h; do not edit. `make contract`\n"
      "// writes it again; `make test` fails while it differs from what the tables give.\n"
      "//\n"
      "// The records exchanged with the native side in their JSON form, and a guard for each that\n"
      "// checks a reply as the native decoders read it: every key present, whole numbers within their\n"
      "// width, names exactly as listed, fixed-length arrays of that length; other keys are ignored.\n";
  if (!module.widths.empty()) module.helpers.insert("integerUpTo");
  std::string imports;
  for (const auto& helper : module.helpers) imports += helper + ", ";
  text += "import { " + imports + "type Guard } from \"./guards\";\n";
  if (!module.widths.empty()) {
    text += "\n// The unsigned widths. JSON.parse rounds a whole number beyond 2^53: the largest u64 reads as 2^64.\n";
    for (int bits : module.widths) {
      text += "const isU" + std::to_string(bits) + " = integerUpTo(" +
              (bits < 53 ? std::to_string((std::uint64_t{1} << bits) - 1) : "2 ** " + std::to_string(bits)) + ");\n";
    }
  }
  return text + module.body;
}

}  // namespace
}  // namespace vantorel::commands::contract

int main() {
  using namespace vantorel::commands::contract;
  const std::string text = write_module(static_cast<Contract*>(nullptr));
  // Written whole or not at all: a failed write must fail the caller's check.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::perror("vantorel: writing the output");
    return 1;
  }
  return 0;
}
