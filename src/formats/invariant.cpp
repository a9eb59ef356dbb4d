/*
 * Prints the broken condition with its file and line to stderr, then aborts.
 */
#include "formats/invariant.h"

#include <cstdio>
#include <cstdlib>

namespace vantorel::formats::detail {

void invariant_failed(const char* condition, const char* file, int line) noexcept {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
  std::abort();
}

}  // namespace vantorel::formats::detail
