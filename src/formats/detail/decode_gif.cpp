// GIF through giflib, first frame only. The file is read record by record and decoding stops
// after the first image: giflib's slurp would decode every frame before any check could act.
#include <algorithm>
#include <cstring>
#include <vector>

#include <gif_lib.h>

#include "formats/detail/decoders.h"

namespace vantorel::formats::detail {

namespace {

struct Reader {
  Bytes bytes;
  std::size_t pos;
};

int on_read(GifFileType* gif, GifByteType* out, int length) {
  auto* reader = static_cast<Reader*>(gif->UserData);
  if (length <= 0) return 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), reader->bytes.size() - reader->pos);
  std::memcpy(out, reader->bytes.data() + reader->pos, n);
  reader->pos += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

std::string gif_error(int code) {
  const char* text = GifErrorString(code);
  return text ? text : "GIF decoding failed";
}

// Interlaced GIF rows arrive in four passes: every 8th row from 0, every 8th from 4, every 4th
// from 2, every 2nd from 1.
struct Pass {
  int start, step;
};
constexpr Pass kInterlacePasses[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};

}  // namespace

Decoded decode_gif(Bytes bytes, Keep keep, Damage damage) {
  Reader reader{bytes, 0};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&reader, on_read, &error));
  if (!gif) return std::unexpected(gif_error(error));

  int transparent = -1;  // the palette index the graphic control extension makes transparent
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
    if (record == TERMINATE_RECORD_TYPE) return std::unexpected("GIF file contains no image");
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
      // A graphic control block: packed flags, delay (2 bytes), transparent index.
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) transparent = (block[1] & 1) ? block[4] : -1;
      while (block) {
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
      }
      continue;
    }
    if (record == IMAGE_DESC_RECORD_TYPE) break;
  }
  if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));

  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (!colours || !colours->Colors || colours->ColorCount <= 0) return std::unexpected("GIF image has no colour table");
  if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0)
    return std::unexpected("GIF image has no pixels");
  // The frame is decoded whole even where it lies off the screen, so its own size is capped
  // as well: a small file of long LZW runs could otherwise spend minutes on hidden rows.
  if (auto frame_size =
          capped_byte_size(static_cast<std::uint32_t>(frame.Width), static_cast<std::uint32_t>(frame.Height),
                           PixelLayout::Grey8, kMaxDecodedBytes);
      !frame_size)
    return std::unexpected(frame_size.error());

  // The picture is the logical screen with the first frame placed on it; a screen of zero size
  // (some writers leave it out) takes the frame's extent.
  std::uint32_t width = gif->SWidth > 0 ? static_cast<std::uint32_t>(gif->SWidth) : 0;
  std::uint32_t height = gif->SHeight > 0 ? static_cast<std::uint32_t>(gif->SHeight) : 0;
  if (width == 0 || height == 0) {
    width = static_cast<std::uint32_t>(frame.Left + frame.Width);
    height = static_cast<std::uint32_t>(frame.Top + frame.Height);
  }
  const bool covers = frame.Left == 0 && frame.Top == 0 && static_cast<std::uint32_t>(frame.Width) >= width &&
                      static_cast<std::uint32_t>(frame.Height) >= height;
  const bool alpha = transparent >= 0 || !covers;
  const PixelLayout layout = alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
  // A size-only decode still decodes every line of the frame, and places none: a tiny frame on a
  // huge screen then costs no screen-sized buffer.
  const bool placed = keep == Keep::Pixels;
  auto made =
      placed ? DecodedImage::allocate(width, height, layout, kMaxDecodedBytes) : size_only(width, height, layout);
  if (!made) return std::unexpected(made.error());
  DecodedImage image = std::move(*made);
  const unsigned channels = channel_count(layout);
  // Outside the frame the picture is transparent.
  if (placed && !covers) std::memset(image.pixels.data(), 0, image.pixels.size());

  // Rows are decoded one at a time; a frame row outside the screen is decoded and dropped.
  std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
  const std::size_t visible_x =
      frame.Left >= static_cast<int>(width) ? 0 : std::min<std::size_t>(frame.Width, width - frame.Left);
  auto put_row = [&](int frame_y) {
    const std::size_t y = static_cast<std::size_t>(frame.Top) + frame_y;
    if (!placed || y >= height || visible_x == 0) return;
    std::uint8_t* out = image.samples<std::uint8_t>() + y * image.row_bytes() + std::size_t(frame.Left) * channels;
    for (std::size_t x = 0; x < visible_x; ++x, out += channels) {
      const int index = line[x];
      if (index == transparent) {
        std::memset(out, 0, channels);
        continue;
      }
      // An index past the colour table shows black, as browsers do.
      const GifColorType c = index < colours->ColorCount ? colours->Colors[index] : GifColorType{0, 0, 0};
      out[0] = c.Red;
      out[1] = c.Green;
      out[2] = c.Blue;
      if (alpha) out[3] = 255;
    }
  };
  // Browsers show a colour past the table as black; a file passed on as it is must not need that.
  auto past_table = [&] {
    return damage == Damage::Refuse && std::any_of(line.begin(), line.end(), [&](GifPixelType index) {
             return index >= colours->ColorCount && index != transparent;
           });
  };
  constexpr const char* kPastTable = "GIF pixel names a colour past the colour table";
  if (frame.Interlace) {
    for (const Pass& pass : kInterlacePasses) {
      for (int y = pass.start; y < frame.Height; y += pass.step) {
        if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR)
          return std::unexpected(gif_error(gif->Error));
        if (past_table()) return std::unexpected(kPastTable);
        put_row(y);
      }
    }
  } else {
    for (int y = 0; y < frame.Height; ++y) {
      if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
      if (past_table()) return std::unexpected(kPastTable);
      put_row(y);
    }
  }
  return image;
}

}  // namespace vantorel::formats::detail
