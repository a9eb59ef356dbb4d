import type { Tab } from "../state/page";
import { PageIcon, SlidersIcon } from "./icons";

const tabs = [
  { id: "compress", label: "Compress & Convert", Icon: SlidersIcon },
  { id: "pdf", label: "Export to PDF", Icon: PageIcon },
] as const;

export function TabBar({ active, onChoose }: { active: Tab; onChoose: (tab: Tab) => void }) {
  return (
    <div className="tab-bar" role="tablist">
      {tabs.map(({ id, label, Icon }) => (
        <button
          key={id}
          type="button"
          role="tab"
          id={`tab-${id}`}
          aria-selected={active === id}
          aria-controls="tab-content"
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
