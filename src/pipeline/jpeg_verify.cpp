// The check of the JPEG encoder's kept alternative: the file decoded through the decoder's libjpeg
// glue and compared with the prepared pixels.
#include "pipeline/detail/jpeg_verify.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "formats/libjpeg_glue.h"
#include "pipeline/detail/jpeg_splice.h"

#include <jerror.h>
#include <jpegint.h>  // the entropy decoder's function table, hooked below

namespace vantorel::pipeline::detail {

namespace {

using formats::libjpeg::guarded;

struct DecodeJob {
  std::span<const std::uint8_t> jpeg;
  const JpegRgb* rgb;
  // When set, the blocks of the file's one scan are taken from here and its entropy-coded data is
  // never read: `jpeg` is then only the headers up to the scan's, and the end of the image.
  const CoefficientStore* blocks;
  UnpackedBands bands;  // the MCU row of blocks being decoded, unpacked
  JDIMENSION next_mcu;
  std::vector<std::uint8_t> strip;
  std::uint64_t squared_error;
  formats::libjpeg::Decompressor decompressor;
};

// Sum of squared differences, accumulated in 32 bits over pieces short enough not to overflow
// (255^2 * 32768 < 2^32) so that the loop vectorises.
std::uint64_t squared_error(const std::uint8_t* a, const std::uint8_t* b, std::size_t count) {
  std::uint64_t total = 0;
  while (count > 0) {
    const std::size_t piece = std::min<std::size_t>(count, 32768);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < piece; ++i) {
      const int d = int{a[i]} - int{b[i]};
      sum += static_cast<std::uint32_t>(d * d);
    }
    total += sum;
    a += piece;
    b += piece;
    count -= piece;
  }
  return total;
}

// The same over RGB samples against a grey plane whose values stand in all three channels.
std::uint64_t squared_error_against_grey(const std::uint8_t* rgb, const std::uint8_t* grey, std::size_t pixels) {
  std::uint64_t total = 0;
  while (pixels > 0) {
    const std::size_t piece = std::min<std::size_t>(pixels, 8192);  // 3 * 255^2 * 8192 < 2^32
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < piece; ++i) {
      for (int c = 0; c < 3; ++c) {
        const int d = int{rgb[3 * i + c]} - int{grey[i]};
        sum += static_cast<std::uint32_t>(d * d);
      }
    }
    total += sum;
    rgb += 3 * piece;
    grey += piece;
    pixels -= piece;
  }
  return total;
}

// Takes the place of the entropy decoder when the blocks are at hand: the MCU's blocks from the
// store, in the raster order in which the decoder asks for MCUs (one call each; the source never
// suspends), each row of MCUs unpacked as it is reached. Blocks past the edges are the MCU's dummy
// blocks, which are never shown.
boolean stored_mcu(j_decompress_ptr cinfo, JBLOCKROW* mcu) {
  auto* job = static_cast<DecodeJob*>(cinfo->client_data);
  const CoefficientStore& store = *job->blocks;
  const JDIMENSION mcu_row = job->next_mcu / cinfo->MCUs_per_row;
  const JDIMENSION mcu_col = job->next_mcu % cinfo->MCUs_per_row;
  int block = 0;
  for (int i = 0; i < cinfo->comps_in_scan; ++i) {
    const jpeg_component_info* comp = cinfo->cur_comp_info[i];
    const auto height = static_cast<JDIMENSION>(comp->MCU_height);
    JBLOCKARRAY band = job->bands.bands[comp->component_index].rows.data();
    if (mcu_col == 0) band = unpack_band(job->bands, store, comp->component_index, mcu_row * height, height);
    if (band == nullptr) ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    for (JDIMENSION y = 0; y < height; ++y) {
      const JDIMENSION row = mcu_row * height + y;
      for (int x = 0; x < comp->MCU_width; ++x, ++block) {
        const JDIMENSION col = mcu_col * static_cast<JDIMENSION>(comp->MCU_width) + static_cast<JDIMENSION>(x);
        if (row < comp->height_in_blocks && col < comp->width_in_blocks)
          std::memcpy(mcu[block][0], band[y][col], sizeof(JBLOCK));
        else std::memset(mcu[block][0], 0, sizeof(JBLOCK));
      }
    }
  }
  ++job->next_mcu;
  return TRUE;
}

// True when the decoder's components are those of the store, block for block, and its MCUs span
// the store's bands of rows.
bool store_fits(const jpeg_decompress_struct& cinfo, const CoefficientStore& store) {
  if (cinfo.num_components != store.components || cinfo.comps_in_scan != cinfo.num_components) return false;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    const PackedBlocks& packed = store.packed[c];
    if (comp.component_index != c || comp.width_in_blocks > packed.width ||
        comp.height_in_blocks > packed.rows.size() || static_cast<JDIMENSION>(comp.MCU_height) != packed.band)
      return false;
  }
  return true;
}

// Returns true when the file decoded without error or warning at the prepared size; the squared
// error is then in job.squared_error.
bool run_decode(DecodeJob& job) {
  formats::libjpeg::Decompressor& d = job.decompressor;
  if (!formats::libjpeg::open(d, job.jpeg, formats::libjpeg::Warnings::Count)) return false;
  jpeg_decompress_struct& cinfo = d.cinfo;
  if (cinfo.image_width != job.rgb->width || cinfo.image_height != job.rgb->height) return false;
  const bool started = guarded(d.error, [&] {
    cinfo.out_color_space = JCS_RGB;  // grey files come out with the grey copied to R, G and B
    jpeg_start_decompress(&cinfo);
  });
  if (!started) return false;
  if (job.blocks != nullptr) {
    if (!store_fits(cinfo, *job.blocks)) return false;
    cinfo.client_data = &job;
    job.next_mcu = 0;
    cinfo.entropy->decode_mcu = stored_mcu;
  }
  const std::size_t row_bytes = std::size_t{cinfo.output_width} * 3;
  constexpr JDIMENSION kStripRows = 16;
  job.strip.resize(row_bytes * kStripRows);
  job.squared_error = 0;
  const bool decoded = guarded(d.error, [&] {
    JSAMPROW rows[kStripRows];
    for (JDIMENSION i = 0; i < kStripRows; ++i) rows[i] = job.strip.data() + i * row_bytes;
    while (cinfo.output_scanline < cinfo.output_height) {
      const JDIMENSION first = cinfo.output_scanline;
      const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, kStripRows);
      if (job.rgb->grey != nullptr) {
        job.squared_error +=
            squared_error_against_grey(job.strip.data(), job.rgb->grey + std::size_t{first} * cinfo.output_width,
                                       std::size_t{got} * cinfo.output_width);
      } else {
        job.squared_error += squared_error(job.strip.data(), job.rgb->rgb + first * row_bytes, got * row_bytes);
      }
    }
    jpeg_finish_decompress(&cinfo);
  });
  return decoded && d.error.warnings == 0;
}

}  // namespace

// The check of B1 as large images make it: its pixels rebuilt by the decoder from the blocks its
// entropy coder was given, without decoding its entropy-coded data. Huffman coding loses nothing,
// so these are the pixels a full decode gives, for about two thirds of the work.
std::optional<std::uint64_t> squared_error_from_blocks(std::span<const std::uint8_t> b1, const CoefficientStore& store,
                                                       const JpegRgb& rgb) {
  const auto headers = headers_of_first_scan(b1);
  if (!headers) return std::nullopt;
  DecodeJob job{};
  job.jpeg = *headers;
  job.rgb = &rgb;
  job.blocks = &store;
  if (!bands_for(job.bands, store)) throw std::bad_alloc();
  if (!run_decode(job)) return std::nullopt;
  return job.squared_error;
}

bool psnr_at_least_15db(std::uint64_t squared_error_sum, std::size_t byte_count) {
  if (squared_error_sum == 0) return true;
  const double mse = static_cast<double>(squared_error_sum) / static_cast<double>(byte_count == 0 ? 1 : byte_count);
  return 10.0 * std::log10(65025.0 / mse) >= 15.0;
}

std::optional<std::uint64_t> jpeg_squared_error(std::span<const std::uint8_t> jpeg, const JpegRgb& rgb) {
  DecodeJob job{};
  job.jpeg = jpeg;
  job.rgb = &rgb;
  if (!run_decode(job)) return std::nullopt;
  return job.squared_error;
}

bool jpeg_decodes_close_to(std::span<const std::uint8_t> jpeg, const JpegRgb& rgb) {
  const auto error = jpeg_squared_error(jpeg, rgb);
  return error && psnr_at_least_15db(*error, rgb.byte_size());
}

}  // namespace vantorel::pipeline::detail
