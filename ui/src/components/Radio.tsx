import type { ReactNode } from "react";

export function Radio({ name, checked, onChoose, children }: {
  name: string; checked: boolean; onChoose: () => void; children: ReactNode;
}) {
  return (
    <label className="radio">
      <input type="radio" name={name} checked={checked} onChange={onChoose} />
      <span>{children}</span>
    </label>
  );
}
