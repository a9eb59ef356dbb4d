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
  const file = previewedFile(state);
  const processing = state.processingPath !== null;
  const canProcess = file !== undefined && file.status !== "invalid" && state.outputDir !== null && !processing;
  return (
    <div className="action-block">
      <div className="action-row">
        <button
          type="button"
          className="button-primary"
          disabled={!canProcess}
          onClick={() => file && void actions.processFile(file.path)}
        >
          {processing ? "Processing…" : "Process image"}
        </button>
        {processing && (
          <button
            type="button"
            className="button-secondary"
            disabled={state.cancelling}
            onClick={() => void actions.requestCancel()}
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
          <div className="progress-track" role="progressbar" aria-label="Processing">
            <div className="progress-fill" />
          </div>
          <p className="progress-label">
            {`${state.processingStage ?? "Starting…"} · ${formatElapsed(state.processingElapsedSec)}`}
          </p>
        </div>
      )}
      {file?.status === "done" && (
        <div className="action-row saved-row">
          <span className="hint saved-path" title={file.result.outputPath}>
            {`Saved to ${file.result.outputPath}`}
          </span>
          <button type="button" className="button-secondary" onClick={() => void actions.openOutputFolder()}>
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
