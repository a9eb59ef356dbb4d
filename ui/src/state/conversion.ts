// The one conversion that may run at a time, the batch ("Convert all") that runs its files through
// it one after the other, and the request to show the outputs in the file manager.

// A running job: its file, the stage the native side last reported (none before the first) and
// when it started, from which the page counts the seconds it shows.
export type Job = { path: string; stage: string | null; startedAt: number };

// Cancelling is a job still running: it ends like any other, with a result or "cancelled".
export type Conversion = { phase: "idle" } | ({ phase: "processing" | "cancelling" } & Job);

// What a batch's files came to: the byte counts are those of the converted files alone.
export interface BatchTally {
  converted: number;
  failed: number;
  keptOriginals: number;
  bytesBefore: number;
  bytesAfter: number;
}

export const noTally: BatchTally = { converted: 0, failed: 0, keptOriginals: 0, bytesBefore: 0, bytesAfter: 0 };

// "Convert all": the files it took when it started, in order, one job at a time. `position` counts
// from 1 the file under way (0 before the first). Stopping is a batch whose user asked it to end:
// the job under way ends as cancelled and no further one starts. A finished batch stays as its
// summary until its results no longer describe the settings and folder, or another one starts.
export type Batch =
  | { phase: "idle" }
  | { phase: "running" | "stopping"; paths: string[]; position: number; startedAt: number; tally: BatchTally }
  | { phase: "finished"; total: number; stopped: boolean; seconds: number; tally: BatchTally };

export type RunningBatch = Extract<Batch, { phase: "running" | "stopping" }>;
export type BatchSummary = Extract<Batch, { phase: "finished" }>;

export function underWay(batch: Batch): batch is RunningBatch {
  return batch.phase === "running" || batch.phase === "stopping";
}

export interface ConvertState {
  job: Conversion;
  batch: Batch;
  // Why the output folder could not be shown, until the next attempt.
  openFolderError: string | null;
}

export const initialConvert: ConvertState = { job: { phase: "idle" }, batch: { phase: "idle" }, openFolderError: null };

// A job is under way, or a batch that will start the next one: nothing else may start.
export function isBusy(convert: ConvertState): boolean {
  return convert.job.phase !== "idle" || underWay(convert.batch);
}
