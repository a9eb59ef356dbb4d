// atomicio/output_files.h: output names, the collision-free save and the atomic replace.
#pragma once
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include "formats/image_format.h"

namespace vantorel::atomicio {

enum class SaveErrorKind { Io, NoFreeName, Rename };

struct SaveError {
  SaveErrorKind kind = SaveErrorKind::Io;
  std::error_code code;  // unset for NoFreeName
};

// "couldn't save the file: " + describe_save_error(code), or the no-free-name sentence.
std::string describe(const SaveError& error);

// The source's last path component without its last extension, as bytes (they need not be
// UTF-8); "output" when there is none.
std::string output_stem(std::string_view source_path);
std::string_view output_extension(formats::ImageFormat format);
// n = 0: "stem.ext"; n >= 1: "stem (n).ext".
std::string output_file_name(std::string_view stem, std::string_view extension, std::uint32_t n);

// Writes `bytes` under the first free name of the series in `folder` (created with its parents;
// an empty folder name is refused as a folder that does not exist)
// and returns the path written. Never replaces an existing file; never leaves a partial file or a
// temporary file behind on failure. The finished temporary file takes its name in one step (a
// rename that refuses to replace, else a hard link), so that even a killed process leaves nothing
// but complete files under output names; an empty placeholder is the last resort on file systems
// offering neither. The file and its folder are flushed to the device before this returns.
[[nodiscard]] std::expected<std::string, SaveError> save_output(const std::string& folder, std::string_view stem,
                                                                std::string_view extension,
                                                                std::span<const std::uint8_t> bytes);

// The file that a replacing write to `path` lands on: `path` itself, or the end of the chain of
// symbolic links that starts there (the links stay as they are). Refused when that exists and is
// not a regular file, so that a device, pipe, socket or folder is never replaced (the error is
// base::not_a_regular_file()). A path holding a NUL is refused as invalid_argument.
[[nodiscard]] std::expected<std::string, SaveError> replacement_target(const std::string& path);

// Writes `bytes` to the replacement_target of `path` through a temporary file in that file's
// folder and an atomic rename that replaces any existing file; a replaced file's permissions carry
// over to the new one. The old file stays intact when anything fails before the rename.
[[nodiscard]] std::expected<void, SaveError> write_file_atomically(const std::string& path,
                                                                   std::span<const std::uint8_t> bytes);

// The class wording for not-found, permission, read-only and disk-full; else the system sentence.
std::string describe_save_error(std::error_code error);

}  // namespace vantorel::atomicio
