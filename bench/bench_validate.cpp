// Validates each file named on the command line, as the validate_files command does, and
// prints one line per file. bench-validate.sh times it as a whole process when the headless
// driver is not there to run the command itself.
#include <cstdio>
#include <string>

#include "formats/validate.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const vantorel::formats::ValidationResult r = vantorel::formats::validate_file(argv[i]);
    if (r.valid) std::printf("%s valid %ux%u\n", r.path.c_str(), *r.width, *r.height);
    else std::printf("%s invalid: %s\n", r.path.c_str(), r.error.value_or("").c_str());
  }
  return 0;
}
