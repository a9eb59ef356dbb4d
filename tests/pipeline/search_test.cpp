// The maximum-size search measures each pass as the file that will be written by adding one
// metadata overhead to the encoder's bytes. That holds only if the overhead is the same at every
// quality; here it is checked against finish_metadata itself for each format the search serves.
#include "pipeline/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "metadata/output_metadata.h"
#include "pipeline/encode.h"
#include "pipeline/encoded_files.h"

namespace vantorel::pipeline {
namespace {

using formats::PixelLayout;

// A made-up profile whose header names `space` (bytes 16 to 19), like a real one's.
std::vector<std::uint8_t> profile_of(std::size_t size, const char (&space)[5]) {
  std::vector<std::uint8_t> profile(size);
  for (std::size_t i = 0; i < size; ++i) profile[i] = static_cast<std::uint8_t>(i * 131 + 7);
  std::copy_n(space, 4, profile.begin() + 16);
  return profile;
}

struct OverheadCase {
  const char* name;
  ImageFormat format;
  PixelLayout layout;
  std::size_t profile_size;
  bool strip;
  bool embeds;
};

const OverheadCase overhead_cases[] = {
    {"jpeg_one_segment", ImageFormat::Jpeg, PixelLayout::Rgb8, 3144, false, true},
    {"jpeg_three_segments", ImageFormat::Jpeg, PixelLayout::Rgb8, 140000, false, true},
    {"jpeg_grey_output_takes_no_rgb_profile", ImageFormat::Jpeg, PixelLayout::Grey8, 3144, false, false},
    {"jpeg_stripped", ImageFormat::Jpeg, PixelLayout::Rgb8, 3144, true, false},
    {"webp_opaque_odd_profile", ImageFormat::Webp, PixelLayout::Rgb8, 3001, false, true},
    {"webp_with_alpha_takes_none", ImageFormat::Webp, PixelLayout::Rgba8, 3000, false, false},
    {"avif_takes_none", ImageFormat::Avif, PixelLayout::Rgb8, 3000, false, false},
};

class MetadataOverhead : public testing::TestWithParam<OverheadCase> {};

TEST_P(MetadataOverhead, IsWhatFinishingAddsAtEveryQuality) {
  const auto& c = GetParam();
  auto image = test::prepared(test::make_image(96, 64, c.layout, [&](std::uint32_t x, std::uint32_t y) {
    auto p = test::photo_like(x, y);
    if (c.layout == PixelLayout::Rgba8) p[3] = static_cast<std::uint8_t>(128 + x);
    return p;
  }));
  image.profile = profile_of(c.profile_size, "RGB ");
  JobConfig config;
  config.target_format = c.format;
  config.compression = TargetSizeMode{100};
  config.strip_color_profile = c.strip;

  const auto first = encode_image(image, 1, config);
  ASSERT_TRUE(first.has_value()) << first.error();
  const std::int64_t overhead = metadata_overhead(*first, image, config);
  EXPECT_EQ(overhead > 0, c.embeds) << overhead;
  for (int quality : {1, 30, 60, 95}) {
    const auto encoded = encode_image(image, static_cast<std::uint8_t>(quality), config);
    ASSERT_TRUE(encoded.has_value());
    const auto finished = metadata::finish_metadata(*encoded, c.format, c.strip, image.profile, image.has_alpha);
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(static_cast<std::int64_t>(finished->size()), static_cast<std::int64_t>(encoded->size()) + overhead)
        << "quality " << quality;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, MetadataOverhead, testing::ValuesIn(overhead_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantorel::pipeline
