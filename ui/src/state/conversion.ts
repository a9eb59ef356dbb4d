// The one conversion that may run at a time, and the request to show its output in the file
// manager.

// A running job: its file, the stage the native side last reported (none before the first) and
// when it started, from which the page counts the seconds it shows.
export type Job = { path: string; stage: string | null; startedAt: number };

// Cancelling is a job still running: it ends like any other, with a result or "cancelled".
export type Conversion = { phase: "idle" } | ({ phase: "processing" | "cancelling" } & Job);

export interface ConvertState {
  job: Conversion;
  // Why the output folder could not be shown, until the next attempt.
  openFolderError: string | null;
}

export const initialConvert: ConvertState = { job: { phase: "idle" }, openFolderError: null };
