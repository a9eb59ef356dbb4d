// Page states for tests, written as the parts that differ from a fresh page.
import { initialPageState, type PageState } from "../state/page";
import type { OutputPlace } from "../state/settings";

export type PageParts = { [K in keyof PageState]?: Partial<PageState[K]> };

export function pageState(parts: PageParts = {}): PageState {
  const s = initialPageState;
  return {
    list: { ...s.list, ...parts.list },
    convert: { ...s.convert, ...parts.convert },
    settings: { ...s.settings, ...parts.settings },
    pdf: { ...s.pdf, ...parts.pdf },
    view: { ...s.view, ...parts.view },
  };
}

// An output place the page worked out, and one the user chose.
export const byDefault = (path: string): OutputPlace => ({ kind: "default", path });
export const chosen = (path: string): OutputPlace => ({ kind: "chosen", path });
