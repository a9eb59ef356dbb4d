import { describe, expect, it } from "vitest";
import { announcements } from "./announce";
import type { ProcessResult } from "./bridge";
import { pageReducer, type Action, type PageState } from "./state/page";
import { byDefault, pageState } from "./testing/pageState";

const result: ProcessResult = {
  outputPath: "/out/a.jpg", bytesBefore: 2000, bytesAfter: 1000, width: 10, height: 8,
  keptOriginalEncoding: false, targetSizeMissed: true,
};

const start: PageState = pageState({
  settings: { preferences: "read", outputDir: byDefault("/out") },
  list: { files: [{ path: "/in/a.jpg", name: "a.jpg", status: "pending" }] },
});

// What the two live regions receive as the actions land, one line per change of state.
function told(actions: Action[], from = start): string[] {
  const lines: string[] = [];
  actions.reduce((prev, action) => {
    const next = pageReducer(prev, action);
    for (const a of announcements(prev, next)) lines.push(`${a.urgent ? "alert" : "status"}: ${a.text}`);
    return next;
  }, from);
  return lines;
}

const path = "/in/a.jpg";
const stage = (text: string): Action => ({ type: "processingStage", path, stage: text });
const started: Action = { type: "processingStarted", path, startedAt: 0 };

describe("what a conversion tells a screen reader", () => {
  it.each<[string, Action[], string[]]>([
    // The seconds under the progress bar are counted by the action block, not kept in the state.
    ["stages once each, then where it was saved", [
      started, stage("Reading file"), stage("Decoding image"),
      stage("Encoding"), stage("Encoding"), stage("Saving file"),
      { type: "processingFinished", path, outcome: { ok: true, value: result } },
    ], [
      "status: Starting…", "status: Reading file", "status: Decoding image", "status: Encoding", "status: Saving file",
      "status: Saved to /out/a.jpg Couldn't reach the size limit: this is the smallest possible at this resolution. " +
        "Try shrinking the image as well.",
    ]],
    ["a failure interrupts", [
      started, stage("Reading file"),
      { type: "processingFinished", path, outcome: { ok: false, error: "could not read file: not found" } },
    ], ["status: Starting…", "status: Reading file", "alert: Failed: could not read file: not found"]],
    ["a cancel is acknowledged twice: asked and done", [
      started, { type: "cancelRequested" },
      { type: "processingFinished", path, outcome: { ok: false, error: "cancelled" } },
    ], ["status: Starting…", "status: Cancelling…", "status: Cancelled"]],
    ["a file removed while converting ends without an outcome", [
      started, { type: "fileRemoved", path },
      { type: "processingFinished", path, outcome: { ok: true, value: result } },
    ], ["status: Starting…", "status: a.jpg removed"]],
  ])("%s", (_, actions, want) => expect(told(actions)).toEqual(want));
});

describe("what a batch tells a screen reader", () => {
  const paths = ["/in/a.jpg", "/in/b.jpg"];
  const files = paths.map((p) => ({ path: p, name: p.slice(4), status: "pending" as const }));
  const from = pageState({ settings: { preferences: "read", outputDir: byDefault("/out") }, list: { files } });
  const run = (p: string, error?: string): Action[] => [
    { type: "processingStarted", path: p, startedAt: 0 }, { type: "processingStage", path: p, stage: "Encoding" },
    { type: "processingFinished", path: p, outcome: error ? { ok: false, error } : { ok: true, value: result } },
  ];

  it.each<[string, Action[], string[]]>([
    ["each file's turn, then the summary; no stages or outcomes of single files", [
      { type: "batchStarted", paths, startedAt: 0 }, ...run("/in/a.jpg"), ...run("/in/b.jpg", "could not read file: gone"),
      { type: "batchFinished", finishedAt: 3000 },
    ], [
      "status: Converting 1 of 2", "status: Converting 2 of 2",
      "status: Converted 1 of 2 files. Converted: 1, Failed: 1, Kept originals: 0. " +
        "Size: 2.0 KB → 1000 B, 50% smaller. Took 3s.",
    ]],
    ["a cancel", [
      { type: "batchStarted", paths, startedAt: 0 }, { type: "processingStarted", path: "/in/a.jpg", startedAt: 0 },
      { type: "cancelRequested" }, { type: "processingFinished", path: "/in/a.jpg", outcome: { ok: false, error: "cancelled" } },
      { type: "batchFinished", finishedAt: 0 },
    ], [
      "status: Converting 1 of 2", "status: Cancelling…",
      "status: Cancelled: 0 of 2 files converted. Converted: 0, Failed: 0, Kept originals: 0, Not converted: 2. Took 0s.",
    ]],
  ])("%s", (_, actions, want) => expect(told(actions, from)).toEqual(want));
});

describe("what the rest of the page tells", () => {
  const refuse = (p: string): Action => ({
    type: "filesValidated", results: [{ path: p, valid: false, error: "file is truncated", format: null, width: null, height: null }],
  });
  const five = ["/in/1.jpg", "/in/2.jpg", "/in/3.jpg", "/in/4.jpg", "/in/5.jpg"];
  const exported = { outputPath: "/out/images.pdf", imageCount: 3, pageCount: 2, bytesWritten: 10 };

  it.each<[string, Action[], string[]]>([
    ["files added, one refused", [{ type: "filesAdded", paths: ["/in/b.png"] }, refuse("/in/b.png")],
      ["status: 1 file added", "alert: b.png is invalid: file is truncated"]],
    ["many refused are named in part", [{ type: "filesAdded", paths: five }, {
      type: "filesValidated",
      results: five.map((p) => ({ path: p, valid: false, error: "x", format: null, width: null, height: null })),
    }], ["status: 5 files added", "alert: 5 files are invalid: 1.jpg, 2.jpg, 3.jpg and 2 more"]],
    ["the list cleared", [{ type: "filesAdded", paths: ["/in/b.png"] }, { type: "filesCleared" }],
      ["status: 1 file added", "status: All files removed"]],
    ["the output folder refused, twice", [
      { type: "openFolderStarted" }, { type: "openFolderFailed", error: "no handler" },
      { type: "openFolderStarted" }, { type: "openFolderFailed", error: "no handler" },
    ], ["alert: Could not open the output folder: no handler", "alert: Could not open the output folder: no handler"]],
    ["a PDF exported and its opening refused", [
      { type: "pdfExportStarted" }, { type: "pdfExportFinished", outcome: { ok: true, value: exported } },
      { type: "pdfOpenStarted" }, { type: "pdfOpenFailed", error: "no viewer" },
    ], ["status: Exporting…", "status: PDF exported: 3 images, 2 pages. /out/images.pdf",
      "alert: Could not open the PDF: no viewer"]],
    ["a PDF export failed", [
      { type: "pdfExportStarted" }, { type: "pdfExportFinished", outcome: { ok: false, error: "/in/a.jpg: gone" } },
    ], ["status: Exporting…", "alert: PDF export failed: /in/a.jpg: gone"]],
    ["a crop moved, but not the first choice of crop", [
      { type: "configReplaced", config: { ...start.settings.config, resize: { mode: "crop", x: 0, y: 0, width: 600, height: 450 } } },
      { type: "configReplaced", config: { ...start.settings.config, resize: { mode: "crop", x: 3, y: 0, width: 597, height: 450 } } },
    ], ["status: Crop 597×450 at 3, 0"]],
    ["added folders that held no image, and the note cleared", [
      { type: "emptyFoldersFound", folders: ["/photos/empty"] }, { type: "emptyFoldersFound", folders: [] },
    ], ["status: No images found in empty"]],
    ["settings alone tell nothing", [{ type: "tabChosen", tab: "pdf" }, { type: "aboutOpened", open: true }], []],
  ])("%s", (_, actions, want) => expect(told(actions)).toEqual(want));
});
