// atomicio/detail/reserve_method.h: the ways a finished temporary file can take its final name
// without replacing anything, for the save and for the tests that drive each one on a real disk.
#pragma once
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include "atomicio/output_files.h"

namespace vantorel::atomicio::detail {

// In order of preference. Each later one stands in where the file system refuses the one before:
// - RenameNoReplace: one rename that fails when the name exists; nothing is ever visible under the
//   final name but the complete file.
// - Link: a hard link under the final name (fails when it exists), then the temporary name goes.
// - Placeholder: an exclusive create of an empty file, then a rename over it. A process killed
//   between the two leaves that empty file behind, so this is the last resort.
enum class ReserveMethod : std::uint8_t { RenameNoReplace, Link, Placeholder };

// save_output, starting with `first` instead of the preferred method.
[[nodiscard]] std::expected<std::string, SaveError>
save_output_starting_with(ReserveMethod first, const std::string& folder, std::string_view stem,
                          std::string_view extension, std::span<const std::uint8_t> bytes);

// ".tmp-vantorel-" and a fresh version 4 UUID from the system's cryptographic random source.
[[nodiscard]] std::expected<std::string, std::error_code> temporary_file_name();

}  // namespace vantorel::atomicio::detail
