import { useLayoutEffect, useRef } from "react";
import { handOnFocus, useFocusWasInside } from "../../components/focus";
import { formatElapsed } from "../../state/format";
import { previewedFile, type PageState } from "../../state/page";
import type { ConvertActions } from "./actions";

type Props = {
  state: Pick<
    PageState,
    "files" | "previewPath" | "outputDir" | "processingPath" | "processingStage" | "processingElapsedSec" |
    "cancelling" | "openFolderError"
  >;
  actions: ConvertActions;
};

export function ActionBlock({ state, actions }: Props) {
  const block = useRef<HTMLDivElement>(null);
  const processButton = useRef<HTMLButtonElement>(null);
  const cancelButton = useRef<HTMLButtonElement>(null);
  const openButton = useRef<HTMLButtonElement>(null);
  const focusWasInside = useFocusWasInside(block);

  const file = previewedFile(state);
  const processing = state.processingPath !== null;
  const canProcess = file !== undefined && file.status !== "invalid" && state.outputDir !== null && !processing;
  const stage = state.processingStage ?? "Starting…";

  // Each phase replaces the control the user just used: "Process image" gives way to Cancel, and
  // Cancel to "Open folder" or back to "Process image". The focus follows instead of falling to
  // the page body.
  const phase = processing ? "processing" : file?.status === "done" ? "done" : "ready";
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
          {processing ? "Processing…" : "Process image"}
        </button>
        {processing && (
          // Marked rather than disabled while cancelling, so that it keeps the focus until the job ends.
          <button
            ref={cancelButton}
            type="button"
            className="button-secondary"
            aria-disabled={state.cancelling}
            onClick={() => !state.cancelling && void actions.requestCancel()}
          >
            {state.cancelling ? "Cancelling…" : "Cancel"}
          </button>
        )}
        {file !== undefined && state.outputDir === null && (
          <span className="warning-hint">Choose an output folder first, above</span>
        )}
      </div>
      {processing && (
        <div className="progress">
          <div className="progress-track" role="progressbar" aria-label="Processing" aria-valuetext={stage}>
            <div className="progress-fill" />
          </div>
          <p className="progress-label">{`${stage} · ${formatElapsed(state.processingElapsedSec)}`}</p>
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
      {state.openFolderError !== null && (
        <p className="error-text">{`Could not open the output folder: ${state.openFolderError}`}</p>
      )}
    </div>
  );
}
