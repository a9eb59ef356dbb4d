/*
 * Checks check_source, decode_source and decode_source_size against images of each supported
 * format. A corpus table states, per file, whether check_source refuses it and with which error,
 * whether decoding then fails, or which stored size and PixelLayout it decodes to. Other tables
 * build small PNG, TIFF, GIF, BMP and JPEG images in memory, through libpng, libtiff, libjpeg, the
 * test encoders or hand-assembled bytes, and compare every decoded sample, read as doubles through
 * samples_of, with expected values. Some tests take their reference pixels from command-line tools
 * run through test::run_command, and every test that reads the corpus skips when
 * test::have_corpus() is false.
 */
#include "formats/decode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include "formats/byte_strings.h"
#include "support/image_fixtures.h"
#include "formats/source_check.h"
#include "support/test_support.h"

namespace vantorel::formats {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::le16;
using test::le32;
using test::operator+;

// Every sample of an image as a number, whatever its type.
std::vector<double> samples_of(const DecodedImage& image) {
  // Samples per image are pixels times channels, so a 2-pixel GreyAlpha8 image gives 4 values and
  // a 1-pixel Rgb8 image gives 3.
  const std::size_t n = image.pixel_count() * channel_count(image.layout);
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The sample width decides how the buffer is read: 1 and 2 bytes as unsigned integers, any
    // other width as float, which is how RgbF32 and RgbaF32 come through; turning all of them into
    // double lets one vector comparison serve every layout.
    switch (bytes_per_sample(image.layout)) {
      case 1: out[i] = image.samples<std::uint8_t>()[i]; break;
      case 2: out[i] = image.samples<std::uint16_t>()[i]; break;
      default: out[i] = image.samples<float>()[i]; break;
    }
  }
  return out;
}

// Copies the values into bytes in the host's own byte order; the TIFF tables pass these as the
// samples of 16-bit and float cases, so their expected values can be written as plain numbers.
template <class T> Bytes native_bytes(const std::vector<T>& values) {
  Bytes out(values.size() * sizeof(T));
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

// ---- the corpus -------------------------------------------------------------------------------

struct CorpusExpectation {
  // Set when check_source must fail, and with exactly this error; the corpus test then stops
  // before decoding.
  std::optional<SourceCheckError> refused;  // check_source refuses it
  // Set when check_source accepts the file but decode_source and decode_source_size must both
  // fail.
  bool undecodable = false;                 // passes the checks, fails to decode
  std::uint32_t width = 0, height = 0;      // stored size, before any orientation
  // Read only for files that decode; the refused and undecodable helpers leave it at Rgb8.
  PixelLayout layout = PixelLayout::Rgb8;
};
// These three build every corpus expectation by aggregate initialisation: refused fills only the
// first member, undecodable the first two and decodes all five, so the fields left out keep their
// defaults.
CorpusExpectation refused(SourceCheckError kind) { return {kind}; }
CorpusExpectation undecodable() { return {std::nullopt, true}; }
CorpusExpectation decodes(std::uint32_t w, std::uint32_t h, PixelLayout layout) {
  return {std::nullopt, false, w, h, layout};
}

// Pairs a corpus file name, as passed to test::corpus_file, with what the checks and decoders must
// make of it.
struct CorpusCase {
  const char* file;
  CorpusExpectation want;
};
// Sizes as measured by third-party tools (the corpus manifest); layouts are this decoder's
// choice for what each file holds.
const CorpusCase corpus_cases[] = {
    {"apng-16bit.png", refused(SourceCheckError::Animated)},
    {"apng-animated-num-plays.png", refused(SourceCheckError::Animated)},
    {"apng-dispose-previous.png", refused(SourceCheckError::Animated)},
    {"apng-single-frame-actl.png", refused(SourceCheckError::Animated)},
    {"avif-input-unsupported.avif", refused(SourceCheckError::UnsupportedFormat)},
    {"bmp-24bit-photo-crop.bmp", decodes(119, 96, PixelLayout::Rgb8)},
    {"bmp-24bit-video.bmp", decodes(150, 103, PixelLayout::Rgb8)},
    {"bmp-32bit-paintnet-gray-alpha.bmp", decodes(32, 32, PixelLayout::Rgba8)},
    {"bmp-rle8-hopper.bmp", decodes(128, 128, PixelLayout::Rgb8)},
    {"bmpsuite-bad-badbitcount.bmp", undecodable()},
    {"bmpsuite-bad-badfilesize.bmp", refused(SourceCheckError::Truncated)},
    {"bmpsuite-bad-badheadersize.bmp", decodes(127, 64, PixelLayout::Rgb8)},
    {"bmpsuite-bad-badpalettesize.bmp", decodes(127, 64, PixelLayout::Rgb8)},
    {"bmpsuite-bad-badwidth.bmp", undecodable()},
    {"bmpsuite-bad-pal8badindex.bmp", decodes(127, 64, PixelLayout::Rgb8)},
    {"bmpsuite-bad-rletopdown.bmp", decodes(127, 64, PixelLayout::Rgb8)},
    {"bmpsuite-good-pal1.bmp", decodes(127, 64, PixelLayout::Rgb8)},
    {"bmpsuite-good-pal1bg.bmp", decodes(127, 64, PixelLayout::Rgb8)},
    {"bmpsuite-good-pal4.bmp", decodes(127, 64, PixelLayout::Rgb8)},
    {"bmpsuite-good-pal8-0.bmp", decodes(127, 64, PixelLayout::Rgb8)},
    {"bmpsuite-good-pal8.bmp", decodes(127, 64, PixelLayout::Rgb8)},
    {"bmpsuite-good-pal8nonsquare.bmp", decodes(127, 32, PixelLayout::Rgb8)},
    {"bmpsuite-good-pal8v4.bmp", decodes(127, 64, PixelLayout::Rgb8)},
    {"bmpsuite-good-pal8v5.bmp", decodes(127, 64, PixelLayout::Rgb8)},
    {"bmpsuite-good-pal8w124.bmp", decodes(124, 61, PixelLayout::Rgb8)},
    {"bmpsuite-good-rgb16-565pal.bmp", decodes(127, 64, PixelLayout::Rgb8)},
    {"bmpsuite-good-rgb16.bmp", decodes(127, 64, PixelLayout::Rgb8)},
    {"bmpsuite-good-rgb24.bmp", decodes(127, 64, PixelLayout::Rgb8)},
    {"bmpsuite-good-rgb24pal.bmp", decodes(127, 64, PixelLayout::Rgb8)},
    {"bmpsuite-good-rgb32.bmp", decodes(127, 64, PixelLayout::Rgb8)},
    {"bmpsuite-good-rgb32bf.bmp", decodes(127, 64, PixelLayout::Rgb8)},
    {"bmpsuite-questionable-pal1p1.bmp", decodes(127, 64, PixelLayout::Rgb8)},
    {"bmpsuite-questionable-pal2.bmp", decodes(127, 64, PixelLayout::Rgb8)},
    {"bmpsuite-questionable-pal4rletrns.bmp", decodes(127, 64, PixelLayout::Rgba8)},
    {"bmpsuite-questionable-pal8os2v2.bmp", decodes(127, 64, PixelLayout::Rgb8)},
    {"bmpsuite-questionable-rgb16-231.bmp", decodes(127, 64, PixelLayout::Rgb8)},
    {"bmpsuite-questionable-rgb24png.bmp", undecodable()},
    {"bmpsuite-questionable-rgb32-111110.bmp", decodes(127, 64, PixelLayout::Rgb8)},
    {"bmpsuite-questionable-rgb32fakealpha.bmp", decodes(127, 64, PixelLayout::Rgb8)},
    {"bmpsuite-questionable-rgba16-4444.bmp", decodes(127, 64, PixelLayout::Rgba8)},
    {"gif-5bpp.gif", decodes(150, 103, PixelLayout::Rgb8)},
    {"gif-87a-1x1-comment.gif", decodes(1, 1, PixelLayout::Rgb8)},
    {"gif-animated-comment-after-last-frame.gif", refused(SourceCheckError::Animated)},
    {"gif-animated-dispose-background.gif", refused(SourceCheckError::Animated)},
    {"gif-animated-img2pdf.gif", refused(SourceCheckError::Animated)},
    {"gif-animated-loop-3.gif", refused(SourceCheckError::Animated)},
    {"gif-decompression-bomb.gif", refused(SourceCheckError::Truncated)},
    {"gif-exiftool-8x8.gif", decodes(8, 8, PixelLayout::Rgb8)},
    {"gif-hopper.gif", decodes(128, 128, PixelLayout::Rgb8)},
    {"gif-single-frame.gif", decodes(150, 103, PixelLayout::Rgb8)},
    {"gif-transparent.gif", decodes(200, 150, PixelLayout::Rgba8)},
    {"ico-input-unsupported.ico", refused(SourceCheckError::UnsupportedFormat)},
    {"jpeg-12bit.jpg", undecodable()},
    {"jpeg-16bit-quant-tables-sof1.jpg", decodes(128, 128, PixelLayout::Rgb8)},
    {"jpeg-20000x14000-gray-280mp.jpg", decodes(20000, 14000, PixelLayout::Grey8)},
    {"jpeg-arithmetic-coded-fuzz-derived.jpg", decodes(32, 288, PixelLayout::Rgb8)},
    {"jpeg-cmyk-adobe-transform0-comment.jpg", decodes(256, 256, PixelLayout::Rgb8)},
    {"jpeg-cmyk-adobe-transform0-jfif.jpg", decodes(150, 103, PixelLayout::Rgb8)},
    {"jpeg-cmyk-ycck-adobe-exif-xmp.jpg", decodes(100, 100, PixelLayout::Rgb8)},
    {"jpeg-cmyk-ycck-adobe-no-profile.jpg", decodes(500, 333, PixelLayout::Rgb8)},
    {"jpeg-cmyk-ycck-small.jpg", decodes(115, 48, PixelLayout::Rgb8)},
    {"jpeg-exif-corrupt-infinite-loop.jpg", decodes(8, 8, PixelLayout::Rgb8)},
    {"jpeg-exif-huge-tag-header-only.jpg", refused(SourceCheckError::Truncated)},
    {"jpeg-exif-invalid.jpg", decodes(200, 200, PixelLayout::Rgb8)},
    {"jpeg-exif-only-no-image-data.jpg", refused(SourceCheckError::Truncated)},
    {"jpeg-exif-orientation-1-landscape-600x450.jpg", decodes(600, 450, PixelLayout::Rgb8)},
    {"jpeg-exif-orientation-1-letter-f.jpg", decodes(40, 80, PixelLayout::Rgb8)},
    {"jpeg-exif-orientation-2-hopper.jpg", decodes(128, 128, PixelLayout::Rgb8)},
    {"jpeg-exif-orientation-2-landscape-600x450.jpg", decodes(600, 450, PixelLayout::Rgb8)},
    {"jpeg-exif-orientation-2-letter-f.jpg", decodes(40, 80, PixelLayout::Rgb8)},
    {"jpeg-exif-orientation-3-landscape-600x450.jpg", decodes(600, 450, PixelLayout::Rgb8)},
    {"jpeg-exif-orientation-3-letter-f.jpg", decodes(40, 80, PixelLayout::Rgb8)},
    {"jpeg-exif-orientation-4-landscape-600x450.jpg", decodes(600, 450, PixelLayout::Rgb8)},
    {"jpeg-exif-orientation-4-letter-f.jpg", decodes(40, 80, PixelLayout::Rgb8)},
    {"jpeg-exif-orientation-5-landscape-600x450.jpg", decodes(450, 600, PixelLayout::Rgb8)},
    {"jpeg-exif-orientation-5-letter-f.jpg", decodes(80, 40, PixelLayout::Rgb8)},
    {"jpeg-exif-orientation-6-hopper.jpg", decodes(128, 128, PixelLayout::Rgb8)},
    {"jpeg-exif-orientation-6-landscape-600x450.jpg", decodes(450, 600, PixelLayout::Rgb8)},
    {"jpeg-exif-orientation-6-letter-f.jpg", decodes(80, 40, PixelLayout::Rgb8)},
    {"jpeg-exif-orientation-6-makernote-8x8.jpg", decodes(8, 8, PixelLayout::Rgb8)},
    {"jpeg-exif-orientation-7-landscape-600x450.jpg", decodes(450, 600, PixelLayout::Rgb8)},
    {"jpeg-exif-orientation-7-letter-f.jpg", decodes(80, 40, PixelLayout::Rgb8)},
    {"jpeg-exif-orientation-8-landscape-600x450.jpg", decodes(450, 600, PixelLayout::Rgb8)},
    {"jpeg-exif-orientation-8-letter-f.jpg", decodes(80, 40, PixelLayout::Rgb8)},
    {"jpeg-exif-orientation-8-pentax-8x8.jpg", decodes(8, 8, PixelLayout::Rgb8)},
    {"jpeg-extended-xmp-3-segments.jpg", decodes(8, 8, PixelLayout::Rgb8)},
    {"jpeg-grayscale-q50-2x2.jpg", decodes(150, 103, PixelLayout::Grey8)},
    {"jpeg-grayscale.jpg", decodes(227, 149, PixelLayout::Grey8)},
    {"jpeg-icc-7-app2-segments-progressive.jpg", decodes(425, 250, PixelLayout::Rgb8)},
    {"jpeg-icc-app2-after-sof-gray.jpg", decodes(10, 10, PixelLayout::Grey8)},
    {"jpeg-icc-srgb-gray.jpg", decodes(1, 1, PixelLayout::Grey8)},
    {"jpeg-iptc-app13.jpg", decodes(640, 480, PixelLayout::Rgb8)},
    {"jpeg-lossless-sof3-16bit.jpg", undecodable()},
    {"jpeg-lossless-sof3-8bit.jpg", undecodable()},
    {"jpeg-makernote-canon-8x8.jpg", decodes(8, 8, PixelLayout::Rgb8)},
    {"jpeg-makernote-nikon-8x8.jpg", decodes(8, 8, PixelLayout::Rgb8)},
    {"jpeg-mpo-stereo.jpg", decodes(640, 480, PixelLayout::Rgb8)},
    {"jpeg-photo-15mp-wide-6000x2500.jpg", decodes(6000, 2500, PixelLayout::Rgb8)},
    {"jpeg-photo-3mp-hp-photosmart.jpg", decodes(2048, 1536, PixelLayout::Rgb8)},
    {"jpeg-photo-4mp-canon-70d-photoshop-irb.jpg", decodes(2560, 1600, PixelLayout::Rgb8)},
    {"jpeg-photo-4mp-olympus-com-exif-xmp.jpg", decodes(2560, 1600, PixelLayout::Rgb8)},
    {"jpeg-photo-4mp-sony-progressive-com.jpg", decodes(2560, 1600, PixelLayout::Rgb8)},
    {"jpeg-photo-5mp-konica-minolta.jpg", decodes(2560, 1920, PixelLayout::Rgb8)},
    {"jpeg-photo-6mp-flickr.jpg", decodes(2725, 2225, PixelLayout::Rgb8)},
    {"jpeg-photo-6mp-pentax-k7.jpg", decodes(3000, 1993, PixelLayout::Rgb8)},
    {"jpeg-photo-8mp-picos-de-europa-420.jpg", decodes(3264, 2448, PixelLayout::Rgb8)},
    {"jpeg-photo-8mp-progressive-q46-no-exif.jpg", decodes(3840, 2160, PixelLayout::Rgb8)},
    {"jpeg-photo-8mp-srgb-icc-no-camera-exif.jpg", decodes(3840, 2160, PixelLayout::Rgb8)},
    {"jpeg-progressive-ijg.jpg", decodes(227, 149, PixelLayout::Rgb8)},
    {"jpeg-progressive-missing-dc.jpg", decodes(8, 8, PixelLayout::Grey8)},
    {"jpeg-progressive-separate-dc.jpg", decodes(150, 103, PixelLayout::Rgb8)},
    {"jpeg-progressive-truncated.jpg", decodes(150, 103, PixelLayout::Rgb8)},
    {"jpeg-progressive.jpg", decodes(150, 103, PixelLayout::Rgb8)},
    {"jpeg-q100-mozilla-1x1.jpg", decodes(1, 1, PixelLayout::Rgb8)},
    {"jpeg-q50-411.jpg", decodes(150, 103, PixelLayout::Rgb8)},
    {"jpeg-q50-420.jpg", decodes(150, 103, PixelLayout::Rgb8)},
    {"jpeg-q50-422.jpg", decodes(150, 103, PixelLayout::Rgb8)},
    {"jpeg-q50-440.jpg", decodes(150, 103, PixelLayout::Rgb8)},
    {"jpeg-q50-444.jpg", decodes(150, 103, PixelLayout::Rgb8)},
    {"jpeg-truncated.jpg", refused(SourceCheckError::Truncated)},
    {"jpeg-ultrahdr-gain-map-truncated.jpg", refused(SourceCheckError::Truncated)},
    {"jpeg-xmp-iptc-icc.jpg", decodes(2000, 1072, PixelLayout::Rgb8)},
    {"jxl-input-unsupported.jxl", refused(SourceCheckError::UnsupportedFormat)},
    {"png-16bit-gray-alpha-iccp.png", decodes(109, 96, PixelLayout::GreyAlpha16)},
    {"png-content-with-jpg-extension.jpg", decodes(150, 103, PixelLayout::Rgb8)},
    {"png-exif-chunk-before-idat.png", decodes(256, 192, PixelLayout::Rgba8)},
    {"png-exif-chunk-pngsuite.png", decodes(32, 32, PixelLayout::Rgb8)},
    {"png-iccp-srgb2014.png", decodes(120, 96, PixelLayout::Rgb8)},
    {"png-iccp.png", decodes(57, 57, PixelLayout::Rgba8)},
    {"png-idat-after-image-end.png", decodes(128, 128, PixelLayout::Rgb8)},
    {"png-interlaced-rgba.png", decodes(162, 150, PixelLayout::Rgba8)},
    {"png-itxt-tiny.png", decodes(7, 13, PixelLayout::Rgb8)},
    {"png-photo-2048x1536-iccp-ztxt.png", decodes(2048, 1536, PixelLayout::Rgb8)},
    {"png-truncated-end-chunk.png", refused(SourceCheckError::Truncated)},
    {"png-truncated-go.png", refused(SourceCheckError::Truncated)},
    {"png-truncated.png", refused(SourceCheckError::Truncated)},
    {"png-zlib-error.png", undecodable()},
    {"pngsuite-basi0g08.png", decodes(32, 32, PixelLayout::Grey8)},
    {"pngsuite-basi2c16.png", decodes(32, 32, PixelLayout::Rgb16)},
    {"pngsuite-basi3p08.png", decodes(32, 32, PixelLayout::Rgb8)},
    {"pngsuite-basi4a16.png", decodes(32, 32, PixelLayout::GreyAlpha16)},
    {"pngsuite-basi6a08.png", decodes(32, 32, PixelLayout::Rgba8)},
    {"pngsuite-basn0g01.png", decodes(32, 32, PixelLayout::Grey8)},
    {"pngsuite-basn0g02.png", decodes(32, 32, PixelLayout::Grey8)},
    {"pngsuite-basn0g04.png", decodes(32, 32, PixelLayout::Grey8)},
    {"pngsuite-basn0g08.png", decodes(32, 32, PixelLayout::Grey8)},
    {"pngsuite-basn0g16.png", decodes(32, 32, PixelLayout::Grey16)},
    {"pngsuite-basn2c08.png", decodes(32, 32, PixelLayout::Rgb8)},
    {"pngsuite-basn2c16.png", decodes(32, 32, PixelLayout::Rgb16)},
    {"pngsuite-basn3p01.png", decodes(32, 32, PixelLayout::Rgb8)},
    {"pngsuite-basn3p02.png", decodes(32, 32, PixelLayout::Rgb8)},
    {"pngsuite-basn3p04.png", decodes(32, 32, PixelLayout::Rgb8)},
    {"pngsuite-basn3p08.png", decodes(32, 32, PixelLayout::Rgb8)},
    {"pngsuite-basn4a08.png", decodes(32, 32, PixelLayout::GreyAlpha8)},
    {"pngsuite-basn4a16.png", decodes(32, 32, PixelLayout::GreyAlpha16)},
    {"pngsuite-basn6a08.png", decodes(32, 32, PixelLayout::Rgba8)},
    {"pngsuite-basn6a16.png", decodes(32, 32, PixelLayout::Rgba16)},
    {"pngsuite-bgbn4a08.png", decodes(32, 32, PixelLayout::GreyAlpha8)},
    {"pngsuite-bgwn6a08.png", decodes(32, 32, PixelLayout::Rgba8)},
    {"pngsuite-bgyn6a16.png", decodes(32, 32, PixelLayout::Rgba16)},
    {"pngsuite-ccwn2c08.png", decodes(32, 32, PixelLayout::Rgb8)},
    {"pngsuite-cdfn2c08.png", decodes(8, 32, PixelLayout::Rgb8)},
    {"pngsuite-cdhn2c08.png", decodes(32, 8, PixelLayout::Rgb8)},
    {"pngsuite-cdsn2c08.png", decodes(8, 8, PixelLayout::Rgb8)},
    {"pngsuite-cdun2c08.png", decodes(32, 32, PixelLayout::Rgb8)},
    {"pngsuite-ch1n3p04.png", decodes(32, 32, PixelLayout::Rgb8)},
    {"pngsuite-ch2n3p08.png", decodes(32, 32, PixelLayout::Rgb8)},
    {"pngsuite-cm0n0g04.png", decodes(32, 32, PixelLayout::Grey8)},
    {"pngsuite-cm7n0g04.png", decodes(32, 32, PixelLayout::Grey8)},
    {"pngsuite-cm9n0g04.png", decodes(32, 32, PixelLayout::Grey8)},
    {"pngsuite-cs3n2c16.png", decodes(32, 32, PixelLayout::Rgb16)},
    {"pngsuite-cs3n3p08.png", decodes(32, 32, PixelLayout::Rgb8)},
    {"pngsuite-cs5n2c08.png", decodes(32, 32, PixelLayout::Rgb8)},
    {"pngsuite-cs8n2c08.png", decodes(32, 32, PixelLayout::Rgb8)},
    {"pngsuite-ct0n0g04.png", decodes(32, 32, PixelLayout::Grey8)},
    {"pngsuite-ct1n0g04.png", decodes(32, 32, PixelLayout::Grey8)},
    {"pngsuite-cten0g04.png", decodes(32, 32, PixelLayout::Grey8)},
    {"pngsuite-ctfn0g04.png", decodes(32, 32, PixelLayout::Grey8)},
    {"pngsuite-ctgn0g04.png", decodes(32, 32, PixelLayout::Grey8)},
    {"pngsuite-cthn0g04.png", decodes(32, 32, PixelLayout::Grey8)},
    {"pngsuite-ctzn0g04.png", decodes(32, 32, PixelLayout::Grey8)},
    {"pngsuite-f00n2c08.png", decodes(32, 32, PixelLayout::Rgb8)},
    {"pngsuite-f01n2c08.png", decodes(32, 32, PixelLayout::Rgb8)},
    {"pngsuite-f02n2c08.png", decodes(32, 32, PixelLayout::Rgb8)},
    {"pngsuite-f03n2c08.png", decodes(32, 32, PixelLayout::Rgb8)},
    {"pngsuite-f04n2c08.png", decodes(32, 32, PixelLayout::Rgb8)},
    {"pngsuite-g03n2c08.png", decodes(32, 32, PixelLayout::Rgb8)},
    {"pngsuite-g04n0g16.png", decodes(32, 32, PixelLayout::Grey16)},
    {"pngsuite-g05n3p04.png", decodes(32, 32, PixelLayout::Rgb8)},
    {"pngsuite-g07n2c08.png", decodes(32, 32, PixelLayout::Rgb8)},
    {"pngsuite-g10n0g16.png", decodes(32, 32, PixelLayout::Grey16)},
    {"pngsuite-g25n2c08.png", decodes(32, 32, PixelLayout::Rgb8)},
    {"pngsuite-oi2n0g16.png", decodes(32, 32, PixelLayout::Grey16)},
    {"pngsuite-oi4n2c16.png", decodes(32, 32, PixelLayout::Rgb16)},
    {"pngsuite-pp0n6a08.png", decodes(32, 32, PixelLayout::Rgba8)},
    {"pngsuite-ps1n2c16.png", decodes(32, 32, PixelLayout::Rgb16)},
    {"pngsuite-ps2n0g08.png", decodes(32, 32, PixelLayout::Grey8)},
    {"pngsuite-s09n3p02.png", decodes(9, 9, PixelLayout::Rgb8)},
    {"pngsuite-s32i3p04.png", decodes(32, 32, PixelLayout::Rgb8)},
    {"pngsuite-s39i3p04.png", decodes(39, 39, PixelLayout::Rgb8)},
    {"pngsuite-s40n3p04.png", decodes(40, 40, PixelLayout::Rgb8)},
    {"pngsuite-tbbn3p08.png", decodes(32, 32, PixelLayout::Rgba8)},
    {"pngsuite-tbwn0g16.png", decodes(32, 32, PixelLayout::GreyAlpha16)},
    {"pngsuite-tm3n3p02.png", decodes(32, 32, PixelLayout::Rgba8)},
    {"pngsuite-tp0n3p08.png", decodes(32, 32, PixelLayout::Rgb8)},
    {"pngsuite-tp1n3p08.png", decodes(32, 32, PixelLayout::Rgba8)},
    {"pngsuite-xc1n0g08.png", undecodable()},
    {"pngsuite-xc9n2c08.png", undecodable()},
    {"pngsuite-xcsn0g01.png", undecodable()},
    {"pngsuite-xd0n2c08.png", undecodable()},
    {"pngsuite-xd3n2c08.png", undecodable()},
    {"pngsuite-xhdn0g08.png", undecodable()},
    {"pngsuite-xlfn0g04.png", refused(SourceCheckError::UnsupportedFormat)},
    {"pngsuite-xs1n0g01.png", refused(SourceCheckError::UnsupportedFormat)},
    {"pngsuite-xs2n0g01.png", refused(SourceCheckError::UnsupportedFormat)},
    {"pngsuite-xs4n0g01.png", refused(SourceCheckError::UnsupportedFormat)},
    {"pngsuite-xs7n0g01.png", refused(SourceCheckError::UnsupportedFormat)},
    {"pngsuite-z00n2c08.png", decodes(32, 32, PixelLayout::Rgb8)},
    {"pngsuite-z03n2c08.png", decodes(32, 32, PixelLayout::Rgb8)},
    {"pngsuite-z06n2c08.png", decodes(32, 32, PixelLayout::Rgb8)},
    {"pngsuite-z09n2c08.png", decodes(32, 32, PixelLayout::Rgb8)},
    {"ppm-input-unsupported.ppm", refused(SourceCheckError::UnsupportedFormat)},
    {"tiff-16bit-gray-bigendian.tif", decodes(64, 64, PixelLayout::Grey16)},
    {"tiff-16bit-gray.tiff", decodes(150, 103, PixelLayout::Grey16)},
    {"tiff-16bit-rgb-deflate-pillow.tiff", decodes(100, 40, PixelLayout::Rgb16)},
    {"tiff-16bit-rgb-deflate.tiff", decodes(150, 103, PixelLayout::Rgb16)},
    {"tiff-bigendian-uncompressed.tiff", decodes(150, 103, PixelLayout::Rgb8)},
    {"tiff-bigtiff-littleendian.tif", refused(SourceCheckError::UnsupportedFormat)},
    {"tiff-ccitt-g4.tiff", decodes(153, 55, PixelLayout::Grey8)},
    {"tiff-cmyk-8bit-bigendian.tif", decodes(73, 43, PixelLayout::Rgb8)},
    {"tiff-cmyk-jpeg-strip.tif", decodes(100, 100, PixelLayout::Rgb8)},
    {"tiff-cmyk-uncompressed-inkset.tif", decodes(115, 48, PixelLayout::Rgb8)},
    {"tiff-exif-orientation-1-g4.tif", decodes(590, 88, PixelLayout::Grey8)},
    {"tiff-exif-orientation-3-g4.tif", decodes(590, 88, PixelLayout::Grey8)},
    {"tiff-exif-orientation-5-g4.tif", decodes(88, 590, PixelLayout::Grey8)},
    {"tiff-exif-orientation-7-g4.tif", decodes(88, 590, PixelLayout::Grey8)},
    {"tiff-float32-gray-lzw-predictor3.tif", decodes(200, 200, PixelLayout::RgbF32)},
    {"tiff-float32-gray-no-photometric-tag.tiff", decodes(128, 128, PixelLayout::RgbF32)},
    {"tiff-float32-rgb-gradient.tiff", decodes(256, 1, PixelLayout::RgbF32)},
    {"tiff-icc-profile.tif", decodes(128, 128, PixelLayout::Rgb8)},
    {"tiff-lzw.tiff", decodes(150, 100, PixelLayout::Rgb8)},
    {"tiff-multipage.tiff", decodes(10, 10, PixelLayout::Rgb8)},
    {"tiff-multistrip-deflate.tiff", decodes(150, 103, PixelLayout::Rgb8)},
    {"tiff-palette-1bit-bigendian.tiff", decodes(157, 151, PixelLayout::Rgb8)},
    {"tiff-palette-4bit-bigendian.tiff", decodes(157, 151, PixelLayout::Rgb8)},
    {"tiff-palette-8bit-bigendian.tiff", decodes(157, 151, PixelLayout::Rgb8)},
    {"tiff-palette-8bit-deflate.tiff", decodes(150, 103, PixelLayout::Rgb8)},
    {"tiff-planar-16bit-rgba.tiff", decodes(100, 40, PixelLayout::Rgba16)},
    {"tiff-signed-int16-gray.tif", decodes(64, 64, PixelLayout::Grey16)},
    {"tiff-tiled-64x64.tiff", decodes(150, 103, PixelLayout::Rgb8)},
    {"tiff-ycbcr-jpeg.tif", decodes(480, 360, PixelLayout::Rgb8)},
    {"webp-anim-frame-single-vp8.webp", decodes(82, 82, PixelLayout::Rgb8)},
    {"webp-animated-loop-3.webp", refused(SourceCheckError::Animated)},
    {"webp-animated-rotating-squares.webp", refused(SourceCheckError::Animated)},
    {"webp-exif-orientation-2.webp", decodes(128, 128, PixelLayout::Rgb8)},
    {"webp-exif-orientation-3.webp", decodes(128, 128, PixelLayout::Rgb8)},
    {"webp-exif-orientation-4.webp", decodes(128, 128, PixelLayout::Rgb8)},
    {"webp-exif-orientation-7.webp", decodes(128, 128, PixelLayout::Rgb8)},
    {"webp-lossless-1bpp-palette.webp", decodes(75, 100, PixelLayout::Rgb8)},
    {"webp-lossless-rgba-tux.webp", decodes(386, 395, PixelLayout::Rgba8)},
    {"webp-lossless.webp", decodes(150, 100, PixelLayout::Rgb8)},
    {"webp-lossy-alpha-300x300.webp", decodes(300, 300, PixelLayout::Rgba8)},
    {"webp-lossy-alpha.webp", decodes(200, 150, PixelLayout::Rgba8)},
    {"webp-lossy-exif-xmp-alpha.webp", decodes(1, 1, PixelLayout::Rgba8)},
    {"webp-lossy-exif.webp", decodes(480, 360, PixelLayout::Rgb8)},
    {"webp-lossy-hopper.webp", decodes(128, 128, PixelLayout::Rgb8)},
    {"webp-lossy-simple.webp", decodes(150, 103, PixelLayout::Rgb8)},
};

class CorpusFile : public testing::TestWithParam<CorpusCase> {};
TEST_P(CorpusFile, ChecksAndDecodesAsExpected) {
  // Skips rather than fails when the corpus is absent.
  if (!test::have_corpus()) GTEST_SKIP() << "corpus not present";
  const CorpusCase& c = GetParam();
  const Bytes bytes = test::read_bytes(test::corpus_file(c.file));
  // The checks run first; a refused file is never handed to the decoders in this test.
  const auto checked = check_source(bytes);
  if (c.want.refused) {
    ASSERT_FALSE(checked.has_value());
    // The exact error kind must match, so Animated, Truncated and UnsupportedFormat are told
    // apart.
    EXPECT_EQ(checked.error(), *c.want.refused);
    return;
  }
  // describe turns the SourceCheckError into text for the failure message.
  ASSERT_TRUE(checked.has_value()) << describe(checked.error());
  const auto image = decode_source(bytes);
  // The size-only path runs on every accepted file so that it is held to the same outcome as the
  // full decode.
  const auto size = decode_source_size(bytes);
  if (c.want.undecodable) {
    ASSERT_FALSE(image.has_value());
    EXPECT_FALSE(image.error().empty());
    ASSERT_FALSE(size.has_value());
    // Both paths must fail with the same message, so a caller gets one description whichever of
    // them it called.
    EXPECT_EQ(size.error(), image.error());
    return;
  }
  ASSERT_TRUE(image.has_value()) << image.error();
  EXPECT_EQ(image->width, c.want.width);
  EXPECT_EQ(image->height, c.want.height);
  EXPECT_EQ(image->layout, c.want.layout);
  // The buffer length must equal image_byte_size for the expected size and layout; value() throws
  // if that size cannot be given, which fails the test.
  EXPECT_EQ(image->pixels.size(), image_byte_size(c.want.width, c.want.height, c.want.layout).value());
  ASSERT_TRUE(size.has_value());
  // decode_source_size must report the same stored size as the full decode.
  EXPECT_EQ(size->width, c.want.width);
  EXPECT_EQ(size->height, c.want.height);
}
// Test names come from file names with each non-alphanumeric character turned into an underscore,
// as gtest names allow only letters, digits and underscores: jpeg-q50-420.jpg becomes
// jpeg_q50_420_jpg.
INSTANTIATE_TEST_SUITE_P(Table, CorpusFile, testing::ValuesIn(corpus_cases), [](const auto& c) {
  std::string name = c.param.file;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

// libjpeg-turbo's own djpeg is the reference for JPEG pixels: same library, same settings, so
// the RGB and grey output must match byte for byte.
TEST(DecodeJpeg, MatchesDjpegExactly) {
  if (!test::have_corpus()) GTEST_SKIP() << "corpus not present";
  for (const char* name :
       {"jpeg-q50-420.jpg", "jpeg-q50-411.jpg", "jpeg-progressive-separate-dc.jpg", "jpeg-grayscale-q50-2x2.jpg",
        "jpeg-arithmetic-coded-fuzz-derived.jpg", "jpeg-16bit-quant-tables-sof1.jpg"}) {
    // The files are checked in turn inside one test; every assertion streams the name so a failure
    // says which file it was.
    const auto path = test::corpus_file(name);
    // djpeg -pnm writes a binary PGM (P5) for grey and a PPM (P6) for colour to standard output;
    // the path is single-quoted for the shell.
    const auto ppm = test::run_command("djpeg -pnm '" + path.string() + "'");
    ASSERT_EQ(ppm.status, 0) << name;
    // P5/P6 header: magic, width, height, maxval, one whitespace byte, then the samples.
    std::istringstream header(ppm.out);
    std::string magic;
    unsigned w = 0, h = 0, max = 0;
    header >> magic >> w >> h >> max;
    // tellg stops right after maxval, and the +1 skips the one whitespace byte before the samples:
    // for the header P6, newline, 150 103, newline, 255, newline, tellg is 14 and the samples
    // start at 15.
    const std::size_t data_at = static_cast<std::size_t>(header.tellg()) + 1;
    const auto image = decode_source(test::read_bytes(path)).value();
    ASSERT_EQ(image.width, w) << name;
    // Comparing byte counts also checks the height and the channel count: a P6 body holds 3 bytes
    // per pixel and a P5 body 1, so a grey image decoded as RGB would differ in length.
    ASSERT_EQ(image.pixels.size(), ppm.out.size() - data_at) << name;
    // memcmp demands identical bytes, with no tolerance for rounding.
    EXPECT_EQ(std::memcmp(image.pixels.data(), ppm.out.data() + data_at, image.pixels.size()), 0) << name;
  }
}

// An animated WebP decodes to its first frame as libwebp's own tools give it (webpmux takes the
// frame out, dwebp decodes it), placed at its offset on a canvas that is transparent elsewhere.
TEST(DecodeWebp, AnimationGivesItsFirstFrameOnTheCanvas) {
  if (!test::have_corpus()) GTEST_SKIP() << "corpus not present";
  // 80 x 80 canvas; frame 1 is 55 x 55 at (12, 12), with alpha.
  const auto source = test::corpus_file("webp-animated-rotating-squares.webp");
  test::TempDir dir;
  const auto frame = dir / "frame1.webp";
  // webpmux writes frame 1 alone as a WebP file; its messages, stderr included, go into the
  // captured output rather than the test log.
  ASSERT_EQ(test::run_command("webpmux -get frame 1 '" + source.string() + "' -o '" + frame.string() + "' 2>&1").status,
            0);
  // dwebp decodes that frame to PAM on standard output (-o -); its stderr is discarded so only the
  // image reaches pam.out.
  const auto pam = test::run_command("dwebp -pam -o - '" + frame.string() + "' 2>/dev/null");
  ASSERT_EQ(pam.status, 0);
  // The PAM header ends with the line ENDHDR; adding its 7 characters, newline included, gives the
  // offset of the first sample.
  const std::size_t data_at = pam.out.find("ENDHDR\n") + 7;
  // 55 x 55 pixels at 4 bytes each is 12100 bytes, so the reference frame came out as RGBA with no
  // padding.
  ASSERT_EQ(pam.out.size() - data_at, std::size_t{55} * 55 * 4);

  // decode_source is called without check_source, which the corpus table shows refusing this file
  // as Animated; decoding on its own still yields a picture.
  const auto image = decode_source(test::read_bytes(source)).value();
  ASSERT_EQ(image.width, 80u);
  ASSERT_EQ(image.height, 80u);
  // Rgba8, because the canvas outside the frame must be transparent.
  ASSERT_EQ(image.layout, PixelLayout::Rgba8);
  const auto* pixels = image.samples<std::uint8_t>();
  for (std::uint32_t y = 0; y < 80; ++y) {
    for (std::uint32_t x = 0; x < 80; ++x) {
      const std::uint8_t* got = pixels + (std::size_t{y} * 80 + x) * 4;
      // The frame covers 12 to 66 on both axes, since 12 + 55 = 67 is the first column and row
      // past it.
      const bool inside = x >= 12 && x < 67 && y >= 12 && y < 67;
      const std::uint8_t none[4] = {0, 0, 0, 0};
      // Inside, a canvas pixel maps to the frame pixel 12 left and 12 up: canvas (66, 66) is frame
      // pixel 54 x 55 + 54 = 3024, bytes 12096 to 12099, the last four of the frame.
      const std::uint8_t* want = inside ? reinterpret_cast<const std::uint8_t*>(pam.out.data()) + data_at +
                                              (std::size_t{y - 12} * 55 + (x - 12)) * 4
                                        : none;
      // ASSERT stops at the first differing pixel and prints its coordinates instead of reporting
      // up to 6400 failures.
      ASSERT_EQ(std::memcmp(got, want, 4), 0) << x << "," << y;
    }
  }
}

// CMYK files are turned into RGB here. A flat colour survives JPEG coding almost exactly, so
// the conversion is checked on one: Adobe files store inverted CMYK (0 = full ink), others
// store ink amounts.
TEST(DecodeJpeg, CmykAndYcckBecomeRgb) {
  // C, M, Y and K as written to every pixel; the same four bytes go in whichever colour space the
  // file is coded in.
  const Bytes stored = {200, 100, 50, 230};
  struct Row {
    J_COLOR_SPACE space;
    bool adobe;
    std::vector<int> rgb;
  };
  // Worked: inverted gives 200 x 230 / 255 = 180.4, 100 x 230 / 255 = 90.2 and 50 x 230 / 255 =
  // 45.1; plain gives 55 x 25 / 255 = 5.4, 155 x 25 / 255 = 15.2 and 205 x 25 / 255 = 20.1.
  const Row rows[] = {
      // Inverted: R = C * K / 255 on the stored values.
      {JCS_CMYK, true, {180, 90, 45}},
      {JCS_YCCK, true, {180, 90, 45}},
      // Plain: R = (255 - C) * (255 - K) / 255.
      {JCS_CMYK, false, {5, 15, 20}},
  };
  for (const Row& row : rows) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    // jpeg_std_error installs libjpeg's default handlers, which end the process on a fatal error
    // rather than returning.
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    // jpeg_mem_dest allocates the output buffer itself when it starts as null and keeps out and
    // size up to date as it grows; the buffer is released with free below.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = 16;
    cinfo.image_height = 16;
    cinfo.input_components = 4;
    // The input is CMYK in every row; jpeg_set_colorspace then picks whether the file stores CMYK
    // or YCCK, so the YCCK row goes through the decoder's YCCK handling.
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, row.space);
    // Set after jpeg_set_colorspace, which itself turns the Adobe marker on for CMYK and YCCK and
    // would overwrite an earlier setting; with the marker present the decoder must read the values
    // as inverted.
    cinfo.write_Adobe_marker = row.adobe;
    // Quality 100 keeps the flat colour within the tolerance of 2 checked below.
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    Bytes line;
    for (int x = 0; x < 16; ++x) line.insert(line.end(), stored.begin(), stored.end());
    // next_scanline advances with each written row, so the same row is written 16 times.
    while (cinfo.next_scanline < 16) {
      JSAMPROW p = line.data();
      jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The bytes are copied out before the libjpeg buffer is freed.
    const Bytes jpeg(out, out + size);
    std::free(out);

    const auto image = decode_source(jpeg).value();
    ASSERT_EQ(image.layout, PixelLayout::Rgb8);
    // Pixel (8, 8) of the 16 x 16 image, at byte (8 x 16 + 8) x 3 = 408.
    const auto* p = image.samples<std::uint8_t>() + (8 * 16 + 8) * 3;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], row.rgb[c], 2) << "space " << row.space << " adobe " << row.adobe;
  }
}

// ---- PNG: every colour type and depth, written by libpng --------------------------------------

struct PngCase {
  const char* name;
  test::PngSpec spec;
  Bytes rows;  // as PNG stores them
  PixelLayout layout;
  // Expected samples in output order, compared through samples_of.
  std::vector<double> want;
};
// Worked: low bit depths scale to 0..255, so 2-bit 0, 1, 2, 3 become 0, 85, 170, 255 and the 4-bit
// nibbles 7 and 15 become 119 and 255; 16-bit rows are big-endian in the file and come out as
// native numbers, 0x12 0x34 as 0x1234; a grey or RGB tRNS value makes matching pixels transparent
// and the rest opaque, adding an alpha channel, as 200 does in grey_8bit_trns.
const PngCase png_cases[] = {
    {"grey_1bit", {8, 1, 1, PNG_COLOR_TYPE_GRAY}, {0b10110000}, PixelLayout::Grey8, {255, 0, 255, 255, 0, 0, 0, 0}},
    {"grey_2bit", {4, 1, 2, PNG_COLOR_TYPE_GRAY}, {0b00011011}, PixelLayout::Grey8, {0, 85, 170, 255}},
    {"grey_4bit", {2, 1, 4, PNG_COLOR_TYPE_GRAY}, {0x7F}, PixelLayout::Grey8, {119, 255}},
    {"grey_8bit", {2, 1, 8, PNG_COLOR_TYPE_GRAY}, {10, 200}, PixelLayout::Grey8, {10, 200}},
    {"grey_16bit_native_order",
     {2, 1, 16, PNG_COLOR_TYPE_GRAY},
     {0x12, 0x34, 0xFF, 0x01},
     PixelLayout::Grey16,
     {0x1234, 0xFF01}},
    {"grey_8bit_trns",
     {2, 1, 8, PNG_COLOR_TYPE_GRAY, false, {}, {0, 200}},
     {10, 200},
     PixelLayout::GreyAlpha8,
     {10, 255, 200, 0}},
    {"grey_16bit_trns",
     {2, 1, 16, PNG_COLOR_TYPE_GRAY, false, {}, {0x12, 0x34}},
     {0x12, 0x34, 0xFF, 0x01},
     PixelLayout::GreyAlpha16,
     {0x1234, 0, 0xFF01, 65535}},
    {"grey_alpha_8bit", {1, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA}, {7, 128}, PixelLayout::GreyAlpha8, {7, 128}},
    {"grey_alpha_16bit",
     {1, 1, 16, PNG_COLOR_TYPE_GRAY_ALPHA},
     {1, 2, 3, 4},
     PixelLayout::GreyAlpha16,
     {0x0102, 0x0304}},
    {"rgb_8bit", {1, 1, 8, PNG_COLOR_TYPE_RGB}, {1, 2, 3}, PixelLayout::Rgb8, {1, 2, 3}},
    {"rgb_16bit", {1, 1, 16, PNG_COLOR_TYPE_RGB}, {1, 2, 3, 4, 5, 6}, PixelLayout::Rgb16, {0x0102, 0x0304, 0x0506}},
    {"rgb_8bit_trns",
     {2, 1, 8, PNG_COLOR_TYPE_RGB, false, {}, {0, 1, 0, 2, 0, 3}},
     {1, 2, 3, 4, 5, 6},
     PixelLayout::Rgba8,
     {1, 2, 3, 0, 4, 5, 6, 255}},
    {"rgba_8bit", {1, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA}, {1, 2, 3, 4}, PixelLayout::Rgba8, {1, 2, 3, 4}},
    {"rgba_16bit",
     {1, 1, 16, PNG_COLOR_TYPE_RGB_ALPHA},
     {1, 2, 3, 4, 5, 6, 7, 8},
     PixelLayout::Rgba16,
     {0x0102, 0x0304, 0x0506, 0x0708}},
    {"palette_1bit",
     {3, 1, 1, PNG_COLOR_TYPE_PALETTE, false, {10, 20, 30, 40, 50, 60}},
     {0b01000000},
     PixelLayout::Rgb8,
     {10, 20, 30, 40, 50, 60, 10, 20, 30}},
    {"palette_4bit",
     {2, 1, 4, PNG_COLOR_TYPE_PALETTE, false, {10, 20, 30, 40, 50, 60}},
     {0x10},
     PixelLayout::Rgb8,
     {40, 50, 60, 10, 20, 30}},
    // tRNS shorter than the palette: the entries past it are opaque.
    {"palette_8bit_short_trns",
     {3, 1, 8, PNG_COLOR_TYPE_PALETTE, false, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 128}},
     {0, 1, 2},
     PixelLayout::Rgba8,
     {1, 2, 3, 0, 4, 5, 6, 128, 7, 8, 9, 255}},
};
class DecodePng : public testing::TestWithParam<PngCase> {};
TEST_P(DecodePng, SamplesAndLayout) {
  const PngCase& c = GetParam();
  // encode_png builds the file from the spec and the raw rows; the decoder must undo bit packing,
  // palette lookup and tRNS.
  const auto image = decode_source(test::encode_png(c.spec, c.rows));
  ASSERT_TRUE(image.has_value()) << image.error();
  EXPECT_EQ(image->layout, c.layout);
  // Comparing as doubles checks every sample in one step, whatever the sample type of the layout.
  EXPECT_EQ(samples_of(*image), c.want);
}
INSTANTIATE_TEST_SUITE_P(Table, DecodePng, testing::ValuesIn(png_cases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(DecodePngInterlaced, SamePixelsAsProgressiveRows) {
  // Odd sizes put pixels in every Adam7 pass and leave some passes empty for narrow columns.
  for (auto [w, h] : {std::pair{9u, 9u}, std::pair{1u, 7u}, std::pair{13u, 2u}}) {
    // 6 bytes per pixel for 16-bit RGB, so each interlace pass also goes through 16-bit byte
    // order.
    Bytes rows(std::size_t{w} * h * 6);
    // i * 7 + 3, wrapped at 256, gives neighbouring bytes different values, so a pixel put in the
    // wrong place changes the samples.
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint8_t>(i * 7 + 3);
    test::PngSpec spec{w, h, 16, PNG_COLOR_TYPE_RGB, true};
    // Only the interlacing differs between the two encodings, so the plain decode serves as the
    // reference.
    const auto interlaced = decode_source(test::encode_png(spec, rows)).value();
    spec.interlaced = false;
    const auto plain = decode_source(test::encode_png(spec, rows)).value();
    // The size is streamed so a failure names the case.
    EXPECT_EQ(samples_of(interlaced), samples_of(plain)) << w << "x" << h;
  }
}

// ---- TIFF: layouts, strips and tiles, planar, written by libtiff ------------------------------

struct TiffCase {
  const char* name;
  test::TiffSpec spec;
  // Samples as the encoder takes them: packed bits for depths below 8, host-order bytes for 16-bit
  // and float.
  Bytes samples;
  PixelLayout layout;
  std::vector<double> want;  // empty: the samples themselves, as 8 or 16-bit values
};
// Byte i is i x step wrapped at 256, so with step 3 byte 86 holds 2; values repeat, which the raw
// byte comparison does not mind.
Bytes counting(std::size_t n, int step = 1) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * step);
  return out;
}
// i x 2053 + 7 wrapped at 65536 makes both bytes of each value vary, so a byte-order slip changes
// the comparison.
std::vector<std::uint16_t> counting16(std::size_t n) {
  std::vector<std::uint16_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint16_t>(i * 2053 + 7);
  return out;
}
// Worked: min-is-white flips each value, 10 to 245 and 200 to 55, and at 1 bit a set bit becomes 0
// and a clear one 255; signed 16-bit is shifted by 32768, so -32768, 0 and 32767 become 0, 32768
// and 65535; one grey float is repeated into R, G and B; tiles of 16 on a 20 x 18 image leave
// partial tiles at the right and bottom edges.
const TiffCase tiff_cases[] = {
    {"grey_8bit", {2, 1, 8, 1}, {10, 200}, PixelLayout::Grey8, {10, 200}},
    {"grey_8bit_min_is_white",
     {2, 1, 8, 1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISWHITE},
     {10, 200},
     PixelLayout::Grey8,
     {245, 55}},
    {"grey_1bit_min_is_white",
     {8, 1, 1, 1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISWHITE},
     {0b10110000},
     PixelLayout::Grey8,
     {0, 255, 0, 0, 255, 255, 255, 255}},
    {"grey_4bit", {2, 1, 4, 1}, {0x7F}, PixelLayout::Grey8, {119, 255}},
    {"grey_16bit_big_endian_file",
     {2, 1, 16, 1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, false, 0, 1, 0, true},
     native_bytes<std::uint16_t>({0x1234, 0xABCD}),
     PixelLayout::Grey16,
     {0x1234, 0xABCD}},
    {"grey_signed_16bit",
     {3, 1, 16, 1, SAMPLEFORMAT_INT},
     native_bytes<std::int16_t>({-32768, 0, 32767}),
     PixelLayout::Grey16,
     {0, 32768, 65535}},
    {"grey_float_fills_rgb",
     {2, 1, 32, 1, SAMPLEFORMAT_IEEEFP},
     native_bytes<float>({0.25f, 1.0f}),
     PixelLayout::RgbF32,
     {0.25, 0.25, 0.25, 1, 1, 1}},
    {"grey_alpha_8bit",
     {1, 1, 8, 2, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, false, 0, 1, EXTRASAMPLE_UNASSALPHA},
     {9, 99},
     PixelLayout::GreyAlpha8,
     {9, 99}},
    {"rgb_8bit_tiles_over_the_edge",
     {20, 18, 8, 3, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, false, 16},
     counting(20 * 18 * 3),
     PixelLayout::Rgb8,
     {}},
    {"rgb_16bit_several_strips",
     {5, 3, 16, 3, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, false, 0, 2},
     native_bytes(counting16(5 * 3 * 3)),
     PixelLayout::Rgb16,
     {}},
    {"rgba_16bit_planar",
     {3, 2, 16, 4, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, true, 0, 1, EXTRASAMPLE_UNASSALPHA},
     native_bytes(counting16(3 * 2 * 4)),
     PixelLayout::Rgba16,
     {}},
    {"rgba_8bit_planar_tiles",
     {17, 17, 8, 4, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, true, 16, 1, EXTRASAMPLE_UNASSALPHA},
     counting(17 * 17 * 4, 3),
     PixelLayout::Rgba8,
     {}},
    {"rgb_float",
     {1, 1, 32, 3, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_RGB},
     native_bytes<float>({0.5f, 0.25f, 1.0f}),
     PixelLayout::RgbF32,
     {0.5, 0.25, 1.0}},
    {"rgba_float",
     {1, 1, 32, 4, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_RGB, false, 0, 1, EXTRASAMPLE_UNASSALPHA},
     native_bytes<float>({0.5f, 0.25f, 1.0f, 0.75f}),
     PixelLayout::RgbaF32,
     {0.5, 0.25, 1.0, 0.75}},
    // Premultiplied colour comes out straight: 50 * 255 / 128 rounds to 100.
    {"rgba_8bit_associated_alpha",
     {2, 1, 8, 4, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, false, 0, 1, EXTRASAMPLE_ASSOCALPHA},
     {50, 100, 0, 128, 0, 0, 0, 0},
     PixelLayout::Rgba8,
     {100, 199, 0, 128, 0, 0, 0, 0}},
};
class DecodeTiff : public testing::TestWithParam<TiffCase> {};
TEST_P(DecodeTiff, SamplesAndLayout) {
  const TiffCase& c = GetParam();
  test::TempDir dir;
  // encode_tiff writes the file into the temporary directory with libtiff and returns its bytes.
  const auto image = decode_source(test::encode_tiff(c.spec, c.samples, dir / "fixture.tif"));
  ASSERT_TRUE(image.has_value()) << image.error();
  // Tiled and stripped cases must come back at their stored size, including edge tiles cut to the
  // image.
  EXPECT_EQ(image->width, c.spec.width);
  EXPECT_EQ(image->height, c.spec.height);
  EXPECT_EQ(image->layout, c.layout);
  // With expected values given, samples are compared; otherwise the decoded buffer must repeat
  // c.samples byte for byte, so strips, tiles and separate planes all come back in the order the
  // samples went in.
  if (!c.want.empty()) {
    EXPECT_EQ(samples_of(*image), c.want);
  } else {
    ASSERT_EQ(image->pixels.size(), c.samples.size());
    EXPECT_EQ(std::memcmp(image->pixels.data(), c.samples.data(), c.samples.size()), 0);
  }
}
INSTANTIATE_TEST_SUITE_P(Table, DecodeTiff, testing::ValuesIn(tiff_cases),
                         [](const auto& c) { return std::string(c.param.name); });

// Palettes below 8 bits are decoded directly, with the high byte of each colour map entry as
// for 8-bit palettes.
TEST(DecodeTiff, FourBitPaletteTakesTheHighByte) {
  test::TempDir dir;
  // 48 entries are 16 per channel for 4-bit indices: red from 0, green from 16, blue from 32.
  std::vector<std::uint16_t> map(48, 0);
  map[1] = 0x12FF;
  map[16 + 1] = 0x3400;
  map[32 + 1] = 0x56AA;
  test::TiffSpec spec;
  spec.width = 2;
  spec.bits = 4;
  spec.photometric = PHOTOMETRIC_PALETTE;
  spec.colour_map = map;
  const auto image = decode_source(test::encode_tiff(spec, {0x10}, dir / "palette4.tif"));
  ASSERT_TRUE(image.has_value()) << image.error();
  EXPECT_EQ(image->layout, PixelLayout::Rgb8);
  // Byte 0x10 holds indices 1 then 0: index 1 takes the high bytes 0x12, 0x34 and 0x56 of its
  // entries, and index 0 the zeros left in the map.
  EXPECT_EQ(samples_of(*image), (std::vector<double>{0x12, 0x34, 0x56, 0, 0, 0}));
}

// A strip of several mebibytes is read a row at a time; the pixels are those of the same picture
// stored in small strips, which are read a strip at a time.
TEST(DecodeTiff, AHugeStripGivesThePixelsOfSmallOnes) {
  test::TempDir dir;
  const std::string options[] = {
      "-size 1500x1000 gradient:red-blue -depth 16",  // read straight into the image
      "-size 800x700 gradient:red-blue -alpha set -channel A -evaluate set 60% +channel "
      "-define quantum:format=floating-point -depth 32 -interlace plane",  // converted, plane by plane
  };
  for (const std::string& picture : options) {
    const auto one = (dir / "one-strip.tif").string(), many = (dir / "many-strips.tif").string();
    // convert writes one deflate-compressed strip of up to 1000 rows, which holds the whole of
    // either picture, 1000 and 700 rows tall.
    ASSERT_EQ(test::run_command("convert " + picture + " -compress zip -define tiff:rows-per-strip=1000 " + one).status,
              0);
    // tiffcp -r 16 rewrites the same image with 16 rows per strip as the reference.
    ASSERT_EQ(test::run_command("tiffcp -r 16 " + one + " " + many).status, 0);
    const Bytes whole = test::read_bytes(one);
    const auto big = decode_source(whole).value();
    const auto small = decode_source(test::read_bytes(many)).value();
    // The single strip must be several mebibytes: 1500 x 1000 pixels of 16-bit RGB is 9,000,000
    // bytes, past 4 << 20 = 4,194,304.
    ASSERT_GT(big.pixels.size(), std::size_t{4} << 20) << picture;
    EXPECT_EQ(big.layout, small.layout) << picture;
    EXPECT_TRUE(std::equal(big.pixels.bytes().begin(), big.pixels.bytes().end(), small.pixels.bytes().begin(),
                           small.pixels.bytes().end()))
        << picture;
    // The size-only path must agree with the full decode on the one-strip file.
    EXPECT_EQ(decode_source_size(whole).value().width, big.width);
  }
}

TEST(DecodeTiff, CutShortFailsInDecodingNotInTheChecks) {
  test::TempDir dir;
  // Rows per strip of 64 put the whole 64 x 64 x 3 = 12288 bytes of samples in one strip.
  const Bytes whole = test::encode_tiff({64, 64, 8, 3, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, false, 0, 64},
                                        counting(64 * 64 * 3, 7), dir / "whole.tif");
  // libtiff writes the strip before the directory; keep the directory and lose most of the strip.
  Bytes cut(whole.begin(), whole.begin() + 40);
  cut.insert(cut.end(), whole.end() - 200, whole.end());
  // check_source accepts the file and names it TIFF; only decoding finds the strip cut short.
  EXPECT_EQ(check_source(cut), ImageFormat::Tiff);
  const auto image = decode_source(cut);
  ASSERT_FALSE(image.has_value());
  // The failure must carry a message.
  EXPECT_FALSE(image.error().empty());
}

// ---- palette TIFF recovery ----------------------------------------------------------------------

// Colour map entries whose high and low bytes differ, so taking the wrong byte shows.
std::vector<std::uint16_t> full_map() {
  // 768 entries: red, green and blue runs of 256.
  std::vector<std::uint16_t> map(3 * 256);
  for (unsigned i = 0; i < 256; ++i) {
    // For index i, red has high byte i and low 0xAB, green high 255 - i and low 0x01, blue high
    // 0x7F and low i; taking the low bytes would give 0xAB red throughout.
    map[i] = static_cast<std::uint16_t>(i << 8 | 0xAB);
    map[256 + i] = static_cast<std::uint16_t>((255 - i) << 8 | 0x01);
    map[512 + i] = static_cast<std::uint16_t>(0x7F00 | i);
  }
  return map;
}

TEST(PaletteTiffRecovery, EightBitIndicesTakeTheHighByteOfTheColourMap) {
  test::TempDir dir;
  // Both byte orders, so the high byte must be picked by value and not by its position in the
  // file.
  for (bool big_endian : {false, true}) {
    test::TiffSpec spec{4, 1, 8, 1, SAMPLEFORMAT_UINT, PHOTOMETRIC_PALETTE, false, 0, 1, 0, big_endian, full_map()};
    const auto image = decode_source(test::encode_tiff(spec, {0, 1, 254, 255}, dir / "palette.tif"));
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->layout, PixelLayout::Rgb8);
    // Indices 0, 1, 254 and 255 give red equal to the index, green 255 minus it and blue 0x7F:
    // index 1 gives 1, 254, 0x7F.
    EXPECT_EQ(samples_of(*image), (std::vector<double>{0, 255, 0x7F, 1, 254, 0x7F, 254, 1, 0x7F, 255, 0, 0x7F}))
        << (big_endian ? "big-endian" : "little-endian");
  }
}

TEST(PaletteTiffRecovery, IndexPastAShortColourMapTakesItsLastEntry) {
  using test::long_entry;
  using test::short_entry;
  // Two entries per channel; pixels 2 and 200 point past them.
  const Bytes tiff =
      test::handmade_tiff({long_entry(256, 4), long_entry(257, 1), short_entry(258, {8}), short_entry(259, {1}),
                           short_entry(262, {3}), long_entry(273, 0), short_entry(277, {1}), long_entry(278, 1),
                           long_entry(279, 0), short_entry(320, {0x1100, 0x22FF, 0x3300, 0x4400, 0x5500, 0x6600})},
                          {0, 1, 2, 200});
  // By TIFF tag number the file is 4 x 1, 8 bits, uncompressed, palette photometric (262 = 3), one
  // sample per pixel, with a ColorMap (320) of 6 entries: red 0x1100 and 0x22FF, green 0x3300 and
  // 0x4400, blue 0x5500 and 0x6600.
  const auto image = decode_source(tiff);
  ASSERT_TRUE(image.has_value()) << image.error();
  EXPECT_EQ(image->layout, PixelLayout::Rgb8);
  // Index 0 gives the high bytes 0x11, 0x33, 0x55; index 1 gives 0x22, 0x44, 0x66, and indices 2
  // and 200 both repeat that last entry.
  EXPECT_EQ(samples_of(*image),
            (std::vector<double>{0x11, 0x33, 0x55, 0x22, 0x44, 0x66, 0x22, 0x44, 0x66, 0x22, 0x44, 0x66}));
}

TEST(PaletteTiffRecovery, FailedRecoveryReportsTheDecodersOwnFailure) {
  // 16-bit indices: the patched copy decodes as 16-bit grey, which is no recovery.
  test::TempDir dir;
  // 65536 entries per channel, one for each 16-bit index.
  std::vector<std::uint16_t> map(3 * 65536, 0x1234);
  test::TiffSpec spec{2, 1, 16, 1, SAMPLEFORMAT_UINT, PHOTOMETRIC_PALETTE, false, 0, 1, 0, false, map};
  const Bytes tiff = test::encode_tiff(spec, native_bytes<std::uint16_t>({1, 2}), dir / "wide.tif");
  const auto image = decode_source(tiff);
  ASSERT_FALSE(image.has_value());
  // The message must be the palette decoder's own, holding the word palette, rather than one from
  // the retried copy.
  EXPECT_NE(image.error().find("palette"), std::string::npos) << image.error();
}

// ---- GIF: the first frame on its logical screen -------------------------------------------------

struct GifCase {
  const char* name;
  test::GifSpec spec;
  Bytes indices;
  PixelLayout layout;
  std::vector<double> want;
};
// Four RGB entries: index 0 is black, 1 is 80, 2 is 160 and 3 is white on all three channels.
const Bytes grey_ramp_palette = {0, 0, 0, 80, 80, 80, 160, 160, 160, 255, 255, 255};
// Built in a function: gcc 12 misreports the vectors of a static aggregate table here.
std::vector<GifCase> gif_cases() {
  // Every case shares the grey ramp palette; only the screen size and the frame's placement and
  // size vary.
  auto spec = [](unsigned screen_w, unsigned screen_h, unsigned left, unsigned top, unsigned w, unsigned h) {
    test::GifSpec s;
    s.screen_width = screen_w;
    s.screen_height = screen_h;
    s.left = left;
    s.top = top;
    s.width = w;
    s.height = h;
    s.palette = grey_ramp_palette;
    return s;
  };
  std::vector<GifCase> cases;
  // Indices 1 and 3 give 80 and 255 with no transparency, so the layout stays Rgb8.
  cases.push_back({"whole_screen", spec(2, 1, 0, 0, 2, 1), {1, 3}, PixelLayout::Rgb8, {80, 80, 80, 255, 255, 255}});
  auto transparent = spec(2, 1, 0, 0, 2, 1);
  transparent.transparent = 2;
  // The transparent index 2 becomes all-zero RGBA and adds an alpha channel to the layout.
  cases.push_back({"transparent_index", transparent, {2, 3}, PixelLayout::Rgba8, {0, 0, 0, 0, 255, 255, 255, 255}});
  // A 2 x 1 frame at (1, 1) on a 3 x 2 screen: the four uncovered pixels are transparent zeros and
  // the last two get 80 and 160.
  cases.push_back({"frame_placed_on_larger_screen",
                   spec(3, 2, 1, 1, 2, 1),
                   {1, 2},
                   PixelLayout::Rgba8,
                   {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 80, 80, 80, 255, 160, 160, 160, 255}});
  // Five interlaced rows are stored in the order 0, 4, 2, 1, 3; the decode must return them in row
  // order, matching the indices as given.
  auto interlaced = spec(1, 5, 0, 0, 1, 5);
  interlaced.interlaced = true;
  cases.push_back({"interlaced_rows_in_place",
                   interlaced,
                   {0, 1, 2, 3, 1},
                   PixelLayout::Rgb8,
                   {0, 0, 0, 80, 80, 80, 160, 160, 160, 255, 255, 255, 80, 80, 80}});
  // Only the first frame's indices 3 and 0 may appear in the output.
  auto two = spec(2, 1, 0, 0, 2, 1);
  two.second_frame = true;
  cases.push_back({"first_frame_of_two", two, {3, 0}, PixelLayout::Rgb8, {255, 255, 255, 0, 0, 0}});
  return cases;
}
class DecodeGif : public testing::TestWithParam<GifCase> {};
TEST_P(DecodeGif, FirstFrameOnTheScreen) {
  const GifCase& c = GetParam();
  const auto image = decode_source(test::encode_gif(c.spec, c.indices));
  ASSERT_TRUE(image.has_value()) << image.error();
  // The output is the logical screen, so its width is the screen width and not the frame's.
  EXPECT_EQ(image->width, c.spec.screen_width);
  EXPECT_EQ(image->layout, c.layout);
  EXPECT_EQ(samples_of(*image), c.want);
}
INSTANTIATE_TEST_SUITE_P(Table, DecodeGif, testing::ValuesIn(gif_cases()),
                         [](const auto& c) { return std::string(c.param.name); });

// ---- BMP ------------------------------------------------------------------------------------------

// A BMP with a Windows INFO header (or `header_size` bytes of it, the rest zero), then
// `after_header` (masks, palette) and the pixel data.
Bytes bmp(std::int32_t w, std::int32_t h, std::uint16_t bits, std::uint32_t compression, const Bytes& after_header,
          const Bytes& pixels, std::uint32_t header_size = 40, const Bytes& header_tail = {}) {
  // 4 + 4 + 4 + 2 + 2 + 4 + 20 = 40 bytes of INFO header; header_tail follows, and resize pads
  // with zeros or cuts to header_size, so a 108-byte header gets its four masks at bytes 40 to 55.
  Bytes header = le32(header_size) + le32(static_cast<std::uint32_t>(w)) + le32(static_cast<std::uint32_t>(h)) +
                 le16(1) + le16(bits) + le32(compression) + Bytes(20, 0) + header_tail;
  header.resize(header_size, 0);
  // Pixel data starts after the 14-byte file header, the info header and after_header: 14 + 40 + 8
  // = 62 with two_colours.
  const auto offset = static_cast<std::uint32_t>(14 + header.size() + after_header.size());
  // The file-size field is the offset plus the pixel bytes; the reserved field is zero.
  return Bytes{'B', 'M'} + le32(offset + static_cast<std::uint32_t>(pixels.size())) + le32(0) + le32(offset) + header +
         after_header + pixels;
}
const Bytes two_colours = {255, 0, 0, 0, 0, 0, 255, 0};  // BGRX: blue, red

struct BmpCase {
  const char* name;
  Bytes file;
  PixelLayout layout;
  std::vector<double> want;
};
// Worked: in one_bit_bottom_up the first stored row, bits 1 0, is the bottom row (red, blue) and
// the second, bits 0 1, the top (blue, red), each padded to 4 bytes; in rgb16_555 red 31 of 31
// becomes 255 and blue 16 of 31 becomes 16 x 255 / 31 = 131.6, rounded to 132; an 8-bit index of 7
// past the two-entry palette gives black.
const BmpCase bmp_cases[] = {
    // Rows are stored bottom-up and padded to four bytes.
    {"one_bit_bottom_up",
     bmp(2, 2, 1, 0, two_colours, {0b10000000, 0, 0, 0, 0b01000000, 0, 0, 0}),
     PixelLayout::Rgb8,
     {0, 0, 255, 255, 0, 0, 255, 0, 0, 0, 0, 255}},
    {"one_bit_top_down",
     bmp(2, -2, 1, 0, two_colours, {0b10000000, 0, 0, 0, 0b01000000, 0, 0, 0}),
     PixelLayout::Rgb8,
     {255, 0, 0, 0, 0, 255, 0, 0, 255, 255, 0, 0}},
    {"four_bit", bmp(2, 1, 4, 0, two_colours, {0x10, 0, 0, 0}), PixelLayout::Rgb8, {255, 0, 0, 0, 0, 255}},
    {"eight_bit_index_past_palette_is_black",
     bmp(2, 1, 8, 0, two_colours, {1, 7, 0, 0}),
     PixelLayout::Rgb8,
     {255, 0, 0, 0, 0, 0}},
    // OS/2 1.x: 16-bit width 1, height 2, planes 1, 1 bit; a palette of BGR triples.
    {"os2_core_header_three_byte_palette",
     Bytes{'B', 'M'} + le32(14 + 12 + 6 + 8) + le32(0) + le32(14 + 12 + 6) + le32(12) + le16(1) + le16(2) + le16(1) +
         le16(1) + Bytes{9, 8, 7, 3, 2, 1} + Bytes{0b10000000, 0, 0, 0, 0, 0, 0, 0},
     PixelLayout::Rgb8,
     {7, 8, 9, 1, 2, 3}},
    {"rgb24", bmp(1, 1, 24, 0, {}, {30, 20, 10, 0}), PixelLayout::Rgb8, {10, 20, 30}},
    {"rgb16_555", bmp(1, 1, 16, 0, {}, le16(0x7C00 | 0x10) + Bytes{0, 0}), PixelLayout::Rgb8, {255, 0, 132}},
    {"rgb16_565_bitfields",
     bmp(1, 1, 16, 3, le32(0xF800) + le32(0x07E0) + le32(0x001F), le16(0x07E0) + Bytes{0, 0}),
     PixelLayout::Rgb8,
     {0, 255, 0}},
    {"rgb32_ignores_top_byte", bmp(1, 1, 32, 0, {}, {30, 20, 10, 99}), PixelLayout::Rgb8, {10, 20, 30}},
    // Masks wider than 16 bits scale without a look-up table: 0x800000 of 0xFFFFFF rounds to 128.
    {"rgb32_mask_wider_than_16_bits",
     bmp(1, 1, 32, 3, le32(0x00FFFFFF) + le32(0) + le32(0), le32(0x00800000)),
     PixelLayout::Rgb8,
     {128, 0, 0}},
    {"rgba32_v4_header_alpha_mask",
     bmp(1, 1, 32, 3, {}, {30, 20, 10, 99}, 108,
         le32(0x00FF0000) + le32(0x0000FF00) + le32(0x000000FF) + le32(0xFF000000)),
     PixelLayout::Rgba8,
     {10, 20, 30, 99}},
    {"rgba32_all_alpha_zero_is_opaque",
     bmp(1, 1, 32, 3, {}, {30, 20, 10, 0}, 124,
         le32(0x00FF0000) + le32(0x0000FF00) + le32(0x000000FF) + le32(0xFF000000)),
     PixelLayout::Rgba8,
     {10, 20, 30, 255}},
    // RLE8, bottom row first: a run of 3 of colour 1 and end of line; then a literal of 3
    // (padded to 4 bytes) and end of bitmap.
    {"rle8_runs_and_literal",
     bmp(3, 2, 8, 1, two_colours, {3, 1, 0, 0, 0, 3, 0, 1, 0, 0, 0, 1}),
     PixelLayout::Rgb8,
     {0, 0, 255, 255, 0, 0, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 0, 0}},
    // A delta (right by one) skips a pixel, which stays transparent.
    {"rle8_delta_leaves_transparent",
     bmp(3, 1, 8, 1, two_colours, {1, 1, 0, 2, 1, 0, 1, 0, 0, 1}),
     PixelLayout::Rgba8,
     {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 255}},
    // RLE4 runs alternate their two nibbles; the literal overshooting the row is cut.
    {"rle4_runs_and_literal",
     bmp(4, 1, 4, 2, two_colours, {3, 0x10, 0, 3, 0x10, 0, 0, 1}),
     PixelLayout::Rgb8,
     {255, 0, 0, 0, 0, 255, 255, 0, 0, 255, 0, 0}},
};
class DecodeBmp : public testing::TestWithParam<BmpCase> {};
TEST_P(DecodeBmp, SamplesAndLayout) {
  const auto image = decode_source(GetParam().file);
  ASSERT_TRUE(image.has_value()) << image.error();
  EXPECT_EQ(image->layout, GetParam().layout);
  EXPECT_EQ(samples_of(*image), GetParam().want);
}
INSTANTIATE_TEST_SUITE_P(Table, DecodeBmp, testing::ValuesIn(bmp_cases),
                         [](const auto& c) { return std::string(c.param.name); });

struct BmpRefusal {
  const char* name;
  Bytes file;
};
// header_size_past_end claims a 4000-byte info header in a 30-byte file, and pixel_offset_past_end
// puts the pixels at 9999 in a 58-byte file.
const BmpRefusal bmp_refusals[] = {
    {"zero_width", bmp(0, 1, 24, 0, {}, Bytes(4, 0))},
    {"zero_height", bmp(1, 0, 24, 0, {}, Bytes(4, 0))},
    {"negative_width", bmp(-5, 1, 24, 0, {}, Bytes(16, 0))},
    {"three_bits_per_pixel", bmp(1, 1, 3, 0, {}, Bytes(4, 0))},
    {"embedded_png", bmp(1, 1, 0, 5, {}, Bytes(4, 0))},
    {"rle8_with_four_bits", bmp(1, 1, 4, 1, two_colours, {0, 1})},
    {"pixel_data_short", bmp(4, 4, 24, 0, {}, Bytes(40, 0))},
    {"header_size_past_end", Bytes{'B', 'M'} + le32(30) + le32(0) + le32(26) + le32(4000) + Bytes(8, 0)},
    {"pixel_offset_past_end", Bytes{'B', 'M'} + le32(58) + le32(0) + le32(9999) + le32(40) + le32(1) + le32(1) +
                                  le16(1) + le16(24) + Bytes(24, 0)},
};
class BmpRefused : public testing::TestWithParam<BmpRefusal> {};
TEST_P(BmpRefused, WithADescription) {
  // Only a failure with a non-empty message is required; the text itself is not checked.
  const auto image = decode_source(GetParam().file);
  ASSERT_FALSE(image.has_value());
  EXPECT_FALSE(image.error().empty());
}
INSTANTIATE_TEST_SUITE_P(Table, BmpRefused, testing::ValuesIn(bmp_refusals),
                         [](const auto& c) { return std::string(c.param.name); });

// The bmpsuite files are one picture stored many ways; every way must give the same pixels.
TEST(DecodeBmp, BmpsuiteVariantsOfOnePictureAgree) {
  if (!test::have_corpus()) GTEST_SKIP() << "corpus not present";
  // Each reference file is paired with variants that must decode to exactly its samples.
  const std::pair<const char*, std::vector<const char*>> groups[] = {
      {"bmpsuite-good-pal8.bmp",
       {"bmpsuite-good-pal8-0.bmp", "bmpsuite-good-pal8v4.bmp", "bmpsuite-good-pal8v5.bmp",
        "bmpsuite-questionable-pal8os2v2.bmp", "bmpsuite-bad-rletopdown.bmp", "bmpsuite-bad-badpalettesize.bmp"}},
      {"bmpsuite-good-rgb24.bmp",
       {"bmpsuite-good-rgb32.bmp", "bmpsuite-good-rgb32bf.bmp", "bmpsuite-questionable-rgb32fakealpha.bmp",
        "bmpsuite-good-rgb24pal.bmp"}},
  };
  for (const auto& [reference, variants] : groups) {
    // value() throws if the reference fails to decode, which fails the test.
    const auto want = samples_of(decode_source(test::read_bytes(test::corpus_file(reference))).value());
    for (const char* variant : variants) {
      const auto image = decode_source(test::read_bytes(test::corpus_file(variant)));
      ASSERT_TRUE(image.has_value()) << variant << ": " << image.error();
      EXPECT_EQ(samples_of(*image), want) << variant;
    }
  }
}

// ---- damaged input never crashes ---------------------------------------------------------------

// Every small corpus file cut at a few points decodes or fails cleanly (sanitizer builds turn
// any stray read into a failure here).
TEST(DecodeSource, CutFilesFailCleanly) {
  if (!test::have_corpus()) GTEST_SKIP() << "corpus not present";
  // Goes over every file in the corpus directory, not only those in the corpus table.
  for (const auto& entry : std::filesystem::directory_iterator(test::corpus_dir())) {
    // Only files up to 64 KiB are cut.
    if (entry.file_size() > 64 * 1024) continue;
    const Bytes bytes = test::read_bytes(entry.path());
    // Cut points: a third, a half, and all but the last byte.
    for (std::size_t keep : {bytes.size() / 3, bytes.size() / 2, bytes.size() - 1}) {
      const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
      const auto image = decode_source(cut);
      // A cut file may still decode; when it fails, the failure must carry a message.
      if (!image) { EXPECT_FALSE(image.error().empty()) << entry.path().filename(); }
    }
  }
}

}  // namespace
}  // namespace vantorel::formats
