import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { handOnFocus, useFocusWasInside } from "../../components/focus";
import { previewedFile } from "../../state/files";
import { formatElapsed } from "../../state/quantities";
import { placePath } from "../../state/settings";
import { usePageState } from "../../state/store";
import { useConvertActions } from "./actions";

// Whole seconds since `startedAt`, counted again each second while the block is shown.
function useSecondsSince(startedAt: number | null): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (startedAt === null) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [startedAt]);
  return startedAt === null ? 0 : Math.max(0, Math.round((now - startedAt) / 1000));
}

// The previewed file's conversion: the button that starts it, Cancel and the progress while it
// runs, and where the output went or why it failed.
export function ActionBlock() {
  const list = usePageState((s) => s.list);
  const outputDir = usePageState((s) => placePath(s.settings.outputDir));
  const { job, openFolderError } = usePageState((s) => s.convert);
  const actions = useConvertActions();
  const block = useRef<HTMLDivElement>(null);
  const processButton = useRef<HTMLButtonElement>(null);
  const cancelButton = useRef<HTMLButtonElement>(null);
  const openButton = useRef<HTMLButtonElement>(null);
  const focusWasInside = useFocusWasInside(block);

  const file = previewedFile(list);
  const running = job.phase !== "idle" ? job : null;
  const seconds = useSecondsSince(running?.startedAt ?? null);
  const canProcess = file !== undefined && file.status !== "invalid" && outputDir !== null && running === null;
  const stage = running?.stage ?? "Starting…";
  const cancelling = running?.phase === "cancelling";

  // Each phase replaces the control the user just used: "Process image" gives way to Cancel, and
  // Cancel to "Open folder" or back to "Process image". The focus follows instead of falling to
  // the page body.
  const phase = running ? "processing" : file?.status === "done" ? "done" : "ready";
  useLayoutEffect(() => {
    const target = { processing: cancelButton, done: openButton, ready: processButton }[phase];
    handOnFocus(block.current, focusWasInside.current, target.current);
  }, [phase, focusWasInside]);

  return (
    <div ref={block} className="action-block">
      <div className="action-row">
        <button
          ref={processButton}
          type="button"
          className="button-primary"
          disabled={!canProcess}
          onClick={() => file && void actions.processFile(file.path)}
        >
          {running ? "Processing…" : "Process image"}
        </button>
        {running && (
          // Marked rather than disabled while cancelling, so that it keeps the focus until the job ends.
          <button
            ref={cancelButton}
            type="button"
            className="button-secondary"
            aria-disabled={cancelling}
            onClick={() => !cancelling && void actions.requestCancel()}
          >
            {cancelling ? "Cancelling…" : "Cancel"}
          </button>
        )}
        {file !== undefined && outputDir === null && (
          <span className="warning-hint">Choose an output folder first, above</span>
        )}
      </div>
      {running && (
        <div className="progress">
          <div className="progress-track" role="progressbar" aria-label="Processing" aria-valuetext={stage}>
            <div className="progress-fill" />
          </div>
          <p className="progress-label">{`${stage} · ${formatElapsed(seconds)}`}</p>
        </div>
      )}
      {file?.status === "done" && (
        <div className="action-row saved-row">
          <span className="hint saved-path" title={file.result.outputPath}>
            {`Saved to ${file.result.outputPath}`}
          </span>
          <button ref={openButton} type="button" className="button-secondary" onClick={() => void actions.openOutputFolder()}>
            Open folder
          </button>
        </div>
      )}
      {file?.status === "error" && <p className="error-text">{`Failed: ${file.error}`}</p>}
      {openFolderError !== null && (
        <p className="error-text">{`Could not open the output folder: ${openFolderError}`}</p>
      )}
    </div>
  );
}
