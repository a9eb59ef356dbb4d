// How the chosen layout spreads a list of images over pages.
import type { PdfExportOptions } from "../../bridge";

export function pageCount(count: number, options: PdfExportOptions): number {
  const { layout } = options;
  return layout.mode === "grid" ? Math.ceil(count / (layout.rows * layout.cols)) : count;
}

// A grid needs a page of fixed size to lay its cells on; one image per page keeps the size chosen.
export function withLayout(options: PdfExportOptions, grid: boolean): PdfExportOptions {
  if (!grid) return { ...options, layout: { mode: "onePerPage" } };
  return {
    ...options,
    layout: { mode: "grid", rows: 2, cols: 2 },
    pageSize: options.pageSize === "fitToImage" ? "a4" : options.pageSize,
  };
}
