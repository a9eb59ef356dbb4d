// The page is an application, not a document: the web view's own reload, print, save, source and
// inspector shortcuts would only lose the user's work, and its context menu offers nothing useful
// outside text fields.

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

const kCommandLetters = new Set(["r", "p", "s", "u", "j"]);

export function isSuppressedShortcut(e: KeyLike): boolean {
  if (e.key === "F5" || e.key === "F12") return true;
  if (!e.ctrlKey && !e.metaKey) return false;
  const letter = e.key.toLowerCase();
  return kCommandLetters.has(letter) || (e.shiftKey && letter === "i");
}

const kTextInputTypes = new Set(["text", "search", "url", "email", "password", "tel", "number"]);

export function allowsContextMenu(target: EventTarget | null): boolean {
  if (target instanceof HTMLTextAreaElement) return true;
  return target instanceof HTMLInputElement && kTextInputTypes.has(target.type);
}

export function installWindowGuards(win: Window = window): () => void {
  const onKey = (e: KeyboardEvent) => {
    if (isSuppressedShortcut(e)) {
      e.preventDefault();
      e.stopPropagation();
    }
  };
  const onMenu = (e: MouseEvent) => {
    if (!allowsContextMenu(e.target)) e.preventDefault();
  };
  win.addEventListener("keydown", onKey, true);
  win.addEventListener("contextmenu", onMenu, true);
  return () => {
    win.removeEventListener("keydown", onKey, true);
    win.removeEventListener("contextmenu", onMenu, true);
  };
}
