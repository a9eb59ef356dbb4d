import { useEffect, useRef, type MutableRefObject, type RefObject } from "react";

// Whether the focus was last inside `area`. A focused control that is removed or disabled drops
// the focus to the page body without any focus event, so the answer stays true until the focus
// lands somewhere else: exactly the case where the area should hand it on.
export function useFocusWasInside(area: RefObject<HTMLElement | null>): MutableRefObject<boolean> {
  const inside = useRef(false);
  useEffect(() => {
    const track = (e: FocusEvent) => {
      inside.current = e.target instanceof Node && (area.current?.contains(e.target) ?? false);
    };
    document.addEventListener("focusin", track);
    return () => document.removeEventListener("focusin", track);
  }, [area]);
  return inside;
}

// Moves the focus to `target` if it was last inside `area` and has not gone elsewhere since: on
// the body (its control vanished) or still inside (on a control that is now disabled).
export function handOnFocus(area: HTMLElement | null, inside: boolean, target: HTMLElement | null) {
  if (!area || !target || !inside) return;
  const now = document.activeElement;
  if (now === null || now === document.body || area.contains(now)) {
    if (now !== target) target.focus();
  }
}
