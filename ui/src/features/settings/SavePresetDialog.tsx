import { useRef, useState, type FormEvent, type RefObject } from "react";
import { Modal } from "../../components/Modal";
import { kMaxPresetName, presetName } from "./rules";

export function SavePresetDialog({ onSave, onCancel, returnFocus }: {
  onSave: (name: string) => void; onCancel: () => void; returnFocus: RefObject<HTMLElement | null>;
}) {
  const field = useRef<HTMLInputElement>(null);
  const [text, setText] = useState("");
  const name = presetName(text);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (name !== "") onSave(name);
  };
  return (
    <Modal label="Save preset" heading="Save preset" onClose={onCancel} initialFocus={field} returnFocus={returnFocus}>
      <form className="modal-form" onSubmit={submit}>
        <label className="field-label" htmlFor="preset-name">
          Preset name
        </label>
        <input
          ref={field}
          id="preset-name"
          type="text"
          className="text-field"
          maxLength={kMaxPresetName}
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
        <div className="modal-buttons">
          <button type="button" className="button-secondary" onClick={onCancel}>
            Cancel
          </button>
          <button type="submit" className="button-primary" disabled={name === ""}>
            Save
          </button>
        </div>
      </form>
    </Modal>
  );
}
