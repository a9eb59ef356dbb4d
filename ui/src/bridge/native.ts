// The object the window injects before any page script runs. Only this folder touches it; the
// rest of the page goes through the typed functions of bridge/.

export type Unlisten = () => void;

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface NativeBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  openFiles(options: { title?: string; multiple?: boolean; filters?: FileFilter[] }): Promise<unknown>;
  chooseFolder(options: { title?: string; multiple?: boolean }): Promise<unknown>;
  saveFile(options: { title?: string; filters?: FileFilter[]; defaultPath?: string }): Promise<unknown>;
  messageBox(options: {
    title: string;
    message: string;
    kind: "info" | "warning" | "error";
    okLabel: string;
    cancelLabel: string;
  }): Promise<unknown>;
  version(): Promise<unknown>;
}

declare global {
  interface Window {
    __vantorel?: NativeBridge;
  }
}

export class BridgeMissing extends Error {
  constructor() {
    super("the native side is not available");
  }
}

// The injected object, looked up at each call so tests can install a fake one.
export function native(): NativeBridge {
  const bridge = (globalThis as { __vantorel?: NativeBridge }).__vantorel;
  if (!bridge) throw new BridgeMissing();
  return bridge;
}
