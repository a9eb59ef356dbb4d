/*
 * Turns error codes into the program's error text. os_error_text adds " (os error N)" only to
 * codes in the system or generic category, strip_os_error_code cuts that suffix off again, and
 * os_error_sentence chains the two.
 */
#include "base/system_error.h"

namespace vantorel::base {

namespace {

class RegularFileCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "vantorel.source"; }
  std::string message(int) const override { return "not a regular file"; }
};

}  // namespace

std::string os_error_text(std::error_code error) {
  if (error.category() != std::system_category() && error.category() != std::generic_category()) return error.message();
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

std::string strip_os_error_code(std::string text) {
  const auto at = text.rfind(" (os error");
  if (at != std::string::npos) text.erase(at);
  return text;
}

std::string os_error_sentence(std::error_code error) { return strip_os_error_code(os_error_text(error)); }

std::error_code not_a_regular_file() {
  // A single function-local static category, so every call returns codes that compare equal to one
  // another.
  static const RegularFileCategory category;
  return {1, category};
}

}  // namespace vantorel::base
