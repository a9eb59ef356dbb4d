// Adding, checking and previewing files; the About dialog; the window's guards; the error screen.
import { copyFileSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { corpus, haveCorpus, Session } from "./harness";

// Copies of corpus files in each session's own folder: the first file's folder becomes the
// output folder, and nothing may ever be written next to the shared corpus.
const photoName = "jpeg-exif-orientation-1-landscape-600x450.jpg";

describe.runIf(haveCorpus)("the file list", () => {
  let s: Session;
  let photo: string, rgba: string, truncated: string;
  beforeAll(async () => {
    s = await Session.open();
    photo = s.stage(photoName);
    rgba = s.stage("png-exif-chunk-before-idat.png");
    truncated = s.stage("jpeg-truncated.jpg");
  });
  afterAll(async () => s?.close());

  it("starts empty", async () => {
    await expect.poll(() => s.page.locator(".file-list").textContent()).toBe("No files added yet.");
    expect(await s.page.title()).toBe("Vantorel Image Tools");
    await s.screenshot("01-empty");
  });

  it("adds picked files, checks them and shows thumbnails", async () => {
    await s.addFiles([photo, rgba, truncated]);
    const rows = s.rows();
    await expect.poll(() => rows.count()).toBe(3);
    expect(s.shellCalls.find((c) => c.name === "open_files")?.options).toEqual({
      filters: [{ name: "Images", extensions: ["jpg", "jpeg", "png", "webp", "tiff", "tif", "gif", "bmp"] }],
      multiple: true,
    });
    await expect.poll(() => rows.nth(0).locator(".file-meta").textContent()).toBe("600×450");
    await expect.poll(() => rows.nth(1).locator(".file-meta").textContent()).toBe("256×192");
    await expect.poll(() => rows.nth(2).locator(".badge").textContent()).toBe("invalid");
    expect(await rows.nth(2).locator(".file-error").textContent()).toMatch(/^ \S/);
    // Thumbnails for the two valid files; the refused one keeps its placeholder and logs why.
    await expect.poll(() => s.page.locator("img.file-thumb").count()).toBe(2);
    expect(await s.page.locator("img.file-thumb").first().getAttribute("src")).toMatch(/^data:image\//);
    await expect.poll(() => s.consoleErrors.some((e) => e.startsWith(`Failed to load thumbnail for ${truncated}`))).toBe(true);
    expect(s.driver.count("validate_files")).toBe(1);
    // The first files of a fresh list set the output folder to theirs.
    expect(await s.page.locator(".output-dir-row .output-dir-text").textContent()).toBe(join(photo, ".."));
    await s.screenshot("02-files-added");
  });

  it("ignores a dropped file already in the list and adds a new one", async () => {
    const dropped = s.stage("jpeg-exif-orientation-6-landscape-600x450.jpg");
    await s.drop([photo, dropped]);
    const rows = s.rows();
    await expect.poll(() => rows.count()).toBe(4);
    await expect.poll(() => rows.nth(3).locator(".file-meta").textContent()).toBe("600×450");
    expect(s.driver.calls.filter((c) => c.command === "validate_files").at(-1)?.args).toEqual({ paths: [dropped] });
  });

  it("selects with the keyboard and shows the previews and an estimate", async () => {
    const rows = s.rows();
    await s.page.getByRole("listbox", { name: "Files" }).focus();
    await s.page.keyboard.press("ArrowDown");
    await s.page.keyboard.press("ArrowUp");
    await s.page.keyboard.press("Enter");
    await expect.poll(() => rows.nth(0).getAttribute("aria-selected")).toBe("true");
    const pane = s.page.locator(".preview-pane");
    await expect.poll(() => pane.locator("img[alt='Original preview']").count()).toBe(1);
    await expect.poll(() => pane.locator(".estimate").textContent()).toMatch(/^Estimated output: ~\d+(\.\d+)? KB$/);
    expect(await pane.getByText("Not processed yet").count()).toBe(1);
    await s.screenshot("03-selected-with-estimate");

    // A new setting asks again once, after the user has stopped changing it.
    const before = s.driver.count("estimate_output_size");
    // Five moves of the slider in one go: well inside the 250 ms wait, however busy the machine.
    await s.page.getByLabel(/^Quality: /).evaluate((slider: HTMLInputElement) => {
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      for (let q = 84; q >= 80; q--) {
        setValue.call(slider, String(q));
        slider.dispatchEvent(new Event("input", { bubbles: true }));
      }
    });
    await expect.poll(() => s.page.getByText("Quality: 80").count()).toBe(1);
    await expect.poll(() => pane.locator(".estimate").textContent()).toMatch(/^Estimated output: ~/);
    expect(s.driver.count("estimate_output_size")).toBe(before + 1);
  });

  it("previews an invalid file without a picture and cannot process it", async () => {
    await s.rows().nth(2).click();
    const pane = s.page.locator(".preview-pane");
    await expect.poll(() => pane.locator(".estimate").textContent()).toBe(" ");
    expect(await pane.locator("img").count()).toBe(0);
    expect(await s.page.getByRole("button", { name: "Process image" }).isDisabled()).toBe(true);
  });

  it("names each row by its file alone", async () => {
    // The row's buttons are the pointer's; the list's keys stand in for them.
    expect(await s.page.getByRole("option", { name: /Remove|Retry/ }).count()).toBe(0);
    expect(await s.page.getByRole("option", { name: /^jpeg-truncated\.jpg \S/ }).count()).toBe(1);
    // The refusal reason is cut in the row but whole in its tooltip.
    const meta = s.rows().nth(2).locator(".file-meta");
    expect(` ${await meta.getAttribute("title")}`).toBe(await meta.locator(".file-error").textContent());
  });

  it("removes a row with its × button without selecting it", async () => {
    await s.rows().nth(1).locator(".remove-button").click();
    await expect.poll(() => s.rows().count()).toBe(3);
    expect(await s.page.getByRole("listbox").getByRole("option", { selected: true }).locator(".file-name").textContent()).toBe(
      "jpeg-truncated.jpg",
    );
  });
});

describe.runIf(haveCorpus)("a longer list", () => {
  let s: Session;
  beforeAll(async () => {
    s = await Session.open();
  });
  afterAll(async () => s?.close());

  it("keeps the preview's captions in view without scrolling the column", async () => {
    const paths = Array.from({ length: 7 }, (_, i) => s.stage(photoName, `photo-${i}.jpg`));
    await s.addFiles(paths);
    await expect.poll(() => s.rows().count()).toBe(7);
    await s.rows().nth(6).click();
    await expect.poll(() => s.page.locator(".estimate").textContent()).toMatch(/^Estimated output: ~/);
    const place = await s.page.evaluate(() => {
      const column = document.querySelector(".app-left")!;
      const bottom = column.getBoundingClientRect().bottom;
      const captions = Array.from(document.querySelectorAll(".preview-pane .caption"));
      return { scrolled: column.scrollTop, hidden: captions.filter((c) => c.getBoundingClientRect().bottom > bottom).length };
    });
    expect(place).toEqual({ scrolled: 0, hidden: 0 });
    // The list gave up room to the pane, but not the row the user chose.
    expect(await s.rows().nth(6).evaluate((row) => {
      const list = row.parentElement!.getBoundingClientRect();
      const box = row.getBoundingClientRect();
      return box.top >= list.top && box.bottom <= list.bottom;
    })).toBe(true);
    await s.screenshot("14-seven-files");
  });
});

describe.runIf(haveCorpus)("adding 500 files", () => {
  let s: Session;
  beforeAll(async () => {
    s = await Session.open();
  });
  afterAll(async () => s?.close());

  // 500 copies of a small picture in a new folder of the session's own.
  const fiveHundred = (folderName: string) => {
    const folder = join(s.temp, folderName);
    mkdirSync(folder);
    return Array.from({ length: 500 }, (_, i) => {
      const path = join(folder, `photo-${String(i).padStart(3, "0")}.jpg`);
      copyFileSync(corpus("jpeg-exif-orientation-1-letter-f.jpg"), path);
      return path;
    });
  };

  it("costs one validation and the thumbnails of the rows in view", async () => {
    await s.addFiles(fiveHundred("many"));
    await expect.poll(() => s.rows().count()).toBe(500);
    await expect.poll(() => s.rows().nth(499).locator(".file-meta").textContent()).toBe("40×80");
    const rowHeight = await s.rows().first().evaluate((e) => e.getBoundingClientRect().height);
    const listHeight = await s.page.getByRole("listbox").evaluate((e) => e.clientHeight);
    // Rows in view plus those within 300 px below it.
    const reachable = Math.ceil((listHeight + 300) / rowHeight) + 1;
    await expect.poll(() => s.page.locator("img.file-thumb").count()).toBeGreaterThan(0);
    expect(s.driver.count("validate_files")).toBe(1);
    expect(s.driver.count("get_preview")).toBeLessThanOrEqual(reachable);
    console.info(`500 files: 1 validate_files call, ${s.driver.count("get_preview")} thumbnails for ${reachable} reachable rows`);
    await s.screenshot("04-five-hundred-files");

    // Scrolling to the end asks for the rows that came into reach, and only once each.
    await s.page.getByRole("listbox").evaluate((e) => e.scrollTo(0, e.scrollHeight));
    await expect.poll(() => s.rows().nth(499).locator("img.file-thumb").count()).toBe(1);
    const asked = s.driver.calls.filter((c) => c.command === "get_preview").map((c) => JSON.stringify(c.args));
    expect(new Set(asked).size).toBe(asked.length);
    expect(asked.length).toBeLessThan(2 * reachable + 2);
  });

  it("is worked by keyboard at 1,000 rows", async () => {
    await s.drop(fiveHundred("more"));
    await expect.poll(() => s.rows().count()).toBe(1000);
    const list = s.page.getByRole("listbox", { name: "Files" });
    await list.focus();
    await s.page.evaluate(() => ((window as unknown as { __longTasks: unknown[] }).__longTasks.length = 0));
    const started = Date.now();
    await s.page.keyboard.press("End");
    for (let i = 0; i < 20; i++) await s.page.keyboard.press("ArrowUp");
    await s.page.keyboard.press("Delete");
    await s.page.keyboard.press("Home");
    await expect.poll(() => s.rows().count()).toBe(999);
    expect(await list.getByRole("option", { selected: true }).locator(".file-name").textContent()).toBe("photo-000.jpg");
    const longTasks = await s.page.evaluate(() => (window as unknown as { __longTasks: { duration: number }[] }).__longTasks);
    const longest = Math.max(0, ...longTasks.map((t) => t.duration));
    console.info(`1,000 rows: 23 keys in ${Date.now() - started} ms, ${longTasks.length} long tasks (>= 50 ms), ` +
      `longest ${longest.toFixed(1)} ms`);
  });

  it("stays responsive while Convert all works through 1,000 rows", async () => {
    await s.page.evaluate(() => ((window as unknown as { __longTasks: unknown[] }).__longTasks.length = 0));
    const started = Date.now();
    await s.page.getByRole("button", { name: "Convert all (999)" }).click();
    const bar = s.page.getByRole("progressbar", { name: "Converting all" });
    // Each finished file redraws its row, the count and the bar while the list keeps 999 rows.
    await expect.poll(() => bar.getAttribute("aria-valuenow"), { timeout: 60_000 }).toMatch(/^([3-9]\d|\d{3})$/);
    const done = Number(await bar.getAttribute("aria-valuenow"));
    const longTasks = await s.page.evaluate(() => (window as unknown as { __longTasks: { duration: number }[] }).__longTasks);
    const longest = Math.max(0, ...longTasks.map((t) => t.duration));
    console.info(`Convert all over 999 rows: ${done} files in ${Date.now() - started} ms, ${longTasks.length} long tasks ` +
      `(>= 50 ms), longest ${longest.toFixed(1)} ms`);
    expect(s.driver.mostAtOnce("process_file")).toBe(1);

    await s.page.getByRole("button", { name: "Cancel" }).click();
    await s.page.locator(".batch-complete").waitFor();
    expect(await s.page.locator(".batch-title").textContent()).toMatch(/^Cancelled: \d+ of 999 files converted$/);
  });
});

describe.runIf(haveCorpus)("the About dialog", () => {
  let s: Session;
  beforeAll(async () => {
    s = await Session.open();
  });
  afterAll(async () => s?.close());

  it("shows the version, focuses Close and hands links to the native side", async () => {
    await s.page.getByRole("button", { name: "About & legal" }).click();
    const dialog = s.page.getByRole("dialog", { name: "About Vantorel Image Tools" });
    await expect.poll(() => dialog.locator(".about-version").textContent()).toBe("Version 1.0.0 · © Vantorel");
    expect(await s.page.evaluate(() => document.activeElement?.textContent)).toBe("Close");
    const labels = await dialog.getByRole("listitem").allTextContents();
    expect(labels).toEqual([
      "Terms of Service ↗", "Privacy Policy ↗", "Refund Policy ↗", "Contact & support ↗", "vantorel.example ↗",
    ]);
    await s.screenshot("05-about");

    // Every link is on the product's site, so the native side tries to open it; here no browser is
    // registered, so the launcher's refusal is what the dialog shows.
    await dialog.getByRole("button", { name: "Terms of Service ↗" }).click();
    await expect.poll(() => dialog.locator(".error-text").textContent()).toMatch(/^could not open the page: /);
    expect(s.driver.calls.filter((c) => c.command === "open_website").map((c) => c.args)).toEqual([
      { url: "https://vantorel.example/terms" },
    ]);
    await dialog.getByRole("button", { name: "vantorel.example ↗" }).click();
    await expect.poll(() => s.driver.count("open_website")).toBe(2);
    expect(s.driver.calls.at(-1)?.args).toEqual({ url: "https://vantorel.example" });
    // An address elsewhere is refused before anything is launched.
    expect(await s.driver.request("open_website", { url: "https://elsewhere.example/" })).toEqual({
      error: "only vantorel.example pages can be opened from the app",
    });

    await s.page.keyboard.press("Escape");
    await expect.poll(() => dialog.count()).toBe(0);
    expect(await s.focused()).toBe("button About & legal");
  });
});

describe.runIf(haveCorpus)("the window's guards", () => {
  let s: Session;
  beforeAll(async () => {
    s = await Session.open();
  });
  afterAll(async () => s?.close());

  it("swallows reload and inspector keys", async () => {
    await s.page.evaluate(() => ((window as unknown as { __marker: number }).__marker = 1));
    for (const key of ["F5", "Control+r", "Control+Shift+R", "F12", "Control+Shift+I", "Control+p", "Control+u"]) {
      const prevented = await s.page.evaluate((k) => {
        const [mods, name] = k.includes("+") ? [k.split("+").slice(0, -1), k.split("+").at(-1)!] : [[], k];
        const e = new KeyboardEvent("keydown", {
          key: name, ctrlKey: mods.includes("Control"), shiftKey: mods.includes("Shift"), bubbles: true, cancelable: true,
        });
        document.body.dispatchEvent(e);
        return e.defaultPrevented;
      }, key);
      expect(prevented, key).toBe(true);
    }
    await s.page.keyboard.press("F5");
    await s.page.keyboard.press("Control+r");
    expect(await s.page.evaluate(() => (window as unknown as { __marker?: number }).__marker)).toBe(1);
  });

  it("keeps the context menu in number fields only", async () => {
    await s.addFiles([s.stage(photoName)]);
    await s.page.getByText("Max file size").click();
    const menu = (selector: string) => s.page.locator(selector).first().evaluate((el) => {
      const e = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
      el.dispatchEvent(e);
      return e.defaultPrevented;
    });
    expect(await menu(".number-field")).toBe(false);
    expect(await menu(".drop-zone")).toBe(true);
    expect(await menu(".app-header")).toBe(true);
  });
});

describe.runIf(haveCorpus)("the error screen", () => {
  let s: Session;
  beforeAll(async () => {
    s = await Session.open();
  });
  afterAll(async () => s?.close());

  it("replaces the window on a rendering fault and starts afresh on request", async () => {
    await s.addFiles([s.stage(photoName)]);
    await s.rows().first().click();
    await expect.poll(() => s.page.locator(".estimate").textContent()).toMatch(/^Estimated output/);
    const loads = s.driver.count("get_preferences");
    // A fault in something every caption uses stands for any bug in rendering.
    await s.page.evaluate(() => {
      const original = Number.prototype.toFixed;
      (window as unknown as { __restore: () => void }).__restore = () => (Number.prototype.toFixed = original);
      Number.prototype.toFixed = () => {
        throw new Error("toFixed broke");
      };
    });
    await s.page.getByLabel(/^Quality: /).focus();
    await s.page.keyboard.press("ArrowLeft");
    const screen = s.page.locator(".error-boundary");
    await screen.waitFor();
    expect(await screen.getByRole("heading").textContent()).toBe("Something went wrong");
    expect(await screen.locator("pre").textContent()).toBe("toFixed broke");
    expect(s.consoleErrors.some((e) => e.startsWith("Unhandled render error"))).toBe(true);
    await s.screenshot("06-error-screen");

    await s.page.evaluate(() => (window as unknown as { __restore: () => void }).__restore());
    await s.page.getByRole("button", { name: "Try to continue" }).click();
    await expect.poll(() => s.page.locator(".file-list").textContent()).toBe("No files added yet.");
    await expect.poll(() => s.driver.count("get_preferences")).toBe(loads + 1);
  });
});
