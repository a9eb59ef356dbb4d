#include <utility>

#include "formats/decode.h"
#include "formats/decoded_image.h"
#include "formats/orientation.h"
#include "formats/source_check.h"
#include "formats/source_file.h"
#include "pdf/prepare_image.h"

namespace vantorel::pdf {

std::string PdfExportError::message() const {
  switch (kind) {
    case Kind::Source: return std::string(formats::describe(source));
    // The system's description is shown whole here, code included: an export names the file, and
    // the code helps when the reason is an unusual one.
    case Kind::Read: return "could not read file: " + formats::os_error_text(read_error);
    case Kind::JpegStructure: return "could not parse JPEG structure: " + detail;
    case Kind::DecodeFailed: return "could not decode image: " + detail;
    case Kind::Assemble: return "could not assemble PDF: " + detail;
  }
  return detail;
}

namespace {

using formats::DecodedImage;
using formats::PixelLayout;

// PDF readers decode DCT data of 8-bit, Huffman-coded baseline, extended sequential and
// progressive frames; a 12-bit, lossless or arithmetic-coded frame shows as an empty page. A file
// whose header our decoder refuses (an empty or oversized frame, too many scans) shows "bad image
// parameters" at best. Only the rest can go in as they are.
bool readers_decode_unchanged(const JpegHeader& header, std::span<const std::uint8_t> bytes) {
  const std::uint8_t m = header.frame_marker;
  return (m == 0xC0 || m == 0xC1 || m == 0xC2) && header.precision == 8 &&
         formats::check_jpeg_header(bytes).has_value();
}

PdfImage jpeg_image(std::vector<std::uint8_t>&& file, const JpegHeader& header, std::uint16_t rotation) {
  PdfImage image;
  image.data = std::move(file);  // the whole file, every segment kept
  image.filter = StreamFilter::DCTDecode;
  image.color_space = header.color_space;
  image.invert_cmyk = header.invert_cmyk;
  image.width = header.width;
  image.height = header.height;
  image.rotation = rotation;
  return image;
}

// The alpha samples of an image with alpha, one byte per pixel in row order.
std::vector<std::uint8_t> alpha_samples(const DecodedImage& image) {
  std::vector<std::uint8_t> alpha(image.pixel_count());
  // 8-bit layouts already hold the bytes an RGBA8 conversion would give; others are converted.
  if (image.layout == PixelLayout::Rgba8 || image.layout == PixelLayout::GreyAlpha8) {
    const unsigned step = formats::channel_count(image.layout);
    const std::uint8_t* src = image.samples<std::uint8_t>() + (step - 1);
    for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = src[i * step];
    return alpha;
  }
  const DecodedImage rgba = formats::convert_layout(image, PixelLayout::Rgba8);
  const std::uint8_t* src = rgba.samples<std::uint8_t>() + 3;
  for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = src[i * 4];
  return alpha;
}

PdfImage flate_image(std::span<const std::uint8_t> samples, const DecodedImage& like, ColorSpace space) {
  PdfImage image;
  image.data = zlib_compress(samples);
  image.filter = StreamFilter::FlateDecode;
  image.color_space = space;
  image.width = like.width;
  image.height = like.height;
  return image;
}

}  // namespace

std::expected<PdfImage, PdfExportError> prepare_pdf_image(const std::string& path) {
  auto file = formats::read_source_file(path);
  if (!file) return std::unexpected(PdfExportError::read(file.error()));
  const std::span<const std::uint8_t> bytes = *file;
  if (bytes.empty()) return std::unexpected(PdfExportError::from(formats::SourceCheckError::Empty));
  const auto format = formats::sniff_format(bytes);
  if (!format) return std::unexpected(PdfExportError::from(formats::SourceCheckError::UnsupportedFormat));
  if (formats::check_truncated(bytes, *format))
    return std::unexpected(PdfExportError::from(formats::SourceCheckError::Truncated));

  if (*format == formats::ImageFormat::Jpeg) {
    const auto header = scan_jpeg_header(bytes);
    if (!header) return std::unexpected(PdfExportError::with(PdfExportError::Kind::JpegStructure, header.error()));
    if (readers_decode_unchanged(*header, bytes)) {
      const std::uint16_t rotation = rotation_for_orientation(formats::read_orientation(bytes));
      return jpeg_image(std::move(*file), *header, rotation);
    }
    // Any other JPEG is decoded like the formats below; one our decoder cannot read fails here.
  }

  auto decoded = formats::decode_source(bytes);
  if (!decoded) return std::unexpected(PdfExportError::with(PdfExportError::Kind::DecodeFailed, decoded.error()));
  const std::uint8_t orientation = formats::read_orientation(bytes);
  *file = std::vector<std::uint8_t>{};  // the encoded bytes are done with; free them before the pixel work
  DecodedImage upright = formats::apply_orientation(std::move(*decoded), orientation);

  if (!formats::has_alpha(upright.layout)) {
    const DecodedImage rgb = formats::convert_layout(std::move(upright), PixelLayout::Rgb8);
    upright = DecodedImage{};  // release the decoded pixels before compressing
    return flate_image(rgb.pixels.bytes(), rgb, ColorSpace::DeviceRGB);
  }
  // The mask is made first, so that the source pixels can go as soon as the RGB copy exists.
  std::vector<std::uint8_t> alpha = alpha_samples(upright);
  auto mask = std::make_unique<PdfImage>(flate_image(alpha, upright, ColorSpace::DeviceGray));
  alpha = {};
  const DecodedImage rgb = formats::convert_layout(std::move(upright), PixelLayout::Rgb8);
  upright = DecodedImage{};
  PdfImage image = flate_image(rgb.pixels.bytes(), rgb, ColorSpace::DeviceRGB);
  image.soft_mask = std::move(mask);
  return image;
}

}  // namespace vantorel::pdf
