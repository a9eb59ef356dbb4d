#include "metadata/output_metadata.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <zlib.h>

#include "formats/container/gif_blocks.h"
#include "formats/container/jpeg_segments.h"
#include "formats/container/riff_chunks.h"
#include "metadata/detail/app_segments.h"
#include "metadata/segment_editor.h"
#include "metadata/source_facts.h"

namespace vantorel::metadata {

using detail::is_adobe_transform_segment;
using detail::is_icc_segment;
using detail::kAdobeTransformBytes;
using detail::kIccMark;
using detail::starts_with;
using formats::ImageFormat;
using formats::container::append_le24;
using formats::container::jpeg_frame_header;
using formats::container::le16;
using formats::container::le32;

namespace {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

constexpr std::uint8_t kJfxxMark[4] = {'J', 'F', 'X', 'X'};

// The profile bytes one APP2 segment holds: the largest payload less the mark and the two
// numbering bytes.
constexpr std::size_t kIccBytesPerSegment = kMaxJpegPayload - sizeof kIccMark - 2;  // 65,519
// The count is one byte; profiles of 255 * 65,519 bytes or more cannot be numbered.
constexpr std::size_t kMaxIccSegments = 255;

// The chunks are inserted after the first three segments following SOI (in a baseline file from
// our encoder: APP0, the frame header and the first table), each in front of the previous one.
constexpr std::size_t kIccInsertPosition = 3;

constexpr std::uint8_t kVp8xIcc = 0x20;
constexpr std::uint8_t kVp8xAlpha = 0x10;
constexpr std::uint8_t kVp8xExif = 0x08;
constexpr std::uint8_t kVp8xXmp = 0x04;

// What of a JPEG an output may carry: the tables, frame header and scans a decoder needs, and
// before the first scan the segments that say how to read its samples (JFIF, Adobe's colour
// transform and, unless stripped, the ICC profile). Every other application segment and comment
// is metadata and goes, before the first scan or between scans alike; between scans none of them
// tells a decoder anything. APP14 is no exception: cameras and editors put whole XMP packets
// (position, serial number, author) there too, so only the Adobe transform stays.
bool strip_from_jpeg(const JpegSegment& s, bool before_scans, bool strip_color_profile) {
  const std::uint8_t m = s.marker;
  if (!formats::container::jpeg_app_or_comment(m)) return false;
  if (!before_scans) return true;
  if (m == 0xE0) return starts_with(s.payload, kJfxxMark);  // thumbnail extension; JFIF stays
  if (m == 0xE2) return strip_color_profile || !is_icc_segment(s);
  return !is_adobe_transform_segment(s);
}

// Removes what strip_from_jpeg names, and cuts a kept Adobe segment to the bytes decoders read:
// anything a writer appended to it is not part of the transform.
void strip_jpeg_segments(JpegFile& file, bool strip_color_profile) {
  bool before_scans = true;
  // Segments are visited in file order, so the flag turns at the first scan.
  std::erase_if(file.segments, [&](const JpegSegment& s) {
    if (s.marker == formats::container::kJpegSos) before_scans = false;
    return strip_from_jpeg(s, before_scans, strip_color_profile);
  });
  for (auto& s : file.segments)
    if (is_adobe_transform_segment(s) && s.stored.empty()) s.payload = s.payload.first(kAdobeTransformBytes);
}

// The colour spaces an ICC profile's header names in bytes 16 to 19 that our outputs can carry.
constexpr std::uint8_t kRgbSpace[4] = {'R', 'G', 'B', ' '};
constexpr std::uint8_t kGreySpace[4] = {'G', 'R', 'A', 'Y'};

// A profile describes samples of one colour model: a CMYK profile on RGB samples, or a grey one
// on an RGB PNG, makes colour-managed viewers misread the picture (and libpng refuses the
// latter), so a profile goes only onto a file whose channels it describes.
bool profile_fits(const Bytes& profile, bool one_channel) {
  constexpr std::size_t kSpaceOffset = 16;
  if (profile.size() < kSpaceOffset + 4) return false;
  const auto space = std::span(profile).subspan(kSpaceOffset, 4);
  return std::equal(space.begin(), space.end(), one_channel ? kGreySpace : kRgbSpace);
}

// ---- finish_metadata

std::expected<Bytes, std::string> finish_jpeg(const Bytes& encoded, const std::optional<Bytes>& profile) {
  auto file = parse_jpeg(encoded);
  if (!file) return std::unexpected(file.error());
  // Our encoder writes JFIF and the image; whatever else a file holds goes like in a kept original,
  // the profile included (it is embedded anew below).
  strip_jpeg_segments(*file, true);
  // The component count is byte 5 of the frame header; our encoders write 1 (grey) or 3.
  const auto frame = std::find_if(file->segments.begin(), file->segments.end(),
                                  [](const JpegSegment& s) { return jpeg_frame_header(s.marker); });
  const bool one_channel = frame != file->segments.end() && frame->payload.size() > 5 && frame->payload[5] == 1;

  // Payloads of the new segments; they must live until the file is written.
  std::vector<Bytes> payloads;
  if (profile && profile_fits(*profile, one_channel)) {
    const std::size_t count = profile->size() / kIccBytesPerSegment + 1;
    if (count <= kMaxIccSegments) {
      payloads.reserve(count);
      for (std::size_t k = 1; k <= count; ++k) {
        const std::size_t begin = (k - 1) * kIccBytesPerSegment;
        const std::size_t end = std::min(k * kIccBytesPerSegment, profile->size());
        Bytes& payload = payloads.emplace_back();
        payload.reserve(sizeof kIccMark + 2 + (end - begin));
        payload.assign(std::begin(kIccMark), std::end(kIccMark));
        payload.push_back(static_cast<std::uint8_t>(k));
        payload.push_back(static_cast<std::uint8_t>(count));
        payload.insert(payload.end(), profile->begin() + static_cast<std::ptrdiff_t>(begin),
                       profile->begin() + static_cast<std::ptrdiff_t>(end));
        // Each insertion lands in front of the one before, so the chunks end up in descending
        // order of k; readers order them by number.
        const std::size_t at = std::min(kIccInsertPosition, file->segments.size());
        file->segments.insert(file->segments.begin() + static_cast<std::ptrdiff_t>(at),
                              JpegSegment{0xE2, true, payload});
      }
    }
  }
  return write_jpeg(*file);
}

std::expected<Bytes, std::string> compress_best(ByteView input) {
  if (input.size() > std::numeric_limits<uLong>::max() / 2)
    return std::unexpected("the colour profile is too large to compress");
  uLongf capacity = compressBound(static_cast<uLong>(input.size()));
  Bytes out(capacity);
  if (compress2(out.data(), &capacity, input.data(), static_cast<uLong>(input.size()), Z_BEST_COMPRESSION) != Z_OK)
    return std::unexpected("could not compress the colour profile");
  out.resize(capacity);
  return out;
}

std::expected<Bytes, std::string> finish_png(const Bytes& encoded, const std::optional<Bytes>& profile) {
  auto chunks = parse_png(encoded, PngCrc::Check);
  if (!chunks) return std::unexpected(chunks.error());
  std::erase_if(*chunks, [](const PngChunk& c) { return c.type == fourcc("eXIf") || c.type == fourcc("iCCP"); });
  Bytes iccp;
  if (profile) {
    const auto ihdr =
        std::find_if(chunks->begin(), chunks->end(), [](const PngChunk& c) { return c.type == fourcc("IHDR"); });
    if (ihdr == chunks->end()) return std::unexpected("the PNG file has no IHDR chunk");
    // The colour type is byte 9 of IHDR: 0 and 4 are grey (with alpha); 2, 3 and 6 are RGB, a
    // palette's entries included.
    const bool one_channel = ihdr->data.size() > 9 && (ihdr->data[9] == 0 || ihdr->data[9] == 4);
    if (!profile_fits(*profile, one_channel)) return write_png(*chunks);
    auto compressed = compress_best(*profile);
    if (!compressed) return std::unexpected(compressed.error());
    // Profile name "icc", its terminating zero, compression method 0 (zlib), the stream.
    iccp = {'i', 'c', 'c', 0, 0};
    iccp.insert(iccp.end(), compressed->begin(), compressed->end());
    if (iccp.size() > kMaxPngChunkData) return std::unexpected("the colour profile is too large for PNG");
    chunks->insert(ihdr + 1, PngChunk{fourcc("iCCP"), iccp, {}});
  }
  return write_png(*chunks);
}

struct Canvas {
  std::uint32_t width;
  std::uint32_t height;
};

// The picture size from the bitstream header of a "VP8 " (key frame) or "VP8L" chunk.
std::expected<Canvas, std::string> webp_canvas(const RiffChunk& image) {
  const ByteView p = image.payload;
  if (image.type == fourcc("VP8 ")) {
    // Frame tag (3 bytes), start code 9D 01 2A, then 14-bit width and height with 2 scale bits.
    if (p.size() < 10 || p[3] != 0x9D || p[4] != 0x01 || p[5] != 0x2A)
      return std::unexpected("the WebP image chunk has no VP8 key frame header");
    const Canvas canvas{le16(&p[6]) & 0x3FFFu, le16(&p[8]) & 0x3FFFu};
    if (canvas.width == 0 || canvas.height == 0) return std::unexpected("the WebP image has no pixels");
    return canvas;
  }
  // VP8L: signature 0x2F, then width - 1 and height - 1 in 14 bits each.
  if (p.size() < 5 || p[0] != 0x2F) return std::unexpected("the WebP image chunk has no VP8L header");
  const std::uint32_t bits = le32(&p[1]);
  return Canvas{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
}

std::expected<Bytes, std::string> finish_webp(const Bytes& encoded, const Bytes& profile) {
  auto chunks = parse_webp(encoded);
  if (!chunks) return std::unexpected(chunks.error());
  // Anything that a new VP8X would have to describe goes; the encoder only ever writes the image.
  std::erase_if(*chunks, [](const RiffChunk& c) {
    return c.type == fourcc("VP8X") || c.type == fourcc("EXIF") || c.type == fourcc("ICCP") || c.type == fourcc("XMP ");
  });
  const auto image = std::find_if(chunks->begin(), chunks->end(), [](const RiffChunk& c) {
    return c.type == fourcc("VP8 ") || c.type == fourcc("VP8L");
  });
  if (image == chunks->end()) return std::unexpected("the WebP file has no image data");
  const auto canvas = webp_canvas(*image);
  if (!canvas) return std::unexpected(canvas.error());
  const bool has_alph =
      std::any_of(chunks->begin(), chunks->end(), [](const RiffChunk& c) { return c.type == fourcc("ALPH"); });

  Bytes vp8x;
  vp8x.reserve(10);
  vp8x.push_back(static_cast<std::uint8_t>(kVp8xIcc | (has_alph ? kVp8xAlpha : 0)));
  vp8x.insert(vp8x.end(), {0, 0, 0});
  append_le24(vp8x, canvas->width - 1);
  append_le24(vp8x, canvas->height - 1);
  // The extended layout wants VP8X, then ICCP, then the image (and its ALPH) chunks.
  chunks->insert(chunks->begin(), {RiffChunk{fourcc("VP8X"), vp8x}, RiffChunk{fourcc("ICCP"), profile}});
  return write_webp(*chunks);
}

// ---- strip_original_metadata

using StripResult = std::expected<std::optional<Bytes>, std::string>;

StripResult strip_jpeg(ByteView source, bool strip_color_profile) {
  auto file = parse_jpeg(source, JpegScope::Image);
  if (!file) return std::unexpected(file.error());
  // Only the primary image is kept: after the end marker of its first frame may come a second
  // picture (multi-picture files) or a gain map, each with its own EXIF and XMP.
  file->tail = file->tail.first(2);
  for (const auto& s : file->segments) {
    if (s.marker == formats::container::kJpegSos) break;
    // CMYK and YCCK files are never kept: a frame header naming four components.
    if (jpeg_frame_header(s.marker) && s.payload.size() > 5 && s.payload[5] == 4) return std::nullopt;
  }
  strip_jpeg_segments(*file, strip_color_profile);
  return write_jpeg(*file);
}

StripResult strip_png(ByteView source, bool strip_color_profile, bool keep_profile) {
  // Only the CRCs of the chunks that are copied matter; a damaged chunk that goes anyway does not
  // spoil the candidate.
  auto chunks = parse_png(source, PngCrc::Ignore);
  if (!chunks) return std::unexpected(chunks.error());
  std::erase_if(*chunks, [&](const PngChunk& c) {
    for (const char* kept : {"IHDR", "PLTE", "tRNS", "IDAT", "IEND"})
      if (std::memcmp(c.type.data(), kept, 4) == 0) return false;
    if (c.type == fourcc("iCCP")) return !keep_profile;
    if (!strip_color_profile)
      for (const char* colour : {"cHRM", "gAMA", "sRGB"})
        if (std::memcmp(c.type.data(), colour, 4) == 0) return false;
    return true;
  });
  for (const auto& chunk : *chunks)
    if (!png_chunk_crc_matches(chunk)) return std::unexpected("a kept PNG chunk has a wrong CRC");
  return write_png(*chunks);
}

StripResult strip_webp(ByteView source, bool keep_profile) {
  auto chunks = parse_webp(formats::container::riff_extent(source));
  if (!chunks) return std::nullopt;
  std::erase_if(*chunks, [&](const RiffChunk& c) {
    if (c.type == fourcc("VP8X") || c.type == fourcc("VP8 ") || c.type == fourcc("VP8L") || c.type == fourcc("ALPH"))
      return false;
    return !(c.type == fourcc("ICCP") && keep_profile);
  });
  const bool has_icc =
      std::any_of(chunks->begin(), chunks->end(), [](const RiffChunk& c) { return c.type == fourcc("ICCP"); });
  // The rewritten VP8X payloads; at most one in a valid file, but keep every one consistent.
  std::vector<Bytes> rewritten;
  rewritten.reserve(chunks->size());
  for (auto& chunk : *chunks) {
    if (chunk.type != fourcc("VP8X") || chunk.payload.empty()) continue;
    Bytes& payload = rewritten.emplace_back(chunk.payload.begin(), chunk.payload.end());
    payload[0] &= static_cast<std::uint8_t>(~(kVp8xExif | kVp8xXmp));
    if (!has_icc) payload[0] &= static_cast<std::uint8_t>(~kVp8xIcc);
    chunk.payload = payload;
  }
  auto written = write_webp(*chunks);
  if (!written) return std::nullopt;
  return std::optional<Bytes>(std::move(*written));
}

// Where a BMP's pixel data ends as its header describes it: rows of the declared width and depth,
// each padded to four bytes except perhaps the last (as the decoder accepts), or the declared data
// size of RLE data. Nothing when the header does not say.
std::optional<std::uint64_t> bmp_pixels_end(ByteView b) {
  if (b.size() < 18) return std::nullopt;
  const std::uint32_t header_size = le32(&b[14]);
  if (header_size < 12 || header_size > b.size() - 14) return std::nullopt;
  std::uint64_t width = 0, height = 0;
  std::uint32_t bpp = 0, compression = 0, data_size = 0;
  if (header_size == 12) {  // OS/2 1.x: 16-bit width, height, planes, bit count
    width = le16(&b[18]);
    height = le16(&b[20]);
    bpp = le16(&b[24]);
  } else if (header_size >= 16) {
    const auto signed_width = static_cast<std::int32_t>(le32(&b[18]));
    const auto signed_height = static_cast<std::int32_t>(le32(&b[22]));
    if (signed_width <= 0 || signed_height == 0) return std::nullopt;
    width = static_cast<std::uint64_t>(signed_width);
    height = static_cast<std::uint64_t>(std::abs(std::int64_t{signed_height}));
    bpp = le16(&b[28]);
    if (header_size >= 20) compression = le32(&b[30]);
    if (header_size >= 24) data_size = le32(&b[34]);
  } else {
    return std::nullopt;
  }
  const std::uint64_t pixels_at = le32(&b[10]);
  switch (compression) {
    case 0:
    case 3:
    case 6: {  // plain rows, with or without bit-field masks
      if (width == 0 || height == 0 || bpp == 0) return std::nullopt;
      const std::uint64_t row_bits = width * bpp;
      const std::uint64_t stride = (row_bits + 31) / 32 * 4;
      // Pixels past 4 GiB lie beyond any size the 32-bit field can state; this also keeps the
      // product below from wrapping.
      if (height - 1 > (std::uint64_t{1} << 32) / stride) return std::nullopt;
      return pixels_at + stride * (height - 1) + (row_bits + 7) / 8;
    }
    case 1:
    case 2:  // RLE8, RLE4
      if (data_size == 0) return std::nullopt;
      return pixels_at + data_size;
    default: return std::nullopt;
  }
}

// The size the file header states (bytes 2 to 5), when it holds every pixel the header describes;
// bytes after it are not part of the image. A stated size that would cut into the pixels is wrong,
// and the file is then not kept at all.
StripResult strip_bmp(ByteView source) {
  if (source.size() < 6 || source[0] != 'B' || source[1] != 'M') return std::nullopt;
  const std::uint32_t stated = le32(&source[2]);
  const auto pixels_end = bmp_pixels_end(source);
  if (stated > source.size() || !pixels_end || *pixels_end > stated) return std::nullopt;
  return std::optional<Bytes>(Bytes(source.begin(), source.begin() + stated));
}

StripResult strip_gif(ByteView source) {
  using namespace formats::container;
  if (source.size() <= 13 || std::memcmp(source.data(), "GIF", 3) != 0) return std::nullopt;
  GifWalk walk(source);
  // The header, the screen descriptor and the global colour table.
  const std::size_t start = walk.end_offset();
  if (start > source.size()) return std::nullopt;
  Bytes out;
  out.reserve(source.size());
  out.insert(out.end(), source.begin(), source.begin() + static_cast<std::ptrdiff_t>(start));
  while (const auto block = walk.next()) {
    // Only the graphic control extension affects the picture (transparency); comments,
    // application data and plain text go.
    if (block->introducer == kGifImage || block->label == 0xF9)
      out.insert(out.end(), source.begin() + static_cast<std::ptrdiff_t>(block->offset),
                 source.begin() + static_cast<std::ptrdiff_t>(block->end));
  }
  if (walk.end() != GifWalkEnd::Trailer) return std::nullopt;
  out.push_back(kGifTrailer);
  return std::optional<Bytes>(std::move(out));
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string>
finish_metadata(std::vector<std::uint8_t> encoded, ImageFormat target_format, bool strip_color_profile,
                const std::optional<std::vector<std::uint8_t>>& profile, bool has_alpha) {
  const bool use_profile = profile.has_value() && !strip_color_profile;
  static const std::optional<Bytes> kNoProfile;
  switch (target_format) {
    case ImageFormat::Jpeg: return finish_jpeg(encoded, use_profile ? profile : kNoProfile);
    case ImageFormat::Png: return finish_png(encoded, use_profile ? profile : kNoProfile);
    case ImageFormat::Webp:
      // A WebP with transparency never carries the profile; without one to add, the encoder's
      // simple file already carries nothing else. Its pixels are always RGB.
      if (!use_profile || has_alpha || !profile_fits(*profile, false)) return encoded;
      return finish_webp(encoded, *profile);
    default: return encoded;  // TIFF, GIF, BMP and AVIF outputs never carry a profile
  }
}

std::expected<std::optional<std::vector<std::uint8_t>>, std::string>
strip_original_metadata(std::span<const std::uint8_t> source, ImageFormat format, bool strip_color_profile) {
  // A profile that a re-encoding would not carry (damaged, or larger than any real one) is not
  // passed on in the original either; the other colour chunks of a PNG stay.
  const bool keep_profile = !strip_color_profile && extract_icc_profile(source, format).has_value();
  switch (format) {
    case ImageFormat::Jpeg: return strip_jpeg(source, !keep_profile);
    case ImageFormat::Png: return strip_png(source, strip_color_profile, keep_profile);
    case ImageFormat::Webp: return strip_webp(source, keep_profile);
    case ImageFormat::Gif: return strip_gif(source);
    case ImageFormat::Bmp: return strip_bmp(source);
    default: return std::nullopt;  // a TIFF's metadata is spread through its directories
  }
}

}  // namespace vantorel::metadata
