#include "pipeline/detail/jpeg_compress.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <utility>

#include "platform/process.h"

#include <jerror.h>
#include <jpegint.h>  // the entropy coder's and coefficient controller's function tables, hooked below

namespace vantorel::pipeline::detail {

namespace {

using formats::libjpeg::guarded;

std::unique_ptr<std::uint8_t[]> take_output_memory(std::size_t size, bool huge_pages) {
  std::unique_ptr<std::uint8_t[]> memory(new (std::nothrow) std::uint8_t[size]);
  if (memory && huge_pages) platform::prefer_huge_pages(memory.get(), size);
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
    platform::prefer_huge_pages(dest->out->data(), used);
    dest->out->assign(dest->buffer.get(), dest->buffer.get() + used);
  } catch (const std::bad_alloc&) { stored = false; }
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
        } catch (const std::bad_alloc&) { no_memory = true; }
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

constexpr JDIMENSION kRowsPerCall = 32;

// Writes the rows of the job's pass; the compressor is created and left for the caller to destroy.
void compress(CompressJob& job) {
  jpeg_compress_struct& cinfo = job.cinfo;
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
    if (!allocate_store(*job.keep, cinfo))
      formats::libjpeg::fail(job.err, "not enough memory to keep the image's blocks");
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
        for (std::size_t x = 0; x < job.source.width; ++x)
          rows[i][3 * x] = rows[i][3 * x + 1] = rows[i][3 * x + 2] = grey[x];
      } else {
        // libjpeg's row type is non-const but compression only reads the rows.
        rows[i] = const_cast<JSAMPROW>(job.source.pixels + (cinfo.next_scanline + i) * row_bytes);
      }
    }
    jpeg_write_scanlines(&cinfo, rows, count);
  }
  jpeg_finish_compress(&cinfo);
}

// The coefficient controller of a transcoding compressor reads its arrays only through the
// memory manager's access function; handles of the store are answered from the store.
JBLOCKARRAY route_store_access(j_common_ptr cinfo, jvirt_barray_ptr handle, JDIMENSION start_row, JDIMENSION rows,
                               boolean writable) {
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
    for (int c = 0; c < scan.comps_in_scan; ++c)
      same = same && cinfo.cur_comp_info[c]->component_index == scan.component_index[c];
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

}  // namespace

bool bands_for(UnpackedBands& reader, const CoefficientStore& store) {
  try {
    for (int c = 0; c < store.components; ++c) {
      const PackedBlocks& packed = store.packed[c];
      UnpackedBand& band = reader.bands[c];
      band.blocks = std::make_unique_for_overwrite<JBLOCK[]>(std::size_t{packed.padded_width} * packed.band);
      band.rows.resize(packed.band);
      for (std::size_t r = 0; r < band.rows.size(); ++r) band.rows[r] = band.blocks.get() + r * packed.padded_width;
    }
  } catch (const std::bad_alloc&) { return false; }
  return true;
}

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

std::span<const jpeg_scan_info> full_script(int components) {
  if (components == 3) return kColourScans;
  return kGreyScans;
}

bool run_compress(CompressJob& job) {
  if (job.source.grey_as_rgb) job.expanded.resize(std::size_t{kRowsPerCall} * job.source.width * 3);
  job.cinfo.err = formats::libjpeg::install(job.err, formats::libjpeg::Warnings::Count);
  const bool written = guarded(job.err, [&] {
    jpeg_create_compress(&job.cinfo);
    compress(job);
  });
  jpeg_destroy_compress(&job.cinfo);
  return written;
}

bool run_transcode(TranscodeJob& job) {
  jpeg_compress_struct& cinfo = job.cinfo;
  cinfo.err = formats::libjpeg::install(job.err, formats::libjpeg::Warnings::Count);
  const bool written = guarded(job.err, [&] {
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
  });
  jpeg_destroy_compress(&cinfo);
  return written;
}

}  // namespace vantorel::pipeline::detail
