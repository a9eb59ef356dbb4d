// pipeline/detail/jpeg_compress.h: the JPEG encoder's passes through libjpeg's compressor. A pass
// from pixels writes its file or only counts its bytes, and B1 may keep its quantised blocks; B2
// is written from kept blocks, every scan of it or some. Each job struct holds all the state of
// its run, so a failure inside libjpeg (which jumps back through formats::libjpeg::guarded)
// skips nothing that needs cleaning up.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "formats/libjpeg_glue.h"
#include "pipeline/detail/jpeg_encoder.h"

namespace vantorel::pipeline::detail {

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
  JDIMENSION width = 0;                         // real blocks a row; the rest of a padded row reads as zero
  JDIMENSION padded_width = 0;                  // blocks a row, padded to whole MCUs
  JDIMENSION band = 0;                          // block rows a reader asks for at once (the sampling factor)
  std::vector<std::vector<std::uint8_t>> rows;  // per block row, padded to whole MCUs
};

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

// A reader's band of unpacked block rows for each component of the store.
struct UnpackedBand {
  std::unique_ptr<JBLOCK[]> blocks;
  std::vector<JBLOCKROW> rows;
};
struct UnpackedBands {
  UnpackedBand bands[MAX_COMPONENTS];
};

// Scratch for one reader of the store: each component's band of rows, as wide as its padded rows.
// False when the memory cannot be had.
bool bands_for(UnpackedBands& reader, const CoefficientStore& store);

// Rows start_row .. start_row + count of `component`, unpacked into the reader's band; null when
// they are not in the store or more than a band. A reader reads each band before it asks for the
// next one of the same component, as libjpeg does its own arrays.
JBLOCKARRAY unpack_band(UnpackedBands& reader, const CoefficientStore& store, int component, JDIMENSION start_row,
                        JDIMENSION count);

// A destination that only counts: one scratch piece written over and over.
struct CountingDestination {
  jpeg_destination_mgr pub;  // first member
  std::size_t count;
  JOCTET scratch[16384];
};

// The progressive script of B2: the shared DC scan and three AC scans for each of `components`
// (1 or 3).
std::span<const jpeg_scan_info> full_script(int components);

struct CompressJob {
  JpegSource source;
  std::uint8_t quality;
  JpegPass pass;
  std::vector<std::uint8_t>* out;      // null: only count the bytes, into `counter.count`
  CoefficientStore* keep;              // B1 only: where its blocks are kept, or null
  std::vector<std::uint8_t> expanded;  // rows of a grey source made RGB, for grey_as_rgb
  jpeg_compress_struct cinfo;
  formats::libjpeg::ErrorManager err;
  VectorDestination dest;
  CountingDestination counter;
};

// Returns false with job.err.message set when libjpeg fails.
bool run_compress(CompressJob& job);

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
  formats::libjpeg::ErrorManager err;
  VectorDestination dest;
  // libjpeg's own functions, called for the scans that are written.
  JBLOCKARRAY (*access_arrays)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean);
  void (*start_pass)(j_compress_ptr, boolean);
  boolean (*compress_data)(j_compress_ptr, JSAMPIMAGE);
};

// Returns false with job.err.message set when libjpeg fails.
bool run_transcode(TranscodeJob& job);

}  // namespace vantorel::pipeline::detail
