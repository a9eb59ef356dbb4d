// What the user does with the file list and the conversion, each as one function over the page
// state; every native call of the list and the conversion is made here.
import { useEffect, useMemo } from "react";
import {
  cancelProcessing, onFileDrop, onProgress, openFiles, openOutputFolder, processFile, validateFiles, type Unlisten,
} from "../../bridge";
import { jobConfigToSend } from "../../state/config";
import { newPaths } from "../../state/files";
import { placePath } from "../../state/settings";
import { useStore, type Store } from "../../state/store";

export const imageFilter = { name: "Images", extensions: ["jpg", "jpeg", "png", "webp", "tiff", "tif", "gif", "bmp"] };

export interface ConvertActions {
  addFiles: (paths: readonly string[]) => Promise<void>;
  browseFiles: () => Promise<void>;
  processFile: (path: string) => Promise<void>;
  requestCancel: () => Promise<void>;
  openOutputFolder: () => Promise<void>;
  removeFile: (path: string) => void;
  selectFile: (path: string) => void;
}

export function createConvertActions(store: Store): ConvertActions {
  const addFiles = async (paths: readonly string[]) => {
    const added = newPaths(store.getState().list.files, paths);
    if (added.length === 0) return;
    store.dispatch({ type: "filesAdded", paths: added });
    const reply = await validateFiles(added);
    // A failed validation leaves the rows pending and without a size; there is nothing to show.
    if (reply.ok) store.dispatch({ type: "filesValidated", results: reply.value });
  };

  const convert = async (path: string) => {
    const start = store.getState();
    const outputDir = placePath(start.settings.outputDir);
    // The job is in the state from the dispatch below, before any await: a second click, or a
    // Retry, that lands before React has drawn it still finds it there.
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
      const reply = await processFile(path, jobConfigToSend(settings.config), placePath(settings.outputDir) ?? outputDir);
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

  return {
    addFiles,
    async browseFiles() {
      const reply = await openFiles({ filters: [imageFilter] });
      if (reply.ok && reply.value) await addFiles(reply.value);
    },
    processFile: convert,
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
  const { addFiles } = useConvertActions();
  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let live = true;
    void onFileDrop((paths) => void addFiles(paths)).then((subscribed) => {
      if (!subscribed.ok) return;
      if (live) unlisten = subscribed.value;
      else subscribed.value();
    });
    return () => {
      live = false;
      unlisten?.();
    };
  }, [addFiles]);
}
