// pipeline/prepared_image.h: the image as every encoder receives it.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>
#include "formats/decoded_image.h"
#include "formats/image_format.h"

namespace vantorel::pipeline {

struct PreparedImage {
  formats::DecodedImage pixels;                      // upright, at the output size, any layout
  std::optional<std::vector<std::uint8_t>> profile;  // the source's ICC profile, untouched
  bool has_alpha = false;                            // the layout of `pixels` has an alpha channel
  formats::ImageFormat source_format = formats::ImageFormat::Jpeg;
};

}  // namespace vantorel::pipeline
