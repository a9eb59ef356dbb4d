// The PDF tab's counts and hints.
import type { PageSize, PdfExportOptions } from "../../bridge";
import { plural } from "../../state/format";

const pageSizeNames: Record<PageSize, string> = { fitToImage: "fit to image", a4: "A4", letter: "US Letter" };

export function exportLabel(count: number, exporting: boolean): string {
  return exporting ? "Exporting…" : `Export ${plural(count, "image")} to PDF`;
}

export function pageCount(count: number, options: PdfExportOptions): number {
  const { layout } = options;
  return layout.mode === "grid" ? Math.ceil(count / (layout.rows * layout.cols)) : count;
}

export function pagesHint(count: number, options: PdfExportOptions): string {
  const { layout } = options;
  const hint = `${plural(pageCount(count, options), "page")} · ${pageSizeNames[options.pageSize]}`;
  return layout.mode === "grid" ? `${hint} · ${layout.rows}×${layout.cols} grid` : hint;
}

export function exportedTitle(imageCount: number, pages: number): string {
  return `PDF exported: ${plural(imageCount, "image")}, ${plural(pages, "page")}`;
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
