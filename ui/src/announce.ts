// What a screen reader is told when the page changes on its own: the stages of a conversion and
// its outcome, files added, refused or removed, a moved crop, the PDF export, and failures to
// open a folder or a file. Each change of state is told once; the seconds counter under the progress bar is not.
import { exportedTitle } from "./features/pdf/texts";
import { kKeptOriginalNote, kSizeMissedNote } from "./features/preview/texts";
import type { FileEntry } from "./state/files";
import { plural } from "./state/format";
import type { PageState } from "./state/page";

export interface Announcement {
  text: string;
  // Failures interrupt; everything else waits its turn.
  urgent: boolean;
}

const polite = (text: string): Announcement => ({ text, urgent: false });
const urgent = (text: string): Announcement => ({ text, urgent: true });

// Names listed in one announcement; a long list is cut, the rows themselves say the rest.
const kNamesTold = 3;

function refusedFiles(prev: readonly FileEntry[], next: readonly FileEntry[]): Announcement | null {
  const before = new Map(prev.map((f) => [f.path, f.status]));
  const refused = next.filter((f) => f.status === "invalid" && before.get(f.path) !== "invalid");
  const first = refused[0];
  if (first === undefined || first.status !== "invalid") return null;
  if (refused.length === 1) return urgent(`${first.name} is invalid: ${first.error}`);
  const names = refused.slice(0, kNamesTold).map((f) => f.name).join(", ");
  const more = refused.length > kNamesTold ? ` and ${refused.length - kNamesTold} more` : "";
  return urgent(`${refused.length} files are invalid: ${names}${more}`);
}

function conversionOutcome(path: string, files: readonly FileEntry[]): Announcement | null {
  const file = files.find((f) => f.path === path);
  if (!file) return null;
  switch (file.status) {
    case "done": {
      const notes = [`Saved to ${file.result.outputPath}`];
      if (file.result.keptOriginalEncoding) notes.push(kKeptOriginalNote);
      if (file.result.targetSizeMissed) notes.push(kSizeMissedNote);
      return polite(notes.join(" "));
    }
    case "error":
      return urgent(`Failed: ${file.error}`);
    case "pending":
      return polite("Cancelled");
    default:
      return null;
  }
}

export function announcements(prev: PageState, next: PageState): Announcement[] {
  if (prev === next) return [];
  const told: (Announcement | null)[] = [];

  if (prev.files !== next.files) {
    const added = next.files.length - prev.files.length;
    if (added > 0) told.push(polite(`${plural(added, "file")} added`));
    if (next.files.length === 0 && prev.files.length > 1) told.push(polite("All files removed"));
    else if (added < 0) {
      const left = new Set(next.files.map((f) => f.path));
      const gone = prev.files.filter((f) => !left.has(f.path));
      if (gone.length === 1 && gone[0]) told.push(polite(`${gone[0].name} removed`));
      else told.push(polite(`${plural(gone.length, "file")} removed`));
    }
    told.push(refusedFiles(prev.files, next.files));
  }

  if (next.processingPath !== null) {
    if (prev.processingPath !== next.processingPath) told.push(polite(next.processingStage ?? "Starting…"));
    else if (next.processingStage !== null && next.processingStage !== prev.processingStage) {
      told.push(polite(next.processingStage));
    }
    if (next.cancelling && !prev.cancelling) told.push(polite("Cancelling…"));
  } else if (prev.processingPath !== null) {
    told.push(conversionOutcome(prev.processingPath, next.files));
  }

  const before = prev.config.resize;
  const after = next.config.resize;
  if (before.mode === "crop" && after.mode === "crop" && (before.x !== after.x || before.y !== after.y ||
      before.width !== after.width || before.height !== after.height)) {
    told.push(polite(`Crop ${after.width}×${after.height} at ${after.x}, ${after.y}`));
  }

  if (next.openFolderError !== null && next.openFolderError !== prev.openFolderError) {
    told.push(urgent(`Could not open the output folder: ${next.openFolderError}`));
  }

  if (next.exporting && !prev.exporting) told.push(polite("Exporting…"));
  if (next.pdfResult !== null && next.pdfResult !== prev.pdfResult) {
    const { imageCount, pageCount, outputPath } = next.pdfResult;
    told.push(polite(`${exportedTitle(imageCount, pageCount)}. ${outputPath}`));
  }
  if (next.pdfError !== null && next.pdfError !== prev.pdfError) told.push(urgent(`PDF export failed: ${next.pdfError}`));
  if (next.pdfOpenError !== null && next.pdfOpenError !== prev.pdfOpenError) {
    told.push(urgent(`Could not open the PDF: ${next.pdfOpenError}`));
  }

  return told.filter((a): a is Announcement => a !== null);
}
