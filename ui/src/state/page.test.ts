import { describe, expect, it } from "vitest";
import type { Preferences, ProcessResult, Result, ValidationResult } from "../bridge";
import { byDefault, chosen, pageState, type PageParts } from "../testing/pageState";
import type { FileEntry } from "./files";
import { pageReducer, type Action, type PageState } from "./page";
import type { Batch, Conversion } from "./conversion";
import type { PdfExport } from "./pdf";
import { initialConfig, placePath, unset } from "./settings";

const result: ProcessResult = {
  outputPath: "/out/a.jpg", bytesBefore: 2000, bytesAfter: 1000, width: 10, height: 8,
  keptOriginalEncoding: false, targetSizeMissed: false,
};
const info = { format: "jpeg" as const, width: 10, height: 8 };

const entries: Record<FileEntry["status"], FileEntry> = {
  pending: { path: "/in/a.jpg", name: "a.jpg", info, status: "pending" },
  processing: { path: "/in/a.jpg", name: "a.jpg", info, status: "processing" },
  done: { path: "/in/a.jpg", name: "a.jpg", info, status: "done", result },
  error: { path: "/in/a.jpg", name: "a.jpg", info, status: "error", error: "could not read file: gone" },
  invalid: { path: "/in/a.jpg", name: "a.jpg", status: "invalid", error: "file is empty" },
};

const valid: ValidationResult = { path: "/in/a.jpg", valid: true, error: null, format: "png", width: 3, height: 4 };
const refused = (error: string | null): ValidationResult =>
  ({ path: "/in/a.jpg", valid: false, error, format: null, width: null, height: null });

const state = (parts: PageParts): PageState =>
  pageState({ ...parts, settings: { preferences: "read", outputDir: byDefault("/out"), ...parts.settings } });
const withFiles = (...files: FileEntry[]) => state({ list: { files } });

const run = (s: PageState, ...actions: Action[]) => actions.reduce(pageReducer, s);

describe("file status transitions", () => {
  it.each<[string, FileEntry, Action, Partial<FileEntry> & { status: FileEntry["status"] }]>([
    ["valid keeps pending and fills the size", entries.pending, { type: "filesValidated", results: [valid] },
      { status: "pending", info: { format: "png", width: 3, height: 4 } }],
    ["invalid with a text", entries.pending, { type: "filesValidated", results: [refused("file is empty")] },
      { status: "invalid", error: "file is empty" }],
    ["invalid without a text", entries.pending, { type: "filesValidated", results: [refused(null)] },
      { status: "invalid", error: "Unsupported file" }],
    ["a late valid reply fills the size and leaves a running job alone", entries.processing,
      { type: "filesValidated", results: [valid] }, { status: "processing", info: { format: "png", width: 3, height: 4 } }],
    ["a late invalid reply leaves a running job alone", entries.processing,
      { type: "filesValidated", results: [refused("x")] }, { status: "processing" }],
    ["pending starts", entries.pending, { type: "processingStarted", path: "/in/a.jpg", startedAt: 0 }, { status: "processing" }],
    ["done starts again", entries.done, { type: "processingStarted", path: "/in/a.jpg", startedAt: 0 }, { status: "processing" }],
    ["error starts again without its error", entries.error, { type: "processingStarted", path: "/in/a.jpg", startedAt: 0 },
      { status: "processing" }],
    ["invalid never starts", entries.invalid, { type: "processingStarted", path: "/in/a.jpg", startedAt: 0 },
      { status: "invalid", error: "file is empty" }],
    ["success", entries.processing,
      { type: "processingFinished", path: "/in/a.jpg", outcome: { ok: true, value: result } }, { status: "done", result }],
    ["cancelled goes back to pending", entries.processing,
      { type: "processingFinished", path: "/in/a.jpg", outcome: { ok: false, error: "cancelled" } }, { status: "pending" }],
    ["other failure", entries.processing,
      { type: "processingFinished", path: "/in/a.jpg", outcome: { ok: false, error: "could not encode image: x" } },
      { status: "error", error: "could not encode image: x" }],
    ["done resets on new settings", entries.done, { type: "configReplaced", config: initialConfig }, { status: "pending" }],
    ["error resets on new settings", entries.error, { type: "configReplaced", config: initialConfig }, { status: "pending" }],
    ["done resets on a new folder", entries.done, { type: "outputDirChosen", dir: "/elsewhere" }, { status: "pending" }],
    ["invalid stays on new settings", entries.invalid, { type: "configReplaced", config: initialConfig },
      { status: "invalid", error: "file is empty" }],
    ["processing stays on new settings", entries.processing, { type: "configReplaced", config: initialConfig },
      { status: "processing" }],
  ])("%s", (_, entry, action, want) => {
    const [after] = run(withFiles(entry), action).list.files;
    // Only the fields the new status owns survive; path, name and size always do.
    expect(after).toEqual({ path: entry.path, name: entry.name, ...(entry.info ? { info: entry.info } : {}), ...want });
  });

  it("a reply for a removed file finds nothing and ends the run", () => {
    const s = run(withFiles(entries.pending),
      { type: "processingStarted", path: "/in/a.jpg", startedAt: 0 },
      { type: "fileRemoved", path: "/in/a.jpg" },
      { type: "processingFinished", path: "/in/a.jpg", outcome: { ok: true, value: result } });
    expect(s.list.files).toEqual([]);
    expect(s.convert.job).toEqual({ phase: "idle" });
  });
});

describe("a conversion's phases", () => {
  const start: Action = { type: "processingStarted", path: "/in/a.jpg", startedAt: 1000 };
  const stage = (path: string, text: string): Action => ({ type: "processingStage", path, stage: text });
  const job = { path: "/in/a.jpg", startedAt: 1000 };

  it.each<[string, Action[], Conversion]>([
    ["a start has no stage yet", [start], { phase: "processing", ...job, stage: null }],
    ["another file's stage is not this job's", [start, stage("/in/b.jpg", "Encoding")],
      { phase: "processing", ...job, stage: null }],
    ["a cancel keeps the job and its stage", [start, stage("/in/a.jpg", "Encoding"), { type: "cancelRequested" }],
      { phase: "cancelling", ...job, stage: "Encoding" }],
    ["stages still arrive while cancelling", [start, { type: "cancelRequested" }, stage("/in/a.jpg", "Saving file")],
      { phase: "cancelling", ...job, stage: "Saving file" }],
    ["a refused cancel goes back to processing", [start, { type: "cancelRequested" }, { type: "cancelFailed" }],
      { phase: "processing", ...job, stage: null }],
    ["a cancel with no job changes nothing", [{ type: "cancelRequested" }], { phase: "idle" }],
    ["the reply ends the job", [start, { type: "cancelRequested" },
      { type: "processingFinished", path: "/in/a.jpg", outcome: { ok: false, error: "cancelled" } }], { phase: "idle" }],
  ])("%s", (_, actions, want) => expect(run(withFiles(entries.pending), ...actions).convert.job).toEqual(want));
});

describe("a batch's phases", () => {
  const paths = ["/in/a.jpg", "/in/b.jpg", "/in/c.jpg"];
  const files = paths.map((path): FileEntry => ({ path, name: path.slice(4), status: "pending" }));
  const started: Action = { type: "batchStarted", paths, startedAt: 1000 };
  const start = (path: string): Action => ({ type: "processingStarted", path, startedAt: 0 });
  const end = (path: string, outcome: Result<ProcessResult>): Action => ({ type: "processingFinished", path, outcome });
  const ok = (bytesAfter: number, kept = false): Result<ProcessResult> =>
    ({ ok: true, value: { ...result, bytesAfter, keptOriginalEncoding: kept } });
  const finish = (at: number): Action => ({ type: "batchFinished", finishedAt: at });
  const tally = { converted: 0, failed: 0, keptOriginals: 0, bytesBefore: 0, bytesAfter: 0 };
  const under = { paths, startedAt: 1000 };

  it.each<[string, Action[], Batch]>([
    ["the files' turns count from 1", [started, start("/in/b.jpg")], { phase: "running", ...under, position: 2, tally }],
    ["outcomes add up; a cancelled file is neither converted nor failed", [
      started, start("/in/a.jpg"), end("/in/a.jpg", ok(500, true)), start("/in/b.jpg"),
      end("/in/b.jpg", { ok: false, error: "could not read file: gone" }), start("/in/c.jpg"),
      end("/in/c.jpg", { ok: false, error: "cancelled" }),
    ], { phase: "running", ...under, position: 3,
      tally: { converted: 1, failed: 1, keptOriginals: 1, bytesBefore: 2000, bytesAfter: 500 } }],
    ["a second reply for the same job counts once", [started, start("/in/a.jpg"), end("/in/a.jpg", ok(5)),
      end("/in/a.jpg", ok(5))], { phase: "running", ...under, position: 1,
      tally: { ...tally, converted: 1, bytesBefore: 2000, bytesAfter: 5 } }],
    ["Cancel between two files stops it", [started, { type: "cancelRequested" }], { phase: "stopping", ...under, position: 0, tally }],
    ["a refused cancel lets it run on", [started, start("/in/a.jpg"), { type: "cancelRequested" }, { type: "cancelFailed" }],
      { phase: "running", ...under, position: 1, tally }],
    ["the end keeps the counts, the time and whether it was stopped", [started, { type: "cancelRequested" }, finish(62_400)],
      { phase: "finished", total: 3, stopped: true, seconds: 61, tally }],
    ["a second start while one runs is refused", [started, start("/in/a.jpg"), { ...started, paths: ["/in/x.jpg"] }],
      { phase: "running", ...under, position: 1, tally }],
    ["a running batch keeps running when a crop is committed", [started, { type: "configReplaced", config: initialConfig }],
      { phase: "running", ...under, position: 0, tally }],
  ])("%s", (_, actions, want) => expect(run(withFiles(...files), ...actions).convert.batch).toEqual(want));

  it("Cancel ends the job under way as cancelled along with the batch", () => {
    const s = run(withFiles(...files), started, start("/in/a.jpg"), { type: "cancelRequested" });
    expect([s.convert.job.phase, s.convert.batch.phase]).toEqual(["cancelling", "stopping"]);
  });

  it.each<[string, Action]>([
    ["new settings", { type: "configReplaced", config: initialConfig }],
    ["a new folder", { type: "outputDirChosen", dir: "/elsewhere" }],
    ["an emptied list", { type: "filesCleared" }],
    ["a file converted on its own", start("/in/a.jpg")],
  ])("the summary goes with %s", (_, action) => {
    const done = run(withFiles(...files), started, finish(2000));
    expect(done.convert.batch.phase).toBe("finished");
    expect(run(done, action).convert.batch).toEqual({ phase: "idle" });
  });
});

describe("a PDF export's phases", () => {
  const exported = { outputPath: "/p/images.pdf", imageCount: 1, pageCount: 1, bytesWritten: 9 };
  const started: Action = { type: "pdfExportStarted" };
  const succeeded: Action = { type: "pdfExportFinished", outcome: { ok: true, value: exported } };

  it.each<[string, Action[], PdfExport]>([
    ["a success keeps its result", [started, succeeded], { phase: "done", result: exported, openError: null }],
    ["a failure keeps its text", [started, { type: "pdfExportFinished", outcome: { ok: false, error: "x: gone" } }],
      { phase: "failed", error: "x: gone" }],
    ["a new export drops the last result", [started, succeeded, started], { phase: "exporting" }],
    ["a refusal to open stays beside the result", [started, succeeded, { type: "pdfOpenFailed", error: "no viewer" }],
      { phase: "done", result: exported, openError: "no viewer" }],
    ["opening again clears the refusal", [started, succeeded, { type: "pdfOpenFailed", error: "no viewer" },
      { type: "pdfOpenStarted" }], { phase: "done", result: exported, openError: null }],
    ["a refusal with no result has nothing to go with", [{ type: "pdfOpenFailed", error: "no viewer" }], { phase: "idle" }],
    ["a new file drops the result", [started, succeeded, { type: "pdfPathChosen", path: "/mine.pdf" }], { phase: "idle" }],
    ["a new file leaves a running export running", [started, { type: "pdfPathChosen", path: "/mine.pdf" }],
      { phase: "exporting" }],
    ["clearing the list leaves a running export running", [started, { type: "filesCleared" }], { phase: "exporting" }],
  ])("%s", (_, actions, want) => expect(run(withFiles(entries.pending), ...actions).pdf.export).toEqual(want));
});

describe("adding files", () => {
  const add = (...paths: string[]): Action => ({ type: "filesAdded", paths });

  it.each<[string, PageParts, Action[], { paths: string[]; outputDir: string | null }]>([
    ["the same file twice adds one row", {}, [add("/p/a.jpg", "/p/a.jpg")], { paths: ["/p/a.jpg"], outputDir: "/p" }],
    ["five with two known add three, folder kept", { settings: { outputDir: byDefault("/kept") } },
      [add("/p/a.jpg", "/p/b.jpg"), add("/q/a.jpg", "/p/a.jpg", "/q/b.jpg", "/p/b.jpg", "/q/c.jpg")],
      { paths: ["/p/a.jpg", "/p/b.jpg", "/q/a.jpg", "/q/b.jpg", "/q/c.jpg"], outputDir: "/p" }],
    ["the first file of an empty list replaces a restored folder", { settings: { outputDir: byDefault("/restored") } },
      [add("C:\\pics\\a.jpg")], { paths: ["C:\\pics\\a.jpg"], outputDir: "C:\\pics" }],
    ["a folder the user chose stays", { settings: { outputDir: chosen("/chosen") } },
      [add("/p/a.jpg")], { paths: ["/p/a.jpg"], outputDir: "/chosen" }],
    ["before the preferences are read nothing is set", { settings: { preferences: "reading", outputDir: unset } },
      [add("/p/a.jpg")], { paths: ["/p/a.jpg"], outputDir: null }],
  ])("%s", (_, patch, actions, want) => {
    const s = run(state(patch), ...actions);
    expect(s.list.files.map((f) => f.path)).toEqual(want.paths);
    expect(s.list.files.every((f) => f.status === "pending")).toBe(true);
    expect(placePath(s.settings.outputDir)).toBe(want.outputDir);
  });

  it("files found in a folder keep their sub-folder, and the folder chosen becomes the output folder", () => {
    const subdirs = new Map([["/photos/2021/june/b.jpg", "2021/june"]]);
    const s = run(state({ settings: { outputDir: unset } }),
      { type: "filesAdded", paths: ["/photos/2021/june/b.jpg", "/photos/c.jpg"], subdirs },
      { type: "processingStarted", path: "/photos/2021/june/b.jpg", startedAt: 0 },
      { type: "processingFinished", path: "/photos/2021/june/b.jpg", outcome: { ok: false, error: "x" } });
    expect(s.list.files).toEqual([
      { path: "/photos/2021/june/b.jpg", name: "b.jpg", subdir: "2021/june", status: "error", error: "x" },
      { path: "/photos/c.jpg", name: "c.jpg", status: "pending" },
    ]);
    expect(placePath(s.settings.outputDir)).toBe("/photos");
  });

  // A name that is not UTF-8 (Latin-1 "caf\xe9.jpg") comes with its byte as a lone surrogate: the
  // path stays exact for the native side, the name is shown readably, the folder is the path's.
  it("a name that is not UTF-8 keeps its path and shows a readable name", () => {
    const s = run(state({ settings: { outputDir: unset } }), add("/p/d\udcfcr/caf\udce9.jpg", "/p/d\udcfcr/caf\u00e9.jpg"));
    expect(s.list.files.map((f) => [f.path, f.name])).toEqual([
      ["/p/d\udcfcr/caf\udce9.jpg", "caf\ufffd.jpg"],
      ["/p/d\udcfcr/caf\u00e9.jpg", "caf\u00e9.jpg"],
    ]);
    expect(placePath(s.settings.outputDir)).toBe("/p/d\udcfcr");
  });

  it("emptying the list lets the next first file set the folder again", () => {
    const s = run(state({ settings: { outputDir: unset } }),
      add("/p/a.jpg"), { type: "outputDirChosen", dir: "/chosen" }, { type: "fileRemoved", path: "/p/a.jpg" },
      add("/q/b.jpg"));
    expect(placePath(s.settings.outputDir)).toBe("/q");
  });

  it("removing the previewed file clears the preview", () => {
    const s = run(state({}), add("/p/a.jpg", "/p/b.jpg"), { type: "previewChosen", path: "/p/a.jpg" },
      { type: "fileRemoved", path: "/p/a.jpg" });
    expect(s.list.previewPath).toBeNull();
    expect(s.list.files.map((f) => f.path)).toEqual(["/p/b.jpg"]);
  });
});

describe("PDF output path", () => {
  const noFolder: PageParts = { settings: { outputDir: unset } };
  it.each<[string, PageParts, Action[], string | null]>([
    ["follows the folder", noFolder, [{ type: "outputDirChosen", dir: "/out" }], "/out/images.pdf"],
    ["follows a windows folder", noFolder, [{ type: "outputDirChosen", dir: "C:\\out" }], "C:\\out\\images.pdf"],
    ["set by the first added file", noFolder, [{ type: "filesAdded", paths: ["/p/a.jpg"] }], "/p/images.pdf"],
    ["a chosen file stays when the folder moves", noFolder,
      [{ type: "filesAdded", paths: ["/p/a.jpg"] }, { type: "pdfPathChosen", path: "/mine.pdf" },
        { type: "outputDirChosen", dir: "/other" }], "/mine.pdf"],
    ["after the list empties the folder moves it again", noFolder,
      [{ type: "filesAdded", paths: ["/p/a.jpg"] }, { type: "pdfPathChosen", path: "/mine.pdf" },
        { type: "filesCleared" }, { type: "outputDirChosen", dir: "/other" }], "/other/images.pdf"],
    ["restored preferences set it", { settings: { outputDir: unset, preferences: "reading" } },
      [{ type: "preferencesLoaded", preferences: { lastOutputDir: "/saved" } as Preferences }], "/saved/images.pdf"],
  ])("%s", (_, parts, actions, want) => expect(placePath(run(state(parts), ...actions).pdf.target)).toBe(want));

  it("clearing all keeps options, path and folder but drops results", () => {
    const s = run(state({}),
      { type: "filesAdded", paths: ["/p/a.jpg"] },
      { type: "pdfExportStarted" },
      { type: "pdfExportFinished", outcome: { ok: true, value: { outputPath: "/p/images.pdf", imageCount: 1, pageCount: 1, bytesWritten: 9 } } },
      { type: "filesCleared" });
    expect(s).toMatchObject({ list: { files: [] }, pdf: { export: { phase: "idle" } } });
    expect([placePath(s.settings.outputDir), placePath(s.pdf.target)]).toEqual(["/p", "/p/images.pdf"]);
  });
});

describe("preferences loaded", () => {
  const prefs: Preferences = {
    lastOutputDir: "", defaultFormat: "webp", defaultQuality: 70, stripColorProfile: true,
    windowWidth: 1100, windowHeight: 720, presets: [{ name: "web", config: initialConfig }],
  };

  it("applies format, quality, profile flag and presets, keeping other settings", () => {
    const s = run(state({
      settings: { preferences: "reading", outputDir: unset, config: { ...initialConfig, jpegBackground: [0, 0, 0] } },
    }),
      { type: "preferencesLoaded", preferences: prefs });
    expect(s.settings.config).toEqual({
      ...initialConfig, jpegBackground: [0, 0, 0], targetFormat: "webp",
      compression: { mode: "quality", quality: 70 }, stripColorProfile: true,
    });
    expect(s.settings.presets).toEqual(prefs.presets);
    // An empty folder text is no folder.
    expect(placePath(s.settings.outputDir)).toBeNull();
    expect(s.settings.preferences).toBe("read");
  });

  it("a failed read changes nothing but still counts as loaded", () => {
    const s = run(state({ settings: { preferences: "reading" } }), { type: "preferencesLoaded", preferences: null });
    expect(s).toEqual(state({ settings: { preferences: "read" } }));
  });
});
