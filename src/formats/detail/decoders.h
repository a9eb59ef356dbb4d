// formats/detail/decoders.h: one decoder per input format, behind decode_source.
//
// Every decoder reads only the bytes it is given, refuses an image whose pixel buffer would
// exceed kMaxDecodedBytes from its header before taking pixel memory, and reports failures as
// the library's own sentence (or ours where the library has none). None writes to stderr.
#pragma once
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "formats/decode.h"
#include "formats/decoded_image.h"

namespace vantorel::formats::detail {

using Bytes = std::span<const std::uint8_t>;
using Decoded = std::expected<DecodedImage, std::string>;

// What the caller keeps of the pixels. SizeOnly still decodes every pixel (so every failure
// still shows) but may write them over a few scratch rows, or skip the work that cannot fail
// once the data is known to be there; the result then has its width, height and layout and no
// pixel buffer. WebP cannot stream (libwebp decodes into a whole image) and ignores it.
enum class Keep { Pixels, SizeOnly };

// What a decoder does about damage it can paint over, as viewers do: libjpeg's corrupt-data
// warnings (extraneous bytes before a marker, a bad Huffman code), libpng's warnings and benign
// errors (extra compressed data, an ancillary chunk's CRC), a GIF or BMP pixel naming a colour
// past its table, a BMP run that overshoots its row or a last row without its padding. Repair
// goes on with what it can show; Refuse fails at the first such repair, for a file that is to be
// passed on exactly as it is.
enum class Damage { Repair, Refuse };

// `minimum`, when given, lets the JPEG decoder scale down by 2, 4 or 8 while decoding (see
// decode_source_reduced).
Decoded decode_jpeg(Bytes bytes, Keep keep, const MinimumSize* minimum = nullptr, Damage damage = Damage::Repair);
std::expected<void, std::string> check_jpeg_header(Bytes bytes);
Decoded decode_png(Bytes bytes, Keep keep, Damage damage = Damage::Repair);
Decoded decode_webp(Bytes bytes);
Decoded decode_tiff(Bytes bytes, Keep keep);
Decoded decode_gif(Bytes bytes, Keep keep, Damage damage = Damage::Repair);
Decoded decode_bmp(Bytes bytes, Keep keep, Damage damage = Damage::Repair);

// The result of a SizeOnly decode: the image's size and layout without pixels, refused beyond
// kMaxDecodedBytes exactly as the allocation of a full decode would be.
inline Decoded size_only(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
  if (auto size = capped_byte_size(width, height, layout, kMaxDecodedBytes); !size)
    return std::unexpected(size.error());
  DecodedImage image;
  image.width = width;
  image.height = height;
  image.layout = layout;
  return image;
}

}  // namespace vantorel::formats::detail
