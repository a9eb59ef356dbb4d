// support/record_samples.h: samples of every described record, made by walking record_table.h.
//
// accepted: values of T built so that every member takes each of its sample values at least once
//           (edges of every width, each enumerator, each variant, empty and filled arrays and
//           optionals), for the encoder to write.
// refused:  JSON values the decoder must refuse: each required key missing, each member given
//           values of the wrong type or beyond its width, unknown names, wrong lengths. Only faults
//           that survive JSON.parse in the page (no 85.0 against 85) are made, so the page's
//           guards can be held to the same verdict.
#pragma once
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "commands/detail/record_codec.h"

namespace vantorel::commands::samples {

using namespace contract;

// A deque rather than a vector: g++ 12 warns falsely about std::vector<bool>'s storage here.
template <typename T> using Values = std::deque<T>;

template <typename T> Values<T> accepted();

template <typename T> using MemberOf = std::decay_t<T>;

// Record k sets every member to its sample k (cycling), so the longest list of samples decides how
// many records are made.
template <typename T> Values<T> accepted_records() {
  std::size_t count = 1;
  std::apply(
      [&](const auto&... fields) {
        ((count = std::max(count, accepted<MemberOf<decltype(T{}.*(fields.member))>>().size())), ...);
      },
      Describe<T>::fields);
  Values<T> records(count);
  for (std::size_t k = 0; k < count; ++k) {
    std::apply(
        [&](const auto&... fields) {
          ((records[k].*(fields.member) =
                [&] {
                  auto values = accepted<MemberOf<decltype(T{}.*(fields.member))>>();
                  return values[k % values.size()];
                }()),
           ...);
        },
        Describe<T>::fields);
  }
  return records;
}

template <typename Union, std::size_t... I> Values<Union> accepted_variants(std::index_sequence<I...>) {
  Values<Union> values;
  (
      [&] {
        for (auto& alternative : accepted_records<std::variant_alternative_t<I, Union>>()) {
          values.emplace_back(std::in_place_index<I>, std::move(alternative));
        }
      }(),
      ...);
  return values;
}

template <typename T> Values<T> accepted() {
  if constexpr (std::is_same_v<T, bool>) {
    return {false, true};
  } else if constexpr (std::is_same_v<T, std::string>) {
    // Quotes, a backslash, a control character and text beyond ASCII all need escaping or UTF-8.
    return {"", "C:\\Bilder \"neu\"\n/ä 写真.jpg"};
  } else if constexpr (Unsigned<T>) {
    return {0, 1, std::numeric_limits<T>::max()};
  } else if constexpr (std::is_same_v<T, float>) {
    return {50.0f, 0.1f, 33.3f, -0.0f, std::numeric_limits<float>::max(), 1e-7f, -2.5f};
  } else if constexpr (std::is_same_v<T, double>) {
    return {1100.0, 720.5, 0.1 + 0.2, 1e15, 5e-324, std::numeric_limits<double>::max(), -1e-7};
  } else if constexpr (Enumeration<T>) {
    Values<T> values;
    for (const auto& entry : Describe<T>::names) values.push_back(entry.value);
    return values;
  } else if constexpr (OptionalOf<T>::value) {
    Values<T> values{std::nullopt};
    for (auto& item : accepted<typename OptionalOf<T>::Item>()) values.emplace_back(std::move(item));
    return values;
  } else if constexpr (VectorOf<T>::value) {
    auto items = accepted<typename VectorOf<T>::Item>();
    if (items.size() > 3) items.resize(3);
    return {T{}, T{items.front()}, T(items.begin(), items.end())};
  } else if constexpr (ArrayOf<T>::value) {
    const auto items = accepted<typename ArrayOf<T>::Item>();
    Values<T> values(items.size());
    for (std::size_t k = 0; k < items.size(); ++k) {
      for (std::size_t i = 0; i < ArrayOf<T>::size; ++i) values[k][i] = items[(k + i) % items.size()];
    }
    return values;
  } else if constexpr (UnionOf<T>::value) {
    return accepted_variants<T>(std::make_index_sequence<std::variant_size_v<T>>{});
  } else {
    return accepted_records<T>();
  }
}

template <typename T> OrderedJson first_accepted() { return detail::encode_value(accepted<T>().front()); }

template <typename T> std::vector<OrderedJson> refused();

// The object `base` with each required key missing in turn, then each member replaced in turn by
// each value its type refuses.
template <typename T> void refuse_members(const OrderedJson& base, std::vector<OrderedJson>& out) {
  std::apply(
      [&](const auto&... fields) {
        (
            [&] {
              if (fields.presence == Presence::Required) {
                OrderedJson without = base;
                without.erase(std::string(fields.key));
                out.push_back(std::move(without));
              }
              for (auto& wrong : refused<MemberOf<decltype(T{}.*(fields.member))>>()) {
                OrderedJson changed = base;
                changed[std::string(fields.key)] = std::move(wrong);
                out.push_back(std::move(changed));
              }
            }(),
            ...);
      },
      Describe<T>::fields);
}

template <typename Union, std::size_t... I>
void refuse_variants(std::vector<OrderedJson>& out, std::index_sequence<I...>) {
  (refuse_members<std::variant_alternative_t<I, Union>>(
       detail::encode_value(Union(std::in_place_index<I>, accepted<std::variant_alternative_t<I, Union>>().front())),
       out),
   ...);
}

// A name that differs from a listed one by case only.
inline std::string shouted(std::string_view name) {
  std::string text(name);
  for (auto& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return text;
}

template <typename T> std::vector<OrderedJson> refused() {
  if constexpr (std::is_same_v<T, bool>) {
    return {"true", 1, nullptr};
  } else if constexpr (std::is_same_v<T, std::string>) {
    return {7, nullptr, OrderedJson::array({"a"})};
  } else if constexpr (Unsigned<T>) {
    std::vector<OrderedJson> values{-1, 1.5, "1", nullptr};
    // Past u64 the number itself changes on its way through JSON.parse; below it, it does not.
    if constexpr (!std::is_same_v<T, std::uint64_t>) values.push_back(std::uint64_t{std::numeric_limits<T>::max()} + 1);
    return values;
  } else if constexpr (std::is_floating_point_v<T>) {
    return {"1", nullptr, true};
  } else if constexpr (Enumeration<T>) {
    return {"unknown", shouted(Describe<T>::names.front().name), 7, nullptr};
  } else if constexpr (OptionalOf<T>::value) {
    std::vector<OrderedJson> values;
    for (auto& wrong : refused<typename OptionalOf<T>::Item>()) {
      if (!wrong.is_null()) values.push_back(std::move(wrong));
    }
    return values;
  } else if constexpr (VectorOf<T>::value) {
    std::vector<OrderedJson> values{nullptr, OrderedJson::object(), "x"};
    // A fault in an element, at most a dozen of them spread over the element's own list: each
    // record's list already has them all.
    auto wrongs = refused<typename VectorOf<T>::Item>();
    const std::size_t step = (wrongs.size() + 11) / 12;
    for (std::size_t i = 0; i < wrongs.size(); i += step) values.push_back(OrderedJson::array({std::move(wrongs[i])}));
    return values;
  } else if constexpr (ArrayOf<T>::value) {
    const OrderedJson base = first_accepted<T>();
    OrderedJson shorter = base;
    shorter.erase(shorter.size() - 1);
    OrderedJson longer = base;
    longer.push_back(base.front());
    std::vector<OrderedJson> values{nullptr, "x", std::move(shorter), std::move(longer)};
    for (auto& wrong : refused<typename ArrayOf<T>::Item>()) {
      OrderedJson changed = base;
      changed[0] = std::move(wrong);
      values.push_back(std::move(changed));
    }
    return values;
  } else if constexpr (UnionOf<T>::value) {
    const std::string tag(kTagKey);
    const std::string first(Describe<std::variant_alternative_t<0, T>>::variant);
    std::vector<OrderedJson> values{nullptr,
                                    "x",
                                    OrderedJson::array(),
                                    OrderedJson::object(),
                                    OrderedJson::object({{tag, 1}}),
                                    OrderedJson::object({{tag, "unknown"}}),
                                    OrderedJson::object({{tag, shouted(first)}})};
    refuse_variants<T>(values, std::make_index_sequence<std::variant_size_v<T>>{});
    return values;
  } else {
    std::vector<OrderedJson> values{nullptr, "x", OrderedJson::array()};
    refuse_members<T>(first_accepted<T>(), values);
    return values;
  }
}

// The texts of one named type: what its encoder writes, and what its decoder must refuse.
struct Texts {
  std::string_view name;
  std::vector<std::string> accepted;
  std::vector<std::string> refused;
};

template <typename T> Texts texts_of() {
  Texts texts{Describe<T>::name, {}, {}};
  for (const auto& value : accepted<T>()) texts.accepted.push_back(compact_json(detail::encode_value(value)));
  for (const auto& value : refused<T>()) texts.refused.push_back(compact_json(value));
  return texts;
}

template <typename... Ts> std::vector<Texts> texts_of_all(std::tuple<Ts...>*) { return {texts_of<Ts>()...}; }

// Every type the page sees by name, in the contract's order.
inline std::vector<Texts> contract_texts() { return texts_of_all(static_cast<Contract*>(nullptr)); }

}  // namespace vantorel::commands::samples
