import { describe, expect, it } from "vitest";
import type { PdfExportOptions } from "../../bridge";
import { withLayout } from "./layout";

const onePerPage: PdfExportOptions = { layout: { mode: "onePerPage" }, pageSize: "fitToImage", marginPt: 24, dpi: 96 };
const grid = (rows: number, cols: number, pageSize: PdfExportOptions["pageSize"] = "a4"): PdfExportOptions =>
  ({ ...onePerPage, layout: { mode: "grid", rows, cols }, pageSize });

describe("withLayout", () => {
  it.each<[string, PdfExportOptions, boolean, Partial<PdfExportOptions>]>([
    ["grid turns fit to image into A4", onePerPage, true, { layout: { mode: "grid", rows: 2, cols: 2 }, pageSize: "a4" }],
    ["grid keeps letter", { ...onePerPage, pageSize: "letter" }, true, { pageSize: "letter" }],
    ["back to one per page keeps A4", grid(3, 3), false, { layout: { mode: "onePerPage" }, pageSize: "a4" }],
  ])("%s", (_, options, toGrid, want) => expect(withLayout(options, toGrid)).toMatchObject(want));
});
