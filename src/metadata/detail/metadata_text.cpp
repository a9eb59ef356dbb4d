/*
 * Turns metadata text into bounded UTF-8 and records it as personal fields. Every decoder funnels
 * code points through append_utf8, and as_utf8 decides between keeping the bytes and reading them
 * as Latin-1 by validating them with is_utf8. tidy and cut bound each value to kMaxCommentBytes
 * without splitting a character. add_field tidies a value before it stores it or merges it into
 * the value already held under the same key.
 */
#include "metadata/detail/metadata_text.h"

#include <algorithm>

namespace vantorel::metadata::detail {

// The byte count follows the range of the code point: U+00E9 gives 0xC3 (0xC0 | 0xE9 >> 6), then
// 0xA9 (0x80 | 0x29).
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string cut(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // text[limit] exists because the text is longer than limit. With limit 5 and "abcdé" (é is 0xC3
  // 0xA9 at 4 and 5), end steps from 5 back to 4 and "abcd" is kept.
  std::size_t end = limit;
  // Cut before a UTF-8 continuation byte's lead, never inside a character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

std::optional<std::string> tidy(std::string text) {
  // Fields padded out with zero bytes end at their text.
  if (const auto zero = text.find('\0'); zero != std::string::npos) text.erase(zero);
  while (!text.empty() && blank(text.back())) text.pop_back();
  const auto first = std::find_if_not(text.begin(), text.end(), blank);
  text.erase(text.begin(), first);
  if (text.empty()) return std::nullopt;
  return cut(std::move(text));
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char byte : bytes) append_utf8(out, static_cast<std::uint8_t>(byte));
  return out;
}

std::string utf16_to_utf8(std::span<const std::uint8_t> bytes, bool big_endian) {
  auto unit_at = [&](std::size_t i) -> std::uint32_t {
    return big_endian ? std::uint32_t{bytes[i]} << 8 | bytes[i + 1] : std::uint32_t{bytes[i + 1]} << 8 | bytes[i];
  };
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    std::uint32_t unit = unit_at(i);
    // A high surrogate pairs only when four bytes remain and the next unit is a low surrogate:
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and i then skips the low unit.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
      const std::uint32_t low = unit_at(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
    append_utf8(out, unit);
  }
  return out;
}

bool is_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<std::uint8_t>(bytes[i]);
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    // C0 and C1 could only start overlong forms and F5 and up go past U+10FFFF, so these leads
    // fail here, as do stray continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) extra = 1, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) extra = 2, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) extra = 3, cp = c & 0x07;
    else return false;
    if (bytes.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<std::uint8_t>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = cp << 6 | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

std::string as_utf8(std::string_view bytes) { return is_utf8(bytes) ? std::string(bytes) : latin1_to_utf8(bytes); }

void add_field(PersonalFields& fields, std::string_view key, std::string_view label, std::string value) {
  auto tidied = tidy(std::move(value));
  if (!tidied) return;
  // The first field with the key takes the value. A value already inside the stored text is
  // dropped, even when it only occurs within a longer word. Any value is also dropped once the
  // stored text reaches kMaxCommentBytes.
  const auto same = std::find_if(fields.begin(), fields.end(), [&](const PersonalField& f) { return f.key == key; });
  if (same == fields.end()) {
    fields.push_back({key, label, std::move(*tidied)});
  } else if (same->value.find(*tidied) == std::string::npos && same->value.size() < kMaxCommentBytes) {
    // Two places say different things (a placeholder in one, the text in the other): show both.
    same->value = cut(same->value + "; " + *tidied);
  }
}

}  // namespace vantorel::metadata::detail
