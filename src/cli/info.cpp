/*
 * Gathers what an image file holds and renders it two ways. inspect_file validates the file and,
 * only for a recognised format that can be read, adds its size, ICC profile, JPEG quality estimate
 * and metadata. info_text lays these facts out as aligned, indented rows. info_json encodes the
 * same facts as ordered JSON, giving every missing optional fact its key with an empty value. Both
 * read only the FileInfo, so inspect_file must fill it first.
 */
#include "cli/info.h"

#include <cctype>
#include <cstdio>
#include <utility>

#include "cli/output.h"
#include "commands/records.h"
#include "formats/source_file.h"
#include "metadata/source_facts.h"

namespace vantorel::cli {

namespace {

using commands::OrderedJson;

// Comments can be long; the text view shows the start of each, the JSON all of it.
constexpr std::size_t kShownCommentBytes = 200;

// Where the values start: one column past the longest name at its indent ("      internal serial:").
constexpr std::size_t kValueColumn = 23;

// Prints the magnitude with six decimals and takes the letter from the sign: -33.5 with 'N' and
// 'S' gives "33.500000 S". Zero counts as positive.
std::string coordinate(double degrees, char positive, char negative) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f %c", degrees < 0 ? -degrees : degrees, degrees < 0 ? negative : positive);
  return text;
}

// A present value goes through `encode`; an absent one becomes a default-constructed OrderedJson,
// so every optional fact keeps its key.
template <typename T, typename F> OrderedJson optional_json(const std::optional<T>& value, F encode) {
  return value ? encode(*value) : OrderedJson();
}

OrderedJson text_json(const std::optional<std::string>& text) {
  return optional_json(text, [](const std::string& t) { return OrderedJson(t); });
}

// Each field under its own key, after what `object` holds already.
void add_fields(OrderedJson& object, const metadata::PersonalFields& fields) {
  // Assigned through operator[], so a key that is already in `object` is overwritten by the
  // field's value.
  for (const auto& f : fields) object[std::string(f.key)] = f.value;
}

// Casting to unsigned char keeps tolower defined for bytes above 0x7F; only ASCII letters fold. A
// prefix longer than the text never matches, and an empty one always does.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// Line breaks and tabs of a comment as single spaces, so that it shows on its row.
std::string one_line(std::string_view text) {
  // Each run of breaks and tabs becomes one space, and none is added at the start: "a\r\nb" gives
  // "a b", and "\nx" gives "x".
  std::string out;
  for (const char c : text) {
    const bool blank = c == '\n' || c == '\r' || c == '\t';
    if (!blank) out += c;
    else if (!out.empty() && out.back() != ' ') out += ' ';
  }
  return out;
}

}  // namespace

FileInfo inspect_file(const std::string& path) {
  FileInfo info;
  info.validation = formats::validate_file(path);
  // Without a recognised format, or below when the read fails, file_bytes stays unset, and
  // info_text stops after the validation rows.
  if (!info.validation.format) return info;
  const auto bytes = formats::read_source_file(path);
  if (!bytes) return info;
  const formats::ImageFormat format = *info.validation.format;
  info.file_bytes = bytes->size();
  if (const auto profile = metadata::extract_icc_profile(*bytes, format))
    info.profile = ProfileInfo{profile->size(), metadata::icc_profile_description(*profile)};
  // Quality is estimated only for JPEG; for other formats jpeg_quality stays unset.
  if (format == formats::ImageFormat::Jpeg) info.jpeg_quality = metadata::estimate_jpeg_quality(*bytes);
  info.metadata = metadata::read_source_metadata(*bytes, format);
  return info;
}

std::string info_text(const FileInfo& info) {
  const auto& v = info.validation;
  std::string out = printable(v.path) + "\n";
  auto row = [&](std::string_view indent, std::string_view name, const std::string& value) {
    out += std::string(indent) + std::string(name) + ":";
    // Pads to kValueColumn: indent "  " and name "format" use 2 + 6 + 1 = 9 columns, so 14 spaces
    // follow. A name that reaches the column gets a single space.
    const std::size_t used = indent.size() + name.size() + 1;
    out.append(used < kValueColumn ? kValueColumn - used : 1, ' ');
    out += value + "\n";
  };
  if (v.format) {
    std::string format(format_label(*v.format));
    if (v.width && v.height) format += ", " + std::to_string(*v.width) + "x" + std::to_string(*v.height);
    if (info.file_bytes) format += ", " + human_bytes(*info.file_bytes);
    row("  ", "format", format);
  }
  if (v.error) row("  ", "error", printable(*v.error));
  // file_bytes is set only after v.format was checked, so from here on dereferencing *v.format
  // below is valid.
  if (!info.file_bytes) return out;

  if (!info.profile) row("  ", "colour profile", "none");
  else if (info.profile->description) row("  ", "colour profile", printable(*info.profile->description));
  else row("  ", "colour profile", "unnamed, " + human_bytes(info.profile->bytes));
  if (*v.format == formats::ImageFormat::Jpeg)
    row("  ", "JPEG quality",
        info.jpeg_quality ? std::to_string(*info.jpeg_quality) : "unknown (not the standard tables)");

  const auto& m = info.metadata;
  // With no metadata of any kind, the section is a single line and no block rows follow.
  if (!m.exif && !m.iptc && !m.xmp_bytes && m.thumbnails.empty() && m.comments.empty()) {
    out += "  a conversion removes: nothing (no EXIF, IPTC, XMP, thumbnails or comments)\n";
    return out;
  }
  out += "  a conversion removes:\n";
  auto fields = [&](const metadata::PersonalFields& list) {
    for (const auto& f : list) row("      ", f.label, printable(one_line(f.value)));
  };
  if (m.exif) {
    const auto& e = *m.exif;
    row("    ", "EXIF", e.bytes ? human_bytes(*e.bytes) : "in the TIFF directory");
    // Many cameras repeat the maker in the model ("Canon" and "Canon EOS 70D"): say it once.
    std::string camera;
    // The prefix match ignores ASCII case; with no model, the make is shown alone.
    if (e.make && !(e.model && starts_with_ignoring_case(*e.model, *e.make))) camera = printable(*e.make);
    if (e.model) camera += (camera.empty() ? "" : " ") + printable(*e.model);
    if (!camera.empty()) row("      ", "camera", camera);
    if (e.serial_number) row("      ", "serial number", printable(*e.serial_number));
    if (e.capture_time) row("      ", "taken", printable(*e.capture_time));
    if (e.gps) {
      std::string position = coordinate(e.gps->latitude, 'N', 'S') + ", " + coordinate(e.gps->longitude, 'E', 'W');
      if (e.gps->altitude) {
        char altitude[64];
        // %.0f rounds the altitude to whole metres.
        std::snprintf(altitude, sizeof altitude, ", %.0f m", *e.gps->altitude);
        position += altitude;
      }
      row("      ", "GPS position", position);
    }
    fields(e.fields);
    if (e.maker_note) {
      row("    ", "maker notes", std::string(e.maker_note->maker));
      fields(e.maker_note->fields);
    }
  }
  if (m.iptc) {
    row("    ", "IPTC", human_bytes(m.iptc->bytes));
    fields(m.iptc->fields);
  }
  if (m.xmp_bytes) {
    row("    ", "XMP", human_bytes(*m.xmp_bytes));
    fields(m.xmp_fields);
  }
  for (const auto& t : m.thumbnails) row("    ", "thumbnail", human_bytes(t.bytes) + " (" + std::string(t.where) + ")");
  for (const auto& comment : m.comments) {
    std::string shown = printable(one_line(comment));
    if (shown.size() > kShownCommentBytes) {
      // The loop drops trailing continuation bytes (10xxxxxx), and the next line drops a lead byte
      // (11xxxxxx) found before them. The kept text therefore ends on an ASCII byte or a whole
      // character, and with "..." it is at most 203 bytes.
      shown.resize(kShownCommentBytes);
      // Back off to the start of a character, then mark the cut.
      while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) shown.pop_back();
      if (!shown.empty() && static_cast<unsigned char>(shown.back()) >= 0xC0) shown.pop_back();
      shown += "...";
    }
    row("    ", "comment", shown);
  }
  return out;
}

std::string info_json(const FileInfo& info) {
  OrderedJson json = commands::encode_validation_result(info.validation);
  json["fileBytes"] = optional_json(info.file_bytes, [](std::uint64_t n) { return OrderedJson(n); });
  json["colorProfile"] = optional_json(info.profile, [](const ProfileInfo& p) {
    OrderedJson profile;
    profile["description"] = text_json(p.description);
    profile["bytes"] = p.bytes;
    return profile;
  });
  json["jpegQuality"] = optional_json(info.jpeg_quality, [](std::uint8_t q) { return OrderedJson(unsigned{q}); });
  const auto& m = info.metadata;
  json["exif"] = optional_json(m.exif, [](const metadata::ExifFacts& e) {
    OrderedJson exif;
    exif["bytes"] = optional_json(e.bytes, [](std::size_t n) { return OrderedJson(n); });
    exif["make"] = text_json(e.make);
    exif["model"] = text_json(e.model);
    exif["serialNumber"] = text_json(e.serial_number);
    exif["captureTime"] = text_json(e.capture_time);
    exif["gps"] = optional_json(e.gps, [](const metadata::GpsPosition& g) {
      OrderedJson gps;
      gps["latitude"] = commands::encode_f64(g.latitude);
      gps["longitude"] = commands::encode_f64(g.longitude);
      gps["altitude"] = optional_json(g.altitude, [](double a) { return commands::encode_f64(a); });
      return gps;
    });
    add_fields(exif, e.fields);
    exif["makerNote"] = optional_json(e.maker_note, [](const metadata::MakerNoteFacts& n) {
      OrderedJson note;
      note["maker"] = n.maker;
      add_fields(note, n.fields);
      return note;
    });
    return exif;
  });
  json["xmpBytes"] = optional_json(m.xmp_bytes, [](std::size_t n) { return OrderedJson(n); });
  // The XMP size appears twice: as the top-level xmpBytes and inside the xmp object with its
  // fields. Both stay empty when no XMP was found.
  json["xmp"] = optional_json(m.xmp_bytes, [&](std::size_t n) {
    OrderedJson xmp;
    xmp["bytes"] = n;
    add_fields(xmp, m.xmp_fields);
    return xmp;
  });
  json["iptc"] = optional_json(m.iptc, [](const metadata::IptcFacts& i) {
    OrderedJson iptc;
    iptc["bytes"] = i.bytes;
    add_fields(iptc, i.fields);
    return iptc;
  });
  // Thumbnails are always an array, empty when there are none, unlike the optional blocks above.
  json["thumbnails"] = OrderedJson::array();
  for (const auto& t : m.thumbnails) {
    OrderedJson thumbnail;
    thumbnail["in"] = t.where;
    thumbnail["bytes"] = t.bytes;
    json["thumbnails"].push_back(std::move(thumbnail));
  }
  json["comments"] = m.comments;
  return commands::compact_json(json);
}

}  // namespace vantorel::cli
