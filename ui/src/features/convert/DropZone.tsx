import { forwardRef } from "react";
import { usePageState } from "../../state/store";
import { useConvertActions } from "./actions";
import { emptyFoldersNote } from "./labels";

// Where files are added by the pointer or the keyboard, and beside it "Add folder…" for the
// images inside folders; files and folders dropped anywhere on the window are added too
// (useFileDrops). The ref is the zone's button, where the focus goes when the list is emptied.
// Below it, a note names the folders of the last addition that held no image.
export const DropZone = forwardRef<HTMLButtonElement>(function DropZone(_props, ref) {
  const { browseFiles, browseFolders } = useConvertActions();
  const emptyFolders = usePageState((s) => s.list.emptyFolders);
  return (
    <div className="drop-area">
      <button ref={ref} type="button" className="drop-zone card" onClick={() => void browseFiles()}>
        <span className="drop-plus" aria-hidden="true">
          +
        </span>
        <span className="drop-title">Drag &amp; drop images here</span>
        <span className="drop-hint">or click to browse · JPEG, PNG, WebP, TIFF, GIF, BMP</span>
      </button>
      <button type="button" className="button-small drop-folder" onClick={() => void browseFolders()}>
        Add folder…
      </button>
      {emptyFolders.length > 0 && <p className="drop-note">{emptyFoldersNote(emptyFolders)}</p>}
    </div>
  );
});
