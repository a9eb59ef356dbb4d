import { useEffect, useRef } from "react";
import { announcements } from "./announce";
import { useStore } from "./state/store";

// Puts one message into a region as a new node: a screen reader reads additions, so the same
// text twice in a row (two cancelled runs) is still read twice.
function say(region: HTMLElement | null, texts: string[]) {
  if (!region || texts.length === 0) return;
  const line = document.createElement("p");
  line.textContent = texts.join(" ");
  region.replaceChildren(line);
}

// The page's two live regions, present from the start so that assistive technology is already
// watching them when the first message arrives. They follow the store directly: one message per
// change of state, with no render of their own.
export function LiveRegions() {
  const store = useStore();
  const polite = useRef<HTMLDivElement>(null);
  const urgent = useRef<HTMLDivElement>(null);
  useEffect(() => {
    let prev = store.getState();
    return store.subscribe(() => {
      const next = store.getState();
      const told = announcements(prev, next);
      prev = next;
      say(polite.current, told.filter((a) => !a.urgent).map((a) => a.text));
      say(urgent.current, told.filter((a) => a.urgent).map((a) => a.text));
    });
  }, [store]);
  return (
    <>
      <div ref={polite} className="visually-hidden" role="status" aria-live="polite" data-live="polite" />
      <div ref={urgent} className="visually-hidden" role="alert" aria-live="assertive" data-live="urgent" />
    </>
  );
}
