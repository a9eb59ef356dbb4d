// What a screen reader is told when the page changes on its own: the stages of a conversion and
// its outcome, files added, refused or removed, added folders that held no image, a moved crop,
// the PDF export, and failures to open a folder or a file. Each change of state is told once; the
// seconds counter under the progress bar is not.
import { batchProgress, batchSummaryText, emptyFoldersNote } from "./features/convert/labels";
import { exportedTitle } from "./features/pdf/labels";
import { kKeptOriginalNote, kSizeMissedNote } from "./features/preview/notes";
import { underWay, type Batch } from "./state/conversion";
import type { FileEntry } from "./state/files";
import { readable } from "./state/paths";
import { plural } from "./state/quantities";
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
      const notes = [`Saved to ${readable(file.result.outputPath)}`];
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

// A batch is told by its files' turns and its summary: the stages and outcome of each of hundreds
// of files would drown everything else. The rows and the summary keep what each file came to.
function batchNews(was: Batch, batch: Batch): (Announcement | null)[] {
  if (underWay(batch)) {
    const told: Announcement[] = [];
    const wasAt = underWay(was) ? was.position : 0;
    if (batch.position > 0 && batch.position !== wasAt) told.push(polite(batchProgress(batch.position, batch.paths.length)));
    if (batch.phase === "stopping" && was.phase !== "stopping") told.push(polite("Cancelling…"));
    return told;
  }
  if (batch.phase === "finished" && underWay(was)) return [polite(batchSummaryText(batch))];
  return [];
}

export function announcements(prev: PageState, next: PageState): Announcement[] {
  if (prev === next) return [];
  const told: (Announcement | null)[] = [];

  const before = prev.list.files;
  const files = next.list.files;
  if (before !== files) {
    const added = files.length - before.length;
    if (added > 0) told.push(polite(`${plural(added, "file")} added`));
    if (files.length === 0 && before.length > 1) told.push(polite("All files removed"));
    else if (added < 0) {
      const left = new Set(files.map((f) => f.path));
      const gone = before.filter((f) => !left.has(f.path));
      if (gone.length === 1 && gone[0]) told.push(polite(`${gone[0].name} removed`));
      else told.push(polite(`${plural(gone.length, "file")} removed`));
    }
    told.push(refusedFiles(before, files));
  }
  const empty = next.list.emptyFolders;
  if (empty !== prev.list.emptyFolders && empty.length > 0) told.push(polite(emptyFoldersNote(empty)));

  const was = prev.convert.job;
  const job = next.convert.job;
  if (underWay(prev.convert.batch) || underWay(next.convert.batch)) {
    if (prev.convert.batch !== next.convert.batch) told.push(...batchNews(prev.convert.batch, next.convert.batch));
  } else if (job.phase !== "idle") {
    if (was.phase === "idle" || was.path !== job.path) told.push(polite(job.stage ?? "Starting…"));
    else if (job.stage !== null && job.stage !== was.stage) told.push(polite(job.stage));
    if (job.phase === "cancelling" && was.phase !== "cancelling") told.push(polite("Cancelling…"));
  } else if (was.phase !== "idle") {
    told.push(conversionOutcome(was.path, files));
  }

  const crop = next.settings.config.resize;
  const cropBefore = prev.settings.config.resize;
  if (cropBefore.mode === "crop" && crop.mode === "crop" && (cropBefore.x !== crop.x || cropBefore.y !== crop.y ||
      cropBefore.width !== crop.width || cropBefore.height !== crop.height)) {
    told.push(polite(`Crop ${crop.width}×${crop.height} at ${crop.x}, ${crop.y}`));
  }

  const folderError = next.convert.openFolderError;
  if (folderError !== null && folderError !== prev.convert.openFolderError) {
    told.push(urgent(`Could not open the output folder: ${folderError}`));
  }

  // Each phase of an export is a new object, so two equal failures in a row are each told.
  const run = next.pdf.export;
  const ran = prev.pdf.export;
  if (run !== ran) {
    if (run.phase === "exporting" && ran.phase !== "exporting") told.push(polite("Exporting…"));
    if (run.phase === "done" && (ran.phase !== "done" || ran.result !== run.result)) {
      const { imageCount, pageCount, outputPath } = run.result;
      told.push(polite(`${exportedTitle(imageCount, pageCount)}. ${readable(outputPath)}`));
    }
    if (run.phase === "failed") told.push(urgent(`PDF export failed: ${run.error}`));
    if (run.phase === "done" && run.openError !== null && (ran.phase !== "done" || ran.openError !== run.openError)) {
      told.push(urgent(`Could not open the PDF: ${run.openError}`));
    }
  }

  return told.filter((a): a is Announcement => a !== null);
}
