// What the user does in the PDF tab; its native calls (the save dialog, the export, opening the
// result) are made here.
import { useMemo } from "react";
import { exportImagesToPdf, openOutputFolder, saveFile, type PdfExportOptions } from "../../bridge";
import { exportablePaths } from "../../state/files";
import { joinPath } from "../../state/paths";
import { placePath } from "../../state/settings";
import { useStore, type Store } from "../../state/store";

const pdfFilter = { name: "PDF", extensions: ["pdf"] };

export interface PdfActions {
  setOptions: (changes: Partial<PdfExportOptions>) => void;
  choosePath: () => Promise<void>;
  exportPdf: () => Promise<void>;
  openPdf: () => Promise<void>;
  clearAll: () => void;
}

export function createPdfActions(store: Store): PdfActions {
  return {
    setOptions(changes) {
      store.dispatch({ type: "pdfOptionsChanged", options: { ...store.getState().pdf.options, ...changes } });
    },
    async choosePath() {
      const { pdf, settings } = store.getState();
      const folder = placePath(settings.outputDir);
      const suggested = placePath(pdf.target) ?? (folder !== null ? joinPath(folder, "images.pdf") : "images.pdf");
      const reply = await saveFile({ filters: [pdfFilter], defaultPath: suggested });
      if (reply.ok && reply.value) store.dispatch({ type: "pdfPathChosen", path: reply.value });
    },
    async exportPdf() {
      const { pdf, list } = store.getState();
      // The list as it is now: files added while the export runs are not part of it.
      const files = exportablePaths(list.files);
      const outputPath = placePath(pdf.target);
      if (outputPath === null || pdf.export.phase === "exporting" || files.length === 0) return;
      store.dispatch({ type: "pdfExportStarted" });
      const reply = await exportImagesToPdf(files, pdf.options, outputPath);
      store.dispatch({ type: "pdfExportFinished", outcome: reply });
    },
    async openPdf() {
      const run = store.getState().pdf.export;
      if (run.phase !== "done") return;
      store.dispatch({ type: "pdfOpenStarted" });
      const reply = await openOutputFolder(run.result.outputPath);
      if (!reply.ok) {
        console.error("Failed to open exported PDF", reply.error);
        store.dispatch({ type: "pdfOpenFailed", error: reply.error });
      }
    },
    clearAll: () => store.dispatch({ type: "filesCleared" }),
  };
}

export function usePdfActions(): PdfActions {
  const store = useStore();
  return useMemo(() => createPdfActions(store), [store]);
}
