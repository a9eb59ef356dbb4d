#include "formats/container/tiff_ifd.h"

#include <algorithm>

#include "formats/container/bytes.h"

namespace vantorel::formats::container {

namespace {

// The bytes one value of a field type takes; 0 for a type whose size cannot be known.
std::uint64_t type_width(std::uint32_t type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7: return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
    case 3:
    case 8: return 2;  // SHORT, SSHORT
    case 4:
    case 9:
    case 11:
    case 13: return 4;  // LONG, SLONG, FLOAT, IFD
    case 5:
    case 10:
    case 12: return 8;  // RATIONAL, SRATIONAL, DOUBLE
    default: return 0;
  }
}

}  // namespace

std::optional<TiffStructure> TiffStructure::open(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t le[] = {'I', 'I', 0x2A, 0x00};
  static constexpr std::uint8_t be[] = {'M', 'M', 0x00, 0x2A};
  TiffStructure tiff;
  tiff.bytes_ = bytes;
  if (has_at(bytes, 0, le)) return tiff;
  if (!has_at(bytes, 0, be)) return std::nullopt;
  tiff.big_endian_ = true;
  return tiff;
}

TiffStructure TiffStructure::headerless(std::span<const std::uint8_t> bytes, bool big_endian) {
  TiffStructure tiff;
  tiff.bytes_ = bytes;
  tiff.big_endian_ = big_endian;
  return tiff;
}

std::optional<std::uint16_t> TiffStructure::u16(std::size_t offset) const {
  if (offset > bytes_.size() || bytes_.size() - offset < 2) return std::nullopt;
  const std::uint8_t* p = bytes_.data() + offset;
  return big_endian_ ? be16(p) : le16(p);
}

std::optional<std::uint32_t> TiffStructure::u32(std::size_t offset) const {
  if (offset > bytes_.size() || bytes_.size() - offset < 4) return std::nullopt;
  const std::uint8_t* p = bytes_.data() + offset;
  return big_endian_ ? be32(p) : le32(p);
}

std::optional<std::size_t> TiffStructure::find_entry(std::size_t ifd, std::uint16_t tag) const {
  const auto count = u16(ifd);
  if (!count) return std::nullopt;
  // ifd + 2 fits (the count was read there); each step adds 12 and is checked by u16.
  for (std::size_t i = 0, entry = ifd + 2; i < *count; ++i, entry += 12) {
    const auto entry_tag = u16(entry);
    if (!entry_tag) return std::nullopt;
    if (*entry_tag == tag) return entry;
  }
  return std::nullopt;
}

std::optional<std::size_t> TiffStructure::find_ifd0_entry(std::uint16_t tag) const {
  const auto directory = u32(4);
  if (!directory) return std::nullopt;
  return find_entry(*directory, tag);
}

std::optional<TiffField> TiffStructure::field(std::size_t ifd, std::uint16_t tag) const {
  const auto entry = find_entry(ifd, tag);
  if (!entry) return std::nullopt;
  const auto type = u16(*entry + 2);
  const auto count = u32(*entry + 4);
  if (!type || !count) return std::nullopt;
  const std::uint64_t size = std::uint64_t{*count} * type_width(*type);
  if (size == 0) return std::nullopt;
  // Values of up to four bytes sit in the entry itself, longer ones at an offset.
  std::size_t at = *entry + 8;
  if (size > 4) {
    const auto offset = u32(*entry + 8);
    if (!offset) return std::nullopt;
    at = *offset;
  }
  if (at > bytes_.size() || size > bytes_.size() - at) return std::nullopt;
  return TiffField{*type, *count, at};
}

std::optional<std::vector<std::uint32_t>> TiffStructure::unsigned_values(std::size_t entry, std::size_t limit) const {
  const auto type = u16(entry + 2);
  const auto count = u32(entry + 4);
  if (!type || !count) return std::nullopt;
  std::size_t width = 0;
  switch (*type) {
    case 1: width = 1; break;  // BYTE
    case 3: width = 2; break;  // SHORT
    case 4: width = 4; break;  // LONG
    default: return std::nullopt;
  }
  const std::size_t wanted = std::min<std::size_t>(*count, limit);
  // Values that fit in the 4-byte field are stored in it; longer lists live at an offset.
  std::size_t at = entry + 8;
  if (std::uint64_t{*count} * width > 4) {
    const auto offset = u32(entry + 8);
    if (!offset) return std::nullopt;
    at = *offset;
  }
  if (at > bytes_.size() || wanted > (bytes_.size() - at) / width) return std::nullopt;
  std::vector<std::uint32_t> values;
  values.reserve(wanted);
  for (std::size_t i = 0; i < wanted; ++i) {
    const std::size_t p = at + i * width;
    if (width == 1) values.push_back(bytes_[p]);
    else if (width == 2) values.push_back(*u16(p));
    else values.push_back(*u32(p));
  }
  return values;
}

}  // namespace vantorel::formats::container
