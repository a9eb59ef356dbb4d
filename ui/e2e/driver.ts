// The real command table behind the page in end-to-end runs: one vantorel-headless child process,
// spoken to in JSON lines. Every request is counted by command name, so a test can say how many
// calls a user action cost.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { createInterface } from "node:readline";

export type Reply = { ok: unknown } | { error: string };
type EventLine = { event: string; payload: unknown };

export interface DriverOptions {
  binary: string;
  configHome: string;
  // A folder without desktop files: the system launcher finds no browser or file manager there,
  // so opening a page or a folder fails harmlessly instead of starting a program.
  dataHome: string;
}

export class Driver {
  readonly calls: { command: string; args: unknown }[] = [];
  private readonly child: ChildProcessWithoutNullStreams;
  private readonly pending = new Map<number, (reply: Reply) => void>();
  private readonly eventHandlers = new Set<(event: string, payload: unknown) => void>();
  private readonly waiting: { command: string; resolve(): void }[] = [];
  // Requests of each command sent and not yet answered, and the most there ever were at once.
  private readonly inFlight = new Map<string, { now: number; most: number }>();
  private nextId = 1;
  private stderr = "";

  constructor(options: DriverOptions) {
    this.child = spawn(options.binary, [], {
      env: {
        PATH: "/usr/bin:/bin",
        HOME: options.configHome,
        XDG_CONFIG_HOME: options.configHome,
        XDG_DATA_HOME: options.dataHome,
        XDG_DATA_DIRS: options.dataHome,
      },
      stdio: ["pipe", "pipe", "pipe"],
    });
    this.child.stderr.on("data", (chunk: Buffer) => (this.stderr += chunk.toString()));
    createInterface({ input: this.child.stdout }).on("line", (line) => this.onLine(line));
    this.child.on("exit", () => {
      for (const resolve of this.pending.values()) resolve({ error: `the driver ended: ${this.stderr}` });
      this.pending.clear();
    });
  }

  request(command: string, args: unknown): Promise<Reply> {
    this.calls.push({ command, args });
    for (const w of this.waiting.filter((w) => w.command === command)) w.resolve();
    const id = this.nextId++;
    const flight = this.inFlight.get(command) ?? { now: 0, most: 0 };
    this.inFlight.set(command, flight);
    flight.most = Math.max(flight.most, ++flight.now);
    return new Promise((resolve) => {
      this.pending.set(id, (reply) => {
        flight.now--;
        resolve(reply);
      });
      this.child.stdin.write(`${JSON.stringify({ id, command, args })}\n`);
    });
  }

  onEvent(handler: (event: string, payload: unknown) => void): () => void {
    this.eventHandlers.add(handler);
    return () => this.eventHandlers.delete(handler);
  }

  // Resolves once the page has sent `command` at least once.
  sent(command: string): Promise<void> {
    if (this.count(command) > 0) return Promise.resolve();
    return new Promise((resolve) => this.waiting.push({ command, resolve }));
  }

  // The most requests of `command` that were ever waiting for their answers at the same time.
  mostAtOnce(command: string): number {
    return this.inFlight.get(command)?.most ?? 0;
  }

  count(command: string): number {
    return this.calls.filter((c) => c.command === command).length;
  }

  async close(): Promise<void> {
    if (this.child.exitCode !== null) return;
    const ended = new Promise((resolve) => this.child.once("exit", resolve));
    this.child.stdin.end();
    await ended;
  }

  private onLine(line: string) {
    const message = JSON.parse(line) as { id?: number; ok?: unknown; error?: string } & Partial<EventLine>;
    if (typeof message.event === "string") {
      for (const handler of this.eventHandlers) handler(message.event, message.payload);
      return;
    }
    const resolve = message.id === undefined ? undefined : this.pending.get(message.id);
    if (!resolve || message.id === undefined) throw new Error(`a reply nobody asked for: ${line}`);
    this.pending.delete(message.id);
    resolve(typeof message.error === "string" ? { error: message.error } : { ok: message.ok ?? null });
  }
}
