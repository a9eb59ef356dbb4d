/*
 * Reads a TIFF header and its first directory (IFD0) from a span of bytes. open checks the
 * four-byte byte-order mark and remembers the byte order. u16 and u32 read values in that order
 * with bounds checks. find_ifd0_entry locates a tag's 12-byte entry, and unsigned_values reads
 * that entry's numbers. Every read returns nullopt instead of going past the end, and the span is
 * only viewed, so the bytes must outlive the structure.
 */
#include "formats/detail/tiff_ifd.h"

#include <algorithm>

#include "formats/container/bytes.h"

namespace vantorel::formats::detail {

using container::be16;
using container::be32;
using container::has_at;
using container::le16;
using container::le32;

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

std::optional<std::uint16_t> TiffStructure::u16(std::size_t offset) const {
  // Writing the test as size - offset < 2 keeps offset + 2 from overflowing; checking offset >
  // size first keeps the subtraction from wrapping.
  if (offset > bytes_.size() || bytes_.size() - offset < 2) return std::nullopt;
  const std::uint8_t* p = bytes_.data() + offset;
  return big_endian_ ? be16(p) : le16(p);
}

std::optional<std::uint32_t> TiffStructure::u32(std::size_t offset) const {
  if (offset > bytes_.size() || bytes_.size() - offset < 4) return std::nullopt;
  const std::uint8_t* p = bytes_.data() + offset;
  return big_endian_ ? be32(p) : le32(p);
}

std::optional<std::size_t> TiffStructure::find_ifd0_entry(std::uint16_t tag) const {
  // The offset of IFD0 sits at byte 4, right after the byte-order mark and the magic number.
  const auto directory = u32(4);
  if (!directory) return std::nullopt;
  const auto count = u16(*directory);
  if (!count) return std::nullopt;
  // directory + 2 fits (the count was read there); each step adds 12 and is checked by u16.
  for (std::size_t i = 0, entry = std::size_t{*directory} + 2; i < *count; ++i, entry += 12) {
    const auto entry_tag = u16(entry);
    if (!entry_tag) return std::nullopt;
    // This returns the first entry with the tag, so a later duplicate is never seen.
    if (*entry_tag == tag) return entry;
  }
  return std::nullopt;
}

// An entry holds its type at +2, its count at +4, and either the values themselves or their offset
// at +8.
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
  // limit caps the values read, not the bytes checked: a count of 10 with a limit of 1 reads one
  // value.
  const std::size_t wanted = std::min<std::size_t>(*count, limit);
  // Values that fit in the 4-byte field are stored in it; longer lists live at an offset.
  std::size_t at = entry + 8;
  // Three SHORTs take 6 bytes, more than the 4-byte field, so they live at an offset, while two
  // SHORTs fit inline. The 64-bit product keeps a huge count from wrapping.
  if (std::uint64_t{*count} * width > 4) {
    const auto offset = u32(entry + 8);
    if (!offset) return std::nullopt;
    at = *offset;
  }
  // Dividing the remaining bytes by width avoids multiplying: with 5 bytes left and width 2, at
  // most 2 values pass.
  if (at > bytes_.size() || wanted > (bytes_.size() - at) / width) return std::nullopt;
  std::vector<std::uint32_t> values;
  values.reserve(wanted);
  for (std::size_t i = 0; i < wanted; ++i) {
    const std::size_t p = at + i * width;
    // The dereferences below cannot fail because the range was proved just above.
    if (width == 1) values.push_back(bytes_[p]);
    else if (width == 2) values.push_back(*u16(p));
    else values.push_back(*u32(p));
  }
  return values;
}

}  // namespace vantorel::formats::detail
