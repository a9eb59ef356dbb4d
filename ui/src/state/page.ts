// The page's state and its one pure reducer. Every rule about how a change spreads (finished rows
// turning back to pending, the PDF path following the output folder, flags returning to false
// when the list empties) lives here, so no component can forget one.
import type {
  JobConfig, PdfExportOptions, PdfExportResult, Preferences, Preset, ProcessResult, Result, ValidationResult,
} from "../bridge";
import { asPending, entryBase, type FileEntry, type SourceInfo } from "./files";
import { baseName, joinPath, parentFolder } from "./paths";

export type Tab = "compress" | "pdf";

export interface PageState {
  files: FileEntry[];
  previewPath: string | null;
  config: JobConfig;
  outputDir: string | null;
  outputDirChosen: boolean;
  prefsLoaded: boolean;
  processingPath: string | null;
  processingStage: string | null;
  processingElapsedSec: number;
  cancelling: boolean;
  activeTab: Tab;
  openFolderError: string | null;
  presets: Preset[];
  pdfOptions: PdfExportOptions;
  pdfOutputPath: string | null;
  pdfPathChosen: boolean;
  exporting: boolean;
  pdfResult: PdfExportResult | null;
  pdfError: string | null;
  pdfOpenError: string | null;
  aboutOpen: boolean;
}

export const initialConfig: JobConfig = {
  targetFormat: "jpeg",
  compression: { mode: "quality", quality: 85 },
  webpLossless: false,
  resize: { mode: "original" },
  stripColorProfile: false,
  jpegBackground: [255, 255, 255],
};

export const initialPdfOptions: PdfExportOptions = {
  layout: { mode: "onePerPage" },
  pageSize: "fitToImage",
  marginPt: 24,
  dpi: 96,
};

export const initialPageState: PageState = {
  files: [],
  previewPath: null,
  config: initialConfig,
  outputDir: null,
  outputDirChosen: false,
  prefsLoaded: false,
  processingPath: null,
  processingStage: null,
  processingElapsedSec: 0,
  cancelling: false,
  activeTab: "compress",
  openFolderError: null,
  presets: [],
  pdfOptions: initialPdfOptions,
  pdfOutputPath: null,
  pdfPathChosen: false,
  exporting: false,
  pdfResult: null,
  pdfError: null,
  pdfOpenError: null,
  aboutOpen: false,
};

export type Action =
  | { type: "filesAdded"; paths: string[] }
  | { type: "filesValidated"; results: ValidationResult[] }
  | { type: "fileRemoved"; path: string }
  | { type: "filesCleared" }
  | { type: "previewChosen"; path: string }
  | { type: "processingStarted"; path: string }
  | { type: "processingStage"; path: string; stage: string }
  | { type: "processingTick"; seconds: number }
  | { type: "processingFinished"; path: string; outcome: Result<ProcessResult> }
  | { type: "cancelRequested" }
  | { type: "cancelFailed" }
  | { type: "configReplaced"; config: JobConfig }
  | { type: "outputDirChosen"; dir: string }
  | { type: "preferencesLoaded"; preferences: Preferences | null }
  | { type: "presetsReplaced"; presets: Preset[] }
  | { type: "tabChosen"; tab: Tab }
  | { type: "openFolderStarted" }
  | { type: "openFolderFailed"; error: string }
  | { type: "pdfOptionsChanged"; options: PdfExportOptions }
  | { type: "pdfPathChosen"; path: string }
  | { type: "pdfExportStarted" }
  | { type: "pdfExportFinished"; outcome: Result<PdfExportResult> }
  | { type: "pdfOpenStarted" }
  | { type: "pdfOpenFailed"; error: string }
  | { type: "aboutOpened"; open: boolean };

// The paths of `paths` not yet in the list, each once, in the given order.
export function newPaths(files: readonly FileEntry[], paths: readonly string[]): string[] {
  const seen = new Set(files.map((f) => f.path));
  const fresh: string[] = [];
  for (const p of paths) {
    if (seen.has(p)) continue;
    seen.add(p);
    fresh.push(p);
  }
  return fresh;
}

// Results shown for a file describe the settings and folder they were made with; any change to
// either makes them stale.
const resetFinished = (files: FileEntry[]) =>
  files.map((f) => (f.status === "done" || f.status === "error" ? asPending(f) : f));

function withFiles(state: PageState, files: FileEntry[]): PageState {
  if (files.length > 0) return { ...state, files };
  return { ...state, files, outputDirChosen: false, pdfPathChosen: false };
}

function withOutputDir(state: PageState, dir: string): PageState {
  if (dir === state.outputDir) return state;
  const next = { ...state, outputDir: dir, files: resetFinished(state.files) };
  if (!state.pdfPathChosen) next.pdfOutputPath = joinPath(dir, "images.pdf");
  return next;
}

function withConfig(state: PageState, config: JobConfig): PageState {
  return { ...state, config, files: resetFinished(state.files) };
}

function updateFile(state: PageState, path: string, update: (f: FileEntry) => FileEntry): PageState {
  let changed = false;
  const files = state.files.map((f) => {
    if (f.path !== path) return f;
    const next = update(f);
    if (next !== f) changed = true;
    return next;
  });
  return changed ? { ...state, files } : state;
}

function endProcessing(state: PageState): PageState {
  return { ...state, processingPath: null, processingStage: null, cancelling: false };
}

function validated(entry: FileEntry, result: ValidationResult): FileEntry {
  if (!result.valid) {
    // Only a file still waiting can turn out invalid; one already converted keeps its outcome.
    if (entry.status !== "pending") return entry;
    return { ...entryBase(entry), status: "invalid", error: result.error ?? "Unsupported file" };
  }
  const info: SourceInfo = {};
  if (result.format !== null) info.format = result.format;
  if (result.width !== null) info.width = result.width;
  if (result.height !== null) info.height = result.height;
  return { ...entry, info };
}

export function pageReducer(state: PageState, action: Action): PageState {
  switch (action.type) {
    case "filesAdded": {
      const paths = newPaths(state.files, action.paths);
      const first = paths[0];
      if (first === undefined) return state;
      const wasEmpty = state.files.length === 0;
      let next = withFiles(state, [
        ...state.files,
        ...paths.map((path): FileEntry => ({ path, name: baseName(path), status: "pending" })),
      ]);
      // The first files of a fresh list say where the user works; a folder the user picked wins.
      if (state.prefsLoaded && wasEmpty && !state.outputDirChosen) next = withOutputDir(next, parentFolder(first));
      return next;
    }
    case "filesValidated": {
      const byPath = new Map(action.results.map((r) => [r.path, r]));
      let changed = false;
      const files = state.files.map((f) => {
        const result = byPath.get(f.path);
        if (!result) return f;
        changed = true;
        return validated(f, result);
      });
      return changed ? { ...state, files } : state;
    }
    case "fileRemoved": {
      if (!state.files.some((f) => f.path === action.path)) return state;
      const next = withFiles(state, state.files.filter((f) => f.path !== action.path));
      return next.previewPath === action.path ? { ...next, previewPath: null } : next;
    }
    case "filesCleared":
      return {
        ...withFiles(state, []), previewPath: null, pdfResult: null, pdfError: null, pdfOpenError: null,
      };
    case "previewChosen":
      return state.previewPath === action.path ? state : { ...state, previewPath: action.path };
    case "processingStarted": {
      const next = updateFile(state, action.path, (f) =>
        f.status === "invalid" ? f : { ...entryBase(f), status: "processing" });
      return {
        ...next, processingPath: action.path, processingStage: null, processingElapsedSec: 0, cancelling: false,
      };
    }
    case "processingStage":
      return state.processingPath === action.path ? { ...state, processingStage: action.stage } : state;
    case "processingTick":
      return state.processingPath === null ? state : { ...state, processingElapsedSec: action.seconds };
    case "processingFinished": {
      const { outcome } = action;
      const next = updateFile(state, action.path, (f): FileEntry => {
        if (f.status !== "processing") return f;
        const base = entryBase(f);
        if (outcome.ok) return { ...base, status: "done", result: outcome.value };
        // The one error text the page reads: a cancelled job simply goes back to waiting.
        if (outcome.error === "cancelled") return { ...base, status: "pending" };
        return { ...base, status: "error", error: outcome.error };
      });
      return endProcessing(next);
    }
    case "cancelRequested":
      return state.processingPath === null ? state : { ...state, cancelling: true };
    case "cancelFailed":
      return { ...state, cancelling: false };
    case "configReplaced":
      return withConfig(state, action.config);
    case "outputDirChosen":
      return { ...withOutputDir(state, action.dir), outputDirChosen: true };
    case "preferencesLoaded": {
      const prefs = action.preferences;
      if (!prefs) return { ...state, prefsLoaded: true };
      let next = withConfig(state, {
        ...state.config,
        targetFormat: prefs.defaultFormat,
        compression: { mode: "quality", quality: prefs.defaultQuality },
        stripColorProfile: prefs.stripColorProfile,
      });
      if (prefs.lastOutputDir) next = withOutputDir(next, prefs.lastOutputDir);
      return { ...next, presets: prefs.presets, prefsLoaded: true };
    }
    case "presetsReplaced":
      return { ...state, presets: action.presets };
    case "tabChosen":
      return { ...state, activeTab: action.tab };
    case "openFolderStarted":
      return { ...state, openFolderError: null };
    case "openFolderFailed":
      return { ...state, openFolderError: action.error };
    case "pdfOptionsChanged":
      return { ...state, pdfOptions: action.options };
    case "pdfPathChosen":
      return {
        ...state, pdfOutputPath: action.path, pdfPathChosen: true, pdfResult: null, pdfError: null, pdfOpenError: null,
      };
    case "pdfExportStarted":
      return { ...state, exporting: true, pdfResult: null, pdfError: null, pdfOpenError: null };
    case "pdfExportFinished":
      return action.outcome.ok
        ? { ...state, exporting: false, pdfResult: action.outcome.value }
        : { ...state, exporting: false, pdfError: action.outcome.error };
    case "pdfOpenStarted":
      return { ...state, pdfOpenError: null };
    case "pdfOpenFailed":
      return { ...state, pdfOpenError: action.error };
    case "aboutOpened":
      return { ...state, aboutOpen: action.open };
  }
}

// The file shown in the preview pane and the action block.
export function previewedFile(state: Pick<PageState, "files" | "previewPath">): FileEntry | undefined {
  return state.previewPath === null ? undefined : state.files.find((f) => f.path === state.previewPath);
}

// Files that go into a PDF: every one that validation did not refuse, in list order.
export function exportablePaths(files: readonly FileEntry[]): string[] {
  return files.filter((f) => f.status !== "invalid").map((f) => f.path);
}
