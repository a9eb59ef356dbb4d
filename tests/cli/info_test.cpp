#include "cli/info.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vantorel::cli {
namespace {

// Every row a file can have, with values that show the layout's limits: the longest names at the
// deepest indent, a position south and west of zero, a comment longer than the text view shows
// that is cut inside a two-byte character, a profile without a name, an unknown JPEG quality.
FileInfo everything() {
  FileInfo info;
  info.validation = {"dir/photo.jpg", true, std::nullopt, formats::ImageFormat::Jpeg, 4000, 3000};
  info.file_bytes = 3 * 1024 * 1024;
  info.profile = ProfileInfo{3144, std::nullopt};
  metadata::ExifFacts exif;
  exif.bytes = 2048;
  exif.make = "NIKON";
  exif.model = "Z 6";
  exif.serial_number = "6012345";
  exif.capture_time = "2021-06-05 10:11:12";
  exif.gps = metadata::GpsPosition{-33.856784, -151.215297, 12.4};
  info.metadata.exif = exif;
  info.metadata.xmp_bytes = 512;
  info.metadata.comments = {std::string(199, 'a') + "\xC3\xA9" + "tail", "two\r\nlines"};
  return info;
}

TEST(Info, TextRowsLineUpUnderEveryName) {
  EXPECT_EQ(info_text(everything()),
            "dir/photo.jpg\n"
            "  format:            JPEG, 4000x3000, 3.00 MB\n"
            "  colour profile:    unnamed, 3.1 KB\n"
            "  JPEG quality:      unknown (not the standard tables)\n"
            "  a conversion removes:\n"
            "    EXIF:            2.0 KB\n"
            "      camera:        NIKON Z 6\n"
            "      serial number: 6012345\n"
            "      taken:         2021-06-05 10:11:12\n"
            "      GPS position:  33.856784 S, 151.215297 W, 12 m\n"
            "    XMP:             512 B\n"
            "    comment:         " +
                std::string(199, 'a') +
                "...\n"
                "    comment:         two lines\n");
}

TEST(Info, JsonCarriesTheWholeValues) {
  const auto json = nlohmann::ordered_json::parse(info_json(everything()));
  EXPECT_EQ(json["colorProfile"].dump(), R"({"description":null,"bytes":3144})");
  EXPECT_EQ(json["jpegQuality"], nullptr);
  EXPECT_EQ(json["exif"]["gps"].dump(), R"({"latitude":-33.856784,"longitude":-151.215297,"altitude":12.4})");
  EXPECT_EQ(json["exif"]["serialNumber"], "6012345");
  // The comments unchanged: no cut, line breaks kept.
  EXPECT_EQ(json["comments"], nlohmann::json(everything().metadata.comments));
}

}  // namespace
}  // namespace vantorel::cli
