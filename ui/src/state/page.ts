// The page's state, one part per feature, and its one pure reducer. Every rule about how a change
// spreads from one part to another (finished rows turning back to pending, the PDF path following
// the output folder, choices returning to defaults when the list empties) lives here, so no
// component can forget one.
import type {
  JobConfig, PdfExportOptions, PdfExportResult, Preferences, Preset, ProcessResult, Result, ValidationResult,
} from "../bridge";
import { initialConvert, noTally, underWay, type Batch, type BatchTally, type ConvertState } from "./conversion";
import { asPending, entryBase, initialFileList, newPaths, type FileEntry, type FileListState, type SourceInfo } from "./files";
import { baseName, joinPath, readable, walkedFolder } from "./paths";
import { initialPdf, type PdfExport, type PdfState } from "./pdf";
import { initialSettings, type OutputPlace, type SettingsState } from "./settings";

export type Tab = "compress" | "pdf";

export interface ViewState {
  tab: Tab;
  aboutOpen: boolean;
}

export interface PageState {
  list: FileListState;
  convert: ConvertState;
  settings: SettingsState;
  pdf: PdfState;
  view: ViewState;
}

export const initialPageState: PageState = {
  list: initialFileList,
  convert: initialConvert,
  settings: initialSettings,
  pdf: initialPdf,
  view: { tab: "compress", aboutOpen: false },
};

export type FileListAction =
  // Files found in a chosen folder carry their sub-folder below it ("2021/june"); the others have none.
  | { type: "filesAdded"; paths: string[]; subdirs?: ReadonlyMap<string, string> }
  | { type: "filesValidated"; results: ValidationResult[] }
  | { type: "fileRemoved"; path: string }
  | { type: "filesCleared" }
  | { type: "previewChosen"; path: string }
  // What the last addition of files and folders found no image in; empty clears the note.
  | { type: "emptyFoldersFound"; folders: string[] };

export type ConvertAction =
  | { type: "batchStarted"; paths: string[]; startedAt: number }
  | { type: "batchFinished"; finishedAt: number }
  | { type: "processingStarted"; path: string; startedAt: number }
  | { type: "processingStage"; path: string; stage: string }
  | { type: "processingFinished"; path: string; outcome: Result<ProcessResult> }
  | { type: "cancelRequested" }
  | { type: "cancelFailed" }
  | { type: "openFolderStarted" }
  | { type: "openFolderFailed"; error: string };

export type SettingsAction =
  | { type: "configReplaced"; config: JobConfig }
  | { type: "outputDirChosen"; dir: string }
  | { type: "preferencesLoaded"; preferences: Preferences | null }
  | { type: "presetsReplaced"; presets: Preset[] };

export type PdfAction =
  | { type: "pdfOptionsChanged"; options: PdfExportOptions }
  | { type: "pdfPathChosen"; path: string }
  | { type: "pdfExportStarted" }
  | { type: "pdfExportFinished"; outcome: Result<PdfExportResult> }
  | { type: "pdfOpenStarted" }
  | { type: "pdfOpenFailed"; error: string };

export type ViewAction =
  | { type: "tabChosen"; tab: Tab }
  | { type: "aboutOpened"; open: boolean };

export type Action = FileListAction | ConvertAction | SettingsAction | PdfAction | ViewAction;

// Results shown for a file describe the settings and folder they were made with; any change to
// either makes them stale.
const resetFinished = (files: FileEntry[]) =>
  files.map((f) => (f.status === "done" || f.status === "error" ? asPending(f) : f));

// A batch's summary goes with the results it counts; a running batch keeps running.
const summaryCleared = (batch: Batch): Batch => (batch.phase === "finished" ? { phase: "idle" } : batch);

function tallied(tally: BatchTally, outcome: Result<ProcessResult>): BatchTally {
  if (outcome.ok) {
    const { bytesBefore, bytesAfter, keptOriginalEncoding } = outcome.value;
    return {
      ...tally,
      converted: tally.converted + 1,
      keptOriginals: tally.keptOriginals + (keptOriginalEncoding ? 1 : 0),
      bytesBefore: tally.bytesBefore + bytesBefore,
      bytesAfter: tally.bytesAfter + bytesAfter,
    };
  }
  // A cancelled file is neither: it is back to waiting, like the files after it.
  return outcome.error === "cancelled" ? tally : { ...tally, failed: tally.failed + 1 };
}

// A choice the user made stays for as long as the list they made it for; an emptied list starts
// afresh, keeping the place as a default that the next files may replace.
const asDefault = (place: OutputPlace): OutputPlace => (place.kind === "chosen" ? { ...place, kind: "default" } : place);

// An export that is running keeps running; anything it showed before goes.
const exportCleared = (run: PdfExport): PdfExport => (run.phase === "exporting" ? run : { phase: "idle" });

function withList(state: PageState, list: FileListState): PageState {
  if (list.files.length > 0) return { ...state, list };
  return {
    ...state,
    list,
    convert: { ...state.convert, batch: summaryCleared(state.convert.batch) },
    settings: { ...state.settings, outputDir: asDefault(state.settings.outputDir) },
    pdf: { ...state.pdf, target: asDefault(state.pdf.target) },
  };
}

function withOutputDir(state: PageState, place: OutputPlace & { path: string }): PageState {
  const { settings, pdf } = state;
  const before = settings.outputDir;
  if (before.kind !== "unset" && before.path === place.path) {
    return before.kind === place.kind ? state : { ...state, settings: { ...settings, outputDir: place } };
  }
  return {
    ...state,
    list: { ...state.list, files: resetFinished(state.list.files) },
    convert: { ...state.convert, batch: summaryCleared(state.convert.batch) },
    settings: { ...settings, outputDir: place },
    pdf: pdf.target.kind === "chosen" ? pdf : { ...pdf, target: { kind: "default", path: joinPath(place.path, "images.pdf") } },
  };
}

function withConfig(state: PageState, config: JobConfig): PageState {
  return {
    ...state,
    list: { ...state.list, files: resetFinished(state.list.files) },
    convert: { ...state.convert, batch: summaryCleared(state.convert.batch) },
    settings: { ...state.settings, config },
  };
}

function updateFile(state: PageState, path: string, update: (f: FileEntry) => FileEntry): PageState {
  let changed = false;
  const files = state.list.files.map((f) => {
    if (f.path !== path) return f;
    const next = update(f);
    if (next !== f) changed = true;
    return next;
  });
  return changed ? { ...state, list: { ...state.list, files } } : state;
}

function withConvert(state: PageState, changes: Partial<ConvertState>): PageState {
  return { ...state, convert: { ...state.convert, ...changes } };
}

function withPdf(state: PageState, changes: Partial<PdfState>): PageState {
  return { ...state, pdf: { ...state.pdf, ...changes } };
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

function finished(entry: FileEntry, outcome: Result<ProcessResult>): FileEntry {
  if (entry.status !== "processing") return entry;
  const base = entryBase(entry);
  if (outcome.ok) return { ...base, status: "done", result: outcome.value };
  // The one error text the page reads: a cancelled job simply goes back to waiting.
  if (outcome.error === "cancelled") return { ...base, status: "pending" };
  return { ...base, status: "error", error: outcome.error };
}

export function pageReducer(state: PageState, action: Action): PageState {
  const { list, convert, settings, pdf } = state;
  switch (action.type) {
    case "filesAdded": {
      const paths = newPaths(list.files, action.paths);
      const first = paths[0];
      if (first === undefined) return state;
      const wasEmpty = list.files.length === 0;
      const subdirOf = (path: string) => action.subdirs?.get(path) ?? "";
      const added = paths.map((path): FileEntry => {
        const subdir = subdirOf(path);
        const name = readable(baseName(path));
        return subdir === "" ? { path, name, status: "pending" } : { path, name, subdir, status: "pending" };
      });
      const next = withList(state, { ...list, files: [...list.files, ...added] });
      // The first files of a fresh list say where the user works (for files found in a folder,
      // the folder chosen); a folder the user picked wins.
      if (settings.preferences === "read" && wasEmpty && settings.outputDir.kind !== "chosen") {
        return withOutputDir(next, { kind: "default", path: walkedFolder(first, subdirOf(first)) });
      }
      return next;
    }
    case "filesValidated": {
      const byPath = new Map(action.results.map((r) => [r.path, r]));
      let changed = false;
      const files = list.files.map((f) => {
        const result = byPath.get(f.path);
        if (!result) return f;
        changed = true;
        return validated(f, result);
      });
      return changed ? { ...state, list: { ...list, files } } : state;
    }
    case "fileRemoved": {
      if (!list.files.some((f) => f.path === action.path)) return state;
      return withList(state, {
        ...list,
        files: list.files.filter((f) => f.path !== action.path),
        previewPath: list.previewPath === action.path ? null : list.previewPath,
      });
    }
    case "filesCleared": {
      const next = withList(state, { files: [], previewPath: null, emptyFolders: [] });
      return withPdf(next, { export: exportCleared(pdf.export) });
    }
    case "previewChosen":
      return list.previewPath === action.path ? state : { ...state, list: { ...list, previewPath: action.path } };
    case "emptyFoldersFound":
      if (action.folders.length === 0 && list.emptyFolders.length === 0) return state;
      return { ...state, list: { ...list, emptyFolders: action.folders } };

    case "batchStarted":
      if (underWay(convert.batch)) return state;
      return withConvert(state, {
        batch: { phase: "running", paths: action.paths, position: 0, startedAt: action.startedAt, tally: noTally },
      });
    case "batchFinished": {
      const { batch } = convert;
      if (!underWay(batch)) return state;
      const seconds = Math.max(0, Math.round((action.finishedAt - batch.startedAt) / 1000));
      return withConvert(state, {
        batch: { phase: "finished", total: batch.paths.length, stopped: batch.phase === "stopping", seconds, tally: batch.tally },
      });
    }
    case "processingStarted": {
      const next = updateFile(state, action.path, (f) =>
        f.status === "invalid" ? f : { ...entryBase(f), status: "processing" });
      const { batch } = convert;
      const job = { phase: "processing", path: action.path, stage: null, startedAt: action.startedAt } as const;
      // A file converted on its own after a batch makes the batch's summary out of date.
      if (!underWay(batch)) return withConvert(next, { job, batch: summaryCleared(batch) });
      return withConvert(next, { job, batch: { ...batch, position: batch.paths.indexOf(action.path) + 1 } });
    }
    case "processingStage": {
      const { job } = convert;
      if (job.phase === "idle" || job.path !== action.path) return state;
      return withConvert(state, { job: { ...job, stage: action.stage } });
    }
    case "processingFinished": {
      const next = updateFile(state, action.path, (f) => finished(f, action.outcome));
      const { batch, job } = convert;
      // Only the batch's own job counts, and only once: a second reply for it finds the job gone.
      const counts = underWay(batch) && job.phase !== "idle" && job.path === action.path;
      if (!counts) return withConvert(next, { job: { phase: "idle" } });
      return withConvert(next, { job: { phase: "idle" }, batch: { ...batch, tally: tallied(batch.tally, action.outcome) } });
    }
    case "cancelRequested":
    case "cancelFailed": {
      // Cancel stops a batch as a whole, the job under way and every file after it; a refused
      // cancel lets both run on.
      const asked = action.type === "cancelRequested";
      const { job, batch } = convert;
      const changes: Partial<ConvertState> = {};
      if (job.phase === (asked ? "processing" : "cancelling")) changes.job = { ...job, phase: asked ? "cancelling" : "processing" };
      if (batch.phase === (asked ? "running" : "stopping")) changes.batch = { ...batch, phase: asked ? "stopping" : "running" };
      return changes.job || changes.batch ? withConvert(state, changes) : state;
    }
    case "openFolderStarted":
      return withConvert(state, { openFolderError: null });
    case "openFolderFailed":
      return withConvert(state, { openFolderError: action.error });

    case "configReplaced":
      return withConfig(state, action.config);
    case "outputDirChosen":
      return withOutputDir(state, { kind: "chosen", path: action.dir });
    case "preferencesLoaded": {
      const prefs = action.preferences;
      const read = (s: PageState): PageState => ({ ...s, settings: { ...s.settings, preferences: "read" } });
      if (!prefs) return read(state);
      let next = withConfig(state, {
        ...settings.config,
        targetFormat: prefs.defaultFormat,
        compression: { mode: "quality", quality: prefs.defaultQuality },
        stripColorProfile: prefs.stripColorProfile,
      });
      // A folder the user has already picked is not replaced by the one remembered.
      if (prefs.lastOutputDir && settings.outputDir.kind !== "chosen") {
        next = withOutputDir(next, { kind: "default", path: prefs.lastOutputDir });
      }
      return read({ ...next, settings: { ...next.settings, presets: prefs.presets } });
    }
    case "presetsReplaced":
      return { ...state, settings: { ...settings, presets: action.presets } };

    case "pdfOptionsChanged":
      return withPdf(state, { options: action.options });
    case "pdfPathChosen":
      return withPdf(state, { target: { kind: "chosen", path: action.path }, export: exportCleared(pdf.export) });
    case "pdfExportStarted":
      return withPdf(state, { export: { phase: "exporting" } });
    case "pdfExportFinished": {
      const { outcome } = action;
      return withPdf(state, {
        export: outcome.ok ? { phase: "done", result: outcome.value, openError: null } : { phase: "failed", error: outcome.error },
      });
    }
    case "pdfOpenStarted":
    case "pdfOpenFailed": {
      // Opening is offered only beside a result; a refusal that lands after the result has gone
      // has nothing left to describe.
      if (pdf.export.phase !== "done") return state;
      const openError = action.type === "pdfOpenFailed" ? action.error : null;
      return withPdf(state, { export: { ...pdf.export, openError } });
    }

    case "tabChosen":
      return { ...state, view: { ...state.view, tab: action.tab } };
    case "aboutOpened":
      return { ...state, view: { ...state.view, aboutOpen: action.open } };
  }
}
