// PNG through libpng: every bit depth and colour type. Palettes become RGB (RGBA when tRNS gives
// them transparency), grey below 8 bits is widened to 8, and 16-bit samples stay 16-bit in
// native byte order.
#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

#include "formats/detail/decoders.h"

namespace vantorel::formats::detail {

namespace {

// No image wider or taller than this fits in the cap even at one byte per pixel, so libpng may
// refuse it while reading the header, before it sizes its own row buffers.
constexpr png_uint_32 kMaxDimension =
    static_cast<png_uint_32>(std::min<std::size_t>(kMaxDecodedBytes, PNG_UINT_31_MAX));
// Only IHDR, PLTE, tRNS and IDAT are read; this bounds what libpng may buffer for one of them.
constexpr png_alloc_size_t kMaxChunkBytes = 16u << 20;

struct Reader {
  Bytes bytes;
  std::size_t pos;
};

// libpng reports errors through the error callback, which must not return; it longjmps to the
// setjmp in the stage that called libpng. The stages hold no C++ objects with destructors.
struct Session {
  png_structp png;
  png_infop info;
  Reader reader;
  char message[200];
  Damage damage;
};

void on_error(png_structp png, png_const_charp message) {
  auto* s = static_cast<Session*>(png_get_error_ptr(png));
  std::snprintf(s->message, sizeof s->message, "%s", message ? message : "PNG error");
  png_longjmp(png, 1);
}

// libpng reports what it repairs (benign errors among them: extra compressed data, a damaged
// ancillary chunk) as warnings.
void on_warning(png_structp png, png_const_charp message) {
  if (static_cast<Session*>(png_get_error_ptr(png))->damage == Damage::Refuse) on_error(png, message);
}

void on_read(png_structp png, png_bytep out, png_size_t length) {
  auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
  if (length > reader->bytes.size() - reader->pos) png_error(png, "unexpected end of PNG data");
  std::memcpy(out, reader->bytes.data() + reader->pos, length);
  reader->pos += length;
}

struct Header {
  png_uint_32 width, height;
  int bit_depth, colour_type, interlace;
  bool has_trns;
};

bool read_header(Session& s, Header& h) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_set_read_fn(s.png, &s.reader, on_read);
  png_set_user_limits(s.png, kMaxDimension, kMaxDimension);
  png_set_chunk_malloc_max(s.png, kMaxChunkBytes);
  // Text, profiles and the rest are of no use to the pixels: let libpng skip them unread
  // instead of inflating compressed text or checking profiles.
  // A negative count leaves only IHDR, PLTE, tRNS, IDAT and IEND to libpng.
  png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(s.png, s.info);
  png_get_IHDR(s.png, s.info, &h.width, &h.height, &h.bit_depth, &h.colour_type, &h.interlace, nullptr, nullptr);
  h.has_trns = png_get_valid(s.png, s.info, PNG_INFO_tRNS) != 0;
  return true;
}

PixelLayout layout_for(const Header& h) {
  const bool wide = h.bit_depth == 16;
  switch (h.colour_type) {
    case PNG_COLOR_TYPE_GRAY:
      if (h.has_trns) return wide ? PixelLayout::GreyAlpha16 : PixelLayout::GreyAlpha8;
      return wide ? PixelLayout::Grey16 : PixelLayout::Grey8;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return wide ? PixelLayout::GreyAlpha16 : PixelLayout::GreyAlpha8;
    case PNG_COLOR_TYPE_PALETTE: return h.has_trns ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
    case PNG_COLOR_TYPE_RGB:
      if (h.has_trns) return wide ? PixelLayout::Rgba16 : PixelLayout::Rgba8;
      return wide ? PixelLayout::Rgb16 : PixelLayout::Rgb8;
    default: return wide ? PixelLayout::Rgba16 : PixelLayout::Rgba8;  // RGB + alpha
  }
}

// Sets the transforms that turn the file's samples into `layout`, then reads every row. An
// interlaced image is read pass by pass straight into its final rows: libpng puts each pass's
// pixels in place, so no row-pointer array (which could exceed the image for tall, narrow
// images) is needed. `keep` false reads every row into the one row at `pixels`.
bool read_rows(Session& s, const Header& h, std::uint8_t* pixels, std::size_t row_bytes, bool keep) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  if (h.colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(s.png);
  if (h.colour_type == PNG_COLOR_TYPE_GRAY && h.bit_depth < 8) png_set_expand_gray_1_2_4_to_8(s.png);
  if (h.has_trns) png_set_tRNS_to_alpha(s.png);
  if (h.bit_depth == 16 && std::endian::native == std::endian::little) png_set_swap(s.png);
  const int passes = png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);
  if (png_get_rowbytes(s.png, s.info) != row_bytes) png_error(s.png, "unexpected PNG row size");
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < h.height; ++y) png_read_row(s.png, pixels + (keep ? y * row_bytes : 0), nullptr);
  // The chunks after the image data, through IEND, only matter to a file passed on as it is.
  if (s.damage == Damage::Refuse) png_read_end(s.png, nullptr);
  return true;
}

struct SessionGuard {
  Session& s;
  ~SessionGuard() { png_destroy_read_struct(&s.png, s.info ? &s.info : nullptr, nullptr); }
};

}  // namespace

Decoded decode_png(Bytes bytes, Keep keep, Damage damage) {
  Session s{};
  s.reader = {bytes, 0};
  s.damage = damage;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, on_error, on_warning);
  if (!s.png) return std::unexpected("could not start the PNG decoder");
  SessionGuard guard{s};
  s.info = png_create_info_struct(s.png);
  if (!s.info) return std::unexpected("could not start the PNG decoder");

  Header h{};
  if (!read_header(s, h)) return std::unexpected(std::string(s.message));
  const PixelLayout layout = layout_for(h);
  if (keep == Keep::SizeOnly) {
    // Every row still goes through libpng, into one row of scratch.
    auto result = size_only(h.width, h.height, layout);
    if (!result) return result;
    std::vector<std::uint8_t> row(std::size_t{h.width} * bytes_per_pixel(layout));
    if (!read_rows(s, h, row.data(), row.size(), false)) return std::unexpected(std::string(s.message));
    return result;
  }
  auto made = DecodedImage::allocate(h.width, h.height, layout, kMaxDecodedBytes);
  if (!made) return std::unexpected(made.error());
  DecodedImage image = std::move(*made);
  if (!read_rows(s, h, image.samples<std::uint8_t>(), image.row_bytes(), true))
    return std::unexpected(std::string(s.message));
  return image;
}

}  // namespace vantorel::formats::detail
