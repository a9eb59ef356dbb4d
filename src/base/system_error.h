// base/system_error.h: putting a system error into words, the one way every module does it.
//
// How a failure becomes a value, everywhere in the program:
//  - A fixed set of reasons is a closed enum, and one free `std::string_view describe(E)` beside
//    it holds the sentence of each (formats::SourceCheckError).
//  - A reason that carries a detail (a system error, a library's text) is a value type holding
//    only that detail: a struct, or a std::variant of structs when the reasons differ in what
//    they carry, so that no value can mix two reasons. One free `std::string describe(const E&)`
//    beside it forms the sentence (atomicio::SaveError, pipeline::JobError, pdf::PdfExportError).
//  - A plain std::string is the error only where the text is a detail formed below and passed on
//    as it is, or the one sentence of a single way to fail.
// Callers add context before a received text ("<path>: " + describe(error)), never re-word it.
// None of this is for the program's own faults: a broken invariant ends the process
// (base/invariant.h), and bad outside input never reaches one.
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
