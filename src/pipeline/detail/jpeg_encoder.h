// pipeline/detail/jpeg_encoder.h: the steps of the JPEG encoder. encode_jpeg runs them; they are
// declared here so that tests can look at every candidate and at the choice between them.
#pragma once
#include <array>
#include <expected>
#include <string>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>
#include "formats/decoded_image.h"
#include "pipeline/detail/encoders.h"
#include "pipeline/prepared_image.h"

namespace vantorel::pipeline::detail {

// 8-bit RGB, rows top to bottom without padding. `rgb` points into the source image when that is
// already 8-bit RGB without alpha, otherwise into `storage`.
struct JpegRgb {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  const std::uint8_t* rgb = nullptr;
  formats::PixelBuffer storage;
  // Set instead of `rgb` for an 8-bit grey image: the RGB buffer is this plane with each value
  // in all three channels, never built as a whole.
  const std::uint8_t* grey = nullptr;

  std::size_t byte_size() const { return std::size_t{width} * height * 3; }
};

// The image as the JPEG passes see it: 8-bit RGB; with alpha, every pixel flattened onto
// `background` in 32-bit float with rounding half away from zero.
JpegRgb prepare_jpeg_rgb(const PreparedImage& image, std::array<std::uint8_t, 3> background);

// True when every pixel has red = green = blue (always, for a grey plane).
bool all_grey(const JpegRgb& rgb);

// The three encodings tried for every JPEG. The baseline pass is a fixed-layout file (SOF0, 4:4:4,
// JFIF 1.02, one DQT segment per table after the frame header, the four standard Huffman tables);
// B1 and B2 encode `components` (1: one grey component of the red samples, 3: colour with 4:2:0
// below quality 90) as baseline with standard tables and as progressive with optimised tables.
enum class JpegPass : std::uint8_t { Baseline, B1, B2 };

// Which of two pixel sources a pass reads: the RGB buffer, or one grey plane (width x height bytes).
struct JpegSource {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  const std::uint8_t* pixels = nullptr;
  int components = 3;
  // `pixels` is one grey plane that the compressor receives as RGB (grey in all three channels),
  // a few rows at a time; `components` is then 3.
  bool grey_as_rgb = false;
};

// The largest side libjpeg-turbo writes (its JPEG_MAX_DIMENSION), below the format's own 65535.
inline constexpr std::uint32_t kJpegMaxSide = 65500;

// What the passes read, made once per image whatever the quality: the prepared RGB buffer, the
// source of the baseline pass and that of the alternatives (one grey plane for an image without
// colour). The pixel pointers point into `rgb`, `grey_storage` or the prepared image, which must
// outlive this; moving a JpegInput keeps them valid (buffers are heap memory).
struct JpegInput {
  JpegRgb rgb;
  formats::PixelBuffer grey_storage;
  JpegSource colour;
  JpegSource alternative;
};
std::expected<JpegInput, std::string> prepare_jpeg_input(const PreparedImage& image, const JobConfig& config);

// encode_jpeg once the input is prepared: the same bytes, for any number of qualities.
EncodeResult encode_jpeg_input(const JpegInput& input, std::uint8_t quality);

// One pass on its own, straight through the compressor.
EncodeResult encode_jpeg_pass(const JpegSource& source, std::uint8_t quality, JpegPass pass);

// B1 and B2 the way encode_jpeg makes them on large images: B1 through the compressor, keeping its
// quantised blocks; B2 written from those blocks one scan at a time, the scans then joined. Each
// is byte for byte what encode_jpeg_pass gives for that pass. Given the prepared pixels, also the
// check's squared error the way large images take it: B1's pixels rebuilt from the kept blocks,
// its entropy-coded data never decoded; it must equal jpeg_squared_error of B1.
struct JpegAlternatives {
  EncodeResult b1;
  EncodeResult b2;
  std::optional<std::uint64_t> b1_squared_error;
};
JpegAlternatives encode_jpeg_alternatives(const JpegSource& source, std::uint8_t quality,
                                          const JpegRgb* check = nullptr);

// Decodes `jpeg` to 8-bit RGB and compares it with the prepared buffer: true when it decodes, has
// the same size, and its peak signal-to-noise ratio is at least 15 dB (or the error is zero).
bool jpeg_decodes_close_to(std::span<const std::uint8_t> jpeg, const JpegRgb& rgb);

// The sum of squared differences that decision rests on; nothing when `jpeg` does not decode
// without warnings at the prepared size.
std::optional<std::uint64_t> jpeg_squared_error(std::span<const std::uint8_t> jpeg, const JpegRgb& rgb);

// The mean squared error test on its own: `squared_error_sum` over `byte_count` prepared bytes.
bool psnr_at_least_15db(std::uint64_t squared_error_sum, std::size_t byte_count);

// The order of preference between the candidates before verification: the shorter of B1 and B2
// (B1 on equal length), kept only when strictly shorter than the baseline pass. Returns the pass
// to verify, or Baseline when no alternative qualifies.
JpegPass jpeg_alternative_to_verify(std::size_t baseline_size, std::optional<std::size_t> b1_size,
                                    std::optional<std::size_t> b2_size);

}  // namespace vantorel::pipeline::detail
