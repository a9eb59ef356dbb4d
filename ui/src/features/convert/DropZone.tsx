import { forwardRef } from "react";
import { useConvertActions } from "./actions";

// Where files are added by the pointer or the keyboard; files dropped anywhere on the window are
// added too (useFileDrops). The ref is the button, where the focus goes when the list is emptied.
export const DropZone = forwardRef<HTMLButtonElement>(function DropZone(_props, ref) {
  const { browseFiles } = useConvertActions();
  return (
    <button ref={ref} type="button" className="drop-zone card" onClick={() => void browseFiles()}>
      <span className="drop-plus" aria-hidden="true">
        +
      </span>
      <span className="drop-title">Drag &amp; drop images here</span>
      <span className="drop-hint">or click to browse · JPEG, PNG, WebP, TIFF, GIF, BMP</span>
    </button>
  );
});
