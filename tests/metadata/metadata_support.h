// tests/metadata/metadata_support.h: small images made on the spot, Debian's decoders as the
// independent judges of what this module writes, and container walks for the checks.
#pragma once
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "formats/image_format.h"
#include "support/test_support.h"

namespace vantorel::test {

using Bytes = std::vector<std::uint8_t>;

// The characters of `text`; a zero byte is kept when the string holds one.
inline Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Rows of parameterised tests print as their name. gtest looks for PrintTo beside the row's
// type, so a test file brings this in with `using test::PrintTo;` next to its rows.
template <typename Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A binary PPM of a colour gradient (distinct values, so any pixel shift shows).
Bytes gradient_ppm(int width, int height);

// Runs a command line of the test's own making; records a failure when it exits non-zero.
std::string tool(const std::string& command_line);

// Encodes `ppm` with cjpeg / cwebp into `dir` and returns the file's bytes.
Bytes cjpeg(const TempDir& dir, const Bytes& ppm, const std::string& options);
Bytes cwebp(const TempDir& dir, const Bytes& ppm, const std::string& options);

// The pixels an independent decoder makes of the file: djpeg for JPEG, dwebp for WebP,
// ImageMagick for the rest. Empty when the decoder refuses the file.
std::string decoded_pixels(const std::filesystem::path& file, formats::ImageFormat format);
std::string decoded_pixels(const TempDir& dir, const Bytes& bytes, formats::ImageFormat format);

// The embedded ICC profile as ImageMagick extracts it (empty when it finds none).
Bytes imagemagick_profile(const TempDir& dir, const Bytes& bytes, const std::string& extension);

// The container's entries as readable names: JPEG "E0", "DB", "E2:ICC_PROFILE 1/1" ...; PNG and
// WebP chunk types.
std::vector<std::string> jpeg_layout(const Bytes& jpeg);
std::vector<std::string> png_layout(const Bytes& png);
std::vector<std::string> webp_layout(const Bytes& webp);

// A made-up ICC profile of `size` bytes that passes the soundness check of extract_icc_profile
// when `size` is at least 132: its header states its size and names `space` as its colour space
// (bytes 16 to 19), and its tag table is empty. The other bytes are a pattern, so pieces of it
// cannot be mistaken for each other, or zeros when `zeros` (a profile that compresses well).
Bytes icc_profile(std::size_t size, const char (&space)[5] = "RGB ", bool zeros = false);

// The ICC profile of the corpus's sRGB2014 PNG, a real 3,024-byte profile.
Bytes srgb_profile();

// SOI, the given (marker, payload) segments, then a scan header and EOI: enough structure for
// the segment walks.
Bytes jpeg_with(const std::vector<std::pair<std::uint8_t, Bytes>>& segments);

// `data` as a zlib stream at level 9.
Bytes zlib(const Bytes& data);

}  // namespace vantorel::test
