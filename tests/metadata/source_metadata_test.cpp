#include "metadata/source_metadata.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>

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

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- a TIFF structure (an EXIF block) written field by field

struct Field {
  std::uint16_t tag;
  std::uint16_t type;  // 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL
  std::uint32_t count;
  Bytes value;         // the values in the block's byte order; for LONG pointers see `points_to`
  int points_to = -1;  // for a sub-directory pointer: the index of the directory it names
};

// Lays out the directories one after another, each followed by the values too long for its
// entries, and fills in the offsets. `values_past_end` moves one field's offset beyond the block.
class TiffWriter {
 public:
  explicit TiffWriter(bool big_endian) : big_(big_endian) {}

  Bytes u16(std::uint32_t v) const {
    return big_ ? Bytes{std::uint8_t(v >> 8), std::uint8_t(v)} : Bytes{std::uint8_t(v), std::uint8_t(v >> 8)};
  }
  Bytes u32(std::uint32_t v) const {
    return big_ ? Bytes{std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}
                : Bytes{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
  }
  Field ascii(std::uint16_t tag, const std::string& text) const {
    return {tag, 2, static_cast<std::uint32_t>(text.size() + 1), text_bytes(text) + Bytes{0}};
  }
  Field rationals(std::uint16_t tag, std::vector<std::pair<std::uint32_t, std::uint32_t>> values) const {
    Bytes bytes;
    for (auto [n, d] : values) bytes = bytes + u32(n) + u32(d);
    return {tag, 5, static_cast<std::uint32_t>(values.size()), bytes};
  }
  Field pointer(std::uint16_t tag, int directory) const { return {tag, 4, 1, u32(0), directory}; }

  Bytes write(const std::vector<std::vector<Field>>& directories, std::optional<std::uint16_t> bad_tag = {}) const {
    std::vector<std::uint32_t> starts;
    std::uint32_t at = 8;
    for (const auto& fields : directories) {
      starts.push_back(at);
      at += 2 + 12 * static_cast<std::uint32_t>(fields.size()) + 4;
      for (const auto& f : fields)
        if (f.value.size() > 4) at += static_cast<std::uint32_t>(f.value.size());
    }
    Bytes out = (big_ ? text_bytes("MM") + u16(42) : text_bytes("II") + u16(42)) + u32(8);
    for (std::size_t d = 0; d < directories.size(); ++d) {
      const auto& fields = directories[d];
      std::uint32_t data = starts[d] + 2 + 12 * static_cast<std::uint32_t>(fields.size()) + 4;
      Bytes entries = u16(static_cast<std::uint32_t>(fields.size()));
      Bytes values;
      for (const auto& f : fields) {
        entries = entries + u16(f.tag) + u16(f.type) + u32(f.count);
        if (f.points_to >= 0) {
          entries = entries + u32(starts[static_cast<std::size_t>(f.points_to)]);
        } else if (f.value.size() <= 4) {
          Bytes inline_value = f.value;
          inline_value.resize(4, 0);
          entries = entries + inline_value;
        } else {
          entries = entries + u32(bad_tag == f.tag ? 0x7FFFFFF0 : data);
          values = values + f.value;
          data += static_cast<std::uint32_t>(f.value.size());
        }
      }
      out = out + entries + u32(0) + values;
    }
    return out;
  }

 private:
  bool big_;
};

constexpr std::uint16_t kMake = 0x010F, kModel = 0x0110, kDescription = 0x010E, kDateTime = 0x0132, kExifIfd = 0x8769,
                        kGpsIfd = 0x8825, kOriginal = 0x9003, kSerial = 0xA431;

// A camera's EXIF: make and model in IFD0, capture time and body serial in the EXIF directory,
// a position in the GPS directory (48°51'30.24" and 2°17'40.2" with `lat_ref`/`lon_ref`, 35 m
// above or below sea level).
Bytes camera_exif(bool big_endian, const std::string& lat_ref = "N", const std::string& lon_ref = "E",
                  std::uint8_t altitude_ref = 0, std::uint32_t seconds_denominator = 100,
                  std::optional<std::uint16_t> bad_tag = {}) {
  TiffWriter w(big_endian);
  return w.write(
      {{w.ascii(kMake, "Vantorel Optics"), w.ascii(kModel, "VX-1 Mark II"), w.pointer(kExifIfd, 1),
        w.pointer(kGpsIfd, 2)},
       {w.ascii(kOriginal, "2021:06:05 14:03:09"), w.ascii(kSerial, "SN-004217")},
       {w.ascii(1, lat_ref), w.rationals(2, {{48, 1}, {51, 1}, {3024, seconds_denominator}}), w.ascii(3, lon_ref),
        w.rationals(4, {{2, 1}, {17, 1}, {4020, 100}}), Field{5, 1, 1, {altitude_ref}}, w.rationals(6, {{35, 1}})}},
      bad_tag);
}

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
  static const char kHex[] = "0123456789abcdef";
  std::string text = "\n" + type + "\n" + std::to_string(data.size()) + "\n";
  for (std::size_t i = 0; i < data.size(); ++i) {
    text += kHex[data[i] >> 4];
    text += kHex[data[i] & 15];
    if (i % 36 == 35) text += '\n';
  }
  return text + "\n";
}

const Bytes kExifMark = text_bytes(std::string("Exif\0\0", 6));
const std::string kXmpPacket = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";

struct MetadataCase {
  const char* name;
  Bytes bytes;
  ImageFormat format;
  // What the reader must find; GPS as "lat,lon,alt" with six decimals, "-" when none.
  std::map<std::string, std::string> want;
};

std::map<std::string, std::string> found(const SourceMetadata& m) {
  std::map<std::string, std::string> out;
  auto put = [&](const char* key, const std::optional<std::string>& value) {
    if (value) out[key] = *value;
  };
  if (m.exif) {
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
  if (m.xmp_bytes) out["xmp"] = std::to_string(*m.xmp_bytes);
  for (std::size_t i = 0; i < m.comments.size(); ++i) out["comment" + std::to_string(i)] = m.comments[i];
  return out;
}

const std::map<std::string, std::string> kCamera = {{"make", "Vantorel Optics"},
                                                    {"model", "VX-1 Mark II"},
                                                    {"serial", "SN-004217"},
                                                    {"time", "2021-06-05 14:03:09"},
                                                    {"gps", "48.858400,2.294500,35"}};

std::map<std::string, std::string> with(std::map<std::string, std::string> base,
                                        const std::map<std::string, std::string>& changes) {
  for (const auto& [key, value] : changes) {
    if (value == "-") base.erase(key);
    else base[key] = value;
  }
  return base;
}

std::string exif_size(const Bytes& block) { return std::to_string(block.size()); }

const Bytes kLittle = camera_exif(false);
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
       TiffWriter w(true);
       return w.write({{w.ascii(kDescription, "Scan of page 4"), w.ascii(kMake, "Scanner Co"),
                        Field{0x02BC, 1, 9, text_bytes("<x:xmp/>") + Bytes{0}}}});
     }(),
     ImageFormat::Tiff, {{"exif", "tiff"}, {"make", "Scanner Co"}, {"xmp", "9"}, {"comment0", "Scan of page 4"}}},
    {"bmp_has_none", text_bytes("BM") + Bytes(60, 0), ImageFormat::Bmp, {}},
};

class ReadSourceMetadata : public testing::TestWithParam<MetadataCase> {};

TEST_P(ReadSourceMetadata, FindsWhatTheContainerCarries) {
  EXPECT_EQ(found(read_source_metadata(GetParam().bytes, GetParam().format)), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadSourceMetadata, testing::ValuesIn(metadata_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- ICC descriptions

// A profile of one 'desc' tag; `tag` is its data. Header fields other than the size are zero.
Bytes profile_with_desc(const Bytes& tag, std::uint32_t offset_change = 0) {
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
  Bytes head = text_bytes("mluc") + Bytes(4, 0) + be32(static_cast<std::uint32_t>(records.size())) + be32(12);
  Bytes texts;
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
  if (!test::have_corpus()) GTEST_SKIP() << "no corpus at " << test::corpus_dir();
  const auto bytes = test::read_bytes(test::corpus_file("jpeg-photo-4mp-olympus-com-exif-xmp.jpg"));
  const auto m = read_source_metadata(bytes, ImageFormat::Jpeg);
  ASSERT_TRUE(m.exif);
  EXPECT_EQ(m.exif->make, "OLYMPUS IMAGING CORP.");
  EXPECT_EQ(m.exif->model, "E-M1");
  EXPECT_EQ(m.exif->capture_time, "2015-07-21 16:17:44");
  EXPECT_TRUE(m.xmp_bytes);
  EXPECT_EQ(m.comments, std::vector<std::string>{"LGPLv3 Risto Saukonp\xC3\xA4\xC3\xA4"});
}

TEST(SourceMetadataCorpus, ExifKeptAsHexInAPngTextChunk) {
  if (!test::have_corpus()) GTEST_SKIP() << "no corpus at " << test::corpus_dir();
  const auto bytes = test::read_bytes(test::corpus_file("png-photo-2048x1536-iccp-ztxt.png"));
  const auto m = read_source_metadata(bytes, ImageFormat::Png);
  ASSERT_TRUE(m.exif);
  EXPECT_EQ(m.exif->capture_time, "2022-02-04 22:29:32");
  EXPECT_TRUE(m.comments.empty());
}

}  // namespace
}  // namespace vantorel::metadata
