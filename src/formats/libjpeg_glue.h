// formats/libjpeg_glue.h: libjpeg-turbo made safe to call from C++, for the decoder and the
// encoder alike.
//
// libjpeg reports a fatal error through error_exit, which must not return: ours formats the
// library's sentence and longjmps back to the guarded() call that entered the library. Whatever
// runs inside guarded() holds no C++ object with a destructor (the jump would skip it) and its
// state lives in structs owned by guarded()'s caller, so no local changes value across the jump.
#pragma once
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <span>

#include <jpeglib.h>

namespace vantorel::formats::libjpeg {

// What a warning about corrupt data (libjpeg's level -1 messages) does. Every one is counted.
enum class Warnings : std::uint8_t {
  Count,
  // Running out of entropy-coded data fails like an error: libjpeg would paint the rest grey, so a
  // header claiming a huge picture over a few bytes of data would pass as a valid image.
  MissingDataFails,
  // Every warning fails, with its own sentence: for a file that must read cleanly as it is.
  AnyFails,
};

struct ErrorManager {
  jpeg_error_mgr pub;  // first member: libjpeg sees only this part
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  int warnings;
  Warnings policy;
};

// Makes `error` ready and returns what goes into the struct's `err` field.
jpeg_error_mgr* install(ErrorManager& error, Warnings policy);

// Ends the library call in progress with `message`, from a callback of ours that libjpeg called.
[[noreturn]] void fail(ErrorManager& error, const char* message);

// Runs `body`, which calls into libjpeg. False, with error.message set, when the library failed;
// the struct is then in no state to go on with but may still be destroyed.
template <class Body> bool guarded(ErrorManager& error, Body&& body) {
  if (setjmp(error.jump)) return false;
  body();
  return true;
}

// A decompressor over bytes in memory; destroyed with this object. The bytes must outlive it.
struct Decompressor {
  jpeg_decompress_struct cinfo{};
  ErrorManager error{};
  bool created = false;

  Decompressor() = default;
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
  ~Decompressor() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

struct DecompressLimits {
  long max_memory = 0;                    // libjpeg's own memory; 0 leaves it unbounded
  jpeg_progress_mgr* progress = nullptr;  // called as the library works, may fail()
};

// Creates the decompressor over `bytes` and reads the headers up to the first scan.
bool open(Decompressor& d, std::span<const std::uint8_t> bytes, Warnings policy, DecompressLimits limits = {});

}  // namespace vantorel::formats::libjpeg
