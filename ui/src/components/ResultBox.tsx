import type { ReactNode } from "react";

// How a finished task went: all well, something failed, or the user stopped it early.
export type ResultTone = "success" | "partial" | "stopped";

const marks: Record<ResultTone, string> = { success: "✓", partial: "!", stopped: "■" };

// A finished task's outcome in a tinted box: a round mark, a title and what the task reports.
export function ResultBox({ tone, title, children }: { tone: ResultTone; title: string; children?: ReactNode }) {
  return (
    <div className={`batch-complete ${tone}`}>
      <span className="batch-icon" aria-hidden="true">
        {marks[tone]}
      </span>
      <div className="batch-body">
        <p className="batch-title">{title}</p>
        {children}
      </div>
    </div>
  );
}
