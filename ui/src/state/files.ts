// The file list: one entry per file the user added, in the order added, and the one previewed. A
// file's state is one union, so impossible mixes (an error on a finished file) cannot be written.
import type { ImageFormat, ProcessResult } from "../bridge";

export type SourceInfo = { format?: ImageFormat; width?: number; height?: number };

export type FileEntry = { path: string; name: string; info?: SourceInfo } & (
  | { status: "pending" | "processing" }
  | { status: "invalid" | "error"; error: string }
  | { status: "done"; result: ProcessResult }
);

export type FileStatus = FileEntry["status"];

export interface FileListState {
  files: FileEntry[];
  // The file the preview pane and the action block show; null until the user picks one.
  previewPath: string | null;
}

export const initialFileList: FileListState = { files: [], previewPath: null };

// What an entry keeps whatever its status: the file and what validation found. A new status
// starts from these alone, so nothing the old one owned (an error, a result) comes along.
export function entryBase(entry: FileEntry): { path: string; name: string; info?: SourceInfo } {
  const base = { path: entry.path, name: entry.name };
  return entry.info ? { ...base, info: entry.info } : base;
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

// Files that go into a PDF: every one that validation did not refuse, in list order.
export function exportablePaths(files: readonly FileEntry[]): string[] {
  return files.filter((f) => f.status !== "invalid").map((f) => f.path);
}
