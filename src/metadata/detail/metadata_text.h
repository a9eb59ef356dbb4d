// metadata/detail/metadata_text.h: turning the text of metadata blocks (Latin-1, UTF-16, UTF-8 of
// any quality) into the UTF-8 values the source metadata holds, and adding personal fields.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "metadata/source_metadata.h"

namespace vantorel::metadata::detail {

// `text` cut to at most `limit` bytes, never inside a UTF-8 character.
std::string cut(std::string text, std::size_t limit = kMaxCommentBytes);

// Up to the first zero byte, without surrounding blanks, cut to kMaxCommentBytes; nothing when
// that leaves nothing.
std::optional<std::string> tidy(std::string text);

void append_utf8(std::string& out, std::uint32_t code_point);
std::string latin1_to_utf8(std::string_view bytes);
// UTF-16 in either byte order; an unpaired surrogate becomes U+FFFD. A last odd byte is ignored.
std::string utf16_to_utf8(std::span<const std::uint8_t> bytes, bool big_endian);
bool is_utf8(std::string_view bytes);
// UTF-8 as it is, anything else read as Latin-1: what writers that name no character set store.
std::string as_utf8(std::string_view bytes);

// Adds `value`, tidied, under `key` unless it is empty. When the key is there already, a value it
// does not hold yet is added to it after "; ".
void add_field(PersonalFields& fields, std::string_view key, std::string_view label, std::string value);

}  // namespace vantorel::metadata::detail
