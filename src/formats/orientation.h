// formats/orientation.h: the EXIF orientation of a source and the transforms that undo it.
#pragma once
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include "formats/decoded_image.h"

namespace vantorel::formats {

// 1..8 from the Orientation tag of IFD0 in the container's own EXIF block (JPEG APP1 "Exif",
// the TIFF file itself, PNG eXIf, WebP EXIF). Anything missing, damaged or out of range gives 1.
std::uint8_t read_orientation(std::span<const std::uint8_t> bytes);

// The upright image: same layout, width and height exchanged for orientations 5 to 8. Each
// turn or mirror takes one new buffer (the transposing ones too, done in one pass) and frees
// the input; orientation 1, and any value outside 1..8, hands the image back untouched. The
// only failure is that new buffer not being had.
[[nodiscard]] std::expected<DecodedImage, std::string> apply_orientation(DecodedImage image, std::uint8_t orientation);

}  // namespace vantorel::formats
