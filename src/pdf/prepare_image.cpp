#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "base/system_error.h"
#include "formats/decode.h"
#include "formats/decoded_image.h"
#include "formats/orientation.h"
#include "formats/source_check.h"
#include "formats/source_file.h"
#include "pdf/prepare_image.h"

namespace vantorel::pdf {

std::string describe(const PdfExportError& error) {
  struct Text {
    std::string operator()(const SourceRefused& e) const { return std::string(formats::describe(e.error)); }
    // The system's description is shown whole here, code included: an export names the file, and
    // the code helps when the reason is an unusual one.
    std::string operator()(const ReadFailed& e) const { return "could not read file: " + base::os_error_text(e.code); }
    std::string operator()(const JpegStructureInvalid& e) const {
      return "could not parse JPEG structure: " + e.detail;
    }
    std::string operator()(const DecodeFailed& e) const { return "could not decode image: " + e.detail; }
    std::string operator()(const AssembleFailed& e) const { return "could not assemble PDF: " + e.detail; }
  };
  return std::visit(Text{}, error);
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

PdfImage jpeg_image(std::vector<std::uint8_t>&& file, const JpegHeader& header, PageTurn turn) {
  PdfImage image;
  image.data = std::move(file);  // the whole file, every segment kept
  image.filter = StreamFilter::DCTDecode;
  image.color_space = header.color_space;
  image.invert_cmyk = header.invert_cmyk;
  image.width = header.width;
  image.height = header.height;
  image.rotation = turn.rotation;
  image.mirrored = turn.mirrored;
  return image;
}

// The memory of a step sized by the image could not be had: the export fails like a decode.
DecodedImage or_no_memory(std::expected<DecodedImage, std::string> image) {
  if (!image) throw std::bad_alloc();
  return std::move(*image);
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
  const DecodedImage rgba = or_no_memory(formats::convert_layout(image, PixelLayout::Rgba8));
  const std::uint8_t* src = rgba.samples<std::uint8_t>() + 3;
  for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = src[i * 4];
  return alpha;
}

PdfImage flate_image(std::vector<std::uint8_t> data, std::uint32_t width, std::uint32_t height, ColorSpace space) {
  PdfImage image;
  image.data = std::move(data);
  image.filter = StreamFilter::FlateDecode;
  image.color_space = space;
  image.width = width;
  image.height = height;
  return image;
}

// A grey picture's RGB copy is three times its size. When a picture's RGB copy would outgrow the
// picture by more than this, its samples are made and compressed a band of rows at a time instead
// of as one buffer; the picture's own pixels are then all the export holds of it.
constexpr std::size_t kMaxExtraRgbBytes = 64u << 20;

bool rgb_by_bands(const DecodedImage& image) {
  const std::size_t rgb = image.pixel_count() * 3;
  return rgb > image.pixels.size() && rgb - image.pixels.size() > kMaxExtraRgbBytes;
}

// The zlib data of the picture's 8-bit RGB samples, made a band of rows at a time.
std::vector<std::uint8_t> rgb_compressed_by_bands(const DecodedImage& image) {
  const std::size_t source_row = image.row_bytes();
  const std::size_t rgb_row = std::size_t{image.width} * 3;
  std::uint32_t y = 0;
  std::size_t row_done = 0;  // bytes of row y already handed out
  std::vector<std::uint8_t> row(rgb_row);
  return zlib_compress_pieces([&](std::span<std::uint8_t> into) {
    std::size_t filled = 0;
    while (filled < into.size() && y < image.height) {
      if (row_done == 0) {
        formats::convert_pixels(image.pixels.bytes().data() + std::size_t{y} * source_row, image.layout, row.data(),
                                PixelLayout::Rgb8, image.width);
      }
      const std::size_t n = std::min(rgb_row - row_done, into.size() - filled);
      std::memcpy(into.data() + filled, row.data() + row_done, n);
      filled += n;
      row_done += n;
      if (row_done == rgb_row) {
        row_done = 0;
        ++y;
      }
    }
    return filled;
  });
}

// The zlib data of the picture's 8-bit RGB samples, whole or by bands (see kMaxExtraRgbBytes).
std::vector<std::uint8_t> rgb_compressed(DecodedImage picture) {
  if (rgb_by_bands(picture)) return rgb_compressed_by_bands(picture);
  const DecodedImage rgb = or_no_memory(formats::convert_layout(std::move(picture), PixelLayout::Rgb8));
  picture = DecodedImage{};  // release the decoded pixels before compressing
  return zlib_compress(rgb.pixels.bytes());
}

std::expected<PdfImage, PdfExportError> prepare_unguarded(const std::string& path) {
  auto file = formats::read_source_file(path);
  if (!file) {
    if (const auto* refusal = std::get_if<formats::SourceRefusal>(&file.error()))
      return std::unexpected(SourceRefused{refusal->kind});
    return std::unexpected(ReadFailed{std::get<std::error_code>(file.error())});
  }
  const std::span<const std::uint8_t> bytes = *file;
  if (bytes.empty()) return std::unexpected(SourceRefused{formats::SourceCheckError::Empty});
  const auto format = formats::sniff_format(bytes);
  if (!format) return std::unexpected(SourceRefused{formats::SourceCheckError::UnsupportedFormat});
  if (formats::check_truncated(bytes, *format))
    return std::unexpected(SourceRefused{formats::SourceCheckError::Truncated});

  if (*format == formats::ImageFormat::Jpeg) {
    const auto header = scan_jpeg_header(bytes);
    if (!header) return std::unexpected(JpegStructureInvalid{header.error()});
    if (readers_decode_unchanged(*header, bytes)) {
      return jpeg_image(std::move(*file), *header, turn_for_orientation(formats::read_orientation(bytes)));
    }
    // Any other JPEG is decoded like the formats below; one our decoder cannot read fails here.
  }

  auto decoded = formats::decode_source(bytes);
  if (!decoded) return std::unexpected(DecodeFailed{std::move(decoded.error())});
  const std::uint8_t orientation = formats::read_orientation(bytes);
  *file = std::vector<std::uint8_t>{};  // the encoded bytes are done with; free them before the pixel work
  auto oriented = formats::apply_orientation(std::move(*decoded), orientation);
  if (!oriented) return std::unexpected(DecodeFailed{std::move(oriented.error())});
  DecodedImage upright = std::move(*oriented);

  // The mask is made first, so that the source pixels can go as soon as the RGB copy exists.
  std::unique_ptr<PdfImage> mask;
  if (formats::has_alpha(upright.layout)) {
    std::vector<std::uint8_t> alpha = alpha_samples(upright);
    mask = std::make_unique<PdfImage>(
        flate_image(zlib_compress(alpha), upright.width, upright.height, ColorSpace::DeviceGray));
  }
  const std::uint32_t width = upright.width, height = upright.height;
  PdfImage image = flate_image(rgb_compressed(std::move(upright)), width, height, ColorSpace::DeviceRGB);
  image.soft_mask = std::move(mask);
  return image;
}

}  // namespace

std::expected<PdfImage, PdfExportError> prepare_pdf_image(const std::string& path) {
  try {
    return prepare_unguarded(path);
  } catch (const std::bad_alloc&) { return std::unexpected(DecodeFailed{"not enough memory for the image"}); }
}

}  // namespace vantorel::pdf
