import { useRef, type KeyboardEvent } from "react";
import type { Tab } from "../state/page";
import { PageIcon, SlidersIcon } from "./icons";

const tabs = [
  { id: "compress", label: "Compress & Convert", Icon: SlidersIcon },
  { id: "pdf", label: "Export to PDF", Icon: PageIcon },
] as const;

// One Tab stop for the bar, the chosen tab; the arrow keys, Home and End choose another.
export function TabBar({ active, onChoose }: { active: Tab; onChoose: (tab: Tab) => void }) {
  const buttons = useRef(new Map<Tab, HTMLButtonElement>());
  const onKeyDown = (e: KeyboardEvent) => {
    const at = tabs.findIndex((t) => t.id === active);
    const last = tabs.length - 1;
    const to = { ArrowRight: at === last ? 0 : at + 1, ArrowLeft: at === 0 ? last : at - 1, Home: 0, End: last }[e.key];
    const tab = to === undefined ? undefined : tabs[to];
    if (!tab) return;
    e.preventDefault();
    onChoose(tab.id);
    buttons.current.get(tab.id)?.focus();
  };
  return (
    <div className="tab-bar" role="tablist" onKeyDown={onKeyDown}>
      {tabs.map(({ id, label, Icon }) => (
        <button
          key={id}
          ref={(b) => void (b ? buttons.current.set(id, b) : buttons.current.delete(id))}
          type="button"
          role="tab"
          id={`tab-${id}`}
          aria-selected={active === id}
          aria-controls="tab-content"
          tabIndex={active === id ? 0 : -1}
          className={`tab-button${active === id ? " active" : ""}`}
          onClick={() => onChoose(id)}
        >
          <Icon />
          <span>{label}</span>
        </button>
      ))}
    </div>
  );
}
