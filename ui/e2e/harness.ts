// One end-to-end session: the built page in headless Chromium, its window.__vantorel backed by the
// real command table (a vantorel-headless child), and the native dialogs answered by the test.
import { randomBytes } from "node:crypto";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type BrowserContext, type Page } from "playwright-core";
import { bridge, windowSize } from "../../product.json";
import { Driver } from "./driver";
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

// The page's side of the bridge: the very script the window injects (src/app/bridge.js), called
// with this harness's settings. The harness supplies only what the window's web view would: the
// message channel (window.webkit.messageHandlers), whose messages it carries to the test through a
// binding, and the events, which it delivers by the same call the window evaluates.
const kBridgeSource = readFileSync(join(here, "../../src/app/bridge.js"), "utf8");
const { channel: kChannel, startupFiles: kStartupFiles } = bridge;
const kRefused = "commands are accepted only from the app's own page";

// Installed before the bridge script, which captures the channel when it runs.
const kTransportScript = `Object.defineProperty(window, "webkit", { value: { messageHandlers: {
  ${JSON.stringify(kChannel)}: { postMessage: (message) => window.__vantorelPost(message) },
} } });`;

// The main thread's long tasks while a journey runs, for the journeys that report them.
const kLongTasksScript = `window.__longTasks = [];
try {
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__longTasks.push({ start: e.startTime, duration: e.duration });
  }).observe({ type: "longtask", buffered: true });
} catch {}`;

type Deliver = { __vantorelDeliver(event: string, payloadJson: string): void };

export class Session {
  readonly shellCalls: { name: string; options: Record<string, unknown> }[] = [];
  readonly consoleErrors: string[] = [];
  // The answers of the native dialogs; a test sets the ones its journey needs.
  readonly answers: Record<string, ShellAnswer> = { version: () => "1.0.0", [kStartupFiles]: () => [] };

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
      viewport: options.viewport ?? windowSize,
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
    const token = randomBytes(16).toString("hex");
    // Events keep their order, and a reply waits for the events sent before it: in the window a
    // job's stage events reach the page before the job's answer does.
    let delivering = Promise.resolve();
    driver.onEvent((event, payload) => {
      delivering = delivering.then(() => this.deliver(event, payload).catch(() => {}));
    });
    await page.exposeBinding("__vantorelPost", async (_source, message: unknown): Promise<string> => {
      const [sent, kind, name, argsJson] = Array.isArray(message) ? message : [];
      if (sent !== token || typeof name !== "string" || typeof argsJson !== "string") {
        return JSON.stringify({ error: kRefused });
      }
      if (kind === "invoke") {
        const reply = await driver.request(name, JSON.parse(argsJson));
        await delivering;
        return JSON.stringify(reply);
      }
      if (kind !== "shell") return JSON.stringify({ error: `unknown message kind ${String(kind)}` });
      const options = JSON.parse(argsJson) as Record<string, unknown>;
      this.shellCalls.push({ name, options });
      const answer = this.answers[name];
      if (!answer) return JSON.stringify({ error: `no answer set for ${name}` });
      return JSON.stringify({ ok: answer(options) ?? null });
    });
    await page.addInitScript(kTransportScript);
    await page.addInitScript(
      `${kBridgeSource}(${JSON.stringify({ channel: kChannel, token, startupFiles: kStartupFiles })});`);
    await page.addInitScript(kLongTasksScript);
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
    await this.deliver("file-drop", { type: "drop", paths });
  }

  // An event from the native side, delivered as the window delivers it: its payload as JSON text.
  private async deliver(event: string, payload: unknown) {
    await this.page.evaluate(([e, p]) => (window as unknown as Deliver).__vantorelDeliver(e, p),
      [event, JSON.stringify(payload)] as const);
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
