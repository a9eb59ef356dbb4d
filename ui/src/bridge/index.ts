export { call, type CommandName, type Commands, type Result } from "./commands";
export {
  cancelProcessing, estimateOutputSize, expandPaths, exportImagesToPdf, getPreferences, getPreview, openOutputFolder,
  openWebsite, processFile, setPreferences, validateFiles,
} from "./api";
export { onFileDrag, onFileDrop, onProgress, type DragEvent } from "./events";
export { appVersion, chooseFolder, chooseFolders, confirmWarning, openFiles, saveFile } from "./shell";
export type { FileFilter, Unlisten } from "./native";
export * from "./records.generated";
