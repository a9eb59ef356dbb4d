import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { Dialog } from "../../components/Dialog";
import type { JobConfig } from "../../bridge";
import type { CropRect } from "../../state/crop";
import { errorOf, previewedFile } from "../../state/files";
import { formatBytes } from "../../state/quantities";
import { usePageState } from "../../state/store";
import { usePreviewActions } from "./actions";
import { CropEditor, type DragKind } from "./CropEditor";
import { kKeptOriginalNote, kSizeMissedNote } from "./notes";
import { useEstimate, useProcessedPicture, useSourcePicture, type Estimate } from "./usePreviewData";

function estimateCaption(drag: DragKind | null, config: JobConfig, estimate: Estimate): string {
  if (drag === "move") return "Repositioning crop…";
  if (drag === "resize") return "Resizing crop…";
  if (config.targetFormat === "avif") {
    return "AVIF is CPU-intensive to encode -- click Process to see the exact output size.";
  }
  if (estimate.state === "running") return "Estimating output size…";
  // A space keeps the line's height, so the captions below do not jump.
  if (estimate.state === "none") return " ";
  return `Estimated output: ~${formatBytes(estimate.bytes)}`;
}

// The previewed file before and after, the estimate of its output size, and the crop editor.
export function PreviewPane() {
  const file = usePageState((s) => previewedFile(s.list));
  const config = usePageState((s) => s.settings.config);
  const { commitCrop } = usePreviewActions();
  const source = useSourcePicture(file?.path, file?.status === "invalid");
  const processed = useProcessedPicture(file);
  const estimate = useEstimate(file, config);
  const [drag, setDrag] = useState<DragKind | null>(null);
  const [expanded, setExpanded] = useState(false);
  const expandButton = useRef<HTMLButtonElement>(null);

  // A new file closes the overlay and forgets a drag that its editor can no longer end.
  useEffect(() => {
    setExpanded(false);
    setDrag(null);
  }, [file?.path]);

  if (!file) {
    return (
      <div className="preview-pane card">
        <p className="preview-empty">Select a file above to preview it</p>
      </div>
    );
  }

  const { info } = file;
  const result = file.status === "done" ? file.result : undefined;
  const cropping = config.resize.mode === "crop";
  const crop = config.resize.mode === "crop"
    ? { x: config.resize.x, y: config.resize.y, w: config.resize.width, h: config.resize.height }
    : null;
  const known = info?.width !== undefined && info.height !== undefined;

  const picture = (framed: boolean) => (
    <SourcePicture
      url={source}
      framed={framed}
      crop={crop}
      width={info?.width}
      height={info?.height}
      onDragKind={setDrag}
      onCommit={commitCrop}
    />
  );

  let placeholder = "Not processed yet";
  if (file.status === "error") placeholder = "Processing failed";
  else if (processed !== null && "failed" in processed) placeholder = "Preview unavailable";
  else if (file.status === "done") placeholder = "Loading preview…";

  return (
    <div className="preview-pane card">
      <div className="preview-column">
        <div className="preview-heading">
          <h2>Original</h2>
          {cropping && (
            <button
              ref={expandButton}
              type="button"
              className="button-small"
              title="Expand for easier dragging"
              onClick={() => setExpanded(true)}
            >
              ⤢ Expand
            </button>
          )}
        </div>
        {picture(true)}
        <p className="caption">
          {known && `${info.width}×${info.height}`}
          {known && result && ` · ${formatBytes(result.bytesBefore)}`}
        </p>
        <p className="caption estimate">{estimateCaption(drag, config, estimate)}</p>
        {/* A refused file has no picture to show; why it was refused is said here in full. */}
        {file.status === "invalid" && <p className="caption error-text">{errorOf(file)}</p>}
      </div>
      <div className="preview-column">
        <div className="preview-heading">
          <h2>Processed</h2>
        </div>
        <div className="preview-frame">
          {processed !== null && "url" in processed ? (
            <img className="preview-picture" src={processed.url} alt="Processed preview" />
          ) : (
            <span className="preview-placeholder">{placeholder}</span>
          )}
        </div>
        {result && (
          <p className="caption">{`${result.width}×${result.height} · ${formatBytes(result.bytesAfter)}`}</p>
        )}
        {result?.keptOriginalEncoding && <p className="caption note">{kKeptOriginalNote}</p>}
        {result?.targetSizeMissed && <p className="caption warning-text">{kSizeMissedNote}</p>}
      </div>
      {expanded && (
        <Dialog label="Original" className="overlay" onClose={() => setExpanded(false)} returnFocus={expandButton}>
          <div className="overlay-card">
            <div className="preview-heading">
              <h2>Original</h2>
              <button type="button" className="button-primary" onClick={() => setExpanded(false)}>
                Done
              </button>
            </div>
            {picture(false)}
          </div>
        </Dialog>
      )}
    </div>
  );
}

interface SourceProps {
  url: string | null;
  framed: boolean;
  crop: CropRect | null;
  width: number | undefined;
  height: number | undefined;
  onDragKind: (kind: DragKind | null) => void;
  onCommit: (rect: CropRect) => void;
}

// The source picture, with the crop editor over it in crop mode once the picture's displayed
// size is known (the editor's scale comes from it).
function SourcePicture({ url, framed, crop, width, height, onDragKind, onCommit }: SourceProps) {
  const img = useRef<HTMLImageElement>(null);
  const [shownWidth, setShownWidth] = useState<number | null>(null);
  const measure = useCallback(() => {
    const w = img.current?.clientWidth ?? 0;
    setShownWidth(w > 0 ? w : null);
  }, []);
  useLayoutEffect(() => {
    const element = img.current;
    if (!element) {
      setShownWidth(null);
      return;
    }
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [url, measure]);

  const editable = crop !== null && width !== undefined && height !== undefined && shownWidth !== null && width > 0;
  return (
    <div className={framed ? "preview-frame" : "preview-expanded"}>
      {url === null ? (
        <span className="preview-placeholder stripes" />
      ) : (
        <div className="preview-stage">
          <img ref={img} className="preview-picture" src={url} alt="Original preview" onLoad={measure} />
          {editable && (
            <CropEditor
              rect={crop}
              imageWidth={width}
              imageHeight={height}
              scale={shownWidth / width}
              onDragKind={onDragKind}
              onCommit={onCommit}
            />
          )}
        </div>
      )}
    </div>
  );
}
