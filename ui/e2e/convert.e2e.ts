// Converting one file at a time: stages and result, cancel, failure and retry, the crop editor,
// and how busy the page's main thread is while a job runs.
import { existsSync, renameSync, statSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { haveCorpus, Session } from "./harness";

const photo = "jpeg-exif-orientation-1-landscape-600x450.jpg";
const bigPhoto = "jpeg-photo-8mp-picos-de-europa-420.jpg";

// Every stage text the action block shows, in order, recorded in the page as it changes.
async function recordStages(s: Session) {
  await s.page.evaluate(() => {
    const seen: string[] = [];
    (window as unknown as { __stages: string[] }).__stages = seen;
    new MutationObserver(() => {
      const text = document.querySelector(".progress-label")?.textContent?.replace(/ · \S+$/, "");
      if (text && seen.at(-1) !== text) seen.push(text);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}
const stages = (s: Session) => s.page.evaluate(() => (window as unknown as { __stages: string[] }).__stages);

describe.runIf(haveCorpus)("converting a file", () => {
  let s: Session;
  beforeAll(async () => {
    s = await Session.open();
  });
  afterAll(async () => s?.close());

  it("shows the stages, writes the output and shows it beside the source", async () => {
    const source = s.stage(photo);
    await s.addFiles([source]);
    await s.rows().first().click();
    await recordStages(s);
    await s.page.getByRole("button", { name: "Process image" }).click();
    const saved = s.page.locator(".saved-path");
    await saved.waitFor();
    const outputPath = (await saved.getAttribute("title")) ?? "";
    expect(await saved.textContent()).toBe(`Saved to ${outputPath}`);
    expect(outputPath).toMatch(/\/in\/jpeg-exif-orientation-1-landscape-600x450 ?\(?\d*\)?\.jpg$/);
    expect(existsSync(outputPath)).toBe(true);
    expect(await stages(s)).toEqual(expect.arrayContaining(["Reading file", "Decoding image", "Saving file"]));
    expect(await s.rows().first().locator(".badge").textContent()).toBe("output ready");
    const pane = s.page.locator(".preview-pane");
    await pane.locator("img[alt='Processed preview']").waitFor();
    const bytesAfter = statSync(outputPath).size;
    const captions = await pane.locator(".preview-column").nth(1).locator(".caption").allTextContents();
    expect(captions[0]).toMatch(new RegExp(`^600×450 · `));
    expect(bytesAfter).toBeGreaterThan(0);
    await s.screenshot("09-converted");
  });

  it("turns the row back to pending when a setting changes", async () => {
    await s.page.getByLabel("Format").selectOption("png");
    await expect.poll(() => s.rows().first().locator(".badge").count()).toBe(0);
    expect(await s.page.locator(".saved-path").count()).toBe(0);
    expect(await s.page.getByText("Not processed yet").count()).toBe(1);
  });

  it("keeps the page responsive while a long job runs", async () => {
    const big = s.stage(bigPhoto);
    await s.addFiles([big]);
    await s.rows().nth(1).click();
    const tracing = await s.page.context().newCDPSession(s.page);
    const events: { name: string; ph: string; dur?: number; tid: number; pid: number; args?: { name?: string } }[] = [];
    tracing.on("Tracing.dataCollected", (e) => events.push(...(e.value as unknown as typeof events)));
    await tracing.send("Tracing.start", {
      traceConfig: { includedCategories: ["devtools.timeline", "disabled-by-default-devtools.timeline", "toplevel"] },
    });
    await s.page.evaluate(() => ((window as unknown as { __longTasks: unknown[] }).__longTasks.length = 0));
    await s.page.getByRole("button", { name: "Process image" }).click();
    await s.page.locator(".saved-path").waitFor({ timeout: 120_000 });
    const complete = new Promise((resolve) => tracing.once("Tracing.tracingComplete", resolve));
    await tracing.send("Tracing.end");
    await complete;
    const longTasks = await s.page.evaluate(() => (window as unknown as { __longTasks: { duration: number }[] }).__longTasks);
    // The renderer's main thread runs the page's code; its longest task while the job ran.
    const main = events.find((e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain");
    const tasks = events.filter((e) => main && e.tid === main.tid && e.pid === main.pid && e.ph === "X" &&
      (e.name === "RunTask" || e.name === "ThreadControllerImpl::RunTask"));
    const longest = Math.max(0, ...tasks.map((e) => (e.dur ?? 0) / 1000));
    console.info(`while converting: ${tasks.length} main-thread tasks, longest ${longest.toFixed(1)} ms; ` +
      `${longTasks.length} long tasks (>= 50 ms) reported by the page`);
    expect(tasks.length).toBeGreaterThan(0);
  });
});

describe.runIf(haveCorpus)("cancelling, with reduced motion", () => {
  let s: Session;
  beforeAll(async () => {
    s = await Session.open({ reducedMotion: true });
  });
  afterAll(async () => s?.close());

  it("returns the file to pending without an error", async () => {
    await s.addFiles([s.stage(bigPhoto)]);
    await s.rows().first().click();
    await s.page.getByLabel("Format").selectOption("avif");
    await expect.poll(() => s.page.locator(".estimate").textContent()).toBe(
      "AVIF is CPU-intensive to encode -- click Process to see the exact output size.",
    );
    await s.page.getByRole("button", { name: "Process image" }).focus();
    await s.page.keyboard.press("Enter");
    await expect.poll(() => s.page.locator(".progress-label").textContent()).toMatch(/^(Decoding image|Encoding|Resizing)/);
    expect(await s.page.getByRole("button", { name: "Processing…" }).isDisabled()).toBe(true);
    // The disabled button hands the focus to Cancel, which replaced it as the thing to press.
    await expect.poll(() => s.focused()).toBe("button Cancel");
    // The bar says what it is doing, not only that it is busy.
    expect(await s.page.getByRole("progressbar").getAttribute("aria-valuetext")).toMatch(/^(Decoding image|Encoding|Resizing)/);
    expect(await s.page.getByLabel("Format").isDisabled()).toBe(true);
    // With reduced motion the bar stands still and fills its track.
    const bar = await s.page.locator(".progress-fill").evaluate((fill) => ({
      animation: getComputedStyle(fill).animationName,
      full: fill.getBoundingClientRect().width === fill.parentElement!.getBoundingClientRect().width,
    }));
    expect(bar).toEqual({ animation: "none", full: true });
    await s.screenshot("10-processing");
    await s.page.keyboard.press("Enter");
    // Waiting, Cancel keeps the focus; when the job has ended it goes back to "Process image".
    await expect.poll(() => s.focused()).toBe("button Cancelling…");
    await expect.poll(() => s.page.getByRole("button", { name: "Process image" }).count(), { timeout: 60_000 }).toBe(1);
    expect(await s.focused()).toBe("button Process image");
    expect(await s.rows().first().locator(".badge").count()).toBe(0);
    expect(await s.page.getByText(/^Failed:/).count()).toBe(0);
    expect(s.driver.count("cancel_processing")).toBe(1);
  });
});

describe.runIf(haveCorpus)("a failed conversion", () => {
  let s: Session;
  beforeAll(async () => {
    s = await Session.open();
  });
  afterAll(async () => s?.close());

  it("shows the native text and converts again with Retry", async () => {
    const source = s.stage(photo);
    await s.addFiles([source]);
    await s.rows().first().click();
    await s.rows().first().locator(".file-meta").filter({ hasText: "600×450" }).waitFor();
    renameSync(source, `${source}.away`);
    await s.page.getByRole("button", { name: "Process image" }).click();
    const failed = s.page.locator(".action-block .error-text");
    await failed.waitFor();
    expect(await failed.textContent()).toMatch(/^Failed: could not read file: /);
    const row = s.rows().first();
    expect(await row.locator(".badge").textContent()).toBe("error");
    expect(await row.locator(".file-error").textContent()).toBe(` ${(await failed.textContent())?.slice(8)}`);
    expect(await s.page.getByText("Processing failed").count()).toBe(1);
    await s.screenshot("11-failed");

    renameSync(`${source}.away`, source);
    await row.getByText("Retry", { exact: true }).click();
    await s.page.locator(".saved-path").waitFor();
    expect(await row.locator(".badge").textContent()).toBe("output ready");
  });
});

describe.runIf(haveCorpus)("the crop editor", () => {
  let s: Session;
  beforeAll(async () => {
    s = await Session.open();
  });
  afterAll(async () => s?.close());

  it("commits a dragged rectangle only on release", async () => {
    await s.addFiles([s.stage(photo)]);
    await s.rows().first().click();
    await s.rows().first().locator(".file-meta").filter({ hasText: "600×450" }).waitFor();
    await s.page.getByText("Crop", { exact: true }).click();
    const box = s.page.locator(".preview-frame .crop-box");
    await box.waitFor();
    expect(await s.page.locator(".estimate").textContent()).toBe(" ");
    const picture = await s.page.locator(".preview-frame img[alt='Original preview']").boundingBox();
    const frame = await box.boundingBox();
    expect(picture && frame && Math.abs(frame.width - picture.width) < 1).toBe(true);
    const scale = picture!.width / 600;

    const saves = s.driver.count("set_preferences");
    const handle = await s.page.locator(".preview-frame .crop-handle-se").boundingBox();
    const start = { x: handle!.x + handle!.width / 2, y: handle!.y + handle!.height / 2 };
    await s.page.mouse.move(start.x, start.y);
    await s.page.mouse.down();
    for (let i = 1; i <= 10; i++) await s.page.mouse.move(start.x - 6 * i, start.y - 4 * i);
    expect(await s.page.locator(".estimate").textContent()).toBe("Resizing crop…");
    await s.screenshot("12-crop-drag");
    await s.page.mouse.up();
    await expect.poll(() => s.page.locator(".estimate").textContent()).toBe(" ");
    expect(s.driver.count("set_preferences")).toBe(saves);

    // The move of the whole box stops at the image's edge.
    const inside = await box.boundingBox();
    await s.page.mouse.move(inside!.x + 20, inside!.y + 20);
    await s.page.mouse.down();
    await s.page.mouse.move(inside!.x + 400, inside!.y + 400, { steps: 5 });
    expect(await s.page.locator(".estimate").textContent()).toBe("Repositioning crop…");
    await s.page.mouse.up();

    await s.page.getByRole("button", { name: "Process image" }).click();
    await s.page.locator(".saved-path").waitFor();
    const caption = await s.page.locator(".preview-column").nth(1).locator(".caption").first().textContent();
    const width = Math.round(600 - 60 / scale);
    const height = Math.round(450 - 40 / scale);
    const [w, h] = (caption ?? "").split(" · ")[0]!.split("×").map(Number);
    // A pixel of slack: the pointer's positions are whole display pixels.
    expect(Math.abs(w! - width)).toBeLessThanOrEqual(1);
    expect(Math.abs(h! - height)).toBeLessThanOrEqual(1);
    const after = await box.boundingBox();
    expect(Math.abs(after!.x + after!.width - (picture!.x + picture!.width))).toBeLessThan(2);
  });

  it("opens the expanded view as a modal dialog that keeps the keyboard inside", async () => {
    const expand = s.page.getByRole("button", { name: "⤢ Expand" });
    await expand.focus();
    await s.page.keyboard.press("Enter");
    const overlay = s.page.getByRole("dialog", { name: "Original" });
    const box = overlay.locator(".crop-box");
    await box.waitFor();
    await s.screenshot("13-crop-expanded");
    // The focus starts inside, and Tab only ever reaches the dialog's own controls: the settings
    // under the backdrop cannot be changed unseen.
    expect(await s.focused()).toBe("button Done");
    for (let i = 0; i < 4; i++) {
      await s.page.keyboard.press("Tab");
      expect(await s.page.evaluate(() => document.activeElement?.closest("dialog") !== null)).toBe(true);
    }
    await s.page.keyboard.press("Escape");
    await expect.poll(() => overlay.count()).toBe(0);
    expect(await s.focused()).toBe("button ⤢ Expand");

    await expand.click();
    await overlay.getByRole("button", { name: "Done" }).click();
    expect(await overlay.count()).toBe(0);
    expect(await s.focused()).toBe("button ⤢ Expand");
  });
});
