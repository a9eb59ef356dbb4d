#include "metadata/source_metadata.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <zlib.h>

#include "formats/container/bytes.h"
#include "formats/container/gif_blocks.h"
#include "formats/container/jpeg_segments.h"
#include "formats/container/tiff_ifd.h"
#include "metadata/detail/app_segments.h"
#include "metadata/detail/maker_notes.h"
#include "metadata/detail/metadata_text.h"
#include "metadata/detail/photoshop_iptc.h"
#include "metadata/detail/xmp_fields.h"
#include "metadata/segment_editor.h"

namespace vantorel::metadata {

using detail::add_field;
using detail::as_utf8;
using detail::latin1_to_utf8;
using detail::starts_with;
using detail::tidy;
using formats::container::be16;
using formats::container::be32;

namespace {

using Bytes = std::span<const std::uint8_t>;

template <std::size_t N> Bytes mark(const char (&text)[N]) {
  // The marks below end in a zero byte that belongs to them; N counts the literal's own too.
  return {reinterpret_cast<const std::uint8_t*>(text), N - 1};
}

const Bytes kExifMark = mark("Exif\0\0");
const Bytes kXmpMark = mark("http://ns.adobe.com/xap/1.0/\0");
const Bytes kExtendedXmpMark = mark("http://ns.adobe.com/xmp/extension/\0");
const Bytes kPhotoshopMark = mark("Photoshop 3.0\0");
const Bytes kJfxxMark = mark("JFXX\0");

// ---- text

std::string as_text(Bytes bytes) { return std::string(bytes.begin(), bytes.end()); }
std::string_view as_view(Bytes bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// A zlib stream inflated up to `limit` bytes; what is damaged gives what came before the damage.
// The buffer grows as the text does, so a short text costs little whatever the limit.
std::string inflate_text(Bytes compressed, std::size_t limit) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return {};
  std::string out;
  // zlib counts in uInt; the chunk holding the stream is at most 2^31 - 1 bytes.
  stream.next_in = const_cast<Bytef*>(compressed.data());
  stream.avail_in = static_cast<uInt>(compressed.size());
  int status = Z_OK;
  while (status == Z_OK && out.size() < limit) {
    const std::size_t used = out.size();
    out.resize(std::min(limit, std::max<std::size_t>(used * 2, 4096)));
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    stream.avail_out = static_cast<uInt>(out.size() - used);
    status = inflate(&stream, Z_NO_FLUSH);
    out.resize(out.size() - stream.avail_out);
    // No output and no input left: the stream is cut short.
    if (status == Z_BUF_ERROR || (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)) break;
  }
  inflateEnd(&stream);
  return out;
}

// ---- the TIFF structure of an EXIF block

using formats::container::TiffStructure;

constexpr std::uint32_t kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7, kIfd = 13;

// Where the first directory starts; 0, where no directory can be, when the header is cut.
std::size_t first_ifd(const TiffStructure& tiff) { return tiff.u32(4).value_or(0); }

// The directory named by `tag` in `parent`, when that tag holds an offset.
std::optional<std::size_t> sub_ifd(const TiffStructure& tiff, std::size_t parent, std::uint16_t tag) {
  const auto field = tiff.field(parent, tag);
  if (!field || field->count < 1 || (field->type != kLong && field->type != kIfd)) return std::nullopt;
  return tiff.u32(field->at);
}

std::optional<std::string> ascii(const TiffStructure& tiff, std::size_t ifd, std::uint16_t tag) {
  const auto field = tiff.field(ifd, tag);
  if (!field || (field->type != kAscii && field->type != kUndefined && field->type != kByte)) return std::nullopt;
  return tidy(as_utf8(as_view(tiff.bytes().subspan(field->at, field->count))));
}

// The field's values lie inside the bytes, so reading them cannot fail.
std::optional<std::uint32_t> first_unsigned(const TiffStructure& tiff, std::size_t ifd, std::uint16_t tag) {
  const auto field = tiff.field(ifd, tag);
  if (!field || field->count < 1) return std::nullopt;
  if (field->type == kByte) return tiff.bytes()[field->at];
  if (field->type == kShort) return *tiff.u16(field->at);
  if (field->type == kLong) return *tiff.u32(field->at);
  return std::nullopt;
}

// `n` unsigned rationals; nothing when one has a zero denominator.
std::optional<std::vector<double>> rationals(const TiffStructure& tiff, std::size_t ifd, std::uint16_t tag,
                                             std::size_t n) {
  const auto field = tiff.field(ifd, tag);
  if (!field || field->type != kRational || field->count < n) return std::nullopt;
  std::vector<double> values;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t numerator = *tiff.u32(field->at + 8 * i);
    const std::uint32_t denominator = *tiff.u32(field->at + 8 * i + 4);
    if (denominator == 0) return std::nullopt;
    values.push_back(static_cast<double>(numerator) / denominator);
  }
  return values;
}

// EXIF and TIFF tag numbers.
constexpr std::uint16_t kImageDescription = 0x010E, kMake = 0x010F, kModel = 0x0110, kDateTime = 0x0132,
                        kArtist = 0x013B, kThumbnailOffset = 0x0201, kThumbnailLength = 0x0202, kXmpTag = 0x02BC,
                        kCopyright = 0x8298, kIptcTag = 0x83BB, kPhotoshopTag = 0x8649, kExifIfd = 0x8769,
                        kGpsIfd = 0x8825, kDateTimeOriginal = 0x9003, kDateTimeDigitized = 0x9004, kMakerNote = 0x927C,
                        kUserComment = 0x9286, kOwnerName = 0xA430, kBodySerialNumber = 0xA431,
                        kLensSerialNumber = 0xA435, kCameraSerialNumber = 0xC62F;
constexpr std::uint16_t kGpsLatitudeRef = 1, kGpsLatitude = 2, kGpsLongitudeRef = 3, kGpsLongitude = 4,
                        kGpsAltitudeRef = 5, kGpsAltitude = 6;

// "YYYY:MM:DD HH:MM:SS" as "YYYY-MM-DD HH:MM:SS"; an unset time (blanks or zeros) is none.
std::optional<std::string> capture_time(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  if (text->find_first_not_of(" :0") == std::string::npos) return std::nullopt;
  std::string& t = *text;
  const bool exif_form = t.size() >= 19 && t[4] == ':' && t[7] == ':' && t[10] == ' ' && t[13] == ':' && t[16] == ':';
  if (exif_form) {
    t[4] = '-';
    t[7] = '-';
  }
  return text;
}

std::optional<double> degrees(const TiffStructure& tiff, std::size_t gps, std::uint16_t tag, std::uint16_t ref_tag,
                              char negative, double limit) {
  const auto parts = rationals(tiff, gps, tag, 3);
  const auto ref = ascii(tiff, gps, ref_tag);
  if (!parts || !ref) return std::nullopt;
  double value = (*parts)[0] + (*parts)[1] / 60 + (*parts)[2] / 3600;
  if (!(value <= limit)) return std::nullopt;
  if ((*ref)[0] == negative) value = -value;
  return value;
}

std::optional<GpsPosition> gps_position(const TiffStructure& tiff, std::size_t gps) {
  const auto latitude = degrees(tiff, gps, kGpsLatitude, kGpsLatitudeRef, 'S', 90);
  const auto longitude = degrees(tiff, gps, kGpsLongitude, kGpsLongitudeRef, 'W', 180);
  if (!latitude || !longitude) return std::nullopt;
  GpsPosition position{*latitude, *longitude, std::nullopt};
  if (const auto altitude = rationals(tiff, gps, kGpsAltitude, 1)) {
    const bool below = first_unsigned(tiff, gps, kGpsAltitudeRef).value_or(0) == 1;
    position.altitude = below ? -(*altitude)[0] : (*altitude)[0];
  }
  return position;
}

// Windows' own tags in IFD0: UTF-16LE in BYTE fields.
struct WindowsTag {
  std::uint16_t tag;
  std::string_view key;
  std::string_view label;
};
constexpr WindowsTag kWindowsTags[] = {{0x9C9D, "xpAuthor", "author"},
                                       {0x9C9B, "xpTitle", "title"},
                                       {0x9C9F, "xpSubject", "subject"},
                                       {0x9C9C, "xpComment", "comment"},
                                       {0x9C9E, "xpKeywords", "keywords"}};

void add_ascii(PersonalFields& fields, const TiffStructure& tiff, std::size_t ifd, std::uint16_t tag,
               std::string_view key, std::string_view label) {
  if (auto text = ascii(tiff, ifd, tag)) add_field(fields, key, label, std::move(*text));
}

// UserComment: eight bytes naming the character set, then the text.
std::optional<std::string> user_comment(const TiffStructure& tiff, std::size_t exif) {
  const auto field = tiff.field(exif, kUserComment);
  if (!field || field->count <= 8 || (field->type != kUndefined && field->type != kByte)) return std::nullopt;
  const Bytes code = tiff.bytes().subspan(field->at, 8);
  const Bytes text = tiff.bytes().subspan(field->at + 8, field->count - 8);
  if (std::memcmp(code.data(), "UNICODE\0", 8) == 0) return tidy(detail::utf16_to_utf8(text, tiff.big_endian()));
  return tidy(as_utf8(as_view(text)));
}

// What a TIFF structure's first directory and its EXIF and GPS directories tell. In an EXIF block
// (`in_tiff_file` false) the image description is one of the personal fields; a TIFF file's own
// is shown as its comment.
ExifFacts exif_facts(const TiffStructure& tiff, bool in_tiff_file) {
  const std::size_t ifd0 = first_ifd(tiff);
  const auto exif = sub_ifd(tiff, ifd0, kExifIfd);
  ExifFacts facts;
  facts.make = ascii(tiff, ifd0, kMake);
  facts.model = ascii(tiff, ifd0, kModel);
  if (exif) facts.serial_number = ascii(tiff, *exif, kBodySerialNumber);
  if (!facts.serial_number) facts.serial_number = ascii(tiff, ifd0, kCameraSerialNumber);
  if (exif) facts.capture_time = capture_time(ascii(tiff, *exif, kDateTimeOriginal));
  if (exif && !facts.capture_time) facts.capture_time = capture_time(ascii(tiff, *exif, kDateTimeDigitized));
  if (!facts.capture_time) facts.capture_time = capture_time(ascii(tiff, ifd0, kDateTime));
  if (const auto gps = sub_ifd(tiff, ifd0, kGpsIfd)) facts.gps = gps_position(tiff, *gps);

  auto& fields = facts.fields;
  add_ascii(fields, tiff, ifd0, kArtist, "artist", "artist");
  add_ascii(fields, tiff, ifd0, kCopyright, "copyright", "copyright");
  if (exif) add_ascii(fields, tiff, *exif, kOwnerName, "ownerName", "owner");
  if (exif) add_ascii(fields, tiff, *exif, kLensSerialNumber, "lensSerialNumber", "lens serial");
  if (!in_tiff_file) add_ascii(fields, tiff, ifd0, kImageDescription, "imageDescription", "description");
  if (exif)
    if (auto comment = user_comment(tiff, *exif)) add_field(fields, "userComment", "user comment", *comment);
  for (const auto& w : kWindowsTags) {
    const auto field = tiff.field(ifd0, w.tag);
    if (field && field->type == kByte)
      add_field(fields, w.key, w.label, detail::utf16_to_utf8(tiff.bytes().subspan(field->at, field->count), false));
  }
  if (exif) {
    if (const auto note = tiff.field(*exif, kMakerNote); note && (note->type == kUndefined || note->type == kByte))
      facts.maker_note =
          detail::read_maker_note(tiff, note->at, note->count, facts.make.value_or(""), facts.model.value_or(""));
  }
  return facts;
}

// The thumbnail of an EXIF block: a JPEG in the second directory, when it lies inside the block.
std::optional<std::size_t> exif_thumbnail(const TiffStructure& tiff) {
  const std::size_t ifd0 = first_ifd(tiff);
  const auto count = tiff.u16(ifd0);
  if (!count) return std::nullopt;
  const auto ifd1 = tiff.u32(ifd0 + 2 + 12 * std::size_t{*count});
  if (!ifd1 || *ifd1 == 0 || *ifd1 == ifd0) return std::nullopt;
  const auto offset = first_unsigned(tiff, *ifd1, kThumbnailOffset);
  const auto length = first_unsigned(tiff, *ifd1, kThumbnailLength);
  if (!offset || !length || *length == 0 || *offset > tiff.bytes().size() || *length > tiff.bytes().size() - *offset)
    return std::nullopt;
  return *length;
}

// An EXIF block as JPEG APP1, PNG eXIf and WebP EXIF carry it; some writers put the APP1 mark in
// front of the TIFF header in PNG and WebP too. The first block of a file counts.
void read_exif_block(Bytes block, SourceMetadata& meta) {
  if (meta.exif) return;
  if (starts_with(block, kExifMark)) block = block.subspan(kExifMark.size());
  ExifFacts facts;
  if (const auto tiff = TiffStructure::open(block)) {
    facts = exif_facts(*tiff, false);
    if (const auto thumbnail = exif_thumbnail(*tiff)) meta.thumbnails.push_back({"EXIF", *thumbnail});
  }
  facts.bytes = block.size();
  meta.exif = std::move(facts);
}

void read_xmp(std::string_view packet, SourceMetadata& meta, std::size_t counted) {
  meta.xmp_bytes = meta.xmp_bytes.value_or(0) + counted;
  detail::read_xmp_fields(packet, meta.xmp_fields);
}

// Where an XMP packet starts in a segment that is not marked as one, if it holds one at all.
std::optional<std::size_t> xmp_packet_at(std::string_view payload) {
  std::optional<std::size_t> at;
  for (std::string_view start : {"<?xpacket", "<x:xmpmeta", "<rdf:RDF"}) {
    const std::size_t found = payload.find(start);
    if (found != std::string_view::npos && (!at || found < *at)) at = found;
  }
  return at;
}

// ---- containers

SourceMetadata jpeg_metadata(Bytes bytes) {
  SourceMetadata meta;
  const auto file = parse_jpeg(bytes);
  if (!file) return meta;
  // Extended XMP comes in pieces, each with its offset in the whole; Photoshop's resources may run
  // on from one APP13 segment into the next.
  std::vector<std::pair<std::uint32_t, Bytes>> xmp_pieces;
  std::vector<std::uint8_t> photoshop;
  for (const auto& segment : file->segments) {
    const Bytes payload = segment.payload;
    const std::uint8_t m = segment.marker;
    if (m == 0xE1 && starts_with(payload, kExifMark)) {
      read_exif_block(payload, meta);
    } else if (m == 0xE1 && starts_with(payload, kXmpMark)) {
      read_xmp(as_view(payload.subspan(kXmpMark.size())), meta, payload.size() - kXmpMark.size());
    } else if (m == 0xE1 && starts_with(payload, kExtendedXmpMark)) {
      // The mark, a 32-byte GUID, the full length and this piece's offset, then the piece.
      const std::size_t header = kExtendedXmpMark.size() + 40;
      if (payload.size() <= header) continue;
      meta.xmp_bytes = meta.xmp_bytes.value_or(0) + (payload.size() - header);
      xmp_pieces.emplace_back(be32(&payload[header - 4]), payload.subspan(header));
    } else if (m == 0xED && starts_with(payload, kPhotoshopMark)) {
      photoshop.insert(photoshop.end(), payload.begin() + static_cast<std::ptrdiff_t>(kPhotoshopMark.size()),
                       payload.end());
    } else if (m == 0xE0 && starts_with(payload, kJfxxMark)) {
      // The extension code, then the thumbnail (a JPEG, or palette or RGB pixels).
      if (payload.size() > kJfxxMark.size() + 1) meta.thumbnails.push_back({"JFIF", payload.size() - 6});
    } else if (m == 0xFE) {
      if (auto text = tidy(as_utf8(as_view(payload)))) meta.comments.push_back(std::move(*text));
    } else if (formats::container::jpeg_app_or_comment(m) && !detail::is_icc_segment(segment)) {
      // An XMP packet without the usual mark, in APP14 as some cameras write it or elsewhere.
      const std::string_view text = as_view(payload);
      if (const auto at = xmp_packet_at(text)) read_xmp(text.substr(*at), meta, text.size() - *at);
    }
  }
  if (!xmp_pieces.empty()) {
    std::stable_sort(xmp_pieces.begin(), xmp_pieces.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string extended;
    for (const auto& [offset, piece] : xmp_pieces) extended += as_view(piece);
    detail::read_xmp_fields(extended, meta.xmp_fields);
  }
  if (!photoshop.empty()) detail::read_photoshop_resources(photoshop, meta);
  return meta;
}

// ImageMagick stores EXIF and XMP in PNG text chunks named "Raw profile type exif" (or "APP1")
// and "Raw profile type xmp": a blank line, the type, the length in decimal, then hex digits.
std::optional<std::vector<std::uint8_t>> raw_profile(std::string_view text) {
  std::size_t at = 0;
  for (int line = 0; line < 3; ++line) {
    at = text.find('\n', at);
    if (at == std::string_view::npos) return std::nullopt;
    ++at;
  }
  std::vector<std::uint8_t> out;
  int high = -1;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else continue;
    if (high < 0) {
      high = digit;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  return out;
}

// The largest text a compressed PNG chunk is inflated to: enough for any comment we show, and
// for an EXIF or XMP packet kept as hex.
constexpr std::size_t kMaxInflatedText = 4u << 20;

SourceMetadata png_metadata(Bytes bytes) {
  SourceMetadata meta;
  const auto chunks = parse_png(bytes, PngCrc::Ignore);
  if (!chunks) return meta;
  // `stored` is the length of the text as the file keeps it (compressed or not).
  auto add_text = [&](const std::string& keyword, std::string text, std::size_t stored) {
    if (keyword == "XML:com.adobe.xmp") {
      read_xmp(text, meta, stored);
      return;
    }
    if (keyword == "Raw profile type xmp") {
      if (const auto block = raw_profile(text)) read_xmp(as_view(*block), meta, stored);
      return;
    }
    if (keyword == "Raw profile type exif" || keyword == "Raw profile type APP1") {
      if (const auto block = raw_profile(text)) read_exif_block(*block, meta);
      return;
    }
    if (keyword == "Raw profile type iptc" || keyword == "Raw profile type 8bim") {
      // IPTC records, or Photoshop's resources holding them.
      if (const auto block = raw_profile(text)) {
        if (starts_with(*block, mark("8BIM"))) detail::read_photoshop_resources(*block, meta);
        else detail::read_iptc(*block, meta);
      }
      return;
    }
    // Other profiles kept as text (ICC, IPTC, 8BIM) are data, not comments.
    if (keyword.starts_with("Raw profile type ")) return;
    std::string comment = keyword.empty() ? std::move(text) : keyword + ": " + text;
    if (auto tidied = tidy(std::move(comment))) meta.comments.push_back(std::move(*tidied));
  };
  for (const auto& chunk : *chunks) {
    const Bytes data = chunk.data;
    const auto zero = std::find(data.begin(), data.end(), std::uint8_t{0});
    if (chunk.type == fourcc("eXIf")) {
      read_exif_block(data, meta);
      continue;
    }
    if (zero == data.end()) continue;
    const std::string keyword = latin1_to_utf8(as_text(Bytes(data.begin(), zero)));
    const Bytes rest = data.subspan(static_cast<std::size_t>(zero - data.begin()) + 1);
    if (chunk.type == fourcc("tEXt")) {
      add_text(keyword, latin1_to_utf8(as_text(rest)), rest.size());
    } else if (chunk.type == fourcc("zTXt")) {
      // The compression method byte, then the zlib stream.
      if (rest.empty() || rest[0] != 0) continue;
      add_text(keyword, latin1_to_utf8(inflate_text(rest.subspan(1), kMaxInflatedText)), rest.size() - 1);
    } else if (chunk.type == fourcc("iTXt")) {
      // Compression flag and method, a language tag and a translated keyword (each ending in a
      // zero byte), then UTF-8 text.
      if (rest.size() < 2) continue;
      const bool compressed = rest[0] != 0;
      if (compressed && rest[1] != 0) continue;
      Bytes tail = rest.subspan(2);
      bool complete = true;
      for (int field = 0; field < 2 && complete; ++field) {
        const auto end = std::find(tail.begin(), tail.end(), std::uint8_t{0});
        complete = end != tail.end();
        if (complete) tail = tail.subspan(static_cast<std::size_t>(end - tail.begin()) + 1);
      }
      if (!complete) continue;
      add_text(keyword, compressed ? inflate_text(tail, kMaxInflatedText) : as_text(tail), tail.size());
    }
  }
  return meta;
}

SourceMetadata webp_metadata(Bytes bytes) {
  SourceMetadata meta;
  const auto chunks = parse_webp(bytes);
  if (!chunks) return meta;
  for (const auto& chunk : *chunks) {
    if (chunk.type == fourcc("EXIF")) read_exif_block(chunk.payload, meta);
    if (chunk.type == fourcc("XMP ")) read_xmp(as_view(chunk.payload), meta, chunk.payload.size());
  }
  return meta;
}

// GIF extensions: comments, and XMP as an application extension.
SourceMetadata gif_metadata(Bytes bytes) {
  using namespace formats::container;
  SourceMetadata meta;
  if (bytes.size() < 13) return meta;
  GifWalk walk(bytes);
  while (const auto block = walk.next()) {
    if (block->introducer != kGifExtension) continue;
    const Bytes data = block->sub_blocks;
    if (block->label == 0xFE) {
      std::string text;
      for_each_gif_sub_block(data, [&](Bytes piece) {
        if (text.size() < kMaxCommentBytes) text.append(reinterpret_cast<const char*>(piece.data()), piece.size());
      });
      if (auto comment = tidy(as_utf8(text))) meta.comments.push_back(std::move(*comment));
    } else if (block->label == 0xFF && data.size() >= 12 && data[0] == 11 &&
               std::memcmp(&data[1], "XMP DataXMP", 11) == 0) {
      // The packet is stored raw after the identifier, its bytes read as sub-block lengths;
      // everything between the identifier and the terminator is the packet (with a trailer of
      // bytes that are no XML).
      read_xmp(as_view(data.subspan(12)), meta, data.size() - 13);
    }
  }
  return meta;
}

SourceMetadata tiff_metadata(Bytes bytes) {
  SourceMetadata meta;
  const auto tiff = TiffStructure::open(bytes);
  if (!tiff) return meta;
  const std::size_t ifd0 = first_ifd(*tiff);
  ExifFacts facts = exif_facts(*tiff, true);
  if (facts.make || facts.model || facts.serial_number || facts.capture_time || facts.gps || !facts.fields.empty() ||
      facts.maker_note || tiff->field(ifd0, kExifIfd) || tiff->field(ifd0, kGpsIfd))
    meta.exif = std::move(facts);
  // XMP, IPTC and Photoshop's resources as the bytes of their tags (of whatever type).
  auto tag_bytes = [&](std::uint16_t tag) -> std::optional<Bytes> {
    const auto field = tiff->field(ifd0, tag);
    if (!field) return std::nullopt;
    const std::size_t width = field->type == kLong ? 4 : field->type == kShort ? 2 : 1;
    if (field->count > (bytes.size() - field->at) / width) return std::nullopt;
    return bytes.subspan(field->at, field->count * width);
  };
  if (const auto xmp = tag_bytes(kXmpTag)) read_xmp(as_view(*xmp), meta, xmp->size());
  if (const auto resources = tag_bytes(kPhotoshopTag)) detail::read_photoshop_resources(*resources, meta);
  if (const auto iptc = tag_bytes(kIptcTag)) detail::read_iptc(*iptc, meta);
  if (auto description = ascii(*tiff, ifd0, kImageDescription)) meta.comments.push_back(std::move(*description));
  return meta;
}

}  // namespace

SourceMetadata read_source_metadata(std::span<const std::uint8_t> bytes, formats::ImageFormat format) {
  switch (format) {
    case formats::ImageFormat::Jpeg: return jpeg_metadata(bytes);
    case formats::ImageFormat::Png: return png_metadata(bytes);
    case formats::ImageFormat::Webp: return webp_metadata(bytes);
    case formats::ImageFormat::Gif: return gif_metadata(bytes);
    case formats::ImageFormat::Tiff: return tiff_metadata(bytes);
    default: return {};  // BMP has no place for metadata
  }
}

std::optional<std::string> icc_profile_description(std::span<const std::uint8_t> profile) {
  // A 128-byte header, then the tag count and 12-byte entries: signature, offset, size.
  if (profile.size() < 132) return std::nullopt;
  const std::size_t count = std::min<std::size_t>(be32(&profile[128]), (profile.size() - 132) / 12);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = &profile[132 + 12 * i];
    if (std::memcmp(entry, "desc", 4) != 0) continue;
    const std::size_t offset = be32(entry + 4);
    const std::size_t length = be32(entry + 8);
    if (offset > profile.size() || length > profile.size() - offset) return std::nullopt;
    const Bytes tag = profile.subspan(offset, length);
    if (starts_with(tag, mark("desc")) && tag.size() >= 12) {
      // textDescriptionType: the ASCII length (its zero included), then the ASCII text.
      const std::size_t n = std::min<std::size_t>(be32(&tag[8]), tag.size() - 12);
      return tidy(latin1_to_utf8(as_text(tag.subspan(12, n))));
    }
    if (starts_with(tag, mark("mluc")) && tag.size() >= 16) {
      // multiLocalizedUnicodeType: records of language, country, length and offset (from the
      // tag's start) of UTF-16BE text.
      const std::size_t records = be32(&tag[8]);
      const std::size_t record_size = be32(&tag[12]);
      if (record_size < 12) return std::nullopt;
      std::optional<Bytes> first, english;
      for (std::size_t r = 0; r < records && r < (tag.size() - 16) / record_size; ++r) {
        const std::uint8_t* record = &tag[16 + r * record_size];
        const std::size_t text_length = be32(record + 4);
        const std::size_t text_offset = be32(record + 8);
        if (text_offset > tag.size() || text_length > tag.size() - text_offset) continue;
        const Bytes text = tag.subspan(text_offset, text_length);
        if (!first) first = text;
        if (!english && record[0] == 'e' && record[1] == 'n') english = text;
      }
      const auto chosen = english ? english : first;
      if (!chosen) return std::nullopt;
      return tidy(detail::utf16_to_utf8(*chosen, true));
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace vantorel::metadata
