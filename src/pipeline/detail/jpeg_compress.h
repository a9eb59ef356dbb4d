// pipeline/detail/jpeg_compress.h: the JPEG encoder's passes through libjpeg's compressor. A pass
// from pixels writes its file or only counts its bytes, and B1 may keep its quantised blocks; B2
// is written from kept blocks, every scan of it or some. Each job struct holds all the state of
// its run, so a failure inside libjpeg (which jumps back through formats::libjpeg::guarded)
// skips nothing that needs cleaning up.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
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
// scans. The memory is ours, one piece for every component, taken on huge pages: the blocks of a
// 20 MP photo fill 61 MB, written once from end to end. Writers of B2 see the arrays through their
// memory manager's access function, which each of them routes here (see route_store_access); once
// filled the arrays are only read, so any number of writers may read them at once.
struct CoefficientStore {
  struct Release {
    void operator()(JBLOCK* blocks) const { ::operator delete[](blocks, kStoreAlignment); }
  };
  static constexpr std::align_val_t kStoreAlignment{std::size_t{1} << 21};

  std::unique_ptr<JBLOCK[], Release> blocks;
  int components = 0;
  // Row pointers of each component, rows and columns rounded up to whole MCUs like libjpeg's own
  // whole-image buffers. The padding is never read (edge MCUs use dummy blocks).
  std::vector<JBLOCKROW> rows[MAX_COMPONENTS];
  JDIMENSION widths[MAX_COMPONENTS] = {};
  // While B1 runs: its own entropy coder, and the index of the next MCU it codes.
  boolean (*forward)(j_compress_ptr, JBLOCKROW*) = nullptr;
  JDIMENSION next_mcu = 0;

  // What the writers pass to libjpeg in place of its virtual arrays: addresses that only
  // route_store_access interprets.
  jvirt_barray_ptr handle(int component) const {
    return reinterpret_cast<jvirt_barray_ptr>(const_cast<std::vector<JBLOCKROW>*>(&rows[component]));
  }
  void release() {
    blocks.reset();
    for (auto& r : rows) std::vector<JBLOCKROW>().swap(r);
  }
};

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
  std::vector<std::uint8_t>* out;  // null: only count the bytes, into `counter.count`
  CoefficientStore* keep;          // B1 only: where its blocks are kept, or null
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
