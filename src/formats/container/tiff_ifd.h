// formats/container/tiff_ifd.h: the image file directories of a TIFF structure (a TIFF file or an
// EXIF block), read with every offset checked against the buffer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vantorel::formats::container {

// An entry's type, value count and where its values start.
struct TiffField {
  std::uint32_t type;
  std::uint32_t count;
  std::size_t at;
};

class TiffStructure {
 public:
  // Nothing when the bytes do not start "II" 2A 00 or "MM" 00 2A.
  static std::optional<TiffStructure> open(std::span<const std::uint8_t> bytes);
  // Directories without a header of their own, in the byte order given: offsets count from the
  // start of `bytes` (as in the maker notes of some cameras).
  static TiffStructure headerless(std::span<const std::uint8_t> bytes, bool big_endian);

  bool big_endian() const { return big_endian_; }
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  std::optional<std::uint16_t> u16(std::size_t offset) const;
  std::optional<std::uint32_t> u32(std::size_t offset) const;

  // Byte offset of the first entry with `tag` (12 bytes: tag, type, count, value or offset) in the
  // directory at `ifd`. Entries are scanned in order until the count is exhausted or an entry's
  // tag would lie beyond the buffer.
  std::optional<std::size_t> find_entry(std::size_t ifd, std::uint16_t tag) const;
  // The same in the first directory, which the header points at.
  std::optional<std::size_t> find_ifd0_entry(std::uint16_t tag) const;

  // The entry with `tag` in the directory at `ifd`, when it has a type of known size and all its
  // values lie inside the buffer.
  std::optional<TiffField> field(std::size_t ifd, std::uint16_t tag) const;

  // The values of an IFD entry of type BYTE, SHORT or LONG, widened. Nothing for other types,
  // or when the values lie outside the buffer. At most `limit` values are read.
  std::optional<std::vector<std::uint32_t>> unsigned_values(std::size_t entry, std::size_t limit) const;

 private:
  std::span<const std::uint8_t> bytes_;
  bool big_endian_ = false;
};

}  // namespace vantorel::formats::container
