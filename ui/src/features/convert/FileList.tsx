import { useCallback, useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { isBusy } from "../../state/conversion";
import type { FileEntry } from "../../state/files";
import { usePageState } from "../../state/store";
import { useConvertActions } from "./actions";
import { FileRow } from "./FileRow";
import { useThumbnails } from "./useThumbnails";

// Lists of more rows than this keep that many in view however little room the column has.
const kShortList = 3;

// Rows a Page Up or Page Down passes over.
const kPageRows = 10;

// The row ids the list points its active descendant at: one per path for as long as the path is
// listed, so that removing a row re-renders none of the others.
function useRowIds(files: readonly FileEntry[]): (path: string) => string {
  const prefix = useId();
  const ids = useRef(new Map<string, string>());
  const next = useRef(0);
  useEffect(() => {
    const present = new Set(files.map((f) => f.path));
    for (const path of ids.current.keys()) if (!present.has(path)) ids.current.delete(path);
  }, [files]);
  return useCallback((path: string) => {
    let id = ids.current.get(path);
    if (id === undefined) {
      id = `${prefix}-row-${next.current++}`;
      ids.current.set(path, id);
    }
    return id;
  }, [prefix]);
}

// The file list is one Tab stop: the list itself holds the focus and points at its active row,
// the arrows, Home, End and the page keys move it (the preview follows), Enter or Space previews
// it and Delete removes it. The rows' own buttons are there for the pointer.
export function FileList() {
  const { files, previewPath } = usePageState((s) => s.list);
  const anyProcessing = usePageState((s) => isBusy(s.convert));
  const [list, setList] = useState<HTMLUListElement | null>(null);
  const [chosen, setChosen] = useState<string | null>(null);
  const paths = useMemo(() => files.map((f) => f.path), [files]);
  const thumbnails = useThumbnails(paths, list);
  const rowId = useRowIds(files);
  const hintId = useId();

  const { selectFile, removeFile, processFile } = useConvertActions();
  const choose = useCallback((path: string) => {
    setChosen(path);
    selectFile(path);
  }, [selectFile]);

  const index = useMemo(() => new Map(paths.map((p, i) => [p, i])), [paths]);
  // The row last chosen while it is listed, else the previewed one, else the first.
  let active: string | undefined;
  if (chosen !== null && index.has(chosen)) active = chosen;
  else if (previewPath !== null && index.has(previewPath)) active = previewPath;
  else active = paths[0];

  // The active row stays in sight: moved to by key, or pushed out of view when the preview pane
  // that a first choice brings takes its share of the column.
  useEffect(() => {
    if (active !== undefined) document.getElementById(rowId(active))?.scrollIntoView({ block: "nearest" });
  }, [active, rowId]);

  if (files.length === 0) {
    return (
      <div className="file-list card">
        <p className="file-list-empty">No files added yet.</p>
      </div>
    );
  }

  const onKeyDown = (e: KeyboardEvent<HTMLUListElement>) => {
    if (e.altKey || e.ctrlKey || e.metaKey || active === undefined) return;
    const at = index.get(active) ?? 0;
    const last = paths.length - 1;
    let to: number | null = null;
    switch (e.key) {
      case "ArrowDown": to = Math.min(last, at + 1); break;
      case "ArrowUp": to = Math.max(0, at - 1); break;
      case "PageDown": to = Math.min(last, at + kPageRows); break;
      case "PageUp": to = Math.max(0, at - kPageRows); break;
      case "Home": to = 0; break;
      case "End": to = last; break;
      case "Enter":
      case " ":
        e.preventDefault();
        choose(active);
        return;
      case "Delete":
      case "Backspace": {
        e.preventDefault();
        // The next row, or the one before when the last goes, becomes the active one.
        const neighbour = paths[at + 1] ?? paths[at - 1];
        setChosen(neighbour ?? null);
        removeFile(active);
        return;
      }
      default:
        return;
    }
    e.preventDefault();
    const path = paths[to];
    if (path !== undefined) choose(path);
  };

  return (
    <>
      <ul
        ref={setList}
        className={`file-list card${files.length > kShortList ? " long" : ""}`}
        role="listbox"
        aria-label="Files"
        aria-describedby={hintId}
        aria-activedescendant={active === undefined ? undefined : rowId(active)}
        tabIndex={0}
        onKeyDown={onKeyDown}
      >
        {files.map((file) => (
          <FileRow
            key={file.path}
            id={rowId(file.path)}
            file={file}
            selected={file.path === previewPath}
            active={file.path === active}
            thumbnail={thumbnails.pictures.get(file.path)}
            anyProcessing={anyProcessing}
            onSelect={choose}
            onRemove={removeFile}
            onRetry={processFile}
            watch={thumbnails.watch}
          />
        ))}
      </ul>
      <p id={hintId} className="visually-hidden">
        Arrow keys choose a file to preview, Delete removes it.
      </p>
    </>
  );
}
