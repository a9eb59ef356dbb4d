// The PDF tab's counts and hints, as the tab shows them and a screen reader hears them.
import type { PageSize, PdfExportOptions } from "../../bridge";
import { plural } from "../../state/quantities";
import { pageCount } from "./layout";

const pageSizeNames: Record<PageSize, string> = { fitToImage: "fit to image", a4: "A4", letter: "US Letter" };

export function exportLabel(count: number, exporting: boolean): string {
  return exporting ? "Exporting…" : `Export ${plural(count, "image")} to PDF`;
}

export function pagesHint(count: number, options: PdfExportOptions): string {
  const { layout } = options;
  const hint = `${plural(pageCount(count, options), "page")} · ${pageSizeNames[options.pageSize]}`;
  return layout.mode === "grid" ? `${hint} · ${layout.rows}×${layout.cols} grid` : hint;
}

export function exportedTitle(imageCount: number, pages: number): string {
  return `PDF exported: ${plural(imageCount, "image")}, ${plural(pages, "page")}`;
}
