// Decoding arbitrary bytes and turning the result upright, as every consumer of a source does.
// The size-only decode used by validation must agree with the full decode. The JPEG header check
// runs on the same bytes, and so does the clean decode a kept original must pass, which can only
// be stricter than the decode and must agree with it on the size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "formats/decode.h"
#include "formats/orientation.h"
#include "formats/source_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantorel::formats;
  const std::span<const std::uint8_t> bytes(data, size);
  const auto header = check_jpeg_header(bytes);
  auto image = decode_source(bytes);
  // What the header check refuses from libjpeg's header read or the pixel cap, decoding refuses.
  // The scan limit is the exception: the decoder counts the scans it reads while it makes rows,
  // and a single-scan file's further scans are only skipped after the last row.
  const bool jpeg = sniff_format(bytes) == ImageFormat::Jpeg;
  if (jpeg && !header && image && header.error().find("scans") == std::string::npos) std::abort();
  const auto decoded_size = decode_source_size(bytes);
  if (image.has_value() != decoded_size.has_value()) std::abort();
  if (!image) return 0;
  if (image->width != decoded_size->width || image->height != decoded_size->height) std::abort();
  // Refusing damage may fail a file, but never finds another size (a TIFF may have been decoded
  // through its palette recovery, which the clean decode does not try).
  if (sniff_format(bytes) != ImageFormat::Tiff) {
    const auto clean = check_clean_decode(bytes, image->width, image->height);
    if (!clean && clean.error().starts_with("the file decodes to ")) std::abort();
  }
  if (image->pixels.size() != image_byte_size(image->width, image->height, image->layout).value_or(0)) std::abort();
  const std::uint8_t orientation = read_orientation(bytes);
  const auto upright = apply_orientation(std::move(*image), orientation);
  if (upright && upright->pixels.size() == 0 && upright->pixel_count() != 0) std::abort();
  return 0;
}
