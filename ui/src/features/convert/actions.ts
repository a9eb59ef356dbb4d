// What the user does with the file list and the conversion, each as one function over the page
// state; every native call of the list and the conversion is made here.
import { useEffect, useMemo } from "react";
import {
  cancelProcessing, chooseFolders, expandPaths, onFileDrop, onProgress, openFiles, openOutputFolder, processFile,
  validateFiles, type Unlisten,
} from "../../bridge";
import { jobConfigToSend } from "../../state/config";
import { isBusy } from "../../state/conversion";
import { convertiblePaths, emptyFoldersOf, newPaths } from "../../state/files";
import { joinSubfolder } from "../../state/paths";
import { placePath } from "../../state/settings";
import { useStore, type Store } from "../../state/store";

export const imageFilter = { name: "Images", extensions: ["jpg", "jpeg", "png", "webp", "tiff", "tif", "gif", "bmp"] };

// Paths per validate_files call. The native side takes at most 10,000 a call; a large drop goes in
// batches well below that, each batch's verdicts shown as it comes back.
export const validateBatch = 1000;

export interface ConvertActions {
  addFiles: (paths: readonly string[]) => Promise<void>;
  // Dropped or chosen paths that may be folders: each folder stands for the images inside it.
  addPaths: (paths: readonly string[]) => Promise<void>;
  browseFiles: () => Promise<void>;
  browseFolders: () => Promise<void>;
  processFile: (path: string) => Promise<void>;
  convertAll: () => Promise<void>;
  requestCancel: () => Promise<void>;
  openOutputFolder: () => Promise<void>;
  removeFile: (path: string) => void;
  selectFile: (path: string) => void;
}

export function createConvertActions(store: Store): ConvertActions {
  const addFiles = async (paths: readonly string[], subdirs?: ReadonlyMap<string, string>) => {
    const added = newPaths(store.getState().list.files, paths);
    if (added.length === 0) return;
    store.dispatch(subdirs ? { type: "filesAdded", paths: added, subdirs } : { type: "filesAdded", paths: added });
    for (let start = 0; start < added.length; start += validateBatch) {
      const reply = await validateFiles(added.slice(start, start + validateBatch));
      // A failed validation leaves the rows pending and without a size; there is nothing to show.
      if (reply.ok) store.dispatch({ type: "filesValidated", results: reply.value });
    }
  };

  const addPaths = async (paths: readonly string[]) => {
    if (paths.length === 0) return;
    const reply = await expandPaths([...paths]);
    // Without the walk the paths join as they are, and validation says what each one is.
    if (!reply.ok) return addFiles(paths);
    store.dispatch({ type: "emptyFoldersFound", folders: emptyFoldersOf(paths, reply.value.map((source) => source.path)) });
    const subdirs = new Map<string, string>();
    for (const { path, subdir } of reply.value) if (subdir !== "" && !subdirs.has(path)) subdirs.set(path, subdir);
    await addFiles(reply.value.map((source) => source.path), subdirs.size > 0 ? subdirs : undefined);
  };

  // One file through process_file. The job is in the state from the dispatch below, before any
  // await: a second click, or a Retry, that lands before React has drawn it still finds it there.
  const convert = async (path: string) => {
    const start = store.getState();
    const outputDir = placePath(start.settings.outputDir);
    if (outputDir === null || start.convert.job.phase !== "idle") return;
    const entry = start.list.files.find((f) => f.path === path);
    if (!entry || entry.status === "invalid") return;
    store.dispatch({ type: "processingStarted", path, startedAt: Date.now() });
    let unlisten: Unlisten | null = null;
    try {
      const subscribed = await onProgress((event) => {
        if (event.path === path) store.dispatch({ type: "processingStage", path, stage: event.stage });
      });
      // Without progress events the job still runs; only its stage texts are missing.
      if (subscribed.ok) unlisten = subscribed.value;
      const { settings } = store.getState();
      // A file found in a chosen folder keeps its sub-folder below the output folder; saving
      // makes the folders that are missing.
      const folder = joinSubfolder(placePath(settings.outputDir) ?? outputDir, entry.subdir ?? "");
      const reply = await processFile(path, jobConfigToSend(settings.config), folder);
      store.dispatch({ type: "processingFinished", path, outcome: reply });
    } finally {
      unlisten?.();
      // A no-op after processingFinished; it ends the run if anything above threw.
      const { job } = store.getState().convert;
      if (job.phase !== "idle" && job.path === path) {
        store.dispatch({ type: "processingFinished", path, outcome: { ok: false, error: "cancelled" } });
      }
    }
  };

  // Every file not yet converted, strictly one after the other with the settings of the moment,
  // each through the same flow as one file. A failure moves on to the next file; Cancel ends the
  // job under way as cancelled and starts no other. Files removed meanwhile are passed over.
  const convertAll = async () => {
    const start = store.getState();
    if (placePath(start.settings.outputDir) === null || isBusy(start.convert)) return;
    const paths = convertiblePaths(start.list.files);
    if (paths.length === 0) return;
    store.dispatch({ type: "batchStarted", paths, startedAt: Date.now() });
    try {
      for (const path of paths) {
        if (store.getState().convert.batch.phase !== "running") break;
        const entry = store.getState().list.files.find((f) => f.path === path);
        if (entry?.status === "pending" || entry?.status === "error") await convert(path);
      }
    } finally {
      store.dispatch({ type: "batchFinished", finishedAt: Date.now() });
    }
  };

  return {
    addFiles: (paths) => addFiles(paths),
    addPaths,
    async browseFiles() {
      const reply = await openFiles({ filters: [imageFilter] });
      if (!reply.ok || !reply.value) return;
      store.dispatch({ type: "emptyFoldersFound", folders: [] });
      await addFiles(reply.value);
    },
    async browseFolders() {
      const reply = await chooseFolders({ title: "Add Folder" });
      if (reply.ok && reply.value) await addPaths(reply.value);
    },
    // A single file waits while a batch runs, even in the instant between two of its files.
    processFile: async (path) => {
      if (!isBusy(store.getState().convert)) await convert(path);
    },
    convertAll,
    async requestCancel() {
      store.dispatch({ type: "cancelRequested" });
      const reply = await cancelProcessing();
      if (!reply.ok) store.dispatch({ type: "cancelFailed" });
    },
    async openOutputFolder() {
      const dir = placePath(store.getState().settings.outputDir);
      if (dir === null) return;
      store.dispatch({ type: "openFolderStarted" });
      const reply = await openOutputFolder(dir);
      if (!reply.ok) {
        console.error("Failed to open output folder", reply.error);
        store.dispatch({ type: "openFolderFailed", error: reply.error });
      }
    },
    removeFile: (path) => store.dispatch({ type: "fileRemoved", path }),
    selectFile: (path) => store.dispatch({ type: "previewChosen", path }),
  };
}

export function useConvertActions(): ConvertActions {
  const store = useStore();
  return useMemo(() => createConvertActions(store), [store]);
}

// Files dropped anywhere on the window join the list, for as long as the page is shown.
export function useFileDrops(): void {
  const { addPaths } = useConvertActions();
  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let live = true;
    void onFileDrop((paths) => void addPaths(paths)).then((subscribed) => {
      if (!subscribed.ok) return;
      if (live) unlisten = subscribed.value;
      else subscribed.value();
    });
    return () => {
      live = false;
      unlisten?.();
    };
  }, [addPaths]);
}
