// The file list: one entry per file the user added, in the order added. A file's state is one
// union, so impossible mixes (an error on a finished file) cannot be written.
import type { ImageFormat, ProcessResult } from "../bridge";

export type SourceInfo = { format?: ImageFormat; width?: number; height?: number };

export type FileEntry = { path: string; name: string; info?: SourceInfo } & (
  | { status: "pending" | "processing" }
  | { status: "invalid" | "error"; error: string }
  | { status: "done"; result: ProcessResult }
);

export type FileStatus = FileEntry["status"];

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
