// base/system_error.h: putting a system error into words, the one way every module does it.
#pragma once
#include <string>
#include <system_error>

namespace vantorel::base {

// The system's own description of an error in the form "<sentence> (os error <code>)", the form
// the preview, the estimate and the PDF export show unchanged. An error of our own (not an
// operating-system one) is its sentence alone.
std::string os_error_text(std::error_code error);

// `text` cut before its last " (os error", so that no numeric code reaches the user.
std::string strip_os_error_code(std::string text);

// The system's description of `error` without its code: strip_os_error_code(os_error_text(error)).
std::string os_error_sentence(std::error_code error);

// The error of a path that names something other than a regular file. Its description is
// "not a regular file"; it is not an operating-system error and carries no code in its text.
std::error_code not_a_regular_file();

}  // namespace vantorel::base
