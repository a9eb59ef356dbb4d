// A stand-in for the object the window injects, for tests of the page's features. A command or
// dialog with an answer set replies at once (a refusal with the native side's error text); any
// other stays pending until the test settles it, so a test can look at the page mid-flight.
import type { CommandName } from "../bridge";
import type { NativeBridge } from "../bridge/native";

export type Answer = (args: Record<string, unknown>) => unknown;

// An answer that is the native side's error: the call rejects with the text alone, as the window's does.
class Refusal {
  constructor(readonly text: string) {}
}
export const refusal = (text: string): unknown => new Refusal(text);

export interface Pending {
  command: string;
  args: Record<string, unknown>;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

// The dialogs and the version, under the names the window's object gives them.
type ShellName = Exclude<keyof NativeBridge, "invoke" | "listen">;
export type Answers = Partial<Record<CommandName | ShellName, Answer>>;

export interface FakeBridge {
  // Every command and dialog in the order asked, answered or not.
  readonly calls: Pending[];
  readonly answers: Answers;
  named: (command: string) => Pending[];
  // Sends an event to the page's handlers of it.
  emit: (event: string, payload: unknown) => void;
  listening: (event: string) => number;
}

export function installFakeBridge(answers: Answers = {}): FakeBridge {
  const calls: Pending[] = [];
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const ask = (command: string, args: Record<string, unknown>) =>
    new Promise<unknown>((resolve, reject) => {
      calls.push({ command, args, resolve, reject });
      const answer = fake.answers[command as keyof Answers];
      if (!answer) return;
      const value = answer(args);
      if (value instanceof Refusal) reject(value.text);
      else resolve(value);
    });
  const shell = (name: ShellName) => (options: object) => ask(name, { ...options });
  const bridge: NativeBridge = {
    invoke: (command, args) => ask(command, args),
    listen: async (event, handler) => {
      const set = handlers.get(event) ?? new Set();
      handlers.set(event, set);
      const entry = (payload: unknown) => handler(payload);
      set.add(entry);
      return () => set.delete(entry);
    },
    openFiles: shell("openFiles"),
    chooseFolder: shell("chooseFolder"),
    saveFile: shell("saveFile"),
    messageBox: shell("messageBox"),
    version: () => ask("version", {}),
  };
  const fake: FakeBridge = {
    calls,
    answers: { ...answers },
    named: (command) => calls.filter((c) => c.command === command),
    emit: (event, payload) => handlers.get(event)?.forEach((handler) => handler(payload)),
    listening: (event) => handlers.get(event)?.size ?? 0,
  };
  (globalThis as { __vantorel?: NativeBridge }).__vantorel = bridge;
  return fake;
}

export function removeFakeBridge(): void {
  delete (globalThis as { __vantorel?: NativeBridge }).__vantorel;
}

// expand_paths for paths that are all files: each stands for itself, in no sub-folder.
export const filesAsTheyAre: Answer = ({ paths }) =>
  (paths as string[]).map((path) => ({ path, subdir: "" }));

// Lets every reply already given reach the page.
export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
