// commands/detail/record_codec.h: the JSON form of any type described in record_table.h, read
// and written by walking its table. records.cpp gives each record its named decoder and encoder
// from these; the contract's tests walk every record with them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>
#include "commands/record_table.h"
#include "commands/records.h"

namespace vantorel::commands::detail {

using contract::ArrayOf;
using contract::Describe;
using contract::Enumeration;
using contract::Form;
using contract::OptionalOf;
using contract::Record;
using contract::UnionOf;
using contract::Unsigned;
using contract::VectorOf;

// A decoding failure before it is put into one sentence: `path` locates the member inside the
// record being decoded ("compression.quality", "presets[2].name"), `text` says what is wrong.
struct Fault {
  std::string path;
  std::string text;
};

template <typename T> using R = std::expected<T, Fault>;

// "<path>: <text>", or the text alone for a fault of the record as a whole.
std::string describe(const Fault& fault);
// The fault found inside the member `key` (or element `index`) of what is being decoded.
Fault inside(std::string_view key, Fault fault);
Fault inside_index(std::size_t index, Fault fault);
Fault wrong_type(const Json& found, std::string_view expected);
Fault missing(std::string_view key);
Fault wrong_length(std::size_t length, std::string_view expected);
Fault unknown_variant(std::string_view found, const std::vector<std::string_view>& accepted);
// A string of text that holds a lone surrogate, which only a path may.
Fault not_text();

// Paths on the wire (records.h). In a JSON value a lone surrogate U+DC80..U+DCFF is held in its
// generalised UTF-8 form, the three bytes ED B2 80 .. ED B3 BF, which no valid UTF-8 holds.
//
// A path's bytes as a JSON string: UTF-8 stays, each other byte 0x80..0xFF becomes the lone
// surrogate U+DC00 + byte.
std::string path_to_wire(std::string_view bytes);
// Back to the bytes: each lone surrogate U+DC80..U+DCFF becomes its byte; the rest is kept.
std::string path_from_wire(std::string_view text);
// Whether a JSON string holds a lone surrogate (in its generalised UTF-8 form).
bool holds_surrogate(std::string_view text);

// The plain values. `expected` names what was wanted, for the error text.
R<bool> bool_of(const Json& value, std::string_view expected);
R<std::string> string_of(const Json& value, std::string_view expected);
// Whole numbers only: written with a fraction or an exponent (85.0 included), negative or beyond
// `max` is refused.
R<std::uint64_t> unsigned_of(const Json& value, std::uint64_t max, std::string_view expected);
R<double> f64_of(const Json& value, std::string_view expected);
// Any number, rounded to f32; beyond f32's range it becomes infinite.
R<float> f32_of(const Json& value, std::string_view expected);

// How an error names what a value of type T should have been: "an integer from 0 to 255",
// "an array of presets", "a string or null".
template <typename T> std::string expected_text();

// The same for several of them, after "an array of": "strings", "integers from 0 to 255".
template <typename T> std::string plural_text() {
  if constexpr (std::is_same_v<T, std::string>) {
    return "strings";
  } else if constexpr (Unsigned<T>) {
    return "integers from 0 to " + std::to_string(std::numeric_limits<T>::max());
  } else {
    return std::string(Describe<T>::plural);
  }
}

template <typename T> std::string expected_text() {
  if constexpr (std::is_same_v<T, bool>) {
    return "a boolean";
  } else if constexpr (std::is_same_v<T, std::string> || Enumeration<T>) {
    return "a string";
  } else if constexpr (Unsigned<T>) {
    return "an integer from 0 to " + std::to_string(std::numeric_limits<T>::max());
  } else if constexpr (std::is_floating_point_v<T>) {
    return "a number";
  } else if constexpr (OptionalOf<T>::value) {
    return expected_text<typename OptionalOf<T>::Item>() + " or null";
  } else if constexpr (VectorOf<T>::value) {
    return "an array of " + plural_text<typename VectorOf<T>::Item>();
  } else if constexpr (ArrayOf<T>::value) {
    return "an array of " + std::to_string(ArrayOf<T>::size) + " " + plural_text<typename ArrayOf<T>::Item>();
  } else if constexpr (UnionOf<T>::value) {
    return "an object with a `" + std::string(contract::kTagKey) + "` key";
  } else {
    static_assert(Record<T>, "a member type the wire has no form for");
    return "an object";
  }
}

template <Enumeration T> std::vector<std::string_view> enum_names() {
  std::vector<std::string_view> names;
  for (const auto& entry : Describe<T>::names) names.push_back(entry.name);
  return names;
}

template <typename Union, std::size_t... I> std::vector<std::string_view> variant_names(std::index_sequence<I...>) {
  return {Describe<std::variant_alternative_t<I, Union>>::variant...};
}

// --- Decoding. ---

using ExpectedText = std::string (*)();

// `expected` names T in errors about the value itself; an optional passes its own ("… or null").
// F says how strings inside T travel: as text, or as paths.
template <typename T, Form F = Form::Text>
R<T> decode_value(const Json& value, ExpectedText expected = &expected_text<T>);

template <typename Owner, typename Member, Form F> bool decode_field(const Json& object,
                                                                     const contract::Field<Owner, Member, F>& field,
                                                                     Owner& record, std::optional<Fault>& fault) {
  auto it = object.find(field.key.data());
  if (it == object.end()) {
    if (field.presence == contract::Presence::MayBeMissing) return true;
    fault = missing(field.key);
    return false;
  }
  auto member = decode_value<Member, F>(*it);
  if (!member) {
    fault = inside(field.key, std::move(member.error()));
    return false;
  }
  record.*(field.member) = std::move(*member);
  return true;
}

// The variant whose name is `name`: the first alternative from I on that carries it.
template <typename Union, std::size_t I = 0> R<Union> decode_variant(const Json& object, std::string_view name) {
  if constexpr (I == std::variant_size_v<Union>) {
    return std::unexpected(
        inside(contract::kTagKey, unknown_variant(name, variant_names<Union>(std::make_index_sequence<I>{}))));
  } else {
    using Alternative = std::variant_alternative_t<I, Union>;
    if (Describe<Alternative>::variant != name) return decode_variant<Union, I + 1>(object, name);
    auto alternative = decode_value<Alternative>(object);
    if (!alternative) return std::unexpected(std::move(alternative.error()));
    return Union(std::in_place_index<I>, std::move(*alternative));
  }
}

template <typename T, Form F> R<T> decode_value(const Json& value, ExpectedText expected) {
  static_assert(F == Form::Text || std::is_same_v<T, std::string> || OptionalOf<T>::value || VectorOf<T>::value,
                "a path is a string, an optional string or a list of strings");
  if constexpr (std::is_same_v<T, bool>) {
    return bool_of(value, expected());
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string()) return std::unexpected(wrong_type(value, expected()));
    const auto& text = value.get_ref<const std::string&>();
    if constexpr (F == Form::Path) {
      return path_from_wire(text);
    } else {
      if (holds_surrogate(text)) return std::unexpected(not_text());
      return text;
    }
  } else if constexpr (Unsigned<T>) {
    auto number = unsigned_of(value, std::numeric_limits<T>::max(), expected());
    if (!number) return std::unexpected(std::move(number.error()));
    return static_cast<T>(*number);
  } else if constexpr (std::is_same_v<T, float>) {
    return f32_of(value, expected());
  } else if constexpr (std::is_same_v<T, double>) {
    return f64_of(value, expected());
  } else if constexpr (Enumeration<T>) {
    // Matched exactly: case-sensitive, no aliases.
    if (!value.is_string()) return std::unexpected(wrong_type(value, expected()));
    const auto& text = value.get_ref<const std::string&>();
    for (const auto& entry : Describe<T>::names) {
      if (entry.name == text) return entry.value;
    }
    return std::unexpected(unknown_variant(text, enum_names<T>()));
  } else if constexpr (OptionalOf<T>::value) {
    if (value.is_null()) return T{};
    auto item = decode_value<typename OptionalOf<T>::Item, F>(value, expected);
    if (!item) return std::unexpected(std::move(item.error()));
    return T{std::move(*item)};
  } else if constexpr (VectorOf<T>::value) {
    if (!value.is_array()) return std::unexpected(wrong_type(value, expected()));
    T items;
    items.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
      auto item = decode_value<typename VectorOf<T>::Item, F>(value[i]);
      if (!item) return std::unexpected(inside_index(i, std::move(item.error())));
      items.push_back(std::move(*item));
    }
    return items;
  } else if constexpr (ArrayOf<T>::value) {
    if (!value.is_array()) return std::unexpected(wrong_type(value, expected()));
    if (value.size() != ArrayOf<T>::size) return std::unexpected(wrong_length(value.size(), expected()));
    T items{};
    for (std::size_t i = 0; i < items.size(); ++i) {
      auto item = decode_value<typename ArrayOf<T>::Item>(value[i]);
      if (!item) return std::unexpected(inside_index(i, std::move(item.error())));
      items[i] = std::move(*item);
    }
    return items;
  } else if constexpr (UnionOf<T>::value) {
    // The tag may stand anywhere among the keys; keys of other variants are ignored.
    if (!value.is_object()) return std::unexpected(wrong_type(value, expected()));
    auto mode = value.find(contract::kTagKey.data());
    if (mode == value.end()) return std::unexpected(missing(contract::kTagKey));
    if (!mode->is_string()) return std::unexpected(inside(contract::kTagKey, wrong_type(*mode, "a string")));
    return decode_variant<T>(value, mode->template get_ref<const std::string&>());
  } else {
    static_assert(Record<T>, "a member type the wire has no form for");
    // Keys are read in table order and the first fault wins; unknown keys are ignored. The record
    // is returned only whole.
    if (!value.is_object()) return std::unexpected(wrong_type(value, expected()));
    T record{};
    std::optional<Fault> fault;
    const bool whole =
        std::apply([&](const auto&... fields) { return (decode_field(value, fields, record, fault) && ...); },
                   Describe<T>::fields);
    if (!whole) return std::unexpected(std::move(*fault));
    return record;
  }
}

// --- Encoding: keys in table order, a union's tag first. ---

template <typename T, Form F = Form::Text> OrderedJson encode_value(const T& value);

template <typename T> void encode_fields(const T& record, OrderedJson& json) {
  // A variant without fields writes its tag alone.
  if constexpr (std::tuple_size_v < std::decay_t < decltype(Describe<T>::fields) >>> 0) {
    std::apply(
        [&](const auto&... fields) {
          ((json[std::string(fields.key)] =
                encode_value<std::decay_t<decltype(record.*(fields.member))>, std::decay_t<decltype(fields)>::form>(
                    record.*(fields.member))),
           ...);
        },
        Describe<T>::fields);
  }
}

template <Enumeration T> std::string_view enum_name(T value) {
  for (const auto& entry : Describe<T>::names) {
    if (entry.value == value) return entry.name;
  }
  std::abort();  // every enumerator is in its table
}

template <typename T, Form F> OrderedJson encode_value(const T& value) {
  if constexpr (std::is_same_v<T, std::string> && F == Form::Path) {
    return OrderedJson(path_to_wire(value));
  } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>) {
    return OrderedJson(value);
  } else if constexpr (Unsigned<T>) {
    return OrderedJson(static_cast<std::uint64_t>(value));
  } else if constexpr (std::is_same_v<T, float>) {
    return encode_f32(value);
  } else if constexpr (std::is_same_v<T, double>) {
    return encode_f64(value);
  } else if constexpr (Enumeration<T>) {
    return OrderedJson(std::string(enum_name(value)));
  } else if constexpr (OptionalOf<T>::value) {
    return value ? encode_value<typename OptionalOf<T>::Item, F>(*value) : OrderedJson();
  } else if constexpr (VectorOf<T>::value || ArrayOf<T>::value) {
    OrderedJson items = OrderedJson::array();
    for (const auto& item : value) items.push_back(encode_value<std::decay_t<decltype(item)>, F>(item));
    return items;
  } else if constexpr (UnionOf<T>::value) {
    return std::visit(
        [](const auto& alternative) {
          using Alternative = std::decay_t<decltype(alternative)>;
          OrderedJson json = OrderedJson::object();
          json[std::string(contract::kTagKey)] = std::string(Describe<Alternative>::variant);
          encode_fields(alternative, json);
          return json;
        },
        value);
  } else {
    static_assert(Record<T>, "a member type the wire has no form for");
    OrderedJson json = OrderedJson::object();
    encode_fields(value, json);
    return json;
  }
}

}  // namespace vantorel::commands::detail
