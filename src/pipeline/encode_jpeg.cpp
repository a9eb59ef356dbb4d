// The JPEG encoder: a fixed-layout baseline pass and two alternative passes (baseline with standard
// tables, progressive with optimised tables), of which the smallest acceptable file is kept.
//
// The two alternative passes carry the same quantised coefficients and differ only in their
// entropy coding. B1 runs the whole compressor and keeps every block on its way to the entropy
// coder; B2 is then written from those blocks through libjpeg's transcoding entry point. Each scan
// of B2 is self-contained, so on large images every scan is written on its own, the scans shared
// out between two threads, and the scans are joined into one file. A file written from the same
// coefficients is byte for byte the file the compressor writes on its own. For the same reason B1
// and B2 decode to the same pixels, so the check of the kept alternative decodes B1, which is much
// quicker to decode than a progressive file.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <cstring>
#include <functional>
#include <latch>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <utility>

#include <jpeglib.h>
#include <jerror.h>
#include <jpegint.h>  // the entropy coder's and coefficient controller's function tables, hooked below

#include "formats/decoded_image.h"
#include "formats/huge_pages.h"
#include "pipeline/detail/encoders.h"
#include "pipeline/detail/jpeg_encoder.h"
#include "pipeline/detail/layout_view.h"
#include "pipeline/detail/parallel.h"
#include "pipeline/thread_budget.h"

namespace vantorel::pipeline::detail {

namespace {

using formats::DecodedImage;
using formats::PixelBuffer;
using formats::PixelLayout;

// ---------------------------------------------------------------------------------------------
// libjpeg glue. libjpeg reports fatal errors through error_exit, which must not return; we jump
// back to the function that started the operation. Every function that calls setjmp keeps its
// state in a caller-owned struct, so nothing with a destructor is skipped by the jump and no local
// changes value across it.

struct ErrorManager {
  jpeg_error_mgr pub;  // first member: libjpeg sees only this part
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  int warnings;
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Level -1 is a warning about corrupt data; traces (level >= 0) are ignored.
void on_message(j_common_ptr cinfo, int level) {
  if (level < 0) ++reinterpret_cast<ErrorManager*>(cinfo->err)->warnings;
}

void install_errors(ErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = on_error;
  err.pub.emit_message = on_message;
  err.message[0] = '\0';
  err.warnings = 0;
}

// A destination that writes into memory taken in doubling pieces, and hands the file over as one
// vector of its exact length at the end, or leaves it in `buffer` (its length in `size`) when
// `out` is null. The memory is not cleared when taken, so the unwritten part of a generous first
// guess costs no resident memory. With `huge_pages`, large pieces ask for huge pages, which cost
// one fault where small pages cost 512 but take resident memory 2 MiB at a time. Running out of
// memory is reported through libjpeg's error exit, like its own allocation failures.
struct VectorDestination {
  jpeg_destination_mgr pub;  // first member
  std::vector<std::uint8_t>* out;
  std::size_t initial;
  bool huge_pages;
  std::unique_ptr<std::uint8_t[]> buffer;
  std::size_t capacity;
  std::size_t size;
};

std::unique_ptr<std::uint8_t[]> take_output_memory(std::size_t size, bool huge_pages) {
  std::unique_ptr<std::uint8_t[]> memory(new (std::nothrow) std::uint8_t[size]);
  if (memory && huge_pages) formats::prefer_huge_pages(memory.get(), size);
  return memory;
}

void destination_init(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  dest->buffer = take_output_memory(dest->initial, dest->huge_pages);
  if (!dest->buffer) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  dest->capacity = dest->initial;
  dest->pub.next_output_byte = dest->buffer.get();
  dest->pub.free_in_buffer = dest->capacity;
}

// Called when the whole buffer is full.
boolean destination_grow(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  const std::size_t used = dest->capacity;
  std::unique_ptr<std::uint8_t[]> bigger = take_output_memory(used * 2, dest->huge_pages);
  if (!bigger) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  std::memcpy(bigger.get(), dest->buffer.get(), used);
  dest->buffer = std::move(bigger);
  dest->capacity = used * 2;
  dest->pub.next_output_byte = dest->buffer.get() + used;
  dest->pub.free_in_buffer = dest->capacity - used;
  return TRUE;
}

void destination_term(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  const std::size_t used = dest->capacity - dest->pub.free_in_buffer;
  dest->size = used;
  if (dest->out == nullptr) return;
  bool stored = true;
  try {
    dest->out->clear();
    dest->out->reserve(used);
    formats::prefer_huge_pages(dest->out->data(), used);
    dest->out->assign(dest->buffer.get(), dest->buffer.get() + used);
  } catch (const std::bad_alloc&) {
    stored = false;
  }
  dest->buffer.reset();
  // Outside the handler: the error exit jumps, which must not leave a handler half done.
  if (!stored) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
}

// Progressive scripts of the B2 pass: a scan count of 4 per component, the shared DC scan and
// three AC scans. Luma sends all AC coefficients with two bits dropped and refines them in two
// steps; chroma sends the two lowest AC coefficients exactly and the rest with one refinement.
// Of the four-scan scripts we measured on photos at qualities 50 to 95 this was the smallest or
// close to it, and it beat libjpeg's ten-scan default script in eleven of twelve photo and quality
// pairs (losing the twelfth by 0.3%). Refinement scans cost time to write and to decode; scripts
// of spectral bands only are about 30% faster and 1% larger.
constexpr std::array<jpeg_scan_info, 10> kColourScans{{
    {3, {0, 1, 2, 0}, 0, 0, 0, 0},
    {1, {0, 0, 0, 0}, 1, 63, 0, 2},
    {1, {0, 0, 0, 0}, 1, 63, 2, 1},
    {1, {0, 0, 0, 0}, 1, 63, 1, 0},
    {1, {1, 0, 0, 0}, 1, 2, 0, 0},
    {1, {1, 0, 0, 0}, 3, 63, 0, 1},
    {1, {1, 0, 0, 0}, 3, 63, 1, 0},
    {1, {2, 0, 0, 0}, 1, 2, 0, 0},
    {1, {2, 0, 0, 0}, 3, 63, 0, 1},
    {1, {2, 0, 0, 0}, 3, 63, 1, 0},
}};
constexpr std::array<jpeg_scan_info, 4> kGreyScans{{
    {1, {0, 0, 0, 0}, 0, 0, 0, 0},
    {1, {0, 0, 0, 0}, 1, 63, 0, 2},
    {1, {0, 0, 0, 0}, 1, 63, 2, 1},
    {1, {0, 0, 0, 0}, 1, 63, 1, 0},
}};

// The blocks of one alternative encoding, kept while B1 is written and read by the writers of B2's
// scans and by the check of B1.
//
// They are kept packed: after quantisation most of a block's 64 coefficients are zero, so a block
// is stored as a 64-bit mask of its nonzero coefficients (natural order) followed by each of them
// in one signed byte, or the escape byte -128 and two bytes for a value that does not fit. A photo
// at middle qualities packs to a fifth of libjpeg's 128 bytes a block, flat areas to a tenth; the
// worst case (every coefficient large) costs 7% more. Unpacked arrays would cost two bytes a
// sample, as much as the RGB image itself (twice as much for grey or 4:4:4), on top of it.
//
// Writers of B2 see the arrays through their memory manager's access function, which each of them
// routes here (see route_store_access): it hands back a band of block rows unpacked into the
// writer's own scratch. Once filled the store is only read, so any number of readers may read it
// at once.
struct PackedBlocks {
  JDIMENSION width = 0;            // real blocks a row; the rest of a padded row reads as zero
  JDIMENSION padded_width = 0;     // blocks a row, padded to whole MCUs
  JDIMENSION band = 0;             // block rows a reader asks for at once (the sampling factor)
  std::vector<std::vector<std::uint8_t>> rows;  // per block row, padded to whole MCUs
};

constexpr std::int8_t kEscape = -128;
constexpr std::size_t kMaxPackedBlock = 8 + 64 * 3;

// Appends one block; returns the bytes written to `out` (at least kMaxPackedBlock free).
std::size_t pack_block(const JCOEF* block, std::uint8_t* out) {
  std::uint64_t mask = 0;
  for (int k = 0; k < DCTSIZE2; ++k) mask |= std::uint64_t{block[k] != 0} << k;
  std::memcpy(out, &mask, 8);
  std::size_t at = 8;
  for (std::uint64_t rest = mask; rest != 0; rest &= rest - 1) {
    const JCOEF v = block[std::countr_zero(rest)];
    if (v > kEscape && v <= 127) {
      out[at++] = static_cast<std::uint8_t>(static_cast<std::int8_t>(v));
    } else {
      out[at++] = static_cast<std::uint8_t>(kEscape);
      std::memcpy(out + at, &v, 2);
      at += 2;
    }
  }
  return at;
}

// One packed row into `out`, `width` real blocks; blocks beyond them (padding) are zero.
void unpack_row(const std::vector<std::uint8_t>& packed, JDIMENSION width, JBLOCKROW out, JDIMENSION padded) {
  const std::uint8_t* p = packed.data();
  const std::uint8_t* end = p + packed.size();
  std::memset(out, 0, sizeof(JBLOCK) * padded);
  for (JDIMENSION b = 0; b < width && p != end; ++b) {
    JCOEF* block = out[b];
    std::uint64_t mask;
    std::memcpy(&mask, p, 8);
    p += 8;
    for (; mask != 0; mask &= mask - 1) {
      const auto v = static_cast<std::int8_t>(*p++);
      if (v != kEscape) {
        block[std::countr_zero(mask)] = v;
      } else {
        JCOEF wide;
        std::memcpy(&wide, p, 2);
        p += 2;
        block[std::countr_zero(mask)] = wide;
      }
    }
  }
}

struct CoefficientStore {
  PackedBlocks packed[MAX_COMPONENTS];
  int components = 0;
  // While B1 runs: its own entropy coder, and the index of the next MCU it codes.
  boolean (*forward)(j_compress_ptr, JBLOCKROW*) = nullptr;
  JDIMENSION next_mcu = 0;

  CoefficientStore() = default;
  CoefficientStore(const CoefficientStore&) = delete;
  CoefficientStore& operator=(const CoefficientStore&) = delete;

  // What the writers pass to libjpeg in place of its virtual arrays: addresses that only
  // route_store_access interprets.
  jvirt_barray_ptr handle(int component) const {
    return reinterpret_cast<jvirt_barray_ptr>(const_cast<PackedBlocks*>(&packed[component]));
  }
  void release() {
    for (auto& component : packed) component = PackedBlocks{};
    components = 0;
  }
};

// Rows for `shape`'s components, padded to whole MCUs like libjpeg's own whole-image arrays. The
// padding is never read (edge MCUs use dummy blocks). False when the memory cannot be had.
bool allocate_store(CoefficientStore& store, const jpeg_compress_struct& shape) {
  try {
    for (int c = 0; c < shape.num_components; ++c) {
      const jpeg_component_info& comp = shape.comp_info[c];
      const auto h = static_cast<JDIMENSION>(comp.h_samp_factor);
      const auto v = static_cast<JDIMENSION>(comp.v_samp_factor);
      PackedBlocks& packed = store.packed[c];
      packed.width = comp.width_in_blocks;
      packed.padded_width = (comp.width_in_blocks + h - 1) / h * h;
      packed.band = v;
      packed.rows.resize((comp.height_in_blocks + v - 1) / v * v);
    }
    store.components = shape.num_components;
  } catch (const std::bad_alloc&) {
    store.release();
    return false;
  }
  return true;
}

// Takes the place of B1's entropy coder: packs the MCU's real blocks into the store, then hands
// the MCU on. MCUs arrive in raster order, one call each (our destination never suspends), so
// each block row grows from left to right.
boolean keep_mcu(j_compress_ptr cinfo, JBLOCKROW* mcu) {
  auto* store = static_cast<CoefficientStore*>(cinfo->client_data);
  const JDIMENSION mcu_row = store->next_mcu / cinfo->MCUs_per_row;
  const JDIMENSION mcu_col = store->next_mcu % cinfo->MCUs_per_row;
  std::uint8_t packed[kMaxPackedBlock];
  bool no_memory = false;
  int block = 0;
  for (int i = 0; i < cinfo->comps_in_scan && !no_memory; ++i) {
    const jpeg_component_info* comp = cinfo->cur_comp_info[i];
    PackedBlocks& component = store->packed[comp->component_index];
    for (int y = 0; y < comp->MCU_height; ++y) {
      const JDIMENSION row = mcu_row * static_cast<JDIMENSION>(comp->MCU_height) + static_cast<JDIMENSION>(y);
      for (int x = 0; x < comp->MCU_width; ++x, ++block) {
        const JDIMENSION col = mcu_col * static_cast<JDIMENSION>(comp->MCU_width) + static_cast<JDIMENSION>(x);
        if (row >= comp->height_in_blocks || col >= comp->width_in_blocks) continue;
        std::vector<std::uint8_t>& out = component.rows[row];
        const std::size_t length = pack_block(mcu[block][0], packed);
        try {
          out.insert(out.end(), packed, packed + length);
        } catch (const std::bad_alloc&) {
          no_memory = true;
        }
        // A finished row gives back what its growth left over.
        if (col + 1 == comp->width_in_blocks && !no_memory) out.shrink_to_fit();
      }
    }
  }
  // Reported through libjpeg like its own failures, once nothing of ours needs unwinding.
  if (no_memory) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  const boolean coded = store->forward(cinfo, mcu);
  if (coded) ++store->next_mcu;
  return coded;
}

// A reader's band of unpacked block rows for each component of the store.
struct UnpackedBand {
  std::unique_ptr<JBLOCK[]> blocks;
  std::vector<JBLOCKROW> rows;
};
struct UnpackedBands {
  UnpackedBand bands[MAX_COMPONENTS];
};

// Scratch for one reader of the store: each component's band of rows, as wide as its padded rows.
bool bands_for(UnpackedBands& reader, const CoefficientStore& store) {
  try {
    for (int c = 0; c < store.components; ++c) {
      const PackedBlocks& packed = store.packed[c];
      UnpackedBand& band = reader.bands[c];
      band.blocks = std::make_unique_for_overwrite<JBLOCK[]>(std::size_t{packed.padded_width} * packed.band);
      band.rows.resize(packed.band);
      for (std::size_t r = 0; r < band.rows.size(); ++r) band.rows[r] = band.blocks.get() + r * packed.padded_width;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Rows start_row .. start_row + count of `component`, unpacked into the reader's band; null when
// they are not in the store or more than a band. A reader reads each band before it asks for the
// next one of the same component, as libjpeg does its own arrays.
JBLOCKARRAY unpack_band(UnpackedBands& reader, const CoefficientStore& store, int component, JDIMENSION start_row,
                        JDIMENSION count) {
  const PackedBlocks& packed = store.packed[component];
  UnpackedBand& band = reader.bands[component];
  if (count > band.rows.size() || start_row > packed.rows.size() || count > packed.rows.size() - start_row)
    return nullptr;
  for (JDIMENSION r = 0; r < count; ++r)
    unpack_row(packed.rows[start_row + r], packed.width, band.rows[r], packed.padded_width);
  return band.rows.data();
}

// Every setting of a pass except where its pixels or coefficients come from.
void configure(jpeg_compress_struct& cinfo, const JpegSource& source, std::uint8_t quality, JpegPass pass,
               std::span<const jpeg_scan_info> scans) {
  cinfo.image_width = source.width;
  cinfo.image_height = source.height;
  cinfo.input_components = source.components;
  cinfo.in_color_space = source.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // Annex K tables scaled by libjpeg's quality rule (5000/q below 50, else 200 - 2q), values
  // clamped to 1..255 so that every table fits 8-bit baseline precision.
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.restart_interval = 0;
  cinfo.restart_in_rows = 0;
  cinfo.write_JFIF_header = TRUE;
  cinfo.density_unit = 0;
  cinfo.X_density = 1;
  cinfo.Y_density = 1;

  if (pass == JpegPass::Baseline) {
    cinfo.JFIF_major_version = 1;
    cinfo.JFIF_minor_version = 2;
    cinfo.optimize_coding = FALSE;
    for (int c = 0; c < cinfo.num_components; ++c) {
      cinfo.comp_info[c].h_samp_factor = 1;
      cinfo.comp_info[c].v_samp_factor = 1;
    }
    return;
  }
  if (cinfo.num_components == 3) {
    // 4:2:0 below quality 90: two by two luma samples per chroma sample.
    const int factor = quality < 90 ? 2 : 1;
    cinfo.comp_info[0].h_samp_factor = factor;
    cinfo.comp_info[0].v_samp_factor = factor;
    for (int c = 1; c < 3; ++c) {
      cinfo.comp_info[c].h_samp_factor = 1;
      cinfo.comp_info[c].v_samp_factor = 1;
    }
  }
  if (pass == JpegPass::B2) {
    cinfo.optimize_coding = TRUE;
    cinfo.scan_info = scans.data();
    cinfo.num_scans = static_cast<int>(scans.size());
  } else {
    cinfo.optimize_coding = FALSE;
  }
}

std::span<const jpeg_scan_info> full_script(int components) {
  if (components == 3) return kColourScans;
  return kGreyScans;
}

void use_vector_destination(jpeg_compress_struct& cinfo, VectorDestination& dest, std::vector<std::uint8_t>* out,
                            std::size_t initial, bool huge_pages = true) {
  dest.pub.init_destination = destination_init;
  dest.pub.empty_output_buffer = destination_grow;
  dest.pub.term_destination = destination_term;
  dest.out = out;
  dest.initial = std::max<std::size_t>(16384, initial);
  dest.huge_pages = huge_pages;
  cinfo.dest = &dest.pub;
}

// A destination that only counts: one scratch piece written over and over.
struct CountingDestination {
  jpeg_destination_mgr pub;  // first member
  std::size_t count;
  JOCTET scratch[16384];
};

void counting_init(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<CountingDestination*>(cinfo->dest);
  dest->count = 0;
  dest->pub.next_output_byte = dest->scratch;
  dest->pub.free_in_buffer = sizeof dest->scratch;
}

boolean counting_next(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<CountingDestination*>(cinfo->dest);
  dest->count += sizeof dest->scratch;
  dest->pub.next_output_byte = dest->scratch;
  dest->pub.free_in_buffer = sizeof dest->scratch;
  return TRUE;
}

void counting_term(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<CountingDestination*>(cinfo->dest);
  dest->count += sizeof dest->scratch - dest->pub.free_in_buffer;
}

struct CompressJob {
  JpegSource source;
  std::uint8_t quality;
  JpegPass pass;
  std::vector<std::uint8_t>* out;  // null: only count the bytes, into `counter.count`
  CoefficientStore* keep;          // B1 only: where its blocks are kept, or null
  std::vector<std::uint8_t> expanded;  // rows of a grey source made RGB, for grey_as_rgb
  jpeg_compress_struct cinfo;
  ErrorManager err;
  VectorDestination dest;
  CountingDestination counter;
};

constexpr JDIMENSION kRowsPerCall = 32;

// Returns false with job.err.message set when libjpeg fails.
bool run_compress(CompressJob& job) {
  if (job.source.grey_as_rgb) job.expanded.resize(std::size_t{kRowsPerCall} * job.source.width * 3);
  jpeg_compress_struct& cinfo = job.cinfo;
  install_errors(job.err);
  cinfo.err = &job.err.pub;
  if (setjmp(job.err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  if (job.out != nullptr) {
    // A photo at mid qualities compresses to about a tenth of its RGB size.
    use_vector_destination(cinfo, job.dest, job.out,
                           std::size_t{job.source.width} * job.source.height * job.source.components / 8);
  } else {
    job.counter.pub.init_destination = counting_init;
    job.counter.pub.empty_output_buffer = counting_next;
    job.counter.pub.term_destination = counting_term;
    cinfo.dest = &job.counter.pub;
  }
  configure(cinfo, job.source, job.quality, job.pass, full_script(job.source.components));

  jpeg_start_compress(&cinfo, TRUE);
  if (job.keep != nullptr) {
    if (!allocate_store(*job.keep, cinfo)) {
      std::snprintf(job.err.message, sizeof job.err.message, "not enough memory to keep the image's blocks");
      jpeg_destroy_compress(&cinfo);
      return false;
    }
    cinfo.client_data = job.keep;
    job.keep->forward = cinfo.entropy->encode_mcu;
    cinfo.entropy->encode_mcu = keep_mcu;
  }
  const std::size_t row_bytes = std::size_t{job.source.width} * job.source.components;
  JSAMPROW rows[kRowsPerCall];
  while (cinfo.next_scanline < cinfo.image_height) {
    const JDIMENSION count = std::min(kRowsPerCall, cinfo.image_height - cinfo.next_scanline);
    for (JDIMENSION i = 0; i < count; ++i) {
      if (job.source.grey_as_rgb) {
        rows[i] = job.expanded.data() + i * row_bytes;
        const std::uint8_t* grey = job.source.pixels + std::size_t{cinfo.next_scanline + i} * job.source.width;
        for (std::size_t x = 0; x < job.source.width; ++x) rows[i][3 * x] = rows[i][3 * x + 1] = rows[i][3 * x + 2] = grey[x];
      } else {
        // libjpeg's row type is non-const but compression only reads the rows.
        rows[i] = const_cast<JSAMPROW>(job.source.pixels + (cinfo.next_scanline + i) * row_bytes);
      }
    }
    jpeg_write_scanlines(&cinfo, rows, count);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// The B2 file with only some of its scans written: `wanted` has bit i set for scan i of the
// script. The file keeps every scan's header; a scan left out has no entropy-coded data and
// costs nothing to pass over. Each scan of a file with optimised tables is self-contained (its own
// tables, made from its own statistics, and its own entropy-coded data), so a scan written here
// is byte for byte the scan that the whole script writes, and files written with different scans
// join into the whole file (join_scans).
struct TranscodeJob {
  JpegSource shape;  // size and component count; no pixels are read
  std::uint8_t quality;
  std::span<const jpeg_scan_info> scans;
  std::uint32_t wanted;
  const CoefficientStore* store;
  std::vector<std::uint8_t>* out;  // null: the file stays in dest.buffer
  UnpackedBands bands;             // this writer's scratch for the blocks it reads
  jpeg_compress_struct cinfo;
  ErrorManager err;
  VectorDestination dest;
  // libjpeg's own functions, called for the scans that are written.
  JBLOCKARRAY (*access_arrays)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean);
  void (*start_pass)(j_compress_ptr, boolean);
  boolean (*compress_data)(j_compress_ptr, JSAMPIMAGE);
};

// The coefficient controller of a transcoding compressor reads its arrays only through the
// memory manager's access function; handles of the store are answered from the store.
JBLOCKARRAY route_store_access(j_common_ptr cinfo, jvirt_barray_ptr handle, JDIMENSION start_row,
                               JDIMENSION rows, boolean writable) {
  auto* job = static_cast<TranscodeJob*>(cinfo->client_data);
  const CoefficientStore& store = *job->store;
  for (int c = 0; c < store.components; ++c) {
    if (handle != store.handle(c)) continue;
    JBLOCKARRAY band = writable ? nullptr : unpack_band(job->bands, store, c, start_row, rows);
    if (band == nullptr) ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    return band;
  }
  return job->access_arrays(cinfo, handle, start_row, rows, writable);
}

// Which scan of the script the compressor is at: every entry of our scripts differs from the
// others in its components or its coefficient band.
int current_scan(const jpeg_compress_struct& cinfo, std::span<const jpeg_scan_info> scans) {
  for (std::size_t i = 0; i < scans.size(); ++i) {
    const jpeg_scan_info& scan = scans[i];
    if (scan.comps_in_scan != cinfo.comps_in_scan || scan.Ss != cinfo.Ss || scan.Se != cinfo.Se ||
        scan.Ah != cinfo.Ah || scan.Al != cinfo.Al)
      continue;
    bool same = true;
    for (int c = 0; c < scan.comps_in_scan; ++c) same = same && cinfo.cur_comp_info[c]->component_index == scan.component_index[c];
    if (same) return static_cast<int>(i);
  }
  return -1;
}

boolean skip_rows(j_compress_ptr, JSAMPIMAGE) { return TRUE; }
void skip_finish(j_compress_ptr) {}

// Called at the start of both passes of every scan (the statistics pass and the output pass). A
// scan left out neither reads a block nor makes tables: its passes run over no rows, and its
// statistics pass makes no table (libjpeg cannot make one from no statistics).
void start_scan_pass(j_compress_ptr cinfo, boolean gather_statistics) {
  auto* job = static_cast<TranscodeJob*>(cinfo->client_data);
  const int scan = current_scan(*cinfo, job->scans);
  if (scan >= 0 && (job->wanted >> scan & 1u) != 0) {
    cinfo->coef->compress_data = job->compress_data;
    job->start_pass(cinfo, gather_statistics);
    return;
  }
  cinfo->coef->compress_data = skip_rows;
  cinfo->entropy->finish_pass = skip_finish;
}

bool run_transcode(TranscodeJob& job) {
  jpeg_compress_struct& cinfo = job.cinfo;
  install_errors(job.err);
  cinfo.err = &job.err.pub;
  if (setjmp(job.err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  cinfo.client_data = &job;
  job.access_arrays = cinfo.mem->access_virt_barray;
  cinfo.mem->access_virt_barray = route_store_access;
  // A photo's whole B2 at mid qualities is about a sixteenth of its samples; one scan of it is
  // never more. The first guess is only touched as far as it is written, and a file holding one
  // scan is small: no huge pages, each would take 2 MiB of resident memory for a few hundred KiB.
  use_vector_destination(cinfo, job.dest, job.out,
                         std::size_t{job.shape.width} * job.shape.height * job.shape.components / 16,
                         job.out != nullptr);
  configure(cinfo, job.shape, job.quality, JpegPass::B2, job.scans);
  // The kept blocks are read through this writer's own array access, which unpacks them.
  if (!bands_for(job.bands, *job.store)) ERREXIT1(&cinfo, JERR_OUT_OF_MEMORY, 0);
  jvirt_barray_ptr arrays[MAX_COMPONENTS] = {};
  for (int c = 0; c < job.store->components; ++c) arrays[c] = job.store->handle(c);
  jpeg_write_coefficients(&cinfo, arrays);
  job.start_pass = cinfo.entropy->start_pass;
  job.compress_data = cinfo.coef->compress_data;
  cinfo.entropy->start_pass = start_scan_pass;
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// libjpeg writes the tables before the frame header (DQT, DQT, SOF0); our baseline layout puts the
// frame header first (SOF0, DQT, DQT), which the format allows just as well. Both orders have the
// same length, so the segments are rotated in place.
// One marker segment of a file from libjpeg: its marker and where the next one starts. Nothing when
// the bytes at `pos` are not a whole segment with a length (the end-of-image marker has none).
struct Segment {
  std::uint8_t marker;
  std::size_t end;
};
std::optional<Segment> segment_at(std::span<const std::uint8_t> jpeg, std::size_t pos) {
  if (pos + 4 > jpeg.size() || jpeg[pos] != 0xFF) return std::nullopt;
  const std::size_t length = (std::size_t{jpeg[pos + 2]} << 8) | jpeg[pos + 3];
  if (length < 2 || length > jpeg.size() - pos - 2) return std::nullopt;
  return Segment{jpeg[pos + 1], pos + 2 + length};
}

bool move_frame_header_before_tables(std::vector<std::uint8_t>& jpeg) {
  std::size_t first_dqt = 0;
  std::size_t pos = 2;  // after SOI
  while (const auto segment = segment_at(jpeg, pos)) {
    const std::uint8_t marker = segment->marker;
    const std::size_t end = segment->end;
    if (marker == 0xDB && first_dqt == 0) first_dqt = pos;
    if (marker == 0xC0) {
      if (first_dqt == 0) return true;  // already first
      std::rotate(jpeg.begin() + static_cast<std::ptrdiff_t>(first_dqt),
                  jpeg.begin() + static_cast<std::ptrdiff_t>(pos),
                  jpeg.begin() + static_cast<std::ptrdiff_t>(end));
      return true;
    }
    if (marker == 0xDA) return false;
    pos = end;
  }
  return false;
}

// Where the scans of a progressive file from libjpeg lie: bounds[0] is the end of the frame header,
// scan i (its table segments, its header and its entropy-coded data) spans bounds[i] to
// bounds[i + 1], and the end-of-image marker follows the last. Nothing when the layout is not
// that one. libjpeg writes no restart markers or fill bytes here, so inside entropy-coded data
// 0xFF is always followed by a stuffed 0x00.
std::optional<std::vector<std::size_t>> scan_bounds(std::span<const std::uint8_t> jpeg, std::size_t scans) {
  std::vector<std::size_t> bounds;
  std::size_t pos = 2;  // after SOI
  while (pos + 2 <= jpeg.size() && !(jpeg[pos] == 0xFF && jpeg[pos + 1] == JPEG_EOI)) {
    const auto segment = segment_at(jpeg, pos);
    if (!segment) return std::nullopt;
    const std::uint8_t marker = segment->marker;
    pos = segment->end;
    if (marker == 0xC2) {
      if (!bounds.empty()) return std::nullopt;
      bounds.push_back(pos);
    } else if (marker == 0xDA) {
      if (bounds.empty()) return std::nullopt;
      const std::uint8_t* data = jpeg.data() + pos;
      const std::uint8_t* end = jpeg.data() + jpeg.size();
      while (true) {
        data = static_cast<const std::uint8_t*>(std::memchr(data, 0xFF, static_cast<std::size_t>(end - data)));
        if (data == nullptr || data + 1 >= end) return std::nullopt;
        if (data[1] != 0x00) break;
        data += 2;
      }
      pos = static_cast<std::size_t>(data - jpeg.data());
      bounds.push_back(pos);
    } else if (!bounds.empty() && marker != 0xC4) {
      return std::nullopt;  // between scans libjpeg writes only tables
    }
  }
  if (bounds.size() != scans + 1 || pos + 2 != jpeg.size() || jpeg[pos] != 0xFF || jpeg[pos + 1] != JPEG_EOI)
    return std::nullopt;
  return bounds;
}

// B2 from files that each wrote some of its scans: the frame header of the first, then each scan
// from the file in `files` that wrote it (`writer[i]` is the index of the file for scan i), then
// the end of the image.
std::optional<std::vector<std::uint8_t>> join_scans(std::span<const std::span<const std::uint8_t>> files,
                                                    std::span<const std::size_t> writer) {
  std::vector<std::vector<std::size_t>> bounds;
  for (const auto& file : files) {
    auto b = scan_bounds(file, writer.size());
    if (!b) return std::nullopt;
    bounds.push_back(std::move(*b));
  }
  std::size_t size = bounds[0][0] + 2;
  for (std::size_t i = 0; i < writer.size(); ++i) size += bounds[writer[i]][i + 1] - bounds[writer[i]][i];
  std::vector<std::uint8_t> joined;
  joined.reserve(size);
  formats::prefer_huge_pages(joined.data(), size);
  joined.insert(joined.end(), files[0].begin(), files[0].begin() + static_cast<std::ptrdiff_t>(bounds[0][0]));
  for (std::size_t i = 0; i < writer.size(); ++i) {
    const auto& file = files[writer[i]];
    const auto& b = bounds[writer[i]];
    joined.insert(joined.end(), file.begin() + static_cast<std::ptrdiff_t>(b[i]),
                  file.begin() + static_cast<std::ptrdiff_t>(b[i + 1]));
  }
  joined.push_back(0xFF);
  joined.push_back(JPEG_EOI);
  return joined;
}

// ---------------------------------------------------------------------------------------------
// Verification decode.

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
  jpeg_decompress_struct cinfo;
  ErrorManager err;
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
        else
          std::memset(mcu[block][0], 0, sizeof(JBLOCK));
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
  jpeg_decompress_struct& cinfo = job.cinfo;
  install_errors(job.err);
  cinfo.err = &job.err.pub;
  if (setjmp(job.err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, job.jpeg.data(), static_cast<unsigned long>(job.jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.image_width != job.rgb->width || cinfo.image_height != job.rgb->height) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = JCS_RGB;  // grey files come out with the grey copied to R, G and B
  jpeg_start_decompress(&cinfo);
  if (job.blocks != nullptr) {
    if (!store_fits(cinfo, *job.blocks)) {
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
    cinfo.client_data = &job;
    job.next_mcu = 0;
    cinfo.entropy->decode_mcu = stored_mcu;
  }
  const std::size_t row_bytes = std::size_t{cinfo.output_width} * 3;
  constexpr JDIMENSION kStripRows = 16;
  try {
    job.strip.resize(row_bytes * kStripRows);
  } catch (const std::bad_alloc&) {
    jpeg_destroy_decompress(&cinfo);
    throw;
  }
  job.squared_error = 0;
  JSAMPROW rows[kStripRows];
  for (JDIMENSION i = 0; i < kStripRows; ++i) rows[i] = job.strip.data() + i * row_bytes;
  while (cinfo.output_scanline < cinfo.output_height) {
    const JDIMENSION first = cinfo.output_scanline;
    const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, kStripRows);
    if (job.rgb->grey != nullptr) {
      job.squared_error += squared_error_against_grey(job.strip.data(), job.rgb->grey + std::size_t{first} * cinfo.output_width,
                                                      std::size_t{got} * cinfo.output_width);
    } else {
      job.squared_error += squared_error(job.strip.data(), job.rgb->rgb + first * row_bytes, got * row_bytes);
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return job.err.warnings == 0;
}

// The headers of a file up to and including its first scan's, then the end of the image: what the
// decoder reads when the scan's blocks come from elsewhere. Nothing when the layout is not that of
// a file from libjpeg.
std::optional<std::vector<std::uint8_t>> headers_of_first_scan(std::span<const std::uint8_t> jpeg) {
  std::size_t pos = 2;  // after SOI
  while (const auto segment = segment_at(jpeg, pos)) {
    pos = segment->end;
    if (segment->marker == 0xDA) {
      std::vector<std::uint8_t> headers(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(pos));
      headers.push_back(0xFF);
      headers.push_back(JPEG_EOI);
      return headers;
    }
  }
  return std::nullopt;
}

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

// ---------------------------------------------------------------------------------------------
// Preparing the pixels.

// c * a + bg * (1 - a) in 32-bit float, rounded half away from zero (std::round), then clamped.
inline std::uint8_t flatten_sample(std::uint8_t c, float a, std::uint8_t bg) {
  const float v = static_cast<float>(c) * a + static_cast<float>(bg) * (1.0f - a);
  return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
}

void flatten_rgba(const std::uint8_t* rgba, std::size_t pixels, std::array<std::uint8_t, 3> bg,
                  std::uint8_t* rgb) {
  // Large images go through a table of every (alpha, sample) result per channel, filled with the
  // same formula, so the per-pixel cost is three lookups.
  if (pixels >= 65536) {
    std::vector<std::uint8_t> table(3 * 256 * 256);
    for (int ch = 0; ch < 3; ++ch) {
      for (int alpha = 0; alpha < 256; ++alpha) {
        const float a = static_cast<float>(alpha) / 255.0f;
        std::uint8_t* row = table.data() + (ch * 256 + alpha) * 256;
        for (int c = 0; c < 256; ++c) row[c] = flatten_sample(static_cast<std::uint8_t>(c), a, bg[ch]);
      }
    }
    for (std::size_t i = 0; i < pixels; ++i, rgba += 4, rgb += 3) {
      const std::size_t alpha = rgba[3];
      rgb[0] = table[(0 * 256 + alpha) * 256 + rgba[0]];
      rgb[1] = table[(1 * 256 + alpha) * 256 + rgba[1]];
      rgb[2] = table[(2 * 256 + alpha) * 256 + rgba[2]];
    }
    return;
  }
  for (std::size_t i = 0; i < pixels; ++i, rgba += 4, rgb += 3) {
    const float a = static_cast<float>(rgba[3]) / 255.0f;
    for (int ch = 0; ch < 3; ++ch) rgb[ch] = flatten_sample(rgba[ch], a, bg[ch]);
  }
}

// The red samples of the RGB buffer, which for an all-grey image are its grey values.
PixelBuffer red_plane(const JpegRgb& rgb) {
  PixelBuffer plane(std::size_t{rgb.width} * rgb.height);
  const std::uint8_t* in = rgb.rgb;
  std::uint8_t* out = plane.bytes().data();
  for (std::size_t i = 0, n = plane.size(); i < n; ++i) out[i] = in[3 * i];
  return plane;
}

// The encoder's text for a size no pass can write.
std::optional<std::string> unwritable_size(std::uint32_t width, std::uint32_t height) {
  if (width != 0 && height != 0 && width <= kJpegMaxSide && height <= kJpegMaxSide) return std::nullopt;
  return "a JPEG image must be 1 to " + std::to_string(kJpegMaxSide) +
         " pixels wide and high, this one is " + std::to_string(width) + "x" + std::to_string(height);
}

// Below this many pixels the candidates run one after another: a thread costs more than it saves.
constexpr std::size_t kParallelPixels = 1u << 16;

// The work that follows B1 on large images, in the order in which two threads take it as they come
// free: scan numbers of the script, and kCheck for the check of B1. Most expensive first, so that
// the threads end close together. The last luma refinement (scan 3) writes one correction bit per
// call for nearly every coefficient and costs about twice the check, the other two luma scans and
// the check about as much as all six chroma scans together, and the shared DC scan next to nothing.
constexpr int kCheck = -1;
constexpr std::array<int, 11> kColourWork{3, kCheck, 2, 1, 6, 9, 5, 8, 4, 7, 0};
constexpr std::array<int, 5> kGreyWork{3, kCheck, 2, 1, 0};

std::span<const int> work_after_b1(int components) {
  if (components == 3) return kColourWork;
  return kGreyWork;
}


}  // namespace

// ---------------------------------------------------------------------------------------------

JpegRgb prepare_jpeg_rgb(const PreparedImage& image, std::array<std::uint8_t, 3> background) {
  const DecodedImage& pixels = image.pixels;
  JpegRgb out;
  out.width = pixels.width;
  out.height = pixels.height;
  if (!image.has_alpha) {
    if (pixels.layout == PixelLayout::Rgb8) {
      out.rgb = pixels.samples<std::uint8_t>();
      return out;
    }
    out.storage = std::move(converted(pixels, PixelLayout::Rgb8).pixels);
    out.rgb = out.storage.bytes().data();
    return out;
  }
  DecodedImage storage;
  const DecodedImage& rgba = in_layout(pixels, PixelLayout::Rgba8, storage);
  out.storage = PixelBuffer(out.byte_size());
  flatten_rgba(rgba.samples<std::uint8_t>(), rgba.pixel_count(), background,
               out.storage.bytes().data());
  out.rgb = out.storage.bytes().data();
  return out;
}

bool all_grey(const JpegRgb& rgb) {
  if (rgb.grey != nullptr) return true;
  const std::uint8_t* p = rgb.rgb;
  const std::size_t pixels = std::size_t{rgb.width} * rgb.height;
  // Rows at a time with a branch-free inner loop; most colour images fail in the first row.
  const std::size_t chunk = std::max<std::size_t>(rgb.width, 1);
  for (std::size_t start = 0; start < pixels; start += chunk) {
    const std::size_t end = std::min(pixels, start + chunk);
    unsigned differ = 0;
    for (std::size_t i = start; i < end; ++i) {
      differ |= unsigned(p[3 * i] ^ p[3 * i + 1]) | unsigned(p[3 * i] ^ p[3 * i + 2]);
    }
    if (differ != 0) return false;
  }
  return true;
}

EncodeResult encode_jpeg_pass(const JpegSource& source, std::uint8_t quality, JpegPass pass) {
  if (auto problem = unwritable_size(source.width, source.height)) return std::unexpected(*problem);
  std::vector<std::uint8_t> out;
  CompressJob job{};
  job.source = source;
  job.quality = std::clamp<std::uint8_t>(quality, 1, 100);
  job.pass = pass;
  job.out = &out;
  if (!run_compress(job)) return std::unexpected(std::string(job.err.message));
  if (pass == JpegPass::Baseline && !move_frame_header_before_tables(out)) {
    return std::unexpected("unexpected marker layout from the JPEG library");
  }
  return out;
}

bool psnr_at_least_15db(std::uint64_t squared_error_sum, std::size_t byte_count) {
  if (squared_error_sum == 0) return true;
  const double mse = static_cast<double>(squared_error_sum) /
                     static_cast<double>(byte_count == 0 ? 1 : byte_count);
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

JpegPass jpeg_alternative_to_verify(std::size_t baseline_size, std::optional<std::size_t> b1_size,
                                    std::optional<std::size_t> b2_size) {
  std::optional<std::pair<JpegPass, std::size_t>> kept;
  if (b1_size) kept = {JpegPass::B1, *b1_size};
  if (b2_size && (!kept || *b2_size < kept->second)) kept = {JpegPass::B2, *b2_size};
  if (!kept || kept->second >= baseline_size) return JpegPass::Baseline;
  return kept->first;
}

namespace {

// B1, keeping its blocks in `store` for B2.
EncodeResult encode_b1_keeping(const JpegSource& source, std::uint8_t quality, CoefficientStore& store) {
  std::vector<std::uint8_t> out;
  CompressJob job{};
  job.source = source;
  job.quality = quality;
  job.pass = JpegPass::B1;
  job.out = &out;
  job.keep = &store;
  if (!run_compress(job)) return std::unexpected(std::string(job.err.message));
  return out;
}

// The length of the baseline pass without keeping its bytes: it seldom wins, and when it does it
// is written again. Moving the frame header does not change the length.
std::expected<std::size_t, std::string> baseline_length(const JpegSource& source, std::uint8_t quality) {
  CompressJob job{};
  job.source = source;
  job.quality = quality;
  job.pass = JpegPass::Baseline;
  job.out = nullptr;
  if (!run_compress(job)) return std::unexpected(std::string(job.err.message));
  return job.counter.count;
}

TranscodeJob b2_job(const JpegSource& source, std::uint8_t quality, const CoefficientStore& store,
                    std::uint32_t wanted) {
  TranscodeJob job{};
  job.shape = source;
  job.quality = quality;
  job.scans = full_script(source.components);
  job.wanted = wanted;
  job.store = &store;
  return job;
}

// The whole B2 file from the blocks B1 kept.
EncodeResult encode_b2(const JpegSource& source, std::uint8_t quality, const CoefficientStore& store) {
  std::vector<std::uint8_t> out;
  TranscodeJob job = b2_job(source, quality, store, (1u << full_script(source.components).size()) - 1);
  job.out = &out;
  if (!run_transcode(job)) return std::unexpected(std::string(job.err.message));
  return out;
}

// The file of B2 in which only scan `scan` is written, left in the memory it was written to.
struct ScanFile {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
};
std::expected<ScanFile, std::string> encode_b2_scan(const JpegSource& source, std::uint8_t quality,
                                                    const CoefficientStore& store, std::size_t scan) {
  TranscodeJob job = b2_job(source, quality, store, 1u << scan);
  job.out = nullptr;
  if (!run_transcode(job)) return std::unexpected(std::string(job.err.message));
  return ScanFile{std::move(job.dest.buffer), job.dest.size};
}

// B2 from files of one scan each, file i holding scan i.
EncodeResult join_b2(std::span<const std::expected<ScanFile, std::string>> files) {
  std::vector<std::span<const std::uint8_t>> parts;
  std::vector<std::size_t> writer;
  for (const auto& file : files) {
    if (!file) return std::unexpected(file.error());
    writer.push_back(parts.size());
    parts.emplace_back(file->bytes.get(), file->size);
  }
  auto joined = join_scans(parts, writer);
  if (!joined) return std::unexpected("unexpected marker layout from the JPEG library");
  return std::move(*joined);
}

}  // namespace

JpegAlternatives encode_jpeg_alternatives(const JpegSource& source, std::uint8_t quality, const JpegRgb* check) {
  if (auto problem = unwritable_size(source.width, source.height)) return {std::unexpected(*problem), std::unexpected(*problem)};
  const std::uint8_t q = std::clamp<std::uint8_t>(quality, 1, 100);
  CoefficientStore store;
  JpegAlternatives out;
  out.b1 = encode_b1_keeping(source, q, store);
  if (!out.b1) {
    out.b2 = std::unexpected(out.b1.error());
    return out;
  }
  // One file per scan, joined: the way large images are written.
  std::vector<std::expected<ScanFile, std::string>> files;
  for (std::size_t i = 0; i < full_script(source.components).size(); ++i)
    files.push_back(encode_b2_scan(source, q, store, i));
  out.b2 = join_b2(files);
  if (check != nullptr) out.b1_squared_error = squared_error_from_blocks(*out.b1, store, *check);
  return out;
}

std::expected<JpegInput, std::string> prepare_jpeg_input(const PreparedImage& image, const JobConfig& config) {
  const std::uint32_t width = image.pixels.width;
  const std::uint32_t height = image.pixels.height;
  if (auto problem = unwritable_size(width, height)) return std::unexpected(*problem);
  JpegInput input;
  if (image.pixels.layout == PixelLayout::Grey8 && !image.has_alpha) {
    // Grey stays one plane: the baseline pass gets it as RGB a few rows at a time, the check
    // compares against it directly, and the alternatives encode it as it is.
    input.rgb.width = width;
    input.rgb.height = height;
    input.rgb.grey = image.pixels.samples<std::uint8_t>();
    input.colour = JpegSource{width, height, input.rgb.grey, 3, true};
    input.alternative = JpegSource{width, height, input.rgb.grey, 1};
    return input;
  }
  input.rgb = prepare_jpeg_rgb(image, config.jpeg_background);
  input.colour = JpegSource{width, height, input.rgb.rgb, 3};
  // The alternative passes encode one grey component when the image has no colour at all.
  input.alternative = input.colour;
  if (all_grey(input.rgb)) {
    input.alternative.components = 1;
    input.grey_storage = red_plane(input.rgb);
    input.alternative.pixels = input.grey_storage.bytes().data();
  }
  return input;
}

EncodeResult encode_jpeg(const PreparedImage& image, std::uint8_t quality, const JobConfig& config) {
  auto input = prepare_jpeg_input(image, config);
  if (!input) return std::unexpected(std::move(input.error()));
  return encode_jpeg_input(*input, quality);
}

EncodeResult encode_jpeg_input(const JpegInput& input, std::uint8_t quality) {
  const std::uint8_t q = std::clamp<std::uint8_t>(quality, 1, 100);
  const JpegRgb& rgb = input.rgb;
  const JpegSource& colour = input.colour;
  const JpegSource& alternative = input.alternative;
  const std::uint32_t width = colour.width;
  const std::uint32_t height = colour.height;

  CoefficientStore store;
  std::expected<std::size_t, std::string> baseline = std::unexpected(std::string());
  // B1 counts as failed until it has run, so that nothing reads a store it never filled.
  EncodeResult b1 = std::unexpected(std::string()), b2;
  std::optional<bool> checked;  // B1's decode against the pixels; B2 decodes to the same pixels
  if (std::size_t{width} * height >= kParallelPixels && thread_budget() >= 2) {
    // Two threads: B1 on one, the baseline pass on the other; then both take the scans of B2
    // and the check of B1 from one list until it is done. The check is made before it is known
    // to be needed, because an alternative nearly always wins.
    const std::span<const int> order = work_after_b1(alternative.components);
    std::vector<std::expected<ScanFile, std::string>> scans(full_script(alternative.components).size());
    std::atomic<std::size_t> next{0};
    auto take_work = [&] {
      for (std::size_t i; (i = next.fetch_add(1)) < order.size();) {
        if (order[i] == kCheck) {
          const auto error = squared_error_from_blocks(*b1, store, rgb);
          checked = error && psnr_at_least_15db(*error, rgb.byte_size());
        } else {
          const auto scan = static_cast<std::size_t>(order[i]);
          scans[scan] = encode_b2_scan(alternative, q, store, scan);
        }
      }
    };
    std::latch b1_done(1);
    const std::function<void()> halves[] = {
        [&] {
          {
            // Counted down however B1 ends, an exception included, so the other thread never
            // waits for good.
            struct Done {
              std::latch& latch;
              ~Done() { latch.count_down(); }
            } done{b1_done};
            b1 = encode_b1_keeping(alternative, q, store);
          }
          if (b1) take_work();
        },
        [&] {
          baseline = baseline_length(colour, q);
          b1_done.wait();
          if (b1) take_work();
        },
    };
    run_tasks(halves);
    store.release();
    if (b1) b2 = join_b2(scans);
  } else {
    baseline = baseline_length(colour, q);
    b1 = encode_b1_keeping(alternative, q, store);
    if (b1) b2 = encode_b2(alternative, q, store);
  }
  store.release();
  if (!baseline) return std::unexpected(baseline.error());
  if (!b1) b2 = std::unexpected(b1.error());

  auto size_of = [](const EncodeResult& r) -> std::optional<std::size_t> {
    if (!r) return std::nullopt;
    return r->size();
  };
  const JpegPass kept = jpeg_alternative_to_verify(*baseline, size_of(b1), size_of(b2));
  if (kept != JpegPass::Baseline) {
    if (!checked) checked = jpeg_decodes_close_to(*b1, rgb);
    if (*checked) return kept == JpegPass::B1 ? std::move(b1) : std::move(b2);
  }
  return encode_jpeg_pass(colour, q, JpegPass::Baseline);
}

}  // namespace vantorel::pipeline::detail
