import { useLayoutEffect, useRef, type KeyboardEvent, type ReactNode, type RefObject } from "react";

export interface DialogProps {
  label: string;
  onClose: () => void;
  // The element that takes the focus when the dialog opens; the dialog's first control otherwise.
  initialFocus?: RefObject<HTMLElement | null> | undefined;
  // Where the focus goes when the dialog closes; the element that had it before otherwise.
  returnFocus?: RefObject<HTMLElement | null> | undefined;
  className?: string;
  children: ReactNode;
}

const kFocusable =
  'button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// A modal dialog over a dark backdrop, on the browser's own <dialog>: while it is open the rest
// of the page is inert, so neither Tab nor a screen reader reaches what lies under the backdrop.
// The dialog covers the window and scrolls, so a card taller than the window can still be read
// whole. Escape and a click on the backdrop close it; Tab cycles inside; the focus goes back
// where it came from.
export function Dialog({ label, onClose, initialFocus, returnFocus, className, children }: DialogProps) {
  const dialog = useRef<HTMLDialogElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useLayoutEffect(() => {
    const element = dialog.current;
    if (!element) return;
    const before = document.activeElement;
    if (!element.open) element.showModal();
    initialFocus?.current?.focus();
    // Other requests to close (a close button of the system, a gesture) end the same way as
    // Escape: the owner decides, and the dialog goes when the owner stops drawing it.
    const onCancel = (e: Event) => {
      e.preventDefault();
      close.current();
    };
    element.addEventListener("cancel", onCancel);
    return () => {
      element.removeEventListener("cancel", onCancel);
      // The page stays inert until the dialog leaves the top layer, which its removal from the
      // document would only do after this: closed first, the focus can go back.
      element.close();
      // `returnFocus` is read as the dialog closes: where it points then is where the focus goes.
      // eslint-disable-next-line react-hooks/exhaustive-deps
      const back = returnFocus?.current ?? (before instanceof HTMLElement ? before : null);
      if (back?.isConnected) back.focus();
    };
    // Only on opening: a later render must not pull the focus back.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const onKeyDown = (e: KeyboardEvent<HTMLDialogElement>) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      onClose();
      return;
    }
    if (e.key !== "Tab" || !dialog.current) return;
    const items = Array.from(dialog.current.querySelectorAll<HTMLElement>(kFocusable));
    const first = items[0];
    const last = items[items.length - 1];
    if (!first || !last) return;
    if (e.shiftKey && document.activeElement === first) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && document.activeElement === last) {
      e.preventDefault();
      first.focus();
    }
  };

  return (
    <dialog
      ref={dialog}
      className={`dialog-layer${className ? ` ${className}` : ""}`}
      aria-label={label}
      onKeyDown={onKeyDown}
      // The dialog itself shows only around its card: a press there is a press on the backdrop.
      onMouseDown={(e) => e.target === e.currentTarget && onClose()}
    >
      {children}
    </dialog>
  );
}
