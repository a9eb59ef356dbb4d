// Events from the native side. Each subscription resolves once it is in place, so a caller can
// subscribe, await, and only then start the work whose events it wants.
import { native, type Unlisten } from "./native";
import { arrayOf, isRecord, isString } from "./guards";
import { isProgressPayload, type ProgressPayload } from "./records.generated";
import type { Result } from "./commands";

async function subscribe(event: string, handler: (payload: unknown) => void): Promise<Result<Unlisten>> {
  let unlisten: unknown;
  try {
    unlisten = await native().listen(event, handler);
  } catch (e) {
    return { ok: false, error: typeof e === "string" ? e : `could not listen to ${event}` };
  }
  if (typeof unlisten !== "function") return { ok: false, error: `could not listen to ${event}` };
  return { ok: true, value: () => void unlisten() };
}

export function onProgress(handler: (payload: ProgressPayload) => void): Promise<Result<Unlisten>> {
  return subscribe("process-progress", (payload) => {
    if (isProgressPayload(payload)) handler(payload);
  });
}

export type DragEvent =
  | { type: "enter" | "over" | "leave" }
  | { type: "drop"; paths: string[] };

const isPaths = arrayOf(isString);

// Files dragged over and dropped on the window; a drop carries the files' absolute paths.
export function onFileDrag(handler: (event: DragEvent) => void): Promise<Result<Unlisten>> {
  return subscribe("file-drop", (payload) => {
    if (!isRecord(payload)) return;
    const { type, paths } = payload;
    if (type === "drop") {
      if (isPaths(paths)) handler({ type, paths });
    } else if (type === "enter" || type === "over" || type === "leave") {
      handler({ type });
    }
  });
}

export function onFileDrop(handler: (paths: string[]) => void): Promise<Result<Unlisten>> {
  return onFileDrag((event) => {
    if (event.type === "drop") handler(event.paths);
  });
}
