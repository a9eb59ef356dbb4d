import { useMemo, useState } from "react";
import type { FileEntry } from "../../state/files";
import type { ConvertActions } from "./actions";
import { FileRow } from "./FileRow";
import { useThumbnails } from "./thumbnails";

interface Props {
  files: FileEntry[];
  previewPath: string | null;
  anyProcessing: boolean;
  actions: ConvertActions;
}

export function FileList({ files, previewPath, anyProcessing, actions }: Props) {
  const [list, setList] = useState<HTMLUListElement | null>(null);
  const paths = useMemo(() => files.map((f) => f.path), [files]);
  const thumbnails = useThumbnails(paths, list);

  if (files.length === 0) {
    return (
      <div className="file-list card">
        <p className="file-list-empty">No files added yet.</p>
      </div>
    );
  }
  // One row takes the Tab stop: the previewed one, else the first; arrows move between rows.
  const tabStop = files.some((f) => f.path === previewPath) ? previewPath : files[0]?.path;
  return (
    <ul ref={setList} className="file-list card" role="listbox" aria-label="Files">
      {files.map((file) => (
        <FileRow
          key={file.path}
          file={file}
          selected={file.path === previewPath}
          focusable={file.path === tabStop}
          thumbnail={thumbnails.pictures.get(file.path)}
          anyProcessing={anyProcessing}
          onSelect={actions.selectFile}
          onRemove={actions.removeFile}
          onRetry={actions.processFile}
          watch={thumbnails.watch}
        />
      ))}
    </ul>
  );
}
