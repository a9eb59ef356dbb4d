/*
 * Checks read_source_metadata and icc_profile_description against byte images built here.
 * TIFF/EXIF blocks are written field by field, then wrapped in JPEG, PNG, WebP, GIF, TIFF or BMP
 * containers beside XMP packets, IPTC datasets and Photoshop resources. found() flattens a
 * SourceMetadata into a string map so each table row can state its expectations as key/value
 * pairs, and with() derives rows from shared expectations. Maker-note cases also run exiftool on
 * the same JPEG and require the reader's serial and owner fields to equal exiftool's. Corpus tests
 * read real files and skip when no corpus directory exists.
 */
#include "metadata/source_metadata.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <map>
#include <optional>

#include "metadata/metadata_support.h"
#include "metadata/segment_editor.h"

namespace vantorel::metadata {
namespace {

using formats::ImageFormat;
using test::Bytes;
using test::jpeg_with;
using test::PrintTo;
using test::text_bytes;
using test::zlib;

// Concatenation behind every byte image here: it takes the left side by value, appends the right
// side and returns it, so chains like a + b + c never change their operands.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- a TIFF structure (an EXIF block) written field by field

struct Field {
  std::uint16_t tag;
  std::uint16_t type;  // 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL
  // Number of values of `type`, not of bytes; write() copies it unchanged except for a pointer
  // field whose count is 0.
  std::uint32_t count;
  Bytes value;         // the values in the block's byte order; for LONG pointers see `points_to`
  int points_to = -1;  // for a sub-directory pointer: the index of the directory it names
};

// Where the directories go: after a standard TIFF header or `header` (offsets then count from its
// start, as in maker notes that carry their own), some with `prefix` bytes in front (a maker
// note's mark; a field pointing at such a directory points at its prefix, and a count of 0 there
// becomes the prefix and directory's size), IFD0 followed by directory `next` when given.
struct TiffLayout {
  // Replaces the standard 8-byte header when non-empty; write() lays the first directory (or its
  // prefix) immediately after it, so it must itself lead to that offset.
  Bytes header;
  // Keyed by directory index; the bytes go just before that directory and are counted into its
  // size in `sizes`.
  std::map<int, Bytes> prefix;
  // Index of the directory written as IFD0's next-directory offset; every other directory ends
  // with 0.
  std::optional<int> next;
};

// Lays out the directories one after another, each followed by the values too long for its
// entries, and fills in the offsets. `bad_tag` moves one field's offset beyond the block.
class TiffWriter {
 public:
  explicit TiffWriter(bool big_endian) : big_(big_endian) {}

  // Writes the low 16 bits in the block's byte order; higher bits are dropped.
  Bytes u16(std::uint32_t v) const {
    return big_ ? Bytes{std::uint8_t(v >> 8), std::uint8_t(v)} : Bytes{std::uint8_t(v), std::uint8_t(v >> 8)};
  }
  Bytes u32(std::uint32_t v) const {
    return big_ ? Bytes{std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}
                : Bytes{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
  }
  // The count includes the terminating NUL: "abc" gives count 4 and four bytes, stored inline,
  // while a four-character string needs five bytes and goes out of line.
  Field ascii(std::uint16_t tag, const std::string& text) const {
    return {tag, 2, static_cast<std::uint32_t>(text.size() + 1), text_bytes(text) + Bytes{0}};
  }
  // Each rational is numerator then denominator as 32-bit values, so n values give 8n bytes, which
  // are always out of line.
  Field rationals(std::uint16_t tag, std::vector<std::pair<std::uint32_t, std::uint32_t>> values) const {
    Bytes bytes;
    for (auto [n, d] : values) bytes = bytes + u32(n) + u32(d);
    return {tag, 5, static_cast<std::uint32_t>(values.size()), bytes};
  }
  // A LONG with a zero placeholder; because points_to is set, write() replaces it with the target
  // directory's start minus its prefix.
  Field pointer(std::uint16_t tag, int directory) const { return {tag, 4, 1, u32(0), directory}; }

  // Two passes: the first fixes each directory's start and size, the second emits entries, since a
  // pointer may name a later directory whose offset is unknown until all sizes are. bad_tag
  // affects only out-of-line fields, in any directory.
  Bytes write(const std::vector<std::vector<Field>>& directories, std::optional<std::uint16_t> bad_tag = {},
              const TiffLayout& layout = {}) const {
    // The default header is the byte-order mark, 42, and IFD0 at offset 8, the header's own
    // length.
    const Bytes header = layout.header.empty()
                             ? (big_ ? text_bytes("MM") + u16(42) : text_bytes("II") + u16(42)) + u32(8)
                             : layout.header;
    std::vector<std::uint32_t> starts, sizes;
    // Offsets count from the start of `header`, so a custom header gives a maker note's offsets
    // relative to itself.
    std::uint32_t at = static_cast<std::uint32_t>(header.size());
    for (std::size_t d = 0; d < directories.size(); ++d) {
      const auto& fields = directories[d];
      const auto prefix = layout.prefix.find(static_cast<int>(d));
      const std::uint32_t before =
          prefix == layout.prefix.end() ? 0 : static_cast<std::uint32_t>(prefix->second.size());
      at += before;
      starts.push_back(at);
      // Worked size: camera_exif's IFD0 has 4 entries, 2 + 48 + 4 = 54, plus 16 and 13 bytes for
      // the make and model strings, 83 in all; it starts at 8, so the EXIF directory starts at 91.
      std::uint32_t size = 2 + 12 * static_cast<std::uint32_t>(fields.size()) + 4;
      for (const auto& f : fields)
        if (f.value.size() > 4) size += static_cast<std::uint32_t>(f.value.size());
      // sizes holds prefix plus directory, the value a count-0 pointer receives; starts points
      // just past the prefix.
      sizes.push_back(before + size);
      at += size;
    }
    Bytes out = header;
    for (std::size_t d = 0; d < directories.size(); ++d) {
      const auto& fields = directories[d];
      if (const auto prefix = layout.prefix.find(static_cast<int>(d)); prefix != layout.prefix.end())
        out = out + prefix->second;
      // Out-of-line values follow this directory's entry table and next offset, in field order.
      std::uint32_t data = starts[d] + 2 + 12 * static_cast<std::uint32_t>(fields.size()) + 4;
      Bytes entries = u16(static_cast<std::uint32_t>(fields.size()));
      Bytes values;
      for (const auto& f : fields) {
        if (f.points_to >= 0) {
          const auto target = static_cast<std::size_t>(f.points_to);
          // Holds the target's size including its prefix; it replaces the written count only when
          // the field's count is 0.
          const std::uint32_t prefix = sizes[target];  // the directory and its prefix
          const auto mark = layout.prefix.find(f.points_to);
          const std::uint32_t mark_size =
              mark == layout.prefix.end() ? 0 : static_cast<std::uint32_t>(mark->second.size());
          // The offset points at the prefix, so a maker-note field covers both its mark and its
          // directory.
          entries = entries + u16(f.tag) + u16(f.type) + u32(f.count == 0 ? prefix : f.count) +
                    u32(starts[target] - mark_size);
        } else if (f.value.size() <= 4) {
          Bytes inline_value = f.value;
          // Values of up to four bytes sit in the entry itself, left-aligned and zero-padded to
          // four.
          inline_value.resize(4, 0);
          entries = entries + u16(f.tag) + u16(f.type) + u32(f.count) + inline_value;
        } else {
          // bad_tag writes an offset far beyond any block here while data still advances, so the
          // other fields keep their offsets and the block keeps its size.
          entries = entries + u16(f.tag) + u16(f.type) + u32(f.count) + u32(bad_tag == f.tag ? 0x7FFFFFF0 : data);
          values = values + f.value;
          data += static_cast<std::uint32_t>(f.value.size());
        }
      }
      // Only IFD0 links onward; every other directory, and IFD0 when next is unset, ends with 0.
      const std::uint32_t next = d == 0 && layout.next ? starts[static_cast<std::size_t>(*layout.next)] : 0;
      out = out + entries + u32(next) + values;
    }
    return out;
  }

 private:
  bool big_;
};

// Tags used by more than one builder; tags used once are written as numbers in the cases.
constexpr std::uint16_t kMake = 0x010F, kModel = 0x0110, kDescription = 0x010E, kDateTime = 0x0132, kExifIfd = 0x8769,
                        kGpsIfd = 0x8825, kOriginal = 0x9003, kSerial = 0xA431;

// A camera's EXIF: make and model in IFD0, capture time and body serial in the EXIF directory,
// a position in the GPS directory (48°51'30.24" and 2°17'40.2" with `lat_ref`/`lon_ref`, 35 m
// above or below sea level).
Bytes camera_exif(bool big_endian, const std::string& lat_ref = "N", const std::string& lon_ref = "E",
                  std::uint8_t altitude_ref = 0, std::uint32_t seconds_denominator = 100,
                  std::optional<std::uint16_t> bad_tag = {}) {
  // Directory 1 is the EXIF directory and 2 the GPS directory, both reached through IFD0's
  // pointers. Worked position: 48 + 51/60 + 30.24/3600 = 48.8584 and 2 + 17/60 + 40.2/3600 =
  // 2.2945, as kCamera expects; seconds_denominator 0 makes the seconds 3024/0.
  TiffWriter w(big_endian);
  return w.write(
      {{w.ascii(kMake, "Vantorel Optics"), w.ascii(kModel, "VX-1 Mark II"), w.pointer(kExifIfd, 1),
        w.pointer(kGpsIfd, 2)},
       {w.ascii(kOriginal, "2021:06:05 14:03:09"), w.ascii(kSerial, "SN-004217")},
       {w.ascii(1, lat_ref), w.rationals(2, {{48, 1}, {51, 1}, {3024, seconds_denominator}}), w.ascii(3, lon_ref),
        w.rationals(4, {{2, 1}, {17, 1}, {4020, 100}}), Field{5, 1, 1, {altitude_ref}}, w.rationals(6, {{35, 1}})}},
      bad_tag);
}

// Writes IHDR, then the `extra` chunks in the given order, then one IDAT holding zlib of two zero
// bytes, then IEND; each type is taken from the first four characters of its name.
Bytes png_with(const std::vector<std::pair<const char*, Bytes>>& extra) {
  static const std::uint8_t kIhdr[] = {0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0};
  static const Bytes kIdat = zlib({0, 0});
  std::vector<PngChunk> chunks = {{fourcc("IHDR"), kIhdr, {}}};
  for (const auto& [type, data] : extra)
    chunks.push_back(
        {{std::uint8_t(type[0]), std::uint8_t(type[1]), std::uint8_t(type[2]), std::uint8_t(type[3])}, data, {}});
  chunks.push_back({fourcc("IDAT"), kIdat, {}});
  chunks.push_back({fourcc("IEND"), {}, {}});
  return write_png(chunks);
}

// A raw-profile text as ImageMagick writes it: blank line, type, length, hex digits in lines.
std::string raw_profile_text(const std::string& type, const Bytes& data) {
  // Two lowercase hex digits per byte, high nibble first, and a newline after every 36th byte: 40
  // bytes give a line of 72 digits, one of 8, then the final newline.
  static const char kHex[] = "0123456789abcdef";
  std::string text = "\n" + type + "\n" + std::to_string(data.size()) + "\n";
  for (std::size_t i = 0; i < data.size(); ++i) {
    text += kHex[data[i] >> 4];
    text += kHex[data[i] & 15];
    if (i % 36 == 35) text += '\n';
  }
  return text + "\n";
}

// Built with explicit lengths so the embedded NULs are kept; a plain literal would end at the
// first one. Cases count the reported EXIF size without these 6 bytes.
const Bytes kExifMark = text_bytes(std::string("Exif\0\0", 6));
// A minimal packet; cases compare the reported xmp size with its length alone, so any mark in
// front is not counted.
const std::string kXmpPacket = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
// The XMP mark with its terminating NUL, 29 bytes.
const Bytes kXmpMark = text_bytes(std::string("http://ns.adobe.com/xap/1.0/\0", 29));

// The personal properties of a camera's packet, in attribute and element forms: a position, the
// body's serial number, a city and two creators.
const std::string kPersonalXmp = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
 <rdf:Description rdf:about="" xmlns:exif="http://ns.adobe.com/exif/1.0/" xmlns:aux="http://ns.adobe.com/exif/1.0/aux/"
   xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/" xmlns:dc="http://purl.org/dc/elements/1.1/"
   exif:GPSLatitude="48,51.504N" exif:GPSLongitude="2,17,40.2E" exif:GPSAltitude="3500/100"
   aux:SerialNumber="SN-004217" photoshop:City="Paris">
  <dc:creator><rdf:Seq><rdf:li>Jane Doe</rdf:li><rdf:li>John Roe</rdf:li></rdf:Seq></dc:creator>
 </rdf:Description>
</rdf:RDF></x:xmpmeta>
<?xpacket end="w"?>)";
// Worked values: 48,51.504N is 48 + 51.504/60 = 48.858400, 2,17,40.2E is 2 + 17/60 + 40.2/3600 =
// 2.294500, and 3500/100 is 35 m; the two dc:creator items are expected joined with a comma and a
// space.
const std::map<std::string, std::string> kPersonalXmpFields = {{"xmp.gpsLatitude", "48.858400 N"},
                                                               {"xmp.gpsLongitude", "2.294500 E"},
                                                               {"xmp.gpsAltitude", "35 m"},
                                                               {"xmp.serialNumber", "SN-004217"},
                                                               {"xmp.city", "Paris"},
                                                               {"xmp.creator", "Jane Doe, John Roe"}};

// The other forms a packet may take: prefixes of the writer's choosing, an rdf:Alt whose
// "x-default" item is not the first, a Bag, entities and character references, CDATA, comments,
// an empty property, a property of the same name in another namespace, and a time in XMP's form.
const std::string kXmpForms = R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><!-- <dc:title>not this</dc:title> -->
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description
  xmlns:d='http://purl.org/dc/elements/1.1/' xmlns:p="http://ns.adobe.com/photoshop/1.0/"
  xmlns:other="http://example.com/ns/" xmlns:e="http://ns.adobe.com/exif/1.0/" other:City="Elsewhere">
 <d:rights><rdf:Alt><rdf:li xml:lang="fr-FR">Tous droits</rdf:li><rdf:li xml:lang="x-default">All rights &amp; more</rdf:li></rdf:Alt></d:rights>
 <d:subject><rdf:Bag><rdf:li>harbour</rdf:li><rdf:li>caf&#xE9;</rdf:li></rdf:Bag></d:subject>
 <d:title><rdf:Alt><rdf:li xml:lang="x-default"><![CDATA[Dawn <3]]></rdf:li></rdf:Alt></d:title>
 <p:Credit/>
 <e:DateTimeOriginal>2021-06-05T14:03:09+02:00</e:DateTimeOriginal>
</rdf:Description></rdf:RDF></x:xmpmeta>)";

// IPTC-IIM datasets: 0x1C, record, dataset, 16-bit length, data.
Bytes iim(std::uint8_t record, std::uint8_t dataset, const std::string& data) {
  // The length is the data's byte count in two bytes, high first, so data must stay under 65536
  // bytes for it to be right.
  return Bytes{0x1C, record, dataset, std::uint8_t(data.size() >> 8), std::uint8_t(data.size())} + text_bytes(data);
}
// One Photoshop resource: "8BIM", the id, an empty name (padded to two bytes), the size, the data
// padded to an even length.
Bytes resource(std::uint16_t id, const Bytes& data) {
  const auto n = static_cast<std::uint32_t>(data.size());
  Bytes out = text_bytes("8BIM") + Bytes{std::uint8_t(id >> 8), std::uint8_t(id), 0, 0} +
              Bytes{std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)} + data;
  // Odd-sized data gets one zero byte, which the size field does not count.
  if (n % 2) out.push_back(0);
  return out;
}
// The record-1 dataset names a character set; the two 2:80 datasets are expected joined as one
// byLine, and the 2:55 date with the 2:60 time as 2021-06-05 14:03:09, without the offset.
const Bytes kIptcUtf8 = iim(1, 90, "\x1B%G") + iim(2, 80, "Jane Doe") + iim(2, 80, "John Roe") + iim(2, 90, "Paris") +
                        iim(2, 116, "\xC2\xA9 2021 Jane Doe") + iim(2, 120, "The harbour at dawn") +
                        iim(2, 55, "20210605") + iim(2, 60, "140309+0200");
// IPTC goes in resource 0x0404; 0x040C carries 129 bytes, of which the case expects 101 as the
// thumbnail size, 28 fewer.
const Bytes kPhotoshopResources = resource(0x0404, kIptcUtf8) + resource(0x040C, Bytes(28 + 101, 0xD8));
const Bytes kPhotoshopMark = text_bytes(std::string("Photoshop 3.0\0", 14));

struct MetadataCase {
  // Also the gtest parameter name, so it must be unique among the rows.
  const char* name;
  Bytes bytes;
  ImageFormat format;
  // What the reader must find; GPS as "lat,lon,alt" with six decimals, "-" when none.
  std::map<std::string, std::string> want;
};

// Flattens a result into the form of `want`: top-level EXIF facts under plain keys, personal
// fields as block.key, thumbnails by where and comments numbered from 0. An absent value adds no
// key, so a row expects absence simply by leaving the key out.
std::map<std::string, std::string> found(const SourceMetadata& m) {
  std::map<std::string, std::string> out;
  auto put = [&](const char* key, const std::optional<std::string>& value) {
    if (value) out[key] = *value;
  };
  if (m.exif) {
    // A byte count when the EXIF came as a separate block, "tiff" when none is given, as for a
    // TIFF whose own directory is its EXIF.
    out["exif"] = m.exif->bytes ? std::to_string(*m.exif->bytes) : "tiff";
    put("make", m.exif->make);
    put("model", m.exif->model);
    put("serial", m.exif->serial_number);
    put("time", m.exif->capture_time);
    if (m.exif->gps) {
      char text[96];
      std::snprintf(text, sizeof text, "%.6f,%.6f,%s", m.exif->gps->latitude, m.exif->gps->longitude,
                    m.exif->gps->altitude ? std::to_string(static_cast<int>(*m.exif->gps->altitude)).c_str() : "-");
      out["gps"] = text;
    }
  }
  auto put_fields = [&](const std::string& block, const PersonalFields& fields) {
    for (const auto& f : fields) out[block + "." + std::string(f.key)] = f.value;
  };
  if (m.exif) {
    put_fields("exif", m.exif->fields);
    if (m.exif->maker_note) {
      out["maker"] = m.exif->maker_note->maker;
      put_fields("maker", m.exif->maker_note->fields);
    }
  }
  if (m.iptc) {
    out["iptc"] = std::to_string(m.iptc->bytes);
    put_fields("iptc", m.iptc->fields);
  }
  if (m.xmp_bytes) out["xmp"] = std::to_string(*m.xmp_bytes);
  put_fields("xmp", m.xmp_fields);
  // Keys such as thumbnail.EXIF or thumbnail.Photoshop, each with the thumbnail's byte count.
  for (const auto& t : m.thumbnails) out["thumbnail." + std::string(t.where)] = std::to_string(t.bytes);
  for (std::size_t i = 0; i < m.comments.size(); ++i) out["comment" + std::to_string(i)] = m.comments[i];
  return out;
}

// What each camera_exif block yields; the time is expected with dashes where the EXIF text uses
// colons in the date.
const std::map<std::string, std::string> kCamera = {{"make", "Vantorel Optics"},
                                                    {"model", "VX-1 Mark II"},
                                                    {"serial", "SN-004217"},
                                                    {"time", "2021-06-05 14:03:09"},
                                                    {"gps", "48.858400,2.294500,35"}};

// Takes `base` by value and applies `changes`: "-" removes a key, any other value sets it. For
// example with(kCamera, {{"gps", "-"}}) expects everything but a position.
std::map<std::string, std::string> with(std::map<std::string, std::string> base,
                                        const std::map<std::string, std::string>& changes) {
  for (const auto& [key, value] : changes) {
    if (value == "-") base.erase(key);
    else base[key] = value;
  }
  return base;
}

// The expected exif value is the TIFF block's length alone, without the mark in front of it.
std::string exif_size(const Bytes& block) { return std::to_string(block.size()); }

const Bytes kLittle = camera_exif(false);
// Big-endian, south, west and altitude reference 1, expected as negative latitude, longitude and
// altitude.
const Bytes kBig = camera_exif(true, "S", "W", 1);

const MetadataCase metadata_cases[] = {
    {"jpeg_exif_xmp_comment",
     jpeg_with({{0xE0, text_bytes(std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14))},
                {0xE1, kExifMark + kLittle},
                {0xE1, text_bytes(std::string("http://ns.adobe.com/xap/1.0/\0", 29) + kXmpPacket)},
                {0xFE, text_bytes("Holiday, day 3")}}),
     ImageFormat::Jpeg,
     with(kCamera, {{"exif", exif_size(kLittle)}, {"xmp", std::to_string(kXmpPacket.size())}, {"comment0", "Holiday, day 3"}})},
    // Big-endian, south and west, below sea level.
    {"jpeg_big_endian_south_west", jpeg_with({{0xE1, kExifMark + kBig}}), ImageFormat::Jpeg,
     with(kCamera, {{"exif", exif_size(kBig)}, {"gps", "-48.858400,-2.294500,-35"}})},
    {"gps_zero_denominator_gives_no_position", jpeg_with({{0xE1, kExifMark + camera_exif(false, "N", "E", 0, 0)}}),
     ImageFormat::Jpeg, with(kCamera, {{"exif", exif_size(kLittle)}, {"gps", "-"}})},
    {"value_offset_past_the_end_drops_that_field",
     jpeg_with({{0xE1, kExifMark + camera_exif(false, "N", "E", 0, 100, kMake)}}), ImageFormat::Jpeg,
     with(kCamera, {{"exif", exif_size(kLittle)}, {"make", "-"}})},
    {"exif_mark_without_tiff_header", jpeg_with({{0xE1, kExifMark + text_bytes("junk")}}), ImageFormat::Jpeg,
     {{"exif", "4"}}},
    {"unset_capture_time_is_none",
     jpeg_with({{0xE1, kExifMark + [] {
                         // Worked size: header 8, one entry 2 + 12 + 4, and 20 bytes of blank date
                         // text, 46 in all; the blank time yields no time key.
                         TiffWriter w(false);
                         return w.write({{w.ascii(kDateTime, "    :  :     :  :  ")}});
                       }()}}),
     ImageFormat::Jpeg, {{"exif", "46"}}},
    {"png_text_chunks_and_exif",
     png_with({{"tEXt", text_bytes(std::string("Comment\0caf\xE9", 12))},
               {"zTXt", text_bytes(std::string("Title\0\0", 7)) + zlib(text_bytes("Harbour at dawn"))},
               {"iTXt", text_bytes(std::string("XML:com.adobe.xmp\0\0\0\0\0", 22)) + text_bytes(kXmpPacket)},
               {"iTXt", text_bytes(std::string("Author\0\1\0en\0\0", 13)) + zlib(text_bytes("J\xC3\xB8rn"))},
               {"eXIf", kExifMark + kLittle}}),
     ImageFormat::Png,
     with(kCamera, {{"exif", exif_size(kLittle)}, {"xmp", std::to_string(kXmpPacket.size())},
                    {"comment0", "Comment: caf\xC3\xA9"}, {"comment1", "Title: Harbour at dawn"},
                    {"comment2", "Author: J\xC3\xB8rn"}})},
    // ImageMagick's way: EXIF as hex digits in a zTXt chunk, which is data rather than a comment.
    {"png_raw_profile_exif",
     png_with({{"zTXt", text_bytes(std::string("Raw profile type exif\0\0", 23)) +
                            zlib(text_bytes(raw_profile_text("exif", kExifMark + kLittle)))}}),
     ImageFormat::Png, with(kCamera, {{"exif", exif_size(kLittle)}})},
    {"webp_exif_and_xmp",
     *write_webp({{fourcc("VP8X"), Bytes(10, 0)}, {fourcc("VP8L"), Bytes(5, 0)}, {fourcc("EXIF"), kLittle},
                  {fourcc("XMP "), text_bytes(kXmpPacket)}}),
     ImageFormat::Webp, with(kCamera, {{"exif", exif_size(kLittle)}, {"xmp", std::to_string(kXmpPacket.size())}})},
    // GIF89a, 1x1, no colour table; a comment in two sub-blocks; an XMP application extension;
    // one image; the trailer.
    {"gif_comment_and_xmp",
     text_bytes("GIF89a") + Bytes{1, 0, 1, 0, 0, 0, 0} + Bytes{0x21, 0xFE, 4} + text_bytes("made") + Bytes{4} +
         text_bytes(" by ") + Bytes{0} + Bytes{0x21, 0xFF, 11} + text_bytes("XMP DataXMP") + Bytes{3} +
         text_bytes("<x>") + Bytes{0} + Bytes{0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0} + Bytes{0x3B},
     ImageFormat::Gif, {{"comment0", "made by"}, {"xmp", "4"}}},
    {"tiff_directory_is_its_exif",
     [] {
       // Big-endian TIFF: the description is expected as comment0 and the 9-byte field with tag
       // 0x02BC as the packet size.
       TiffWriter w(true);
       return w.write({{w.ascii(kDescription, "Scan of page 4"), w.ascii(kMake, "Scanner Co"),
                        Field{0x02BC, 1, 9, text_bytes("<x:xmp/>") + Bytes{0}}}});
     }(),
     ImageFormat::Tiff, {{"exif", "tiff"}, {"make", "Scanner Co"}, {"xmp", "9"}, {"comment0", "Scan of page 4"}}},
    {"bmp_has_none", text_bytes("BM") + Bytes(60, 0), ImageFormat::Bmp, {}},
    // Cameras that put their XMP packet in APP14, beside Adobe's own 12-byte segment, with the
    // mark or without it.
    {"jpeg_xmp_packet_in_app14",
     jpeg_with({{0xEE, text_bytes(std::string("Adobe\0\x64\0\0\0\0\1", 12))}, {0xEE, kXmpMark + text_bytes(kPersonalXmp)}}),
     ImageFormat::Jpeg, with(kPersonalXmpFields, {{"xmp", std::to_string(kPersonalXmp.size())}})},
    {"jpeg_unmarked_xmp_packet_in_app14", jpeg_with({{0xEE, text_bytes("Adobe-ish " + kPersonalXmp)}}),
     ImageFormat::Jpeg, with(kPersonalXmpFields, {{"xmp", std::to_string(kPersonalXmp.size())}})},
    {"xmp_forms", jpeg_with({{0xE1, kXmpMark + text_bytes(kXmpForms)}}), ImageFormat::Jpeg,
     {{"xmp", std::to_string(kXmpForms.size())},
      {"xmp.rights", "All rights & more"},
      {"xmp.keywords", "harbour, caf\xC3\xA9"},
      {"xmp.title", "Dawn <3"},
      {"xmp.captureTime", "2021-06-05 14:03:09+02:00"}}},
    // Resources running on from one APP13 segment into the next: IPTC in UTF-8 and a thumbnail.
    {"jpeg_photoshop_iptc_and_thumbnail",
     jpeg_with({{0xED, kPhotoshopMark + Bytes(kPhotoshopResources.begin(), kPhotoshopResources.begin() + 40)},
                {0xED, kPhotoshopMark + Bytes(kPhotoshopResources.begin() + 40, kPhotoshopResources.end())}}),
     ImageFormat::Jpeg,
     {{"iptc", std::to_string(kIptcUtf8.size())},
      {"iptc.byLine", "Jane Doe, John Roe"},
      {"iptc.city", "Paris"},
      {"iptc.copyright", "\xC2\xA9 2021 Jane Doe"},
      {"iptc.caption", "The harbour at dawn"},
      {"iptc.captureTime", "2021-06-05 14:03:09"},
      {"thumbnail.Photoshop", "101"}}},
    // No character set named: Latin-1; a dataset with an extended length; one that runs past the
    // end stops the reading.
    {"iptc_latin1_extended_and_cut",
     png_with({{"zTXt", text_bytes(std::string("Raw profile type iptc\0\0", 23)) +
                            zlib(text_bytes(raw_profile_text(
                                "iptc", iim(2, 120, "caf\xE9 au lait") +
                                            Bytes{0x1C, 2, 90, 0x80, 0x04, 0, 0, 0, 6} + text_bytes("Zagreb") +
                                            Bytes{0x1C, 2, 101, 0x10, 0x00} + text_bytes("Croatia"))))}}),
     ImageFormat::Png, {{"iptc", "44"}, {"iptc.caption", "caf\xC3\xA9 au lait"}, {"iptc.city", "Zagreb"}}},
    {"exif_personal_fields_and_thumbnail", jpeg_with({{0xE1, kExifMark + [] {
                                                         // Worked size: IFD0 54 + 9 + 9 + 10 = 82, EXIF
                                                         // directory 42 + 7 + 5 + 18 = 72, IFD1 2 + 24 + 4 =
                                                         // 30, after the 8-byte header 192. IFD1 is directory
                                                         // 2 via next; its 0x0201 pointer gives directory 1's
                                                         // offset and 0x0202 a length of 20, the expected
                                                         // thumbnail size.
                                                         TiffWriter w(false);
                                                         // UTF-16LE: "Jane" and "Notes" after the UNICODE mark.
                                                         const Bytes author = text_bytes(std::string("J\0a\0n\0e\0\0\0", 10));
                                                         const Bytes comment = text_bytes(std::string("UNICODE\0N\0o\0t\0e\0s\0", 18));
                                                         return w.write(
                                                             {{w.ascii(0x013B, "Jane Doe"), w.ascii(0x8298, "(c) Jane"),
                                                               Field{0x9C9D, 1, 10, author}, w.pointer(kExifIfd, 1)},
                                                              {w.ascii(0xA430, "J. Doe"), w.ascii(0xA435, "L-77"),
                                                               Field{0x9286, 7, 18, comment}},
                                                              {w.pointer(0x0201, 1), Field{0x0202, 4, 1, w.u32(20)}}},
                                                             {}, TiffLayout{{}, {}, 2});
                                                       }()}}),
     ImageFormat::Jpeg,
     {{"exif", "192"},
      {"exif.artist", "Jane Doe"},
      {"exif.copyright", "(c) Jane"},
      {"exif.ownerName", "J. Doe"},
      {"exif.lensSerialNumber", "L-77"},
      {"exif.userComment", "Notes"},
      {"exif.xpAuthor", "Jane"},
      {"thumbnail.EXIF", "20"}}},
    {"webp_xmp_fields",
     *write_webp({{fourcc("VP8X"), Bytes(10, 0)}, {fourcc("VP8L"), Bytes(5, 0)}, {fourcc("XMP "), text_bytes(kPersonalXmp)}}),
     ImageFormat::Webp, with(kPersonalXmpFields, {{"xmp", std::to_string(kPersonalXmp.size())}})},
    {"tiff_iptc_tag",
     [] {
       TiffWriter w(false);
       const Bytes records = iim(2, 80, "Scanner Op") + Bytes{0, 0};
       // 17 bytes of data with a LONG count of 17/4 = 4, so 16 bytes are declared, the iptc size
       // the case expects; the 15-byte dataset fits inside them.
       return w.write({{Field{0x83BB, 4, static_cast<std::uint32_t>(records.size() / 4), records}}});
     }(),
     ImageFormat::Tiff, {{"iptc", "16"}, {"iptc.byLine", "Scanner Op"}}},
    // Elements nested deeper than the reader goes end the reading; what came before counts.
    {"xmp_nested_too_deep_stops",
     jpeg_with({{0xE1, kXmpMark + text_bytes("<x xmlns:p='http://ns.adobe.com/photoshop/1.0/' p:City='Paris'>" +
                                             [] {
                                               std::string deep;
                                               for (int i = 0; i < 80; ++i) deep += "<a>";
                                               return deep;
                                             }() +
                                             "<p:State>Lost</p:State>")}}),
     ImageFormat::Jpeg, {{"xmp", "326"}, {"xmp.city", "Paris"}}},
};

class ReadSourceMetadata : public testing::TestWithParam<MetadataCase> {};

TEST_P(ReadSourceMetadata, FindsWhatTheContainerCarries) {
  // Compares the whole flattened map, so an extra key fails as surely as a missing or different
  // one.
  EXPECT_EQ(found(read_source_metadata(GetParam().bytes, GetParam().format)), GetParam().want);
}

// Rows are named by `name`, which must therefore be a valid, unique test name.
INSTANTIATE_TEST_SUITE_P(Table, ReadSourceMetadata, testing::ValuesIn(metadata_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- maker notes, read as exiftool reads them

struct MakerNoteCase {
  const char* name;
  Bytes exif;                               // a whole EXIF block, its maker note inside
  const char* maker;                        // as the reader names it
  std::map<std::string, std::string> want;  // the fields by key
};
// Prints only the name, so a failing parameter shows the case and not its bytes.
void PrintTo(const MakerNoteCase& c, std::ostream* os) { *os << c.name; }

constexpr std::uint16_t kMakerNote = 0x927C;

// IFD0 with the make and model, the EXIF directory with the maker note: notes whose offsets
// count from the EXIF block are a directory of it (behind `mark`), the others a block of bytes.
Bytes with_directory_note(const std::string& make, const std::string& model, const Bytes& mark,
                          const std::vector<Field>& note, std::vector<std::vector<Field>> more = {}) {
  // Directory 0 is IFD0, 1 the EXIF directory whose maker-note field has count 0 and points at 2,
  // and 2 the note with `mark` as its prefix, so the field's count becomes mark plus directory and
  // its offset the mark's start. `more` follows as directory 3 onward, reached only through
  // pointers in `note`.
  TiffWriter w(false);
  std::vector<std::vector<Field>> directories = {
      {w.ascii(kMake, make), w.ascii(kModel, model), w.pointer(kExifIfd, 1)}, {Field{kMakerNote, 7, 0, {}, 2}}, note};
  for (auto& d : more) directories.push_back(std::move(d));
  return w.write(directories, {}, TiffLayout{{}, {{2, mark}}, {}});
}
// The note is an opaque type-7 value stored after the EXIF directory; offsets inside it count from
// its own start, as a TiffLayout header produces.
Bytes with_block_note(const std::string& make, const std::string& model, const Bytes& note) {
  TiffWriter w(false);
  return w.write({{w.ascii(kMake, make), w.ascii(kModel, model), w.pointer(kExifIfd, 1)},
                  {Field{kMakerNote, 7, static_cast<std::uint32_t>(note.size()), note}}});
}

const MakerNoteCase maker_note_cases[] = {
    {"canon",
     [] {
       // The 32-bit value 560018150 is expected as ten digits, zero-padded to 0560018150.
       TiffWriter w(false);
       return with_directory_note(
           "Canon", "Canon EOS 7D", {},
           {w.ascii(0x0009, "Jane Doe"), Field{0x000C, 4, 1, w.u32(560018150)}, w.ascii(0x0096, "HA0123456")});
     }(),
     "Canon",
     {{"ownerName", "Jane Doe"}, {"serialNumber", "0560018150"}, {"internalSerialNumber", "HA0123456"}}},
    {"nikon_with_its_own_tiff_header",
     with_block_note("NIKON CORPORATION", "NIKON D750",
                     text_bytes(std::string("Nikon\0\x02\x10\0\0", 10)) +
                         TiffWriter(true).write({{TiffWriter(true).ascii(0x001D, "6012345")}})),
     "Nikon",
     {{"serialNumber", "6012345"}}},
    {"olympus_with_an_equipment_directory",
     [] {
       // A 12-byte header of its own puts the note's first directory at 12; its pointer leads to a
       // second directory holding both serials.
       TiffWriter w(false);
       return with_block_note(
           "OLYMPUS IMAGING CORP.", "E-M1",
           w.write({{w.pointer(0x2010, 1)}, {w.ascii(0x0101, "BHP272800"), w.ascii(0x0202, "ABJ001234")}}, {},
                   TiffLayout{text_bytes(std::string("OLYMPUS\0II\x03\0", 12)), {}, {}}));
     }(),
     "Olympus",
     {{"serialNumber", "BHP272800"}, {"lensSerialNumber", "ABJ001234"}}},
    {"fujifilm",
     [] {
       // The header ends with a little-endian 12, the offset of the directory that follows it.
       TiffWriter w(false);
       return with_block_note("FUJIFILM", "X-T2",
                              w.write({{w.ascii(0x0010, "FF02B0123456 593331303432")}}, {},
                                      TiffLayout{text_bytes("FUJIFILM") + w.u32(12), {}, {}}));
     }(),
     "Fujifilm",
     {{"internalSerialNumber", "FF02B0123456 593331303432"}}},
    {"panasonic",
     [] {
       // A 12-byte mark before a directory whose offsets count from the EXIF block; the first
       // field is 16 raw bytes of type 7.
       TiffWriter w(false);
       return with_directory_note("Panasonic", "DMC-GH4", text_bytes(std::string("Panasonic\0\0\0", 12)),
                                  {Field{0x0025, 7, 16, text_bytes("P-0123456789ABCD")}, w.ascii(0x0052, "XA12345")});
     }(),
     "Panasonic",
     {{"internalSerialNumber", "P-0123456789ABCD"}, {"lensSerialNumber", "XA12345"}}},
    // Pentax marks its notes big-endian and may write them little-endian.
    {"pentax_order_mark_not_followed",
     [] {
       // The mark names big-endian but the directory is written little-endian; the fifth LONG,
       // 44790, is expected as internalSerialNumber.
       TiffWriter w(false);
       Bytes info;
       for (std::uint32_t v : {77240u, 20090810u, 2u, 1u, 44790u}) info = info + w.u32(v);
       return with_directory_note("PENTAX Corporation", "PENTAX K-7", text_bytes(std::string("AOC\0MM", 6)),
                                  {Field{0x0215, 4, 5, info}, w.ascii(0x0229, "3404127")});
     }(),
     "Pentax",
     {{"serialNumber", "3404127"}, {"internalSerialNumber", "44790"}}},
    {"samsung",
     [] {
       // The first field's four bytes sit inline, so the serial is the note's only out-of-line
       // value.
       TiffWriter w(false);
       return with_directory_note("SAMSUNG", "NX300", {},
                                  {Field{0x0001, 7, 4, text_bytes("0100")}, w.ascii(0xA002, "R0AB12345")});
     }(),
     "Samsung",
     {{"serialNumber", "R0AB12345"}}},
};

// Every serial number and owner exiftool finds in the notes, and no other.
class MakerNotes : public testing::TestWithParam<MakerNoteCase> {};
TEST_P(MakerNotes, SerialNumbersAndOwnerAsExiftoolReadsThem) {
  // Reads the note, then runs exiftool on the same JPEG written to a temporary file and requires
  // the same keys and values; exiftool must be runnable, and a non-zero exit fails the test rather
  // than skipping it.
  const auto& c = GetParam();
  const Bytes jpeg = jpeg_with({{0xE1, kExifMark + c.exif}});
  const auto m = read_source_metadata(jpeg, ImageFormat::Jpeg);
  ASSERT_TRUE(m.exif && m.exif->maker_note);
  EXPECT_EQ(m.exif->maker_note->maker, c.maker);
  std::map<std::string, std::string> got;
  for (const auto& f : m.exif->maker_note->fields) got[std::string(f.key)] = f.value;
  EXPECT_EQ(got, c.want);

  test::TempDir dir;
  test::write_bytes(dir / "notes.jpg", jpeg);
  // -G1 prefixes each tag with its group, -a keeps duplicate tags, and -j prints a JSON array with
  // one object per file, hence the [0] below.
  const auto exiftool = test::run_command("exiftool -j -G1 -a -struct '" + (dir / "notes.jpg").string() + "'");
  ASSERT_EQ(exiftool.status, 0) << exiftool.out;
  const std::map<std::string, std::string> keys = {{"SerialNumber", "serialNumber"},
                                                   {"InternalSerialNumber", "internalSerialNumber"},
                                                   {"LensSerialNumber", "lensSerialNumber"},
                                                   {"OwnerName", "ownerName"}};
  std::map<std::string, std::string> seen;
  const auto tags = nlohmann::json::parse(exiftool.out)[0];
  for (const auto& [name, value] : tags.items()) {
    const auto colon = name.find(':');
    const std::string group = name.substr(0, colon), tag = name.substr(colon + 1);
    // IFD0 and ExifIFD tags are left out so only the maker-note groups count; a tag repeated in
    // two such groups keeps the last one seen.
    if (group == "IFD0" || group == "ExifIFD" || !keys.contains(tag)) continue;
    // Numbers arrive as JSON numbers and are compared as their dump text, such as "44790".
    seen[keys.at(tag)] = value.is_string() ? value.get<std::string>() : value.dump();
  }
  EXPECT_EQ(got, seen) << exiftool.out;
}
INSTANTIATE_TEST_SUITE_P(Table, MakerNotes, testing::ValuesIn(maker_note_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- ICC descriptions

// A profile of one 'desc' tag; `tag` is its data. Header fields other than the size are zero.
Bytes profile_with_desc(const Bytes& tag, std::uint32_t offset_change = 0) {
  // Worked layout: 128-byte header, tag count 1, one 12-byte entry, then the tag at 128 + 4 + 12 =
  // 144; offset_change moves only the recorded offset, so 100 puts a 13-byte tag at 244, past a
  // 157-byte profile.
  Bytes header(128, 0);
  const std::uint32_t size = 128 + 4 + 12 + static_cast<std::uint32_t>(tag.size());
  header[0] = std::uint8_t(size >> 24), header[1] = std::uint8_t(size >> 16), header[2] = std::uint8_t(size >> 8),
  header[3] = std::uint8_t(size);
  auto be32 = [](std::uint32_t v) {
    return Bytes{std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
  };
  return header + be32(1) + text_bytes("desc") + be32(144 + offset_change) +
         be32(static_cast<std::uint32_t>(tag.size())) + tag;
}

// Each UTF-16 unit high byte first; a character outside the BMP is already two units in the
// u16string.
Bytes utf16be(const std::u16string& text) {
  Bytes out;
  for (const char16_t c : text) out = out + Bytes{std::uint8_t(c >> 8), std::uint8_t(c)};
  return out;
}

// multiLocalizedUnicodeType with records (language+country, text).
Bytes mluc(const std::vector<std::pair<std::string, std::u16string>>& records) {
  auto be32 = [](std::uint32_t v) {
    return Bytes{std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
  };
  // A 16-byte head: type, 4 reserved bytes, record count and record size 12; each record then
  // holds its four-character locale, byte length and offset from the tag's start.
  Bytes head = text_bytes("mluc") + Bytes(4, 0) + be32(static_cast<std::uint32_t>(records.size())) + be32(12);
  Bytes texts;
  // Texts start after all records, at 16 + 24 = 40 for two records, each next one where the last
  // ended.
  std::uint32_t at = 16 + 12 * static_cast<std::uint32_t>(records.size());
  for (const auto& [locale, text] : records) {
    const Bytes encoded = utf16be(text);
    head = head + text_bytes(locale) + be32(static_cast<std::uint32_t>(encoded.size())) + be32(at);
    texts = texts + encoded;
    at += static_cast<std::uint32_t>(encoded.size());
  }
  return head + texts;
}

struct IccCase {
  const char* name;
  Bytes profile;
  // nullopt where no description can be read.
  std::optional<std::string> want;
};

const IccCase icc_cases[] = {
    {"v2_text_description",
     profile_with_desc(text_bytes("desc") + Bytes(4, 0) + Bytes{0, 0, 0, 12} +
                       text_bytes(std::string("Display P3\0", 11)) + Bytes(70, 0)),
     "Display P3"},
    {"v2_count_past_the_tag_is_cut_to_it",
     profile_with_desc(text_bytes("desc") + Bytes(4, 0) + Bytes{0, 0, 0x10, 0} + text_bytes("Wide")), "Wide"},
    {"v4_english_record_wins", profile_with_desc(mluc({{"deDE", u"Farbraum"}, {"enUS", u"Colour space"}})),
     "Colour space"},
    {"v4_first_record_without_english", profile_with_desc(mluc({{"frFR", u"Espace \u00E9tendu"}})),
     "Espace \xC3\xA9tendu"},
    {"v4_surrogate_pair", profile_with_desc(mluc({{"enUS", u"P\U0001F600"}})), "P\xF0\x9F\x98\x80"},
    {"tag_past_the_end", profile_with_desc(text_bytes("desc") + Bytes(4, 0) + Bytes{0, 0, 0, 2} + text_bytes("A"), 100),
     std::nullopt},
    {"too_short_for_a_tag_table", Bytes(131, 0), std::nullopt},
    {"real_srgb2014_profile", test::srgb_profile(), "sRGB2014"},
};

class IccDescription : public testing::TestWithParam<IccCase> {};

TEST_P(IccDescription, ReadsTheDescTag) { EXPECT_EQ(icc_profile_description(GetParam().profile), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(Table, IccDescription, testing::ValuesIn(icc_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- real camera files

TEST(SourceMetadataCorpus, CameraPhotoWithCommentAndXmp) {
  // Skips rather than fails when no corpus is present.
  if (!test::have_corpus()) GTEST_SKIP() << "no corpus at " << test::corpus_dir();
  const auto bytes = test::read_bytes(test::corpus_file("jpeg-photo-4mp-olympus-com-exif-xmp.jpg"));
  const auto m = read_source_metadata(bytes, ImageFormat::Jpeg);
  ASSERT_TRUE(m.exif);
  EXPECT_EQ(m.exif->make, "OLYMPUS IMAGING CORP.");
  EXPECT_EQ(m.exif->model, "E-M1");
  EXPECT_EQ(m.exif->capture_time, "2015-07-21 16:17:44");
  EXPECT_TRUE(m.xmp_bytes);
  // The file's single COM segment, expected decoded to UTF-8.
  EXPECT_EQ(m.comments, std::vector<std::string>{"LGPLv3 Risto Saukonp\xC3\xA4\xC3\xA4"});
}

TEST(SourceMetadataCorpus, ExifKeptAsHexInAPngTextChunk) {
  if (!test::have_corpus()) GTEST_SKIP() << "no corpus at " << test::corpus_dir();
  // Its EXIF sits as hex in a text chunk; the capture time comes from it, and that chunk yields no
  // comment.
  const auto bytes = test::read_bytes(test::corpus_file("png-photo-2048x1536-iccp-ztxt.png"));
  const auto m = read_source_metadata(bytes, ImageFormat::Png);
  ASSERT_TRUE(m.exif);
  EXPECT_EQ(m.exif->capture_time, "2022-02-04 22:29:32");
  EXPECT_TRUE(m.comments.empty());
}

}  // namespace
}  // namespace vantorel::metadata
