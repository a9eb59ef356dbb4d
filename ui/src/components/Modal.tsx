import type { ReactNode, RefObject } from "react";
import { Dialog } from "./Dialog";

interface Props {
  label: string;
  heading: string;
  onClose: () => void;
  initialFocus?: RefObject<HTMLElement | null> | undefined;
  returnFocus?: RefObject<HTMLElement | null> | undefined;
  className?: string;
  children: ReactNode;
}

// The small card of the page's questions and notes (About, Save preset).
export function Modal({ label, heading, onClose, initialFocus, returnFocus, className, children }: Props) {
  return (
    <Dialog label={label} onClose={onClose} initialFocus={initialFocus} returnFocus={returnFocus}>
      <div className={`modal-card${className ? ` ${className}` : ""}`}>
        <h2 className="modal-heading">{heading}</h2>
        {children}
      </div>
    </Dialog>
  );
}
