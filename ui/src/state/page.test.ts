import { describe, expect, it } from "vitest";
import type { Preferences, ProcessResult, ValidationResult } from "../bridge";
import type { FileEntry } from "./files";
import { initialConfig, initialPageState, pageReducer, type Action, type PageState } from "./page";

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

const state = (patch: Partial<PageState>): PageState =>
  ({ ...initialPageState, prefsLoaded: true, outputDir: "/out", ...patch });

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
    ["pending starts", entries.pending, { type: "processingStarted", path: "/in/a.jpg" }, { status: "processing" }],
    ["done starts again", entries.done, { type: "processingStarted", path: "/in/a.jpg" }, { status: "processing" }],
    ["error starts again without its error", entries.error, { type: "processingStarted", path: "/in/a.jpg" },
      { status: "processing" }],
    ["invalid never starts", entries.invalid, { type: "processingStarted", path: "/in/a.jpg" },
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
    const [after] = run(state({ files: [entry] }), action).files;
    // Only the fields the new status owns survive; path, name and size always do.
    expect(after).toEqual({ path: entry.path, name: entry.name, ...(entry.info ? { info: entry.info } : {}), ...want });
  });

  it("a reply for a removed file finds nothing and ends the run", () => {
    const s = run(state({ files: [entries.pending] }),
      { type: "processingStarted", path: "/in/a.jpg" },
      { type: "fileRemoved", path: "/in/a.jpg" },
      { type: "processingFinished", path: "/in/a.jpg", outcome: { ok: true, value: result } });
    expect(s.files).toEqual([]);
    expect(s.processingPath).toBeNull();
  });
});

describe("adding files", () => {
  const add = (...paths: string[]): Action => ({ type: "filesAdded", paths });

  it.each<[string, Partial<PageState>, Action[], { paths: string[]; outputDir: string | null }]>([
    ["the same file twice adds one row", {}, [add("/p/a.jpg", "/p/a.jpg")], { paths: ["/p/a.jpg"], outputDir: "/p" }],
    ["five with two known add three, folder kept", { outputDir: "/kept" },
      [add("/p/a.jpg", "/p/b.jpg"), add("/q/a.jpg", "/p/a.jpg", "/q/b.jpg", "/p/b.jpg", "/q/c.jpg")],
      { paths: ["/p/a.jpg", "/p/b.jpg", "/q/a.jpg", "/q/b.jpg", "/q/c.jpg"], outputDir: "/p" }],
    ["the first file of an empty list replaces a restored folder", { outputDir: "/restored" },
      [add("C:\\pics\\a.jpg")], { paths: ["C:\\pics\\a.jpg"], outputDir: "C:\\pics" }],
    ["a folder the user chose stays", { outputDir: "/chosen", outputDirChosen: true },
      [add("/p/a.jpg")], { paths: ["/p/a.jpg"], outputDir: "/chosen" }],
    ["before the preferences are read nothing is set", { prefsLoaded: false, outputDir: null },
      [add("/p/a.jpg")], { paths: ["/p/a.jpg"], outputDir: null }],
  ])("%s", (_, patch, actions, want) => {
    const s = run(state(patch), ...actions);
    expect(s.files.map((f) => f.path)).toEqual(want.paths);
    expect(s.files.every((f) => f.status === "pending")).toBe(true);
    expect(s.outputDir).toBe(want.outputDir);
  });

  it("emptying the list lets the next first file set the folder again", () => {
    const s = run(state({ outputDir: null }),
      add("/p/a.jpg"), { type: "outputDirChosen", dir: "/chosen" }, { type: "fileRemoved", path: "/p/a.jpg" },
      add("/q/b.jpg"));
    expect(s.outputDir).toBe("/q");
  });

  it("removing the previewed file clears the preview", () => {
    const s = run(state({}), add("/p/a.jpg", "/p/b.jpg"), { type: "previewChosen", path: "/p/a.jpg" },
      { type: "fileRemoved", path: "/p/a.jpg" });
    expect(s.previewPath).toBeNull();
    expect(s.files.map((f) => f.path)).toEqual(["/p/b.jpg"]);
  });
});

describe("PDF output path", () => {
  it.each<[string, Partial<PageState>, Action[], string | null]>([
    ["follows the folder", { outputDir: null }, [{ type: "outputDirChosen", dir: "/out" }], "/out/images.pdf"],
    ["follows a windows folder", { outputDir: null }, [{ type: "outputDirChosen", dir: "C:\\out" }], "C:\\out\\images.pdf"],
    ["set by the first added file", { outputDir: null }, [{ type: "filesAdded", paths: ["/p/a.jpg"] }], "/p/images.pdf"],
    ["a chosen file stays when the folder moves", { outputDir: null },
      [{ type: "filesAdded", paths: ["/p/a.jpg"] }, { type: "pdfPathChosen", path: "/mine.pdf" },
        { type: "outputDirChosen", dir: "/other" }], "/mine.pdf"],
    ["after the list empties the folder moves it again", { outputDir: null },
      [{ type: "filesAdded", paths: ["/p/a.jpg"] }, { type: "pdfPathChosen", path: "/mine.pdf" },
        { type: "filesCleared" }, { type: "outputDirChosen", dir: "/other" }], "/other/images.pdf"],
    ["restored preferences set it", { outputDir: null, prefsLoaded: false },
      [{ type: "preferencesLoaded", preferences: { lastOutputDir: "/saved" } as Preferences }], "/saved/images.pdf"],
  ])("%s", (_, patch, actions, want) => expect(run(state(patch), ...actions).pdfOutputPath).toBe(want));

  it("clearing all keeps options, path and folder but drops results", () => {
    const s = run(state({}),
      { type: "filesAdded", paths: ["/p/a.jpg"] },
      { type: "pdfExportStarted" },
      { type: "pdfExportFinished", outcome: { ok: true, value: { outputPath: "/p/images.pdf", imageCount: 1, pageCount: 1, bytesWritten: 9 } } },
      { type: "filesCleared" });
    expect(s).toMatchObject({ files: [], pdfResult: null, pdfError: null, outputDir: "/p", pdfOutputPath: "/p/images.pdf" });
  });
});

describe("preferences loaded", () => {
  const prefs: Preferences = {
    lastOutputDir: "", defaultFormat: "webp", defaultQuality: 70, stripColorProfile: true,
    windowWidth: 1100, windowHeight: 720, presets: [{ name: "web", config: initialConfig }],
  };

  it("applies format, quality, profile flag and presets, keeping other settings", () => {
    const s = run(state({ prefsLoaded: false, outputDir: null, config: { ...initialConfig, jpegBackground: [0, 0, 0] } }),
      { type: "preferencesLoaded", preferences: prefs });
    expect(s.config).toEqual({
      ...initialConfig, jpegBackground: [0, 0, 0], targetFormat: "webp",
      compression: { mode: "quality", quality: 70 }, stripColorProfile: true,
    });
    expect(s.presets).toEqual(prefs.presets);
    // An empty folder text is no folder.
    expect(s.outputDir).toBeNull();
    expect(s.prefsLoaded).toBe(true);
  });

  it("a failed read changes nothing but still counts as loaded", () => {
    const s = run(state({ prefsLoaded: false }), { type: "preferencesLoaded", preferences: null });
    expect(s).toEqual(state({ prefsLoaded: true }));
  });
});
