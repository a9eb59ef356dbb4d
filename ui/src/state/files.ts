// The file list: one entry per file the user added, in the order added. A file's state is one
// union, so impossible mixes (an error on a finished file) cannot be written.
import type { ImageFormat, ProcessResult } from "../bridge";

export type SourceInfo = { format?: ImageFormat; width?: number; height?: number };

export type FileEntry = { path: string; name: string; info?: SourceInfo } & (
  | { status: "pending" | "processing" }
  | { status: "invalid" | "error"; error: string }
  | { status: "done"; result: ProcessResult }
);

export type FilesState = { files: FileEntry[] };

export const initialFilesState: FilesState = { files: [] };
