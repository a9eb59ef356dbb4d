import { describe, expect, it } from "vitest";
import type { PdfExportOptions } from "../../bridge";
import { exportLabel, exportedTitle, pagesHint } from "./labels";

const onePerPage: PdfExportOptions = { layout: { mode: "onePerPage" }, pageSize: "fitToImage", marginPt: 24, dpi: 96 };
const grid = (rows: number, cols: number, pageSize: PdfExportOptions["pageSize"] = "a4"): PdfExportOptions =>
  ({ ...onePerPage, layout: { mode: "grid", rows, cols }, pageSize });

describe("pagesHint", () => {
  it.each<[string, number, PdfExportOptions, string]>([
    ["one file, one per page, fit to image", 1, onePerPage, "1 page · fit to image"],
    ["five files on a 2 × 2 grid", 5, grid(2, 2), "2 pages · A4 · 2×2 grid"],
    ["four files fill one 2 × 2 page", 4, grid(2, 2), "1 page · A4 · 2×2 grid"],
    ["letter pages", 3, { ...onePerPage, pageSize: "letter" }, "3 pages · US Letter"],
    ["uneven grid", 7, grid(1, 3, "letter"), "3 pages · US Letter · 1×3 grid"],
  ])("%s", (_, count, options, want) => expect(pagesHint(count, options)).toBe(want));
});

describe("labels", () => {
  it.each([
    [exportLabel(1, false), "Export 1 image to PDF"],
    [exportLabel(0, false), "Export 0 images to PDF"],
    [exportLabel(12, false), "Export 12 images to PDF"],
    [exportLabel(12, true), "Exporting…"],
    [exportedTitle(1, 1), "PDF exported: 1 image, 1 page"],
    [exportedTitle(5, 2), "PDF exported: 5 images, 2 pages"],
  ])("%s", (got, want) => expect(got).toBe(want));
});
