export function DropZone({ onBrowse }: { onBrowse: () => void }) {
  return (
    <button type="button" className="drop-zone card" onClick={onBrowse}>
      <span className="drop-plus" aria-hidden="true">
        +
      </span>
      <span className="drop-title">Drag &amp; drop images here</span>
      <span className="drop-hint">or click to browse · JPEG, PNG, WebP, TIFF, GIF, BMP</span>
    </button>
  );
}
