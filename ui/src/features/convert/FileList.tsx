import type { FileEntry } from "../../state/files";

export function FileList({ files }: { files: FileEntry[] }) {
  if (files.length === 0) {
    return (
      <div className="file-list card">
        <p className="file-list-empty">No files added yet.</p>
      </div>
    );
  }
  return (
    <ul className="file-list card" role="listbox" aria-label="Files">
      {files.map((file) => (
        <li key={file.path} className="file-row" role="option" aria-selected={false} title={file.path}>
          <span className="file-name">{file.name}</span>
        </li>
      ))}
    </ul>
  );
}
