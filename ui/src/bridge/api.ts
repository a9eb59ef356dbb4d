// One function per command of the native table, so the rest of the page never spells a command
// name or builds an argument object by hand.
import { call } from "./commands";
import type { JobConfig, PdfExportOptions, Preferences } from "./records.generated";

export const validateFiles = (paths: string[]) => call("validate_files", { paths });
// The image files that dropped or chosen paths stand for: folders walked, files as they are.
export const expandPaths = (paths: string[]) => call("expand_paths", { paths });

// A picture of at most `maxDim` pixels on its longer side, as a data: URL.
export const getPreview = (path: string, maxDim: number) => call("get_preview", { path, maxDim });

export const estimateOutputSize = (path: string, config: JobConfig) =>
  call("estimate_output_size", { path, config });

export const processFile = (path: string, config: JobConfig, outputDir: string) =>
  call("process_file", { path, config, outputDir });

export const cancelProcessing = () => call("cancel_processing", {});

export const getPreferences = () => call("get_preferences", {});

export const setPreferences = (preferences: Preferences) => call("set_preferences", { preferences });

// Opens a folder in the file manager, or a file with its default application.
export const openOutputFolder = (path: string) => call("open_output_folder", { path });

export const openWebsite = (url: string) => call("open_website", { url });

export const exportImagesToPdf = (paths: string[], options: PdfExportOptions, outputPath: string) =>
  call("export_images_to_pdf", { paths, options, outputPath });
