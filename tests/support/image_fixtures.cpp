/*
 * Builds encoded image files in memory for tests, driving libjpeg, libpng, libtiff and giflib from
 * small spec structs. It also hand-assembles a little-endian TIFF from raw directory entries. The
 * JPEG, PNG and GIF encoders collect output into a ByteVector through a memory destination or a
 * write callback. libtiff writes to a file, so encode_tiff goes through a scratch path and reads
 * it back. PNG errors and failed TIFF or GIF opens throw std::runtime_error.
 */
#include "support/image_fixtures.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include "support/test_support.h"

namespace vantorel::test {

// Pixels are packed rows of width * components bytes, top row first; one component is encoded as
// grey and any other count as RGB.
ByteVector encode_jpeg(const JpegSpec& spec, const ByteVector& pixels) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr error{};
  cinfo.err = jpeg_std_error(&error);  // a fixture that fails to encode ends the test run
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = spec.width;
  cinfo.image_height = spec.height;
  cinfo.input_components = static_cast<int>(spec.components);
  cinfo.in_color_space = spec.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so it must come after it, and the quality and
  // progression calls then override those defaults.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, spec.quality, TRUE);
  if (spec.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // Markers can only be written between jpeg_start_compress and the first scanline; JPEG_APP0 + 1
  // is APP1.
  if (!spec.app1.empty())
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, spec.app1.data(), static_cast<unsigned>(spec.app1.size()));
  const std::size_t stride = std::size_t{spec.width} * spec.components;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // jpeg_mem_dest allocated the output with malloc and leaves freeing it to the caller, so the
  // bytes are copied out first.
  ByteVector bytes(out, out + size);
  std::free(out);
  return bytes;
}

namespace {
// libpng write callback that appends each piece of output to the ByteVector registered as the io
// pointer.
void append_png(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<ByteVector*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
}  // namespace

ByteVector encode_png(const PngSpec& spec, const ByteVector& rows) {
  ByteVector out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by longjmp back to this point, where they become an exception.
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png fixture");
  png_set_write_fn(png, &out, append_png, nullptr);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.colour_type,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The palette is flat RGB triples, and trailing bytes that don't make a whole triple are
  // dropped, so 7 bytes give 2 entries.
  std::vector<png_color> palette;
  for (std::size_t i = 0; i + 2 < spec.palette.size(); i += 3)
    palette.push_back({spec.palette[i], spec.palette[i + 1], spec.palette[i + 2]});
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!spec.trns.empty()) {
    if (spec.colour_type == PNG_COLOR_TYPE_PALETTE) {
      png_set_tRNS(png, info, spec.trns.data(), static_cast<int>(spec.trns.size()), nullptr);
    } else {
      // Grey: one 16-bit value; RGB: three, big-endian in the chunk.
      png_color_16 colour{};
      auto v = [&](std::size_t i) { return static_cast<png_uint_16>(spec.trns[2 * i] << 8 | spec.trns[2 * i + 1]); };
      if (spec.colour_type == PNG_COLOR_TYPE_GRAY) colour.gray = v(0);
      else {
        colour.red = v(0);
        colour.green = v(1);
        colour.blue = v(2);
      }
      png_set_tRNS(png, info, nullptr, 0, &colour);
    }
  }
  if (!spec.exif.empty())
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(spec.exif.size()), const_cast<png_bytep>(spec.exif.data()));
  png_write_info(png, info);
  // The stride follows bit depth and channel count, so width 10 at 16-bit RGB gives 60 bytes.
  // png_write_image runs any Adam7 passes itself, so rows always holds the whole image in plain
  // order.
  const std::size_t stride = png_get_rowbytes(png, info);
  std::vector<png_bytep> pointers(spec.height);
  for (unsigned y = 0; y < spec.height; ++y) pointers[y] = const_cast<png_bytep>(rows.data() + y * stride);
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// libtiff writes to a path, so the file goes to scratch and its bytes are read back; b and l in
// the mode pick big- or little-endian.
ByteVector encode_tiff(const TiffSpec& spec, const ByteVector& samples, const std::filesystem::path& scratch) {
  const std::string path = scratch.string();
  TIFF* tif = TIFFOpen(path.c_str(), spec.big_endian ? "wb" : "wl");
  if (!tif) throw std::runtime_error("tiff fixture");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, spec.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, spec.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, spec.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spec.samples);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, spec.sample_format);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spec.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, spec.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  // A non-zero extra_alpha is written as the single ExtraSamples value; zero writes no such tag.
  if (spec.extra_alpha) {
    const std::uint16_t extra[] = {static_cast<std::uint16_t>(spec.extra_alpha)};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  // The colour map is three equal runs of 16-bit values, red then green then blue, passed as three
  // pointers.
  if (!spec.colour_map.empty()) {
    const std::size_t n = spec.colour_map.size() / 3;
    TIFFSetField(tif, TIFFTAG_COLORMAP, spec.colour_map.data(), spec.colour_map.data() + n,
                 spec.colour_map.data() + 2 * n);
  }
  // Bits round up to whole bytes per row: width 5 at 1 bit and 1 sample is 5 bits, so one byte.
  const std::size_t row_bits = std::size_t{spec.width} * spec.samples * spec.bits;
  const std::size_t row_bytes = (row_bits + 7) / 8;
  const std::size_t bytes_per_sample = spec.bits / 8;
  // One plane's rows, cut out of the contiguous samples (whole bytes per sample only).
  auto plane_rows = [&](unsigned plane) {
    ByteVector out(std::size_t{spec.width} * spec.height * bytes_per_sample);
    for (std::size_t p = 0; p < std::size_t{spec.width} * spec.height; ++p)
      std::memcpy(&out[p * bytes_per_sample], &samples[(p * spec.samples + plane) * bytes_per_sample],
                  bytes_per_sample);
    return out;
  };
  // Separate planes are written one at a time under their sample index; contiguous data is a
  // single pass over the samples as given.
  const unsigned planes = spec.planar ? spec.samples : 1;
  for (unsigned plane = 0; plane < planes; ++plane) {
    const ByteVector data = spec.planar ? plane_rows(plane) : samples;
    const std::size_t stride = spec.planar ? std::size_t{spec.width} * bytes_per_sample : row_bytes;
    const std::size_t pixel_bytes = spec.planar ? bytes_per_sample : spec.samples * bytes_per_sample;
    if (spec.tile) {
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, spec.tile);
      TIFFSetField(tif, TIFFTAG_TILELENGTH, spec.tile);
      // TIFFTileSize reflects the tile tags set just above. The buffer is zeroed for each tile, so
      // the parts of edge tiles that lie past the image stay zero.
      ByteVector tile(static_cast<std::size_t>(TIFFTileSize(tif)), 0);
      for (unsigned ty = 0; ty < spec.height; ty += spec.tile) {
        for (unsigned tx = 0; tx < spec.width; tx += spec.tile) {
          std::fill(tile.begin(), tile.end(), 0);
          for (unsigned y = ty; y < std::min(spec.height, ty + spec.tile); ++y)
            for (unsigned x = tx; x < std::min(spec.width, tx + spec.tile); ++x)
              std::memcpy(&tile[((y - ty) * spec.tile + (x - tx)) * pixel_bytes], &data[y * stride + x * pixel_bytes],
                          pixel_bytes);
          TIFFWriteTile(tif, tile.data(), tx, ty, 0, static_cast<std::uint16_t>(plane));
        }
      }
    } else {
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, spec.rows_per_strip);
      for (unsigned y = 0; y < spec.height; ++y)
        TIFFWriteScanline(tif, const_cast<std::uint8_t*>(data.data() + y * stride), y,
                          static_cast<std::uint16_t>(plane));
    }
  }
  // Closing flushes the data and directory to disk, so it must come before the file is read back.
  TIFFClose(tif);
  return read_bytes(scratch);
}

namespace {
// giflib output callback that appends to the ByteVector passed as user data; returning length
// reports that every byte was taken.
int append_gif(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<ByteVector*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}
}  // namespace

ByteVector encode_gif(const GifSpec& spec, const ByteVector& indices) {
  ByteVector out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, append_gif, &error);
  if (!gif) throw std::runtime_error("gif fixture");
  // GIF89a is needed for the graphics control extension that carries transparency.
  EGifSetGifVersion(gif, true);
  std::vector<GifColorType> colours;
  for (std::size_t i = 0; i + 2 < spec.palette.size(); i += 3)
    colours.push_back({spec.palette[i], spec.palette[i + 1], spec.palette[i + 2]});
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
  // The palette becomes the global colour table, and the frames below have no local one.
  EGifPutScreenDesc(gif, static_cast<int>(spec.screen_width), static_cast<int>(spec.screen_height), 8, 0, map);
  for (int frame = 0; frame < (spec.second_frame ? 2 : 1); ++frame) {
    if (spec.transparent >= 0) {
      // A packed byte of 1 sets the transparent-colour flag. It is followed by a zero delay and
      // the transparent index. A negative transparent writes no block.
      const GifByteType control[] = {1, 0, 0, static_cast<GifByteType>(spec.transparent)};
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
    }
    EGifPutImageDesc(gif, static_cast<int>(spec.left), static_cast<int>(spec.top), static_cast<int>(spec.width),
                     static_cast<int>(spec.height), spec.interlaced, nullptr);
    // Interlaced rows are written in pass order: 0, 8, ...; 4, 12, ...; 2, 6, ...; 1, 3, ...
    std::vector<unsigned> order;
    if (spec.interlaced) {
      for (auto [start, step] : {std::pair{0u, 8u}, {4u, 8u}, {2u, 4u}, {1u, 2u}})
        for (unsigned y = start; y < spec.height; y += step) order.push_back(y);
    } else {
      for (unsigned y = 0; y < spec.height; ++y) order.push_back(y);
    }
    // Each row is read from indices at y * width, wherever it falls in the written order.
    for (unsigned y : order)
      EGifPutLine(gif, const_cast<GifPixelType*>(indices.data() + std::size_t{y} * spec.width),
                  static_cast<int>(spec.width));
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// Type 3 is SHORT; each value goes out as two little-endian bytes, and count is the number of
// values.
IfdEntry short_entry(std::uint16_t tag, std::vector<std::uint16_t> values) {
  IfdEntry e{tag, 3, static_cast<std::uint32_t>(values.size()), {}};
  for (auto v : values) {
    e.value.push_back(static_cast<std::uint8_t>(v));
    e.value.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return e;
}

// Type 4 is LONG, with count 1 and four little-endian bytes.
IfdEntry long_entry(std::uint16_t tag, std::uint32_t value) {
  return {tag,
          4,
          1,
          {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
           static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)}};
}

// Lays out the file as an 8-byte header pointing at one IFD at offset 8. After it come the
// entries, a zero next-IFD offset, value blobs too large to sit inline, and the pixels. Example:
// 10 entries put the blobs at 8 + 2 + 120 + 4 = 134. Entries are written in the order given.
ByteVector handmade_tiff(const std::vector<IfdEntry>& entries, const ByteVector& pixels) {
  auto put16 = [](ByteVector& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  auto put32 = [&](ByteVector& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
  };
  const std::size_t directory = 8;
  std::size_t blobs = directory + 2 + 12 * entries.size() + 4;
  std::size_t blob_bytes = 0;
  for (const auto& e : entries)
    if (e.value.size() > 4) blob_bytes += e.value.size() + (e.value.size() & 1);
  const std::size_t pixels_at = blobs + blob_bytes;
  ByteVector out(pixels_at + pixels.size(), 0);
  out[0] = 'I';
  out[1] = 'I';
  put16(out, 2, 42);
  put32(out, 4, directory);
  put16(out, directory, static_cast<std::uint32_t>(entries.size()));
  std::size_t at = directory + 2;
  for (auto e : entries) {
    // StripOffsets (273) and StripByteCounts (279) are rewritten to point at the pixels, whatever
    // value the caller gave.
    if (e.tag == 273) e = long_entry(273, static_cast<std::uint32_t>(pixels_at));
    if (e.tag == 279) e = long_entry(279, static_cast<std::uint32_t>(pixels.size()));
    put16(out, at, e.tag);
    put16(out, at + 2, e.type);
    put32(out, at + 4, e.count);
    // Values of four bytes or fewer sit left-justified in the entry's offset field, and the rest
    // stay zero from the initial fill.
    if (e.value.size() <= 4) {
      std::copy(e.value.begin(), e.value.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 8));
    } else {
      put32(out, at + 8, static_cast<std::uint32_t>(blobs));
      std::copy(e.value.begin(), e.value.end(), out.begin() + static_cast<std::ptrdiff_t>(blobs));
      blobs += e.value.size() + (e.value.size() & 1);
    }
    at += 12;
  }
  std::copy(pixels.begin(), pixels.end(), out.begin() + static_cast<std::ptrdiff_t>(pixels_at));
  return out;
}

}  // namespace vantorel::test
