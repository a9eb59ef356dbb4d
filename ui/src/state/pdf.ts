// The PDF tab: its options, the file it writes, and the export's phases. A result, and a refusal
// to open it, exist only once an export has succeeded; an error only once one has failed.
import type { PdfExportOptions, PdfExportResult } from "../bridge";
import { unset, type OutputPlace } from "./settings";

export type PdfExport =
  | { phase: "idle" }
  | { phase: "exporting" }
  | { phase: "done"; result: PdfExportResult; openError: string | null }
  | { phase: "failed"; error: string };

export interface PdfState {
  options: PdfExportOptions;
  // A default follows the output folder; a file the user chose stays until the list is emptied.
  target: OutputPlace;
  export: PdfExport;
}

export const initialPdfOptions: PdfExportOptions = {
  layout: { mode: "onePerPage" },
  pageSize: "fitToImage",
  marginPt: 24,
  dpi: 96,
};

export const initialPdf: PdfState = { options: initialPdfOptions, target: unset, export: { phase: "idle" } };
