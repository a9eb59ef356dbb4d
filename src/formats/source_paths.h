// formats/source_paths.h: the image files that a list of chosen paths stands for, where some of
// the paths are folders. The command-line program and the page's folder drop share this walk.
#pragma once
#include <string>
#include <vector>

namespace vantorel::formats {

struct SourcePath {
  // A chosen path exactly as given, or a chosen folder joined with the names below it ("/").
  std::string path;
  // The folders between the chosen folder and the file, joined by "/"; empty for a chosen file and
  // for a file directly inside a chosen folder. Made only of names read from the folders (never
  // ".", ".." or an empty name), so joined under an output folder it stays inside it.
  std::string subdir;
};

// Each path in order. A path that is not a folder (a file, a missing path, anything else) stays
// itself, so that validation reports on it. A folder becomes the files inside it, recursively,
// that are images by their leading bytes (sniff_format), in name order as a file manager shows it
// (numbers by value, so scan2 comes before scan10; letters without regard to case; a folder's
// contents at its place among its siblings); entries whose name starts with "." are
// skipped, as are files that are not regular files (devices, FIFOs, sockets). Symbolic links are
// followed, but a folder already entered during this path's walk is not entered again, so a link
// loop ends. A regular file that cannot be opened, or a folder below the chosen one that cannot
// be listed, is returned as an entry itself: validation then says why it cannot be used.
//
// Folders whose identity matches one of `skip_folders` are not entered below a chosen folder (the
// command-line program passes its output folder, so a second run does not convert the first
// run's outputs). Each file costs one open and a read of its first bytes.
std::vector<SourcePath> expand_source_paths(const std::vector<std::string>& paths,
                                            const std::vector<std::string>& skip_folders = {});

}  // namespace vantorel::formats
