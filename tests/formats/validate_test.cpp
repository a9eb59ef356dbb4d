/*
 * Checks validate_file against files written on the spot. Each table row writes its bytes under
 * its own name in a fresh temporary folder, or writes nothing at all, and the result's path,
 * validity, format, error and shown size are compared with the row. A separate test removes every
 * permission from a file and, when running as root, repeats the check in a forked child that has
 * dropped to an unprivileged user and group. A last test runs only when the image corpus is
 * present and checks a real turned photo.
 */
#include "formats/validate.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/byte_strings.h"
#include "support/image_fixtures.h"
#include "formats/source_check.h"
#include "support/test_support.h"

namespace vantorel::formats {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::text;

// Only the low byte of value is stored in the entry; the rows use 1, 3 and 6.
Bytes with_orientation(std::uint16_t value) {
  // "Exif\0\0", a little-endian TIFF header and IFD0 with one SHORT Orientation entry.
  return Bytes{'E', 'x',  'i',  'f', 0,
               0,   'I',  'I',  42,  0,
               8,   0,    0,    0,   1,
               0,   0x12, 0x01, 3,   0,
               1,   0,    0,    0,   static_cast<std::uint8_t>(value),
               0,   0,    0,    0,   0,
               0,   0};
}
Bytes jpeg_4x2(std::uint16_t orientation) {
  // The pixel buffer holds 4 * 2 * 3 = 24 samples, each 128, one per channel of each pixel of the
  // 4 x 2 image.
  test::JpegSpec spec{4, 2, 3};
  spec.app1 = with_orientation(orientation);
  return test::encode_jpeg(spec, Bytes(4 * 2 * 3, 128));
}
Bytes gif(bool second_frame) {
  test::GifSpec spec;
  spec.palette = {0, 0, 0, 255, 255, 255};
  spec.second_frame = second_frame;
  // A two-colour palette and a single pixel of index 1; second_frame adds a frame, which the
  // animated row expects to be refused.
  return test::encode_gif(spec, {1});
}

struct Outcome {
  const char* name;
  const char* file_name;                          // written in the temporary folder
  std::function<std::optional<Bytes>()> content;  // nothing: the file does not exist
  bool valid;
  std::optional<ImageFormat> format;
  std::optional<std::string> error;  // exact, or a prefix when it ends in ": "
  std::optional<std::uint32_t> width, height;
};
const std::string decode_prefix = "could not decode image: ";
const Outcome outcomes[] = {
    {"missing_file", "gone.jpg", [] { return std::nullopt; }, false, std::nullopt,
     "could not read file: it no longer exists (moved or deleted?)"},
    {"empty_file", "empty.png", [] { return Bytes{}; }, false, std::nullopt,
     std::string(describe(SourceCheckError::Empty))},
    {"text_named_jpg", "notes.jpg", [] { return text("just some words\n"); }, false, std::nullopt,
     std::string(describe(SourceCheckError::UnsupportedFormat))},
    {"jpeg_named_png", "photo.png", [] { return jpeg_4x2(1); }, true, ImageFormat::Jpeg, std::nullopt, 4, 2},
    {"orientation_6_swaps_the_size", "turned.jpg", [] { return jpeg_4x2(6); }, true, ImageFormat::Jpeg, std::nullopt, 2,
     4},
    {"orientation_3_keeps_the_size", "upside-down.jpg", [] { return jpeg_4x2(3); }, true, ImageFormat::Jpeg,
     std::nullopt, 4, 2},
    {"truncated_gif", "cut.gif",
     [] {
       Bytes b = gif(false);
       // Dropping the last byte leaves the GIF one byte short; the row still expects the format to
       // be recognised as Gif, together with the Truncated error.
       b.pop_back();
       return b;
     },
     false, ImageFormat::Gif, std::string(describe(SourceCheckError::Truncated))},
    {"animated_gif", "moving.gif", [] { return gif(true); }, false, ImageFormat::Gif,
     std::string(describe(SourceCheckError::Animated))},
    {"undecodable_png", "broken.png",
     [] {
       Bytes png = test::encode_png({1, 1, 8, 0}, {0, 7});
       // The 8-byte signature plus IHDR's length and type fields put its data at offset 16, so
       // offset 20 is the fifth data byte.
       png[20] ^= 0xFF;  // inside IHDR: its CRC no longer matches
       return png;
     },
     false, ImageFormat::Png, decode_prefix},
};
class ValidateFile : public testing::TestWithParam<Outcome> {};
TEST_P(ValidateFile, Outcome) {
  const Outcome& o = GetParam();
  test::TempDir dir;
  const std::string path = (dir / o.file_name).string();
  // A row whose content gives nothing writes no file, so validate_file meets a path that does not
  // exist, as in missing_file.
  if (auto bytes = o.content()) test::write_bytes(path, *bytes);
  const ValidationResult r = validate_file(path);
  EXPECT_EQ(r.path, path);
  EXPECT_EQ(r.valid, o.valid);
  EXPECT_EQ(r.format, o.format);
  // An expected error ending in ": " is a prefix: the actual text must start with it and carry
  // more after it, such as the decoder's own message after "could not decode image: ".
  if (o.error && o.error->ends_with(": ")) {
    ASSERT_TRUE(r.error.has_value());
    EXPECT_TRUE(r.error->starts_with(*o.error)) << *r.error;
    EXPECT_GT(r.error->size(), o.error->size());
  } else {
    EXPECT_EQ(r.error, o.error);
  }
  EXPECT_EQ(r.width, o.width);
  EXPECT_EQ(r.height, o.height);
}
INSTANTIATE_TEST_SUITE_P(Table, ValidateFile, testing::ValuesIn(outcomes),
                         [](const auto& c) { return std::string(c.param.name); });

// A file the user may not read. Root reads everything, so as root the check runs in a child
// that gives up its privileges first.
TEST(ValidateFile, UnreadableFileIsAccessDenied) {
  test::TempDir dir;
  const std::string path = (dir / "private.jpg").string();
  test::write_bytes(path, jpeg_4x2(1));
  // Mode 0 clears every permission bit, so a reader without root privileges gets access denied.
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  const std::string want = "could not read file: access denied";
  if (geteuid() != 0) {
    EXPECT_EQ(validate_file(path).error, want);
    return;
  }
  // The temporary folder must let the unprivileged user reach the file.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    // Exit status 2 marks a failure to drop privileges, kept apart from 1 for a wrong result. The
    // group is set first because after setuid the process could no longer change its group.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    const ValidationResult r = validate_file(path);
    // _exit ends the forked copy without running the parent's exit handlers or flushing its
    // buffers a second time. Status 0 is returned only when the result is invalid, has no format
    // and carries the exact message.
    _exit(!r.valid && !r.format && r.error == want ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ValidateFile, CorpusPhotoWithOrientation6ShowsPortrait) {
  if (!test::have_corpus()) GTEST_SKIP() << "corpus not present";
  const ValidationResult r = validate_file(test::corpus_file("jpeg-exif-orientation-6-landscape-600x450.jpg").string());
  EXPECT_TRUE(r.valid);
  // Stored 450 wide and 600 high, turned a quarter: shown 600 x 450.
  EXPECT_EQ(r.width, 600u);
  EXPECT_EQ(r.height, 450u);
}

}  // namespace
}  // namespace vantorel::formats
