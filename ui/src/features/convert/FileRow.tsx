import { memo, useEffect, useRef, type KeyboardEvent } from "react";
import { errorOf, type FileEntry } from "../../state/files";

interface Props {
  file: FileEntry;
  selected: boolean;
  focusable: boolean;
  thumbnail: string | undefined;
  anyProcessing: boolean;
  onSelect: (path: string) => void;
  onRemove: (path: string) => void;
  onRetry: (path: string) => void;
  watch: (path: string, element: Element) => () => void;
}

const badgeText = { processing: "processing", done: "output ready", error: "error", invalid: "invalid" } as const;

export const FileRow = memo(function FileRow({
  file, selected, focusable, thumbnail, anyProcessing, onSelect, onRemove, onRetry, watch,
}: Props) {
  const row = useRef<HTMLLIElement>(null);
  const { path } = file;
  useEffect(() => (row.current ? watch(path, row.current) : undefined), [path, watch]);

  const onKeyDown = (e: KeyboardEvent<HTMLLIElement>) => {
    // Keys pressed on the row's own buttons belong to those buttons.
    if (e.target !== e.currentTarget) return;
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      onSelect(path);
    } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      const next = e.key === "ArrowDown" ? e.currentTarget.nextElementSibling : e.currentTarget.previousElementSibling;
      if (next instanceof HTMLElement) next.focus();
    }
  };

  const { info } = file;
  const size = info?.width !== undefined && info.height !== undefined ? `${info.width}×${info.height}` : "";
  const error = errorOf(file);
  return (
    <li
      ref={row}
      className={`file-row${selected ? " selected" : ""}`}
      role="option"
      aria-selected={selected}
      tabIndex={focusable ? 0 : -1}
      onClick={() => onSelect(path)}
      onKeyDown={onKeyDown}
    >
      {thumbnail ? (
        <img className="file-thumb" src={thumbnail} alt="" width={40} height={40} />
      ) : (
        <span className="file-thumb placeholder" aria-hidden="true" />
      )}
      <span className="file-text">
        <span className="file-name" title={path}>
          {file.name}
        </span>
        <span className="file-meta">
          {size}
          {error !== undefined && <span className="file-error">{` ${error}`}</span>}
        </span>
      </span>
      {file.status !== "pending" && <span className={`badge badge-${file.status}`}>{badgeText[file.status]}</span>}
      {file.status === "error" && (
        <button
          type="button"
          className="button-small"
          disabled={anyProcessing}
          title={anyProcessing ? "Wait for the current file to finish processing first" : undefined}
          onClick={(e) => {
            e.stopPropagation();
            onRetry(path);
          }}
        >
          Retry
        </button>
      )}
      <button
        type="button"
        className="remove-button"
        aria-label="Remove"
        onClick={(e) => {
          e.stopPropagation();
          onRemove(path);
        }}
      >
        ×
      </button>
    </li>
  );
});
