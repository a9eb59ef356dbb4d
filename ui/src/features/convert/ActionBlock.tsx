import { useEffect, useLayoutEffect, useMemo, useRef, useState, type Ref } from "react";
import { handOnFocus, useFocusWasInside } from "../../components/focus";
import { ResultBox } from "../../components/ResultBox";
import { isBusy, underWay, type BatchSummary, type Job, type RunningBatch } from "../../state/conversion";
import { convertiblePaths, previewedFile } from "../../state/files";
import { baseName, readable } from "../../state/paths";
import { formatElapsed } from "../../state/quantities";
import { placePath } from "../../state/settings";
import { usePageState } from "../../state/store";
import { useConvertActions } from "./actions";
import {
  batchCounts, batchProgress, batchTitle, batchTook, convertAllLabel, notConverted, sizeChange,
} from "./labels";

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

// The batch's progress: how far through its files it is, the seconds since it started, and the
// file under way with its stage.
function BatchProgress({ batch, job }: { batch: RunningBatch; job: Job | null }) {
  const seconds = useSecondsSince(batch.startedAt);
  const total = batch.paths.length;
  const finished = batch.tally.converted + batch.tally.failed;
  const where = batchProgress(batch.position, total);
  return (
    <div className="progress">
      <div
        className="progress-track"
        role="progressbar"
        aria-label="Converting all"
        aria-valuemin={0}
        aria-valuemax={total}
        aria-valuenow={finished}
        aria-valuetext={where}
      >
        <div className="progress-fill determinate" style={{ width: `${(100 * finished) / total}%` }} />
      </div>
      <p className="progress-label">{`${where} · ${formatElapsed(seconds)}`}</p>
      {job && <p className="progress-label progress-file">{`${readable(baseName(job.path))} · ${job.stage ?? "Starting…"}`}</p>}
    </div>
  );
}

function Summary({ summary, openButton, onOpen }: { summary: BatchSummary; openButton: Ref<HTMLButtonElement>; onOpen: () => void }) {
  const { tally } = summary;
  const tone = tally.failed > 0 ? "partial" : summary.stopped && notConverted(summary) > 0 ? "stopped" : "success";
  return (
    <ResultBox tone={tone} title={batchTitle(summary)}>
      <ul className="batch-counts">
        {batchCounts(summary).map((line) => (
          <li key={line}>{line}</li>
        ))}
      </ul>
      {tally.converted > 0 && <p>{sizeChange(tally.bytesBefore, tally.bytesAfter)}</p>}
      <p className="hint">{batchTook(summary.seconds)}</p>
      <div className="action-row">
        <button ref={openButton} type="button" className="button-secondary" onClick={onOpen}>
          Open folder
        </button>
      </div>
    </ResultBox>
  );
}

// The previewed file's conversion and "Convert all": the buttons that start them, Cancel and the
// progress while one runs, and where the output went, why it failed, or what the batch came to.
export function ActionBlock() {
  const list = usePageState((s) => s.list);
  const outputDir = usePageState((s) => placePath(s.settings.outputDir));
  const convert = usePageState((s) => s.convert);
  const { job, batch, openFolderError } = convert;
  const actions = useConvertActions();
  const block = useRef<HTMLDivElement>(null);
  const processButton = useRef<HTMLButtonElement>(null);
  const cancelButton = useRef<HTMLButtonElement>(null);
  const openButton = useRef<HTMLButtonElement>(null);
  const summaryButton = useRef<HTMLButtonElement>(null);
  const focusWasInside = useFocusWasInside(block);

  const file = previewedFile(list);
  const running = job.phase !== "idle" ? job : null;
  const batchRunning = underWay(batch) ? batch : null;
  const busy = isBusy(convert);
  const seconds = useSecondsSince(running?.startedAt ?? null);
  const canProcess = file !== undefined && file.status !== "invalid" && outputDir !== null && !busy;
  const convertible = useMemo(() => convertiblePaths(list.files).length, [list.files]);
  const stage = running?.stage ?? "Starting…";
  const cancelling = running?.phase === "cancelling" || batch.phase === "stopping";

  // Each phase replaces the control the user just used: "Process image" or "Convert all" gives way
  // to Cancel, and Cancel to "Open folder" or back to "Process image". The focus follows instead
  // of falling to the page body.
  const phase = busy ? "processing" : batch.phase === "finished" ? "summary" : file?.status === "done" ? "done" : "ready";
  useLayoutEffect(() => {
    const target = { processing: cancelButton, summary: summaryButton, done: openButton, ready: processButton }[phase];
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
          {busy ? "Processing…" : "Process image"}
        </button>
        {list.files.length > 0 && (
          <button
            type="button"
            className="button-secondary"
            disabled={busy || outputDir === null || convertible === 0}
            onClick={() => void actions.convertAll()}
          >
            {convertAllLabel(convertible, batchRunning !== null)}
          </button>
        )}
        {busy && (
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
      {batchRunning ? (
        <BatchProgress batch={batchRunning} job={running} />
      ) : (
        running && (
          <div className="progress">
            <div className="progress-track" role="progressbar" aria-label="Processing" aria-valuetext={stage}>
              <div className="progress-fill" />
            </div>
            <p className="progress-label">{`${stage} · ${formatElapsed(seconds)}`}</p>
          </div>
        )
      )}
      {batch.phase === "finished" && (
        <Summary summary={batch} openButton={summaryButton} onOpen={() => void actions.openOutputFolder()} />
      )}
      {file?.status === "done" && (
        <div className="action-row saved-row">
          <span className="hint saved-path" title={readable(file.result.outputPath)}>
            {`Saved to ${readable(file.result.outputPath)}`}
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
