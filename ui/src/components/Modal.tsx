import type { ReactNode } from "react";
import { Dialog, type DialogProps } from "./Dialog";

// The small card of the page's questions and notes (About, Save preset).
export function Modal({ heading, className, children, ...dialog }: DialogProps & { heading: string; children: ReactNode }) {
  return (
    <Dialog {...dialog}>
      <div className={`modal-card${className ? ` ${className}` : ""}`}>
        <h2 className="modal-heading">{heading}</h2>
        {children}
      </div>
    </Dialog>
  );
}
