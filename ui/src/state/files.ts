// The file list: one entry per file the user added, in the order added, and the one previewed. A
// file's state is one union, so impossible mixes (an error on a finished file) cannot be written.
import type { ImageFormat, ProcessResult } from "../bridge";

export type SourceInfo = { format?: ImageFormat; width?: number; height?: number };

// Where a file came from, beyond its path: the sub-folder below a chosen folder that it was found
// in ("2021/june"), absent for a file added by itself or found directly inside the folder. Its
// output goes to the same sub-folder below the output folder.
// `path` is exactly as the shell gave it; `name` is its last piece as shown (state/paths.ts).
export type FileBase = { path: string; name: string; subdir?: string; info?: SourceInfo };

export type FileEntry = FileBase & (
  | { status: "pending" | "processing" }
  | { status: "invalid" | "error"; error: string }
  | { status: "done"; result: ProcessResult }
);

export type FileStatus = FileEntry["status"];

export interface FileListState {
  files: FileEntry[];
  // The file the preview pane and the action block show; null until the user picks one.
  previewPath: string | null;
  // Folders of the last addition that held no image, said beside the drop zone: otherwise
  // adding one would seem to do nothing.
  emptyFolders: readonly string[];
}

export const initialFileList: FileListState = { files: [], previewPath: null, emptyFolders: [] };

// The paths of `added` that the folder walk found nothing in: neither the path itself (a file, or
// a folder that could not be listed, which validation then judges) nor anything below it.
export function emptyFoldersOf(added: readonly string[], found: readonly string[]): string[] {
  // A file comes back as itself: only the few paths that are not found as they are (folders)
  // are looked for as a prefix, so dropping thousands of files costs no more than one pass.
  const itself = new Set(found);
  return added.filter((path) => {
    if (itself.has(path)) return false;
    const inside = path.endsWith("/") ? path : `${path}/`;
    return !found.some((f) => f.startsWith(inside));
  });
}

// What an entry keeps whatever its status: the file and what validation found. A new status
// starts from these alone, so nothing the old one owned (an error, a result) comes along.
export function entryBase(entry: FileEntry): FileBase {
  const base: FileBase = { path: entry.path, name: entry.name };
  if (entry.subdir !== undefined) base.subdir = entry.subdir;
  if (entry.info) base.info = entry.info;
  return base;
}

// What an entry keeps when its result no longer matches the settings.
export function asPending(entry: FileEntry): FileEntry {
  return { ...entryBase(entry), status: "pending" };
}

export function errorOf(entry: FileEntry | undefined): string | undefined {
  return entry && (entry.status === "error" || entry.status === "invalid") ? entry.error : undefined;
}

// The paths of `paths` not yet in the list, each once, in the given order.
export function newPaths(files: readonly FileEntry[], paths: readonly string[]): string[] {
  const seen = new Set(files.map((f) => f.path));
  const fresh: string[] = [];
  for (const p of paths) {
    if (seen.has(p)) continue;
    seen.add(p);
    fresh.push(p);
  }
  return fresh;
}

export function previewedFile(list: FileListState): FileEntry | undefined {
  return list.previewPath === null ? undefined : list.files.find((f) => f.path === list.previewPath);
}

// Files that "Convert all" takes: every one not refused and not converted yet, failed ones
// included, in list order.
export function convertiblePaths(files: readonly FileEntry[]): string[] {
  return files.filter((f) => f.status === "pending" || f.status === "error").map((f) => f.path);
}

// Files that go into a PDF: every one that validation did not refuse, in list order.
export function exportablePaths(files: readonly FileEntry[]): string[] {
  return files.filter((f) => f.status !== "invalid").map((f) => f.path);
}
