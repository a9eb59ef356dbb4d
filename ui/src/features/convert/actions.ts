// What the user does with the file list and the conversion, each as one function over the page
// state. Made once per page, so the busy flag below is shared by every button that starts a job.
import {
  cancelProcessing, chooseFolder, onProgress, openFiles, openOutputFolder, processFile, validateFiles,
  type Unlisten,
} from "../../bridge";
import { jobConfigToSend } from "../../state/config";
import { newPaths } from "../../state/page";
import type { Store } from "../../state/store";

export const imageFilter = { name: "Images", extensions: ["jpg", "jpeg", "png", "webp", "tiff", "tif", "gif", "bmp"] };

export interface ConvertActions {
  addFiles(paths: readonly string[]): Promise<void>;
  browseFiles(): Promise<void>;
  processFile(path: string): Promise<void>;
  requestCancel(): Promise<void>;
  chooseOutputFolder(): Promise<void>;
  openOutputFolder(): Promise<void>;
  removeFile(path: string): void;
  selectFile(path: string): void;
}

export function createConvertActions(store: Store): ConvertActions {
  // Set before the first await of a conversion and cleared after its last: a second click, or a
  // Retry, that lands before React has drawn the "processing" state still finds it set.
  let busy = false;

  const addFiles = async (paths: readonly string[]) => {
    const added = newPaths(store.getState().files, paths);
    if (added.length === 0) return;
    store.dispatch({ type: "filesAdded", paths: added });
    const reply = await validateFiles(added);
    // A failed validation leaves the rows pending and without a size; there is nothing to show.
    if (reply.ok) store.dispatch({ type: "filesValidated", results: reply.value });
  };

  const convert = async (path: string) => {
    const start = store.getState();
    if (start.outputDir === null || busy) return;
    const entry = start.files.find((f) => f.path === path);
    if (!entry || entry.status === "invalid") return;
    busy = true;
    store.dispatch({ type: "processingStarted", path });
    const startedAt = Date.now();
    const timer = setInterval(() => {
      store.dispatch({ type: "processingTick", seconds: Math.round((Date.now() - startedAt) / 1000) });
    }, 1000);
    let unlisten: Unlisten | null = null;
    try {
      const subscribed = await onProgress((event) => {
        if (event.path === path) store.dispatch({ type: "processingStage", path, stage: event.stage });
      });
      // Without progress events the job still runs; only its stage texts are missing.
      if (subscribed.ok) unlisten = subscribed.value;
      const now = store.getState();
      const reply = await processFile(path, jobConfigToSend(now.config), now.outputDir ?? start.outputDir);
      store.dispatch({ type: "processingFinished", path, outcome: reply });
    } finally {
      busy = false;
      clearInterval(timer);
      unlisten?.();
      // A no-op after processingFinished; it ends the run if anything above threw.
      if (store.getState().processingPath === path) {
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
    async chooseOutputFolder() {
      const reply = await chooseFolder();
      if (reply.ok && reply.value) store.dispatch({ type: "outputDirChosen", dir: reply.value });
    },
    async openOutputFolder() {
      const dir = store.getState().outputDir;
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
