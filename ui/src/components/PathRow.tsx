import { readable } from "../state/paths";

// Where an output goes, with the button that picks it; until a path is set, a dim hint says what
// happens instead.
export function PathRow({ label, path, unsetHint, onChoose }: {
  label: string; path: string | null; unsetHint: string; onChoose: () => void;
}) {
  return (
    <div className={`output-dir-row${path === null ? " unset" : ""}`}>
      <span className="field-label">{label}</span>
      {path === null ? (
        <span className="output-dir-text dim-italic">{unsetHint}</span>
      ) : (
        <span className="output-dir-text" title={readable(path)}>
          {readable(path)}
        </span>
      )}
      <button type="button" className="button-secondary" onClick={onChoose}>
        Choose…
      </button>
    </div>
  );
}
