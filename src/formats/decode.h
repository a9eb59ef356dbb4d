// formats/decode.h: one decode-from-memory call for every input format.
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <utility>
#include <span>
#include <string>
#include <string_view>
#include "formats/decoded_image.h"

namespace vantorel::formats {

// Decodes the first image of a JPEG, PNG, WebP, TIFF, GIF or BMP file held in memory. The format
// is recognised from the content. Images whose pixel buffer would exceed kMaxDecodedBytes are
// refused from their header before any pixel memory is taken. A palette TIFF that the TIFF
// decoder refuses is recovered by applying its colour map ourselves. On failure the text is the
// decoder's own description, without any "could not decode image: " prefix.
[[nodiscard]] std::expected<DecodedImage, std::string> decode_source(std::span<const std::uint8_t> bytes);

// decode_source's text for bytes of no format it reads.
inline constexpr std::string_view kUnrecognizedFormat = "unrecognized image format";

struct DecodedSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The outcome of decode_source (the same failures, the same cap, the same recovery and the
// size of the image it would return) for callers that only need to know whether a file decodes
// and how large it is. The whole image is still decoded, but a JPEG streams through a few
// scratch rows instead of a full pixel buffer, which is what makes validating a large photo
// cost one decode and little more than its coefficient memory.
[[nodiscard]] std::expected<DecodedSize, std::string> decode_source_size(std::span<const std::uint8_t> bytes);

// The refusals decode_source makes of a JPEG before it decodes any entropy-coded data: libjpeg's
// own header checks (sample precision, coding process, an empty frame, sampling factors), the
// pixel-buffer cap and the limit on the number of scans, each with the text decode_source gives.
// Costs a header read and one walk of the markers; a file that passes may still fail in its data.
[[nodiscard]] std::expected<void, std::string> check_jpeg_header(std::span<const std::uint8_t> bytes);

// Whether `bytes` decode by themselves to a picture of exactly width x height with no damage
// repaired on the way: no libjpeg or libpng warning (extraneous bytes before a marker, extra
// compressed data, a bad Huffman code), no colour past a GIF's or BMP's table, no BMP run past
// its row. What a file must pass before it is written out as it is, since a decoder that paints
// over damage hides what the bytes really hold. The error says what was wrong. A JPEG is decoded
// at 1/8 scale, which still reads all of its entropy-coded data, where every warning arises; the
// other formats without keeping their pixels, except WebP, which libwebp decodes whole. A TIFF is
// only decoded (no palette recovery), its decoder's warnings not looked at.
[[nodiscard]] std::expected<void, std::string> check_clean_decode(std::span<const std::uint8_t> bytes,
                                                                  std::uint32_t width, std::uint32_t height);

// The smallest stored size (width, height) a caller can use, given the image's full stored size.
using MinimumSize = std::function<std::pair<std::uint32_t, std::uint32_t>(std::uint32_t width, std::uint32_t height)>;

// decode_source for pictures that are scaled down afterwards (previews): a JPEG is decoded at
// 1/8, 1/4 or 1/2 of its size, the smallest of these that still gives at least what `minimum`
// asks for; libjpeg scales in the frequency domain, which costs a fraction of a full decode.
// Other formats, and JPEGs that no scale fits, decode exactly as decode_source does.
[[nodiscard]] std::expected<DecodedImage, std::string> decode_source_reduced(std::span<const std::uint8_t> bytes,
                                                                             const MinimumSize& minimum);

}  // namespace vantorel::formats
