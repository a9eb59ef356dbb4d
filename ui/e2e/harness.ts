// One end-to-end session: the built page in headless Chromium, its window.__vantorel backed by the
// real command table (a vantorel-headless child), and the native dialogs answered by the test.
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type BrowserContext, type Page } from "playwright-core";
import { Driver, type Reply } from "./driver";
import { startHost, type Host } from "./host";

const here = dirname(fileURLToPath(import.meta.url));
export const buildDir = resolve(process.env.VANTOREL_BUILD_DIR ?? join(here, "../../build"));
export const corpusDir = resolve(process.env.VANTOREL_CORPUS_DIR ?? join(here, "../../../shared/corpus"));
const distDir = resolve(process.env.VANTOREL_UI_DIST ?? join(here, "../dist"));
export const screenshotDir = resolve(process.env.VANTOREL_SCREENSHOTS ?? join(buildDir, "ui-screenshots"));

export const corpus = (name: string) => join(corpusDir, name);

// The journeys use real images; without the corpus beside the repository they are skipped.
export const haveCorpus = existsSync(corpusDir);
if (!haveCorpus) console.warn(`end-to-end journeys skipped: no image corpus at ${corpusDir}`);

type ShellAnswer = (options: Record<string, unknown>) => unknown;

// The page's side, installed before any page script: the same object the window injects, its
// calls carried to the test through two bindings, events delivered by the test.
const kBridgeScript = `(() => {
  const listeners = new Map();
  const unwrap = (reply) => ("error" in reply ? Promise.reject(reply.error) : reply.ok);
  const shell = (name, options) =>
    window.__vantorelShell(name, JSON.stringify(options ?? {})).then(unwrap);
  Object.defineProperty(window, "__vantorelDeliver", { value: (event, payload) => {
    for (const handler of Array.from(listeners.get(event) ?? [])) handler(payload);
  } });
  Object.defineProperty(window, "__vantorel", { value: Object.freeze({
    invoke: (command, args) => window.__vantorelInvoke(String(command), JSON.stringify(args ?? {})).then(unwrap),
    listen: (event, handler) => {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      const entry = (payload) => handler(payload);
      set.add(entry);
      return Promise.resolve(() => set.delete(entry));
    },
    openFiles: (o) => shell("open_files", o),
    chooseFolder: (o) => shell("choose_folder", o),
    saveFile: (o) => shell("save_file", o),
    messageBox: (o) => shell("message_box", o),
    version: () => shell("version", {}),
  }) });
  window.__longTasks = [];
  try {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__longTasks.push({ start: e.startTime, duration: e.duration });
    }).observe({ type: "longtask", buffered: true });
  } catch {}
})();`;

export class Session {
  readonly shellCalls: { name: string; options: Record<string, unknown> }[] = [];
  readonly consoleErrors: string[] = [];
  // The answers of the native dialogs; a test sets the ones its journey needs.
  readonly answers: Record<string, ShellAnswer> = { version: () => "1.0.0" };

  private constructor(
    readonly page: Page,
    readonly driver: Driver,
    private readonly context: BrowserContext,
    private readonly host: Host,
    readonly temp: string,
  ) {}

  static async open(options: {
    reducedMotion?: boolean;
    colorScheme?: "light" | "dark";
    // A smaller view with more device pixels per CSS pixel is the window zoomed: 550 x 360 at 2
    // is 1100 x 720 at 200 %.
    viewport?: { width: number; height: number };
    deviceScaleFactor?: number;
  } = {}): Promise<Session> {
    const temp = mkdtempSync(join(tmpdir(), "vantorel-e2e-"));
    const driver = new Driver({
      binary: join(buildDir, "vantorel-headless"),
      configHome: join(temp, "config"),
      dataHome: join(temp, "data"),
    });
    const host = await startHost(distDir);
    const context = await chromium.launchPersistentContext(join(temp, "profile"), {
      executablePath: process.env.VANTOREL_CHROMIUM ?? "/usr/bin/chromium",
      headless: true,
      viewport: options.viewport ?? { width: 1100, height: 720 },
      deviceScaleFactor: options.deviceScaleFactor ?? 1,
      reducedMotion: options.reducedMotion ? "reduce" : "no-preference",
      colorScheme: options.colorScheme ?? "light",
      args: [
        "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
        "--disable-component-update", "--disable-sync",
      ],
    });
    const page = context.pages()[0] ?? (await context.newPage());
    const session = new Session(page, driver, context, host, temp);
    await session.install();
    await page.goto(host.url);
    await page.getByRole("button", { name: "About & legal" }).waitFor();
    // The page writes its preferences right after reading them; only from then on does a first
    // added file choose the output folder, which most journeys rely on.
    await driver.sent("set_preferences");
    return session;
  }

  private async install() {
    const { page, driver } = this;
    // Events keep their order, and a reply waits for the events sent before it: in the window a
    // job's stage events reach the page before the job's answer does.
    let delivering = Promise.resolve();
    driver.onEvent((event, payload) => {
      delivering = delivering.then(() =>
        page.evaluate(([e, p]) => (window as unknown as { __vantorelDeliver(e: string, p: unknown): void })
          .__vantorelDeliver(e, p), [event, payload] as const).catch(() => {}));
    });
    await page.exposeBinding("__vantorelInvoke", async (_source, command: string, argsJson: string): Promise<Reply> => {
      const reply = await driver.request(command, JSON.parse(argsJson));
      await delivering;
      return reply;
    });
    await page.exposeBinding("__vantorelShell", async (_source, name: string, optionsJson: string): Promise<Reply> => {
      const options = JSON.parse(optionsJson) as Record<string, unknown>;
      this.shellCalls.push({ name, options });
      const answer = this.answers[name];
      if (!answer) return { error: `no answer set for ${name}` };
      return { ok: answer(options) ?? null };
    });
    await page.addInitScript(kBridgeScript);
    page.on("console", (message) => {
      if (message.type() === "error") this.consoleErrors.push(message.text());
    });
    page.on("pageerror", (error) => this.consoleErrors.push(`page error: ${error.message}`));
  }

  // A copy of a corpus file in the session's own folder, so that outputs written next to it (the
  // default output folder) never land in the shared corpus.
  stage(name: string, as = name): string {
    const folder = join(this.temp, "in");
    mkdirSync(folder, { recursive: true });
    const path = join(folder, basename(as));
    copyFileSync(corpus(name), path);
    return path;
  }

  async addFiles(paths: string[]) {
    this.answers.open_files = () => paths;
    await this.page.getByRole("button", { name: /Drag & drop images here/ }).click();
  }

  // The rows of the file list (the settings' drop-down lists have options too).
  rows() {
    return this.page.getByRole("listbox", { name: "Files" }).getByRole("option");
  }

  // Sends a file-drop event from the shell, as a drag of files onto the window does.
  async drop(paths: string[]) {
    await this.page.evaluate((p) => (window as unknown as { __vantorelDeliver(e: string, p: unknown): void })
      .__vantorelDeliver("file-drop", { type: "drop", paths: p }), paths);
  }

  // What the focused element is: its role or tag and its accessible name as far as the page's
  // markup gives it (label, aria-label or text); "body" when nothing has the focus.
  focused(): Promise<string> {
    return this.page.evaluate(() => {
      const e = document.activeElement;
      if (!e || e === document.body) return "body";
      const typed = e instanceof HTMLInputElement && ["radio", "checkbox", "range"].includes(e.type);
      const role = e.getAttribute("role") ?? (typed ? (e as HTMLInputElement).type : e.tagName.toLowerCase());
      const labelled = e.getAttribute("aria-label") ??
        (e.id ? document.querySelector(`label[for="${e.id}"]`)?.textContent : null) ??
        e.closest("label")?.textContent ?? e.textContent ?? "";
      return `${role} ${labelled.trim()}`;
    });
  }

  // Presses Tab (or Shift+Tab) until the focused element's description matches, as a keyboard
  // user would; fails after `limit` presses.
  async tabTo(want: RegExp, { backwards = false, limit = 40 } = {}): Promise<void> {
    const seen: string[] = [];
    for (let i = 0; i < limit; i++) {
      await this.page.keyboard.press(backwards ? "Shift+Tab" : "Tab");
      const now = await this.focused();
      if (want.test(now)) return;
      seen.push(now);
    }
    throw new Error(`no Tab reached ${want}; passed ${seen.join(" | ")}`);
  }

  // Keeps every message the page's live regions receive, in order, as "status: …" or "alert: …".
  async recordAnnouncements() {
    await this.page.evaluate(() => {
      const told: string[] = [];
      (window as unknown as { __told: string[] }).__told = told;
      for (const region of Array.from(document.querySelectorAll<HTMLElement>("[aria-live]"))) {
        const kind = region.getAttribute("role") === "alert" ? "alert" : "status";
        new MutationObserver(() => {
          const text = region.textContent ?? "";
          if (text !== "") told.push(`${kind}: ${text}`);
        }).observe(region, { childList: true, subtree: true, characterData: true });
      }
    });
  }

  announcements(): Promise<string[]> {
    return this.page.evaluate(() => (window as unknown as { __told: string[] }).__told);
  }

  async screenshot(name: string) {
    await this.page.screenshot({ path: join(screenshotDir, `${name}.png`) });
  }

  async close() {
    await this.context.close();
    await this.host.close();
    await this.driver.close();
    rmSync(this.temp, { recursive: true, force: true });
  }
}
