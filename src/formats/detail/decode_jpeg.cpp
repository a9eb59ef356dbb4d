// JPEG through libjpeg-turbo: baseline, extended, progressive and arithmetic-coded 8-bit files;
// grey stays grey, YCbCr and RGB come out as RGB, CMYK and YCCK are turned into RGB here.
#include <algorithm>
#include <cstring>

#include "formats/detail/decoders.h"
#include "formats/libjpeg_glue.h"
#include "formats/source_check.h"

namespace vantorel::formats::detail {

namespace {

using libjpeg::guarded;

// A real progressive file has about ten scans; thousands of tiny scans make every one of them
// walk the whole coefficient buffer, so a small file could keep a worker busy for minutes.
constexpr int kMaxScans = 100;
constexpr const char* kTooManyScans = "the JPEG file has more than 100 scans";

// libjpeg's own memory (above all the coefficient buffer that progressive and multi-scan files
// need for the whole image) may take as much as the pixel buffer itself, and no more.
constexpr long kMaxLibjpegMemory = static_cast<long>(kMaxDecodedBytes);

struct Progress {
  jpeg_progress_mgr pub;
  libjpeg::ErrorManager* error;
};

// The stages below each enter the library through libjpeg::guarded; the session outlives them.
struct Session {
  libjpeg::Decompressor d;
  Progress progress{};
};

void on_progress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* progress = reinterpret_cast<Progress*>(cinfo->progress);
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
    libjpeg::fail(*progress->error, kTooManyScans);
}

// Reads the headers up to the first scan and fixes the output colour space. Most warnings
// ("extraneous bytes before marker", an odd progression) leave a usable picture and are not
// shown unless damage is refused; running out of data fails.
bool read_header(Session& s, Bytes bytes, Damage damage = Damage::Repair) {
  s.progress.pub.progress_monitor = on_progress;
  s.progress.error = &s.d.error;
  const auto policy = damage == Damage::Refuse ? libjpeg::Warnings::AnyFails : libjpeg::Warnings::MissingDataFails;
  if (!libjpeg::open(s.d, bytes, policy, {kMaxLibjpegMemory, &s.progress.pub})) return false;
  return guarded(s.d.error, [&] {
    jpeg_decompress_struct& cinfo = s.d.cinfo;
    switch (cinfo.jpeg_color_space) {
      case JCS_GRAYSCALE: cinfo.out_color_space = JCS_GRAYSCALE; break;
      case JCS_CMYK:
      case JCS_YCCK: cinfo.out_color_space = JCS_CMYK; break;  // libjpeg undoes YCC, not CMYK
      default: cinfo.out_color_space = JCS_EXT_RGB; break;
    }
    jpeg_calc_output_dimensions(&cinfo);
  });
}

std::string message_of(const Session& s) { return std::string(s.d.error.message); }

// Where the decoded rows go.
struct Output {
  std::uint8_t* first_row;  // row 0 of the destination
  std::size_t stride;       // bytes from one destination row to the next
  bool keep;                // false: every batch of rows lands on the same scratch rows
  std::uint8_t* cmyk;       // scratch rows for CMYK samples, or null when libjpeg writes directly
  bool inverted_cmyk;       // Adobe files store CMYK inverted (0 is full ink)
};

// Up to this many rows are handed to libjpeg per call; it fills as many as it has ready.
constexpr int kBatchRows = 16;

void cmyk_to_rgb(const std::uint8_t* cmyk, std::uint8_t* rgb, std::size_t width, bool inverted) {
  for (std::size_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    // Each channel is (1 - ink) * (1 - black), on 0..255 with rounding.
    rgb[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
    rgb[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    rgb[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
  }
}

// Sets up decompression. For progressive and multi-scan files this reads every scan into
// libjpeg's coefficient buffer, so a file whose coefficients would not fit in libjpeg's memory
// bound fails here, before our pixel buffer is taken.
bool start(Session& s) {
  return guarded(s.d.error, [&] { jpeg_start_decompress(&s.d.cinfo); });
}

bool read_pixels(Session& s, const Output& out) {
  return guarded(s.d.error, [&] {
    jpeg_decompress_struct& cinfo = s.d.cinfo;
    const std::size_t width = cinfo.output_width;
    JSAMPROW rows[kBatchRows];
    while (cinfo.output_scanline < cinfo.output_height) {
      const JDIMENSION y = cinfo.output_scanline;
      const int wanted = static_cast<int>(std::min<JDIMENSION>(kBatchRows, cinfo.output_height - y));
      for (int i = 0; i < wanted; ++i) {
        if (out.cmyk) rows[i] = out.cmyk + static_cast<std::size_t>(i) * width * 4;
        else if (out.keep) rows[i] = out.first_row + (std::size_t{y} + i) * out.stride;
        else rows[i] = out.first_row + static_cast<std::size_t>(i) * out.stride;
      }
      const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, static_cast<JDIMENSION>(wanted));
      if (out.cmyk && out.keep) {
        for (JDIMENSION i = 0; i < got; ++i)
          cmyk_to_rgb(rows[i], out.first_row + (std::size_t{y} + i) * out.stride, width, out.inverted_cmyk);
      }
    }
    jpeg_finish_decompress(&cinfo);
  });
}

// The smallest of 1/8, 1/4 and 1/2 whose output (libjpeg rounds each side up) still reaches the
// minimum; full size when none does.
bool choose_scale(Session& s, const MinimumSize& minimum) {
  jpeg_decompress_struct& cinfo = s.d.cinfo;
  const auto [min_width, min_height] = minimum(cinfo.image_width, cinfo.image_height);
  for (unsigned denom : {8u, 4u, 2u}) {
    const std::uint64_t width = (std::uint64_t{cinfo.image_width} + denom - 1) / denom;
    const std::uint64_t height = (std::uint64_t{cinfo.image_height} + denom - 1) / denom;
    if (width >= min_width && height >= min_height) {
      return guarded(s.d.error, [&] {
        cinfo.scale_num = 1;
        cinfo.scale_denom = denom;
        jpeg_calc_output_dimensions(&cinfo);
      });
    }
  }
  return true;
}

// The layout decode_jpeg gives for the output colour space read_header chose.
PixelLayout output_layout(const Session& s) {
  return s.d.cinfo.out_color_space == JCS_GRAYSCALE ? PixelLayout::Grey8 : PixelLayout::Rgb8;
}

}  // namespace

std::expected<void, std::string> check_jpeg_header(Bytes bytes) {
  Session s;
  if (!read_header(s, bytes)) return std::unexpected(message_of(s));
  const auto size =
      capped_byte_size(s.d.cinfo.output_width, s.d.cinfo.output_height, output_layout(s), kMaxDecodedBytes);
  if (!size) return std::unexpected(size.error());
  // The decoder counts scans as it reads them; the marker walk counts the same start-of-scan
  // markers without decoding.
  const auto extent = jpeg_extent(bytes);
  if (extent && extent->scans > kMaxScans) return std::unexpected(std::string(kTooManyScans));
  return {};
}

Decoded decode_jpeg(Bytes bytes, Keep keep, const MinimumSize* minimum, Damage damage) {
  Session s;
  if (!read_header(s, bytes, damage)) return std::unexpected(message_of(s));
  // A reduced decode takes little memory, yet a file too large to decode whole is refused as the
  // full decode would refuse it, so that a preview never shows what validation turns away.
  if (minimum && *minimum) {
    const PixelLayout full = s.d.cinfo.out_color_space == JCS_GRAYSCALE ? PixelLayout::Grey8 : PixelLayout::Rgb8;
    if (auto size = capped_byte_size(s.d.cinfo.output_width, s.d.cinfo.output_height, full, kMaxDecodedBytes); !size)
      return std::unexpected(size.error());
    if (!choose_scale(s, *minimum)) return std::unexpected(message_of(s));
  }

  const bool cmyk = s.d.cinfo.out_color_space == JCS_CMYK;
  const PixelLayout layout = output_layout(s);
  const std::uint32_t width = s.d.cinfo.output_width;
  const std::uint32_t height = s.d.cinfo.output_height;
  const std::size_t row_bytes = std::size_t{width} * bytes_per_pixel(layout);

  const auto size = capped_byte_size(width, height, layout, kMaxDecodedBytes);
  if (!size) return std::unexpected(size.error());
  if (!start(s)) return std::unexpected(message_of(s));

  DecodedImage image;
  std::unique_ptr<std::uint8_t[]> scratch;  // batch rows when pixels are not kept; CMYK rows
  Output out{};
  out.stride = row_bytes;
  out.keep = keep == Keep::Pixels;
  out.inverted_cmyk = s.d.cinfo.saw_Adobe_marker;
  if (out.keep) {
    auto made = DecodedImage::allocate(width, height, layout, kMaxDecodedBytes);
    if (!made) return std::unexpected(made.error());
    image = std::move(*made);
    out.first_row = image.samples<std::uint8_t>();
  } else {
    image.width = width;
    image.height = height;
    image.layout = layout;
  }
  // Row scratch is small (at most 16 rows); a width within the cap keeps it within the cap too.
  const std::size_t scratch_row = cmyk ? std::size_t{width} * 4 : row_bytes;
  if (cmyk || !out.keep) {
    scratch = std::make_unique_for_overwrite<std::uint8_t[]>(scratch_row * kBatchRows);
    if (cmyk) out.cmyk = scratch.get();
    if (!out.keep) {
      out.first_row = scratch.get();
      out.stride = scratch_row;
    }
  }
  if (!read_pixels(s, out)) return std::unexpected(message_of(s));
  return image;
}

}  // namespace vantorel::formats::detail
