/*
 * Reads Photoshop image resource blocks, and the IPTC-IIM records inside them, into
 * SourceMetadata. read_photoshop_resources walks the 8BIM blocks: it passes IPTC data to
 * read_iptc, passes XMP packets to read_xmp_fields and notes thumbnail sizes. read_iptc collects
 * the record-2 datasets listed in kDatasets and joins repeated ones. It stores them, with a
 * capture time, through add_field, which tidies values and merges them by key.
 */
#include "metadata/detail/photoshop_iptc.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/container/bytes.h"
#include "metadata/detail/metadata_text.h"
#include "metadata/detail/xmp_fields.h"

namespace vantorel::metadata::detail {

using formats::container::be16;
using formats::container::be32;

namespace {

struct Dataset {
  std::uint8_t number;  // in record 2, the application record
  std::string_view key;
  std::string_view label;
};

constexpr std::uint8_t kDateCreated = 55, kTimeCreated = 60;

// Datasets missing from this table are skipped. Fields come out in the order the data gives them,
// not in this table's order.
constexpr Dataset kDatasets[] = {
    {80, "byLine", "by-line"},
    {85, "byLineTitle", "by-line title"},
    {116, "copyright", "copyright"},
    {120, "caption", "caption"},
    {122, "writer", "caption writer"},
    {105, "headline", "headline"},
    {5, "title", "title"},
    {25, "keywords", "keywords"},
    {90, "city", "city"},
    {92, "subLocation", "sub-location"},
    {95, "provinceState", "province/state"},
    {101, "country", "country"},
    {100, "countryCode", "country code"},
    {110, "credit", "credit"},
    {115, "source", "source"},
    {118, "contact", "contact"},
};

// "CCYYMMDD" and "HHMMSS" (a zone may follow) as "CCYY-MM-DD HH:MM:SS"; other text as it is.
std::string capture_time(const std::string& date, const std::string& time) {
  const auto digits = [](std::string_view s, std::size_t n) {
    return s.size() >= n && std::all_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n),
                                        [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(date, 8)) return date;
  // "20151029" with "154444" gives "2015-10-29 15:44:44". Without six leading digits the time is
  // left out, and anything after those digits, such as a zone, is dropped.
  std::string out = date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2);
  if (digits(time, 6)) out += " " + time.substr(0, 2) + ":" + time.substr(2, 2) + ":" + time.substr(4, 2);
  return out;
}

}  // namespace

void read_iptc(std::span<const std::uint8_t> records, SourceMetadata& into) {
  // iptc is set at the end even when no field was found, so only the first block read counts.
  if (into.iptc) return;
  IptcFacts iptc;
  iptc.bytes = records.size();
  // Values in the order of their datasets' first appearance.
  std::vector<std::pair<const Dataset*, std::vector<std::string>>> values;
  std::string date, time;
  bool utf8 = false;
  std::size_t i = 0;
  while (i + 5 <= records.size() && records[i] == 0x1C) {
    const std::uint8_t record = records[i + 1];
    const std::uint8_t number = records[i + 2];
    std::uint64_t length = be16(&records[i + 3]);
    i += 5;
    if (length & 0x8000) {
      // An extended dataset: the low bits count the bytes of the real length.
      const std::size_t width = length & 0x7FFF;
      // Widths of 1 to 4 are read big-endian: 0x8002 followed by 0x01 0x00 gives 256. Any other
      // width, or width bytes running past the data, ends reading.
      if (width == 0 || width > 4 || records.size() - i < width) break;
      length = 0;
      for (std::size_t k = 0; k < width; ++k) length = length << 8 | records[i + k];
      i += width;
    }
    if (length > records.size() - i) break;
    const std::string_view data(reinterpret_cast<const char*>(&records[i]), static_cast<std::size_t>(length));
    i += static_cast<std::size_t>(length);
    // Record 1, dataset 90: the character set; ESC % G is UTF-8.
    if (record == 1 && number == 90) utf8 = data == "\x1B%G";
    // The UTF-8 flag applies only to datasets read after the record-1 dataset that sets it.
    if (record != 2) continue;
    if (number == kDateCreated) date = std::string(data);
    if (number == kTimeCreated) time = std::string(data);
    const auto dataset =
        std::find_if(std::begin(kDatasets), std::end(kDatasets), [&](const Dataset& d) { return d.number == number; });
    if (dataset == std::end(kDatasets)) continue;
    auto slot = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == dataset; });
    // The slot is made even for empty text, which fixes the order at first appearance; add_field
    // later drops an empty join.
    if (slot == values.end()) slot = values.insert(values.end(), {dataset, {}});
    if (auto text = tidy(utf8 ? std::string(data) : as_utf8(data))) slot->second.push_back(std::move(*text));
  }
  for (const auto& [dataset, texts] : values) {
    std::string joined;
    for (const auto& text : texts) {
      if (joined.size() >= kMaxCommentBytes) break;
      if (!joined.empty()) joined += ", ";
      joined += text;
    }
    add_field(iptc.fields, dataset->key, dataset->label, std::move(joined));
  }
  // A blank date adds nothing. The time is passed untidied, and only its first six characters
  // count.
  if (auto taken = tidy(date)) add_field(iptc.fields, "captureTime", "taken", capture_time(*taken, time));
  into.iptc = std::move(iptc);
}

void read_photoshop_resources(std::span<const std::uint8_t> resources, SourceMetadata& into) {
  std::size_t i = 0;
  // Twelve bytes is the smallest block: the signature, the id, a two-byte empty name and the size.
  while (resources.size() - i >= 12 && std::memcmp(&resources[i], "8BIM", 4) == 0) {
    const std::uint16_t id = be16(&resources[i + 4]);
    // The name: a length byte and the characters, padded to an even count.
    const std::size_t name = (std::size_t{resources[i + 6]} + 2) & ~std::size_t{1};
    std::size_t at = i + 6 + name;
    // Checked in this order so that an at past the end cannot wrap the subtraction.
    if (resources.size() < at || resources.size() - at < 4) break;
    const std::uint32_t size = be32(&resources[at]);
    at += 4;
    if (size > resources.size() - at) break;
    const auto data = resources.subspan(at, size);
    if (id == 0x0404) read_iptc(data, into);
    // A 28-byte header (format, sizes, bits), then the JPEG.
    if ((id == 0x040C || id == 0x0409) && size > 28) into.thumbnails.push_back({"Photoshop", size - 28});
    if (id == 0x0424) {
      into.xmp_bytes = into.xmp_bytes.value_or(0) + size;
      read_xmp_fields({reinterpret_cast<const char*>(data.data()), data.size()}, into.xmp_fields);
    }
    // An odd size is followed by one pad byte; when that byte is missing from the buffer, the walk
    // ends.
    at += size + (size & 1);
    if (at > resources.size()) break;
    i = at;
  }
}

}  // namespace vantorel::metadata::detail
