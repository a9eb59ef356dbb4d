/*
 * Routes libjpeg's fatal errors and corrupt-data warnings into an ErrorManager, and opens a
 * decompressor over memory. on_message counts each warning and escalates it to on_error by policy.
 * on_error and fail store a sentence and longjmp back to guarded(). open installs the handlers
 * before creating the decompressor, so a failure during creation lands there too.
 */
#include "formats/libjpeg_glue.h"

#include <jerror.h>

namespace vantorel::formats::libjpeg {

namespace {

// The cast holds because pub is ErrorManager's first member.
[[noreturn]] void on_error(j_common_ptr cinfo) {
  auto* error = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (error->pub.msg_code == JERR_NO_BACKING_STORE) {
    // libjpeg asks for backing store once max_memory_to_use is reached; say what happened.
    fail(*error, "the image needs more decoder memory than the 512 MiB limit");
  }
  (*cinfo->err->format_message)(cinfo, error->message);
  std::longjmp(error->jump, 1);
}

// Traces (level >= 0) are ignored.
void on_message(j_common_ptr cinfo, int level) {
  // Level -1 marks corrupt-data warnings.
  if (level != -1) return;
  auto* error = reinterpret_cast<ErrorManager*>(cinfo->err);
  ++error->warnings;
  const int code = cinfo->err->msg_code;
  // on_error never returns, so the warning is counted before it fails.
  if (error->policy == Warnings::AnyFails) on_error(cinfo);
  if (error->policy == Warnings::MissingDataFails && (code == JWRN_HIT_MARKER || code == JWRN_JPEG_EOF))
    on_error(cinfo);
}

}  // namespace

jpeg_error_mgr* install(ErrorManager& error, Warnings policy) {
  jpeg_std_error(&error.pub);
  error.pub.error_exit = on_error;
  error.pub.emit_message = on_message;
  // Discards the library's printed output, so nothing reaches stderr.
  error.pub.output_message = [](j_common_ptr) {};
  error.message[0] = '\0';
  error.warnings = 0;
  error.policy = policy;
  return &error.pub;
}

void fail(ErrorManager& error, const char* message) {
  std::snprintf(error.message, sizeof error.message, "%s", message);
  std::longjmp(error.jump, 1);
}

bool open(Decompressor& d, std::span<const std::uint8_t> bytes, Warnings policy, DecompressLimits limits) {
  d.cinfo.err = install(d.error, policy);
  return guarded(d.error, [&] {
    jpeg_create_decompress(&d.cinfo);
    // created is set right after creation, so the destructor frees only a struct that exists, even
    // if a later step jumps.
    d.created = true;
    // Zero keeps libjpeg's own default limit.
    if (limits.max_memory != 0) d.cinfo.mem->max_memory_to_use = limits.max_memory;
    d.cinfo.progress = limits.progress;
    jpeg_mem_src(&d.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d.cinfo, TRUE);
  });
}

}  // namespace vantorel::formats::libjpeg
