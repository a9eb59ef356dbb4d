/*
 * Runs `encode_image` once for each target format on a small photo-like image and checks that the
 * output starts with that format's signature. The check is made at its usual offset: 8 for WebP,
 * after RIFF and the size; 4 for AVIF, after the box size.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoded_files.h"
#include "pipeline/encode.h"

namespace vantorel::pipeline {
namespace {

struct DispatchCase {
  const char* name;
  ImageFormat format;
  std::size_t offset;  // where the format's signature starts
  std::string signature;
};

// The TIFF signature is built with an explicit length, because a plain literal would stop at its
// NUL byte.
const DispatchCase dispatch_cases[] = {
    {"jpeg", ImageFormat::Jpeg, 0, "\xFF\xD8\xFF"}, {"png", ImageFormat::Png, 0, "\x89PNG\r\n\x1A\n"},
    {"webp", ImageFormat::Webp, 8, "WEBP"},         {"tiff", ImageFormat::Tiff, 0, std::string("II*\0", 4)},
    {"gif", ImageFormat::Gif, 0, "GIF8"},           {"bmp", ImageFormat::Bmp, 0, "BM"},
    {"avif", ImageFormat::Avif, 4, "ftypavif"},
};

class EncodeImage : public testing::TestWithParam<DispatchCase> {};

TEST_P(EncodeImage, WritesTheTargetFormat) {
  const auto& c = GetParam();
  const auto image = test::prepared(test::make_image(24, 16, formats::PixelLayout::Rgb8, test::photo_like));
  JobConfig config;
  config.target_format = c.format;
  // `value()` throws on an encode failure, which fails the test with the error.
  const auto bytes = encode_image(image, 80, config).value();
  // The guard keeps the signature comparison within the buffer.
  ASSERT_GE(bytes.size(), c.offset + c.signature.size());
  EXPECT_EQ(std::string(bytes.begin() + static_cast<long>(c.offset),
                        bytes.begin() + static_cast<long>(c.offset + c.signature.size())),
            c.signature);
}

INSTANTIATE_TEST_SUITE_P(Formats, EncodeImage, testing::ValuesIn(dispatch_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantorel::pipeline
