import { useEffect, useState, type KeyboardEvent } from "react";
import { commitNumber, type NumberBounds } from "./numberRule";

interface Props extends NumberBounds {
  value: number;
  onCommit: (value: number) => void;
  label: string;
  className?: string;
}

// A number typed as text: typing edits only the text; the value moves on commit.
export function NumberField({ value, onCommit, label, className, ...bounds }: Props) {
  const [text, setText] = useState(String(value));
  useEffect(() => setText(String(value)), [value]);

  const commit = () => {
    const { report, text: shown } = commitNumber(text, value, bounds);
    setText(shown);
    if (report !== null) onCommit(report);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    // Enter commits by leaving the field; blur does the rest.
    if (e.key === "Enter") e.currentTarget.blur();
  };

  return (
    <input
      type="text"
      inputMode={bounds.integer ? "numeric" : "decimal"}
      className={`number-field${className ? ` ${className}` : ""}`}
      aria-label={label}
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={commit}
      onKeyDown={onKeyDown}
    />
  );
}
