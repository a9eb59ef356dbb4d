/*
 * Checks the info command's two renderings of a file's facts and compares them with exiftool on
 * real corpus files. A hand-built FileInfo with every optional row filled in is rendered as text
 * against an exact layout, then as JSON to show that full values are kept. Tables map exiftool's
 * group and tag names to info's JSON block and key. A parameterised test runs exiftool on each
 * personal corpus file, walks its tags and requires info's JSON to name each mapped key and,
 * unless reshaped, to contain the value's text.
 */
#include "cli/info.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>

#include "support/test_support.h"

namespace vantorel::cli {
namespace {

// Every row a file can have, with values that show the layout's limits: the longest names at the
// deepest indent, a position south and west of zero, a comment longer than the text view shows
// that is cut inside a two-byte character, a field value with a line break, a profile without a
// name, an unknown JPEG quality.
FileInfo everything() {
  FileInfo info;
  info.validation = {"dir/photo.jpg", true, std::nullopt, formats::ImageFormat::Jpeg, 4000, 3000};
  // Exactly 3 MiB, shown as "3.00 MB", so sizes are counted in units of 1024.
  info.file_bytes = 3 * 1024 * 1024;
  // A 3144-byte profile without a description: text shows "unnamed, 3.1 KB" (3144/1024 = 3.07),
  // and JSON gives a null description.
  info.profile = ProfileInfo{3144, std::nullopt};
  metadata::ExifFacts exif;
  exif.bytes = 2048;
  exif.make = "NIKON";
  exif.model = "Z 6";
  exif.serial_number = "6012345";
  exif.capture_time = "2021-06-05 10:11:12";
  // Negative latitude and longitude appear in text as magnitudes with S and W; the 12.4 altitude
  // is shown as "12 m".
  exif.gps = metadata::GpsPosition{-33.856784, -151.215297, 12.4};
  // Each field is its JSON key, its text label and its value; the line break shows in text as a
  // space.
  exif.fields = {{"artist", "artist", "Jane Doe"}, {"userComment", "user comment", "Harbour,\nday 3"}};
  exif.maker_note = metadata::MakerNoteFacts{"Nikon", {{"internalSerialNumber", "internal serial", "N-0042"}}};
  info.metadata.exif = exif;
  info.metadata.iptc = metadata::IptcFacts{96, {{"byLine", "by-line", "Jane Doe"}, {"city", "city", "Sydney"}}};
  info.metadata.xmp_bytes = 512;
  info.metadata.xmp_fields = {{"gpsLatitude", "GPS latitude", "33.856784 S"}};
  // 5000 and 4990 bytes both round to "4.9 KB" (4.88 and 4.87).
  info.metadata.thumbnails = {{"EXIF", 5000}, {"Photoshop", 4990}};
  // 205 bytes in all; text keeps only the 199 a's before "...", so the cut never leaves half a
  // character, and "\r\n" becomes one space.
  info.metadata.comments = {std::string(199, 'a') + "\xC3\xA9" + "tail", "two\r\nlines"};
  return info;
}

// Every value starts at column 23, one space after the longest label, "      internal serial:".
TEST(Info, TextRowsLineUpUnderEveryName) {
  EXPECT_EQ(info_text(everything()),
            "dir/photo.jpg\n"
            "  format:              JPEG, 4000x3000, 3.00 MB\n"
            "  colour profile:      unnamed, 3.1 KB\n"
            "  JPEG quality:        unknown (not the standard tables)\n"
            "  a conversion removes:\n"
            "    EXIF:              2.0 KB\n"
            "      camera:          NIKON Z 6\n"
            "      serial number:   6012345\n"
            "      taken:           2021-06-05 10:11:12\n"
            "      GPS position:    33.856784 S, 151.215297 W, 12 m\n"
            "      artist:          Jane Doe\n"
            "      user comment:    Harbour, day 3\n"
            "    maker notes:       Nikon\n"
            "      internal serial: N-0042\n"
            "    IPTC:              96 B\n"
            "      by-line:         Jane Doe\n"
            "      city:            Sydney\n"
            "    XMP:               512 B\n"
            "      GPS latitude:    33.856784 S\n"
            "    thumbnail:         4.9 KB (EXIF)\n"
            "    thumbnail:         4.9 KB (Photoshop)\n"
            "    comment:           " +
                std::string(199, 'a') +
                "...\n"
                "    comment:           two lines\n");
}

// JSON keeps signed GPS numbers, null for unknown quality and a missing description, and the XMP
// size both at the top and inside its block.
TEST(Info, JsonCarriesTheWholeValues) {
  const auto json = nlohmann::ordered_json::parse(info_json(everything()));
  EXPECT_EQ(json["colorProfile"].dump(), R"({"description":null,"bytes":3144})");
  EXPECT_EQ(json["jpegQuality"], nullptr);
  EXPECT_EQ(json["exif"]["gps"].dump(), R"({"latitude":-33.856784,"longitude":-151.215297,"altitude":12.4})");
  EXPECT_EQ(json["exif"]["serialNumber"], "6012345");
  EXPECT_EQ(json["exif"]["userComment"], "Harbour,\nday 3");
  EXPECT_EQ(json["exif"]["makerNote"].dump(), R"({"maker":"Nikon","internalSerialNumber":"N-0042"})");
  EXPECT_EQ(json["xmpBytes"], 512);
  EXPECT_EQ(json["xmp"].dump(), R"({"bytes":512,"gpsLatitude":"33.856784 S"})");
  EXPECT_EQ(json["iptc"].dump(), R"({"bytes":96,"byLine":"Jane Doe","city":"Sydney"})");
  EXPECT_EQ(json["thumbnails"].dump(), R"([{"in":"EXIF","bytes":5000},{"in":"Photoshop","bytes":4990}])");
  // The comments unchanged: no cut, line breaks kept.
  EXPECT_EQ(json["comments"], nlohmann::json(everything().metadata.comments));
}

// ---- every personal field exiftool shows, named by info

// Where info puts what exiftool calls a tag: its block and key. exiftool's family 1 groups tell
// the block: IFD0, ExifIFD, GPS and IFD1 are the EXIF block, a maker's name its notes, IPTC and
// XMP-* their own.
const std::map<std::string, std::string> kExifKeys = {
    {"Make", "make"},
    {"Model", "model"},
    {"Artist", "artist"},
    {"Copyright", "copyright"},
    {"ImageDescription", "imageDescription"},
    {"UserComment", "userComment"},
    {"SerialNumber", "serialNumber"},
    {"CameraSerialNumber", "serialNumber"},
    {"LensSerialNumber", "lensSerialNumber"},
    {"OwnerName", "ownerName"},
    {"XPTitle", "xpTitle"},
    {"XPComment", "xpComment"},
    {"XPAuthor", "xpAuthor"},
    {"XPKeywords", "xpKeywords"},
    {"XPSubject", "xpSubject"},
    {"DateTimeOriginal", "captureTime"},
    {"GPSLatitude", "gps"},
    {"GPSLongitude", "gps"},
};
// In maker groups only serial numbers and owner names are checked; other maker tags fall through
// as unmapped.
const std::map<std::string, std::string> kMakerKeys = {{"SerialNumber", "serialNumber"},
                                                       {"InternalSerialNumber", "internalSerialNumber"},
                                                       {"LensSerialNumber", "lensSerialNumber"},
                                                       {"OwnerName", "ownerName"}};
// Groups outside EXIF, IPTC and XMP that are not listed here are never checked.
const std::set<std::string> kMakerGroups = {"Canon",     "Nikon",   "Pentax", "Olympus", "FujiFilm",
                                            "Panasonic", "Samsung", "Ricoh",  "Sony",    "Minolta"};
// DateCreated maps to captureTime, which is reshaped, so only its presence is checked.
const std::map<std::string, std::string> kIptcKeys = {
    {"By-line", "byLine"},
    {"By-lineTitle", "byLineTitle"},
    {"CopyrightNotice", "copyright"},
    {"Caption-Abstract", "caption"},
    {"Writer-Editor", "writer"},
    {"Headline", "headline"},
    {"ObjectName", "title"},
    {"Keywords", "keywords"},
    {"City", "city"},
    {"Sub-location", "subLocation"},
    {"Province-State", "provinceState"},
    {"Country-PrimaryLocationName", "country"},
    {"Country-PrimaryLocationCode", "countryCode"},
    {"Credit", "credit"},
    {"Source", "source"},
    {"Contact", "contact"},
    {"DateCreated", "captureTime"},
};
// Applies to every XMP-* group but XMP-pdf, where only Author is looked up.
const std::map<std::string, std::string> kXmpKeys = {
    {"Creator", "creator"},
    {"Rights", "rights"},
    {"Description", "description"},
    {"ImageDescription", "description"},
    {"Title", "title"},
    {"Subject", "keywords"},
    {"Author", "author"},
    {"Owner", "rightsOwner"},
    {"Artist", "artist"},
    {"Copyright", "copyright"},
    {"Make", "make"},
    {"Model", "model"},
    {"UserComment", "userComment"},
    {"DateTimeOriginal", "captureTime"},
    {"DateCreated", "captureTime"},
    {"GPSLatitude", "gpsLatitude"},
    {"GPSLongitude", "gpsLongitude"},
    {"GPSAltitude", "gpsAltitude"},
    {"SerialNumber", "serialNumber"},
    {"BodySerialNumber", "serialNumber"},
    {"LensSerialNumber", "lensSerialNumber"},
    {"OwnerName", "ownerName"},
    {"CameraOwnerName", "ownerName"},
    {"City", "city"},
    {"State", "state"},
    {"Country", "country"},
    {"Credit", "credit"},
    {"Source", "source"},
    {"AuthorsPosition", "authorsPosition"},
    {"CaptionWriter", "captionWriter"},
    {"Headline", "headline"},
    {"Location", "location"},
    {"CountryCode", "countryCode"},
    {"CreatorCity", "creatorCity"},
    {"CreatorWorkEmail", "creatorEmail"},
    {"CreatorWorkTelephone", "creatorPhone"},
    {"PersonInImage", "personInImage"},
};
// Values shown in another form (times, coordinates), only named.
const std::set<std::string> kReshaped = {"captureTime", "gpsLatitude", "gpsLongitude", "gpsAltitude", "gps"};

// exiftool's value as text: a list joined as info joins it.
std::string text_of(const nlohmann::json& value) {
  // Numbers and objects become their JSON text; arrays join recursively with ", ", e.g. ["a","b"]
  // gives "a, b".
  if (value.is_string()) return value.get<std::string>();
  if (!value.is_array()) return value.dump();
  std::string joined;
  for (const auto& item : value) joined += (joined.empty() ? "" : ", ") + text_of(item);
  return joined;
}

// Nothing personal: only zeros (an unset serial number), or no letter or digit at all (exiftool
// shows an empty list as ".").
bool says_nothing(const std::string& text) {
  // "", "0000 00" and "." all say nothing and are skipped.
  return text.find_first_not_of(" 0") == std::string::npos ||
         std::none_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// The files of the corpus that carry people, places, serial numbers or thumbnails.
const char* const kPersonalFiles[] = {
    "jpeg-photo-3mp-hp-photosmart.jpg",
    "jpeg-photo-4mp-canon-70d-photoshop-irb.jpg",
    "jpeg-photo-4mp-olympus-com-exif-xmp.jpg",
    "jpeg-photo-4mp-sony-progressive-com.jpg",
    "jpeg-photo-5mp-konica-minolta.jpg",
    "jpeg-photo-6mp-pentax-k7.jpg",
    "jpeg-photo-8mp-srgb-icc-no-camera-exif.jpg",
    "jpeg-makernote-canon-8x8.jpg",
    "jpeg-makernote-nikon-8x8.jpg",
    "jpeg-exif-orientation-6-makernote-8x8.jpg",
    "jpeg-iptc-app13.jpg",
    "jpeg-xmp-iptc-icc.jpg",
    "jpeg-extended-xmp-3-segments.jpg",
    "jpeg-cmyk-ycck-adobe-exif-xmp.jpg",
    "png-photo-2048x1536-iccp-ztxt.png",
    "webp-lossy-exif-xmp-alpha.webp",
    "gif-exiftool-8x8.gif",
};

class InfoAgainstExiftool : public testing::TestWithParam<const char*> {};
TEST_P(InfoAgainstExiftool, NamesEveryPersonalField) {
  // Skips like NEED_CORPUS in the command-line tests.
  if (!test::have_corpus()) GTEST_SKIP() << "no corpus at " << test::corpus_dir();
  const auto path = test::corpus_file(GetParam()).string();
  // -G1 prefixes each tag with its family 1 group, e.g. "IFD0:Make", so one tag in several blocks
  // stays apart.
  const auto exiftool = test::run_command("exiftool -j -G1 -a -struct '" + path + "'");
  ASSERT_EQ(exiftool.status, 0) << exiftool.out;
  // exiftool prints an array with one object per file.
  const auto tags = nlohmann::json::parse(exiftool.out)[0];
  const auto info = nlohmann::json::parse(info_json(inspect_file(path)));
  // A missing or null block becomes an empty object, so contains() below answers false instead of
  // throwing.
  const auto block = [&](const char* name) { return info[name].is_object() ? info[name] : nlohmann::json::object(); };
  const auto exif = block("exif");
  const auto maker =
      exif.contains("makerNote") && exif["makerNote"].is_object() ? exif["makerNote"] : nlohmann::json::object();
  int checked = 0;
  for (const auto& [name, value] : tags.items()) {
    const auto colon = name.find(':');
    // Names without a group, such as SourceFile, are skipped.
    if (colon == std::string::npos) continue;
    const std::string group = name.substr(0, colon), tag = name.substr(colon + 1);
    const std::string text = text_of(value);
    if (says_nothing(text)) continue;
    SCOPED_TRACE(name + " = " + text);
    // Thumbnails: "(Binary data 12804 bytes, ...)".
    if ((group == "IFD1" && tag == "ThumbnailImage") || (group == "Photoshop" && tag == "PhotoshopThumbnail")) {
      std::smatch size;
      ASSERT_TRUE(std::regex_search(text, size, std::regex("([0-9]+) bytes")));
      const nlohmann::json want = {{"in", group == "IFD1" ? "EXIF" : "Photoshop"}, {"bytes", std::stoul(size[1])}};
      EXPECT_NE(std::find(info["thumbnails"].begin(), info["thumbnails"].end(), want), info["thumbnails"].end());
      ++checked;
      continue;
    }
    // For the file comment only the presence of some comment is required.
    if (group == "File" && tag == "Comment") {
      EXPECT_FALSE(info["comments"].empty());
      ++checked;
      continue;
    }
    const std::map<std::string, std::string>* keys = nullptr;
    nlohmann::json found;
    if (group == "IFD0" || group == "ExifIFD" || group == "GPS") keys = &kExifKeys, found = exif;
    else if (kMakerGroups.contains(group)) keys = &kMakerKeys, found = maker;
    else if (group == "IPTC") keys = &kIptcKeys, found = block("iptc");
    else if (group.starts_with("XMP-") && group != "XMP-pdf") keys = &kXmpKeys, found = block("xmp");
    else if (group == "XMP-pdf" && tag == "Author") keys = &kXmpKeys, found = block("xmp");
    // Unmapped tags are not counted.
    if (!keys || !keys->contains(tag)) continue;
    const std::string& key = keys->at(tag);
    ++checked;
    // ASSERT stops at the first missing key, dumping info's JSON to show what it did name.
    ASSERT_TRUE(found.contains(key)) << "info names no " << key << "\n" << info.dump();
    if (kReshaped.contains(key)) continue;
    const std::string shown = found[key].is_string() ? found[key].get<std::string>() : found[key].dump();
    // Where a block says a thing in several places, info shows each value once.
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    EXPECT_NE(shown.find(trimmed), std::string::npos) << shown;
  }
  // Each file must yield at least one comparison, so a file that has lost its personal tags fails
  // instead of passing silently.
  EXPECT_GT(checked, 0) << "exiftool shows nothing personal here";
}
// Every character that is not a letter or digit becomes '_', e.g. "gif-exiftool-8x8.gif" gives
// "gif_exiftool_8x8_gif".
INSTANTIATE_TEST_SUITE_P(Corpus, InfoAgainstExiftool, testing::ValuesIn(kPersonalFiles), [](const auto& info) {
  std::string name = info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

}  // namespace
}  // namespace vantorel::cli
