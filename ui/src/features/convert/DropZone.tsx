import { forwardRef } from "react";

export const DropZone = forwardRef<HTMLButtonElement, { onBrowse: () => void }>(function DropZone({ onBrowse }, ref) {
  return (
    <button ref={ref} type="button" className="drop-zone card" onClick={onBrowse}>
      <span className="drop-plus" aria-hidden="true">
        +
      </span>
      <span className="drop-title">Drag &amp; drop images here</span>
      <span className="drop-hint">or click to browse · JPEG, PNG, WebP, TIFF, GIF, BMP</span>
    </button>
  );
});
