import { memo, useEffect, useRef } from "react";
import { errorOf, type FileEntry } from "../../state/files";
import { readable } from "../../state/paths";

interface Props {
  id: string;
  file: FileEntry;
  selected: boolean;
  // The row the list's keys act on.
  active: boolean;
  thumbnail: string | undefined;
  anyProcessing: boolean;
  onSelect: (path: string) => void;
  onRemove: (path: string) => void;
  onRetry: (path: string) => Promise<void>;
  watch: (path: string, element: Element) => () => void;
}

const badgeText = { processing: "processing", done: "output ready", error: "error", invalid: "invalid" } as const;

// The row's "Retry" and "×" are for the pointer: the list's keys do the same (Delete removes,
// "Process image" retries the previewed file). They are not controls of their own, so a row stays
// one option named by its file (not one ending in "Remove") and never takes the focus from the list.

export const FileRow = memo(function FileRow({
  id, file, selected, active, thumbnail, anyProcessing, onSelect, onRemove, onRetry, watch,
}: Props) {
  const row = useRef<HTMLLIElement>(null);
  const { path } = file;
  useEffect(() => (row.current ? watch(path, row.current) : undefined), [path, watch]);

  const { info } = file;
  const size = info?.width !== undefined && info.height !== undefined ? `${info.width}×${info.height}` : "";
  const error = errorOf(file);
  return (
    <li
      ref={row}
      id={id}
      className={`file-row${selected ? " selected" : ""}${active ? " active" : ""}`}
      role="option"
      aria-selected={selected}
      onClick={() => onSelect(path)}
    >
      {thumbnail ? (
        <img className="file-thumb" src={thumbnail} alt="" width={40} height={40} />
      ) : (
        <span className="file-thumb placeholder" aria-hidden="true" />
      )}
      <span className="file-text">
        <span className="file-name" title={readable(path)}>
          {file.name}
        </span>
        <span className="file-meta" title={error}>
          {size}
          {error !== undefined && <span className="file-error">{` ${error}`}</span>}
        </span>
      </span>
      {file.status !== "pending" && <span className={`badge badge-${file.status}`}>{badgeText[file.status]}</span>}
      {file.status === "error" && (
        <span
          className={`button-small row-action${anyProcessing ? " unavailable" : ""}`}
          aria-hidden="true"
          title={anyProcessing ? "Wait for the current file to finish processing first" : undefined}
          onClick={(e) => {
            e.stopPropagation();
            if (!anyProcessing) void onRetry(path);
          }}
        >
          Retry
        </span>
      )}
      <span
        className="remove-button row-action"
        aria-hidden="true"
        title="Remove"
        onClick={(e) => {
          e.stopPropagation();
          onRemove(path);
        }}
      >
        ×
      </span>
    </li>
  );
});
