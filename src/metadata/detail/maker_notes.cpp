#include "metadata/detail/maker_notes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "metadata/detail/metadata_text.h"

namespace vantorel::metadata::detail {

using formats::container::TiffStructure;

namespace {

constexpr std::uint32_t kByte = 1, kAscii = 2, kLong = 4, kUndefined = 7, kIfd = 13;
// More entries than any camera writes: a count beyond it means the byte order (or the place) is
// wrong.
constexpr std::uint32_t kMaxEntries = 1000;

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// A directory whose entry count is sane and whose entries lie inside the bytes, in this order.
bool plausible_directory(const TiffStructure& tiff, std::size_t ifd) {
  const auto count = tiff.u16(ifd);
  if (!count || *count == 0 || *count > kMaxEntries) return false;
  if (ifd + 2 + 12 * std::size_t{*count} > tiff.bytes().size()) return false;
  const auto type = tiff.u16(ifd + 4);  // the first entry's type
  return type && *type >= 1 && *type <= 13;
}

// The notes' directory read in the order `big_endian` says, or in the other one when that order
// makes no sense of it (some cameras say one and write the other).
std::optional<TiffStructure> in_order(std::span<const std::uint8_t> bytes, std::size_t ifd, bool big_endian) {
  for (const bool order : {big_endian, !big_endian}) {
    auto tiff = TiffStructure::headerless(bytes, order);
    if (plausible_directory(tiff, ifd)) return tiff;
  }
  return std::nullopt;
}

std::optional<bool> order_mark(std::span<const std::uint8_t> note, std::size_t at) {
  if (note.size() < at + 2) return std::nullopt;
  if (note[at] == 'I' && note[at + 1] == 'I') return false;
  if (note[at] == 'M' && note[at + 1] == 'M') return true;
  return std::nullopt;
}

struct Directory {
  TiffStructure tiff;
  std::size_t ifd;
};

std::string text_of(const TiffStructure& tiff, const formats::container::TiffField& field) {
  const auto bytes = tiff.bytes().subspan(field.at, field.count);
  return as_utf8({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

// A text field (ASCII, or bytes holding text) of the directory.
void add_text(PersonalFields& fields, const Directory& d, std::uint16_t tag, std::string_view key,
              std::string_view label) {
  const auto field = d.tiff.field(d.ifd, tag);
  if (!field || (field->type != kAscii && field->type != kUndefined && field->type != kByte)) return;
  std::string text = text_of(d.tiff, *field);
  // Canon pads with 0xFF; what is not text ends the value.
  if (const auto stop = text.find('\xFF'); stop != std::string::npos) text.erase(stop);
  add_field(fields, key, label, std::move(text));
}

std::optional<std::uint32_t> long_value(const Directory& d, std::uint16_t tag, std::size_t index = 0) {
  const auto entry = d.tiff.find_entry(d.ifd, tag);
  if (!entry) return std::nullopt;
  const auto type = d.tiff.u16(*entry + 2);
  if (type && (*type == kUndefined || *type == kByte)) {
    // Numbers stored as bytes (Pentax's camera information): 32-bit words in the notes' order.
    const auto field = d.tiff.field(d.ifd, tag);
    if (!field || field->count < 4 * (index + 1)) return std::nullopt;
    return d.tiff.u32(field->at + 4 * index);
  }
  const auto values = d.tiff.unsigned_values(*entry, index + 1);
  if (!values || values->size() <= index) return std::nullopt;
  return (*values)[index];
}

void canon(const Directory& d, std::string_view model, PersonalFields& fields) {
  add_text(fields, d, 0x0009, "ownerName", "owner");
  if (const auto serial = long_value(d, 0x000C)) {
    char text[32];
    // The body's number as Canon prints it, which differs on a few early models.
    if (model.find("EOS D30") != std::string_view::npos)
      std::snprintf(text, sizeof text, "%04x%05u", *serial >> 16, *serial & 0xFFFF);
    else if (model.find("EOS-1D") != std::string_view::npos) std::snprintf(text, sizeof text, "%06u", *serial);
    else std::snprintf(text, sizeof text, "%010u", *serial);
    add_field(fields, "serialNumber", "serial number", text);
  }
  add_text(fields, d, 0x0096, "internalSerialNumber", "internal serial");
}

void nikon(const Directory& d, std::string_view, PersonalFields& fields) {
  add_text(fields, d, 0x001D, "serialNumber", "serial number");
  add_text(fields, d, 0x00A0, "serialNumber", "serial number");
}

void pentax(const Directory& d, std::string_view, PersonalFields& fields) {
  add_text(fields, d, 0x0229, "serialNumber", "serial number");
  // The camera information: model, manufacture date, two production codes, internal serial.
  if (const auto internal = long_value(d, 0x0215, 4))
    add_field(fields, "internalSerialNumber", "internal serial", std::to_string(*internal));
}

void olympus(const Directory& d, std::string_view, PersonalFields& fields) {
  add_text(fields, d, 0x0404, "serialNumber", "serial number");
  add_text(fields, d, 0x101A, "serialNumber", "serial number");
  // The equipment directory: at an offset (newer files) or held in the field itself.
  const auto entry = d.tiff.find_entry(d.ifd, 0x2010);
  const auto field = d.tiff.field(d.ifd, 0x2010);
  if (!entry || !field) return;
  std::optional<std::size_t> equipment;
  if (field->type == kIfd || field->type == kLong) equipment = d.tiff.u32(field->at);
  else if (field->type == kUndefined) equipment = field->at;
  if (!equipment || *equipment == d.ifd || !plausible_directory(d.tiff, *equipment)) return;
  const Directory e{d.tiff, *equipment};
  add_text(fields, e, 0x0101, "serialNumber", "serial number");
  add_text(fields, e, 0x0102, "internalSerialNumber", "internal serial");
  add_text(fields, e, 0x0202, "lensSerialNumber", "lens serial");
}

void fujifilm(const Directory& d, std::string_view, PersonalFields& fields) {
  add_text(fields, d, 0x0010, "internalSerialNumber", "internal serial");
}

void panasonic(const Directory& d, std::string_view, PersonalFields& fields) {
  add_text(fields, d, 0x0025, "internalSerialNumber", "internal serial");
  add_text(fields, d, 0x0052, "lensSerialNumber", "lens serial");
}

void samsung(const Directory& d, std::string_view, PersonalFields& fields) {
  const auto field = d.tiff.field(d.ifd, 0xA002);
  // Shorter values are not serial numbers (as other readers judge it).
  if (!field || field->type != kAscii) return;
  const std::string text = text_of(d.tiff, *field);
  if (text.size() >= 5 && std::all_of(text.begin(), text.begin() + 5,
                                      [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }))
    add_field(fields, "serialNumber", "serial number", text);
}

}  // namespace

std::optional<MakerNoteFacts> read_maker_note(const TiffStructure& exif, std::size_t at, std::size_t size,
                                              std::string_view make, std::string_view model) {
  const auto all = exif.bytes();
  if (at > all.size() || size > all.size() - at) return std::nullopt;
  const auto note = all.subspan(at, size);
  // From the notes' start to the block's end: for notes whose offsets count from their start.
  const auto from_note = all.subspan(at);
  const bool exif_order = exif.big_endian();

  std::optional<Directory> d;
  MakerNoteFacts facts;
  void (*read)(const Directory&, std::string_view, PersonalFields&) = nullptr;
  if (starts_with(note, std::string_view("Nikon\0\x02", 7))) {
    // A TIFF header of its own at 10; offsets count from it.
    if (note.size() > 10)
      if (auto tiff = TiffStructure::open(note.subspan(10)))
        if (const auto ifd = tiff->u32(4); ifd && plausible_directory(*tiff, *ifd)) d = Directory{*tiff, *ifd};
    facts.maker = "Nikon";
    read = nikon;
  } else if (starts_with(note, std::string_view("OLYMPUS\0", 8)) ||
             starts_with(note, std::string_view("OM SYSTEM\0", 10))) {
    const std::size_t mark = note[1] == 'L' ? 8 : 12;
    if (const auto big = order_mark(note, mark))
      if (auto tiff = in_order(from_note, mark + 4, *big)) d = Directory{*tiff, mark + 4};
    facts.maker = "Olympus";
    read = olympus;
  } else if (starts_with(note, std::string_view("OLYMP\0", 6)) || starts_with(note, std::string_view("EPSON\0", 6))) {
    if (auto tiff = in_order(all, at + 8, exif_order)) d = Directory{*tiff, at + 8};
    facts.maker = "Olympus";
    read = olympus;
  } else if (starts_with(note, "FUJIFILM") || starts_with(note, "GENERALE")) {
    // Little-endian, the directory's offset at 8, every offset from the notes' start.
    if (note.size() >= 12) {
      const std::size_t ifd =
          std::size_t{note[8]} | std::size_t{note[9]} << 8 | std::size_t{note[10]} << 16 | std::size_t{note[11]} << 24;
      auto tiff = TiffStructure::headerless(from_note, false);
      if (plausible_directory(tiff, ifd)) d = Directory{tiff, ifd};
    }
    facts.maker = "Fujifilm";
    read = fujifilm;
  } else if (starts_with(note, std::string_view("Panasonic\0\0\0", 12))) {
    if (auto tiff = in_order(all, at + 12, exif_order)) d = Directory{*tiff, at + 12};
    facts.maker = "Panasonic";
    read = panasonic;
  } else if (starts_with(note, std::string_view("AOC\0", 4))) {
    // The order mark after "AOC\0" is not always the order the directory is written in.
    if (auto tiff = in_order(all, at + 6, exif_order)) d = Directory{*tiff, at + 6};
    facts.maker = "Pentax";
    read = pentax;
  } else if (starts_with(note, std::string_view("PENTAX \0", 8)) ||
             (starts_with(note, std::string_view("RICOH\0", 6)) && order_mark(note, 6))) {
    const std::size_t mark = note[0] == 'P' ? 8 : 6;
    if (const auto big = order_mark(note, mark))
      if (auto tiff = in_order(from_note, mark + 2, *big)) d = Directory{*tiff, mark + 2};
    facts.maker = note[0] == 'P' ? "Pentax" : "Ricoh";
    read = pentax;
  } else if (starts_with_ignoring_case(make, "Canon")) {
    if (auto tiff = in_order(all, at, exif_order)) d = Directory{*tiff, at};
    facts.maker = "Canon";
    read = canon;
  } else if (starts_with_ignoring_case(make, "NIKON") && !starts_with(note, "Nikon")) {
    if (auto tiff = in_order(all, at, exif_order)) d = Directory{*tiff, at};
    facts.maker = "Nikon";
    read = nikon;
  } else if (starts_with_ignoring_case(make, "SAMSUNG")) {
    if (auto tiff = in_order(all, at, exif_order)) d = Directory{*tiff, at};
    facts.maker = "Samsung";
    read = samsung;
  } else {
    return std::nullopt;
  }
  if (d && read) read(*d, model, facts.fields);
  if (facts.fields.empty()) return std::nullopt;
  return facts;
}

}  // namespace vantorel::metadata::detail
