// formats/image_format.h: the image formats the program reads and writes.
#pragma once
#include <cstdint>

namespace vantorel::formats {

// The order is the wire order of the format list; AVIF is an output format only and is never
// reported for a source file.
enum class ImageFormat : std::uint8_t { Jpeg, Png, Webp, Tiff, Gif, Bmp, Avif };

}  // namespace vantorel::formats
