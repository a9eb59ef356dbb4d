// The command table as the page sees it: each command's arguments and the check of its result.
import { native } from "./native";
import { arrayOf, isCount, isNull, isString, type Guard } from "./guards";
import {
  isPdfExportResult, isPreferences, isProcessResult, isSourcePath, isValidationResult,
  type JobConfig, type PdfExportOptions, type PdfExportResult, type Preferences, type ProcessResult,
  type SourcePath, type ValidationResult,
} from "./records.generated";

type Command<Args, Result> = { args: Args; result: Result };

export type Commands = {
  validate_files: Command<{ paths: string[] }, ValidationResult[]>;
  expand_paths: Command<{ paths: string[] }, SourcePath[]>;
  get_preview: Command<{ path: string; maxDim: number }, string>;
  estimate_output_size: Command<{ path: string; config: JobConfig }, number>;
  process_file: Command<{ path: string; config: JobConfig; outputDir: string }, ProcessResult>;
  cancel_processing: Command<Record<string, never>, null>;
  get_preferences: Command<Record<string, never>, Preferences>;
  set_preferences: Command<{ preferences: Preferences }, null>;
  open_output_folder: Command<{ path: string }, null>;
  open_website: Command<{ url: string }, null>;
  export_images_to_pdf: Command<
    { paths: string[]; options: PdfExportOptions; outputPath: string },
    PdfExportResult
  >;
};

export type CommandName = keyof Commands;

const resultChecks: { [K in CommandName]: Guard<Commands[K]["result"]> } = {
  validate_files: arrayOf(isValidationResult),
  expand_paths: arrayOf(isSourcePath),
  get_preview: isString,
  estimate_output_size: isCount,
  process_file: isProcessResult,
  cancel_processing: isNull,
  get_preferences: isPreferences,
  set_preferences: isNull,
  open_output_folder: isNull,
  open_website: isNull,
  export_images_to_pdf: isPdfExportResult,
};

export type Result<T> = { ok: true; value: T } | { ok: false; error: string };

// One request to the native side, commands and dialogs alike. A rejection carries the native
// side's one error string, passed on unchanged; anything else (no bridge, a reply of the wrong
// shape) is a fault of the page's own.
export async function checked<T>(what: string, request: () => Promise<unknown>, check: Guard<T>): Promise<Result<T>> {
  let value: unknown;
  try {
    value = await request();
  } catch (e) {
    return { ok: false, error: typeof e === "string" ? e : `unexpected reply from ${what}` };
  }
  return check(value) ? { ok: true, value } : { ok: false, error: `unexpected reply from ${what}` };
}

export function call<K extends CommandName>(name: K, args: Commands[K]["args"]): Promise<Result<Commands[K]["result"]>> {
  return checked(name, () => native().invoke(name, args), resultChecks[name] as Guard<Commands[K]["result"]>);
}
