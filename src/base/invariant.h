// base/invariant.h: checks of the program's own invariants that every build keeps.
//
// A broken invariant is a bug, and the process ends at once with a note of where. Unlike
// assert, which release builds compile out, this check stays: without it a broken invariant
// would run on into undefined behaviour. Outside data never reaches one of these; a check on
// outside data gives an error value instead.
#pragma once

namespace vantorel::base::detail {

[[noreturn]] void invariant_failed(const char* condition, const char* file, int line) noexcept;

}  // namespace vantorel::base::detail

#define VANTOREL_INVARIANT(condition)                                             \
  do {                                                                            \
    if (!(condition)) [[unlikely]]                                                \
      ::vantorel::base::detail::invariant_failed(#condition, __FILE__, __LINE__); \
  } while (false)
