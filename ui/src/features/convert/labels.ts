// "Convert all": its button, its progress and its summary, as the action block shows them and a
// screen reader hears them; and the note on added folders that held no image.
import type { BatchSummary } from "../../state/conversion";
import { baseName, readable } from "../../state/paths";
import { formatBytes, formatElapsed, plural } from "../../state/quantities";

// Folders named in the note; a long list is cut.
const kFoldersNamed = 3;

// Said beside the drop zone when added folders held no image, each by its own name.
export function emptyFoldersNote(folders: readonly string[]): string {
  const names = folders.map((folder) => readable(baseName(folder.replace(/\/+$/, "")) || folder));
  if (names.length === 1) return `No images found in ${names[0]}`;
  const more = names.length > kFoldersNamed ? ` and ${names.length - kFoldersNamed} more` : "";
  return `No images found in ${names.length} folders: ${names.slice(0, kFoldersNamed).join(", ")}${more}`;
}

export function convertAllLabel(count: number, converting: boolean): string {
  return converting ? "Converting…" : `Convert all (${count})`;
}

export function batchProgress(position: number, total: number): string {
  return `Converting ${Math.max(1, position)} of ${total}`;
}

// Files the batch took but neither converted nor failed: those left when it was cancelled, and
// any removed from the list before their turn.
export function notConverted({ total, tally }: BatchSummary): number {
  return total - tally.converted - tally.failed;
}

export function batchTitle(summary: BatchSummary): string {
  const { total, stopped, tally } = summary;
  const left = notConverted(summary);
  if (stopped && left > 0) return `Cancelled: ${tally.converted} of ${plural(total, "file")} converted`;
  if (tally.failed > 0 || left > 0) return `Converted ${tally.converted} of ${plural(total, "file")}`;
  return `Converted ${plural(tally.converted, "file")}`;
}

export function batchCounts(summary: BatchSummary): string[] {
  const { tally } = summary;
  const counts = [`Converted: ${tally.converted}`, `Failed: ${tally.failed}`, `Kept originals: ${tally.keptOriginals}`];
  const left = notConverted(summary);
  if (left > 0) counts.push(`Not converted: ${left}`);
  return counts;
}

// The converted files' sizes before and after, and the saving in whole percent.
export function sizeChange(before: number, after: number): string {
  const sizes = `Size: ${formatBytes(before)} → ${formatBytes(after)}`;
  if (before === 0) return sizes;
  const percent = Math.round((Math.abs(before - after) / before) * 100);
  return `${sizes}, ${percent}% ${after > before ? "larger" : "smaller"}`;
}

export function batchTook(seconds: number): string {
  return `Took ${formatElapsed(seconds)}`;
}

// Everything the summary says, in one line for a screen reader.
export function batchSummaryText(summary: BatchSummary): string {
  const parts = [batchTitle(summary), batchCounts(summary).join(", ")];
  if (summary.tally.converted > 0) parts.push(sizeChange(summary.tally.bytesBefore, summary.tally.bytesAfter));
  parts.push(batchTook(summary.seconds));
  return `${parts.join(". ")}.`;
}
