// The page under axe-core in its main states: nothing serious or critical may remain.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { axeViolations, blocking, describeViolations } from "./axe";
import { haveCorpus, Session } from "./harness";

// Contrast is measured on what is drawn: a tab still fading in would count as faint text.
const settled = (s: Session) =>
  s.page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running" ||
    a.effect?.getTiming().iterations === Infinity));

describe.runIf(haveCorpus)("axe-core in the main states", () => {
  let s: Session;
  beforeAll(async () => {
    s = await Session.open();
  });
  afterAll(async () => s?.close());

  const check = async (state: string) => {
    await settled(s);
    const violations = await axeViolations(s.page);
    console.info(`axe, ${state}: ${violations.length ? `\n  ${describeViolations(violations)}` : "no violations"}`);
    expect(blocking(violations), state).toEqual([]);
  };

  it("empty", async () => {
    await check("empty");
  });

  it("files, one invalid and one selected", async () => {
    await s.addFiles([s.stage("jpeg-exif-orientation-1-landscape-600x450.jpg"), s.stage("jpeg-truncated.jpg")]);
    await expect.poll(() => s.rows().nth(1).locator(".badge").textContent()).toBe("invalid");
    await s.rows().first().click();
    await s.page.locator(".preview-pane img[alt='Original preview']").waitFor();
    await check("files with one invalid and one selected");
  });

  it("crop mode", async () => {
    await s.page.getByText("Crop", { exact: true }).click();
    await s.page.locator(".preview-frame .crop-box").waitFor();
    await check("crop mode");
  });

  it("the expanded crop view", async () => {
    await s.page.getByRole("button", { name: "⤢ Expand" }).click();
    await s.page.getByRole("dialog", { name: "Original" }).locator(".crop-box").waitFor();
    await check("expanded crop view");
    await s.page.getByRole("button", { name: "Done" }).click();
  });

  it("the Save preset dialog", async () => {
    await s.page.getByRole("button", { name: "Save as…" }).click();
    await s.page.getByRole("dialog", { name: "Save preset" }).waitFor();
    await check("Save preset dialog");
    await s.page.keyboard.press("Escape");
  });

  it("the About dialog", async () => {
    await s.page.getByRole("button", { name: "About & legal" }).click();
    await s.page.getByRole("dialog", { name: "About Vantorel Image Tools" }).locator(".about-version").filter({ hasText: "Version" }).waitFor();
    await check("About dialog");
    await s.page.keyboard.press("Escape");
  });

  it("the PDF tab", async () => {
    await s.page.getByRole("tab", { name: "Export to PDF" }).click();
    await s.page.getByRole("button", { name: /^Export \d+ images? to PDF$/ }).waitFor();
    await check("PDF tab");
  });
});

// Texts that would be cut short (an ellipsis, a clipped box or a control narrower than its
// choice), each as "selector: text".
async function cutTexts(s: Session, selectors: string): Promise<string[]> {
  return s.page.evaluate((sel) => {
    const cut: string[] = [];
    const measure = document.createElement("span");
    measure.style.cssText = "position:absolute;visibility:hidden;white-space:pre";
    document.body.append(measure);
    for (const e of Array.from(document.querySelectorAll<HTMLElement>(sel))) {
      if (e.getClientRects().length === 0) continue;
      const name = `${e.className || e.tagName.toLowerCase()}: ${(e.textContent ?? "").slice(0, 40)}`;
      if (e instanceof HTMLSelectElement) {
        measure.style.font = getComputedStyle(e).font;
        measure.textContent = e.selectedOptions[0]?.textContent ?? "";
        // The text plus the arrow and padding of the control.
        if (measure.getBoundingClientRect().width + 24 > e.getBoundingClientRect().width) cut.push(name);
      } else if (e.scrollWidth > e.clientWidth + 1 || e.clientWidth === 0) {
        cut.push(name);
      }
    }
    measure.remove();
    return cut;
  }, selectors);
}

const kTexts = ".output-dir-text, .file-name, .file-meta, .saved-path, select, .caption, .hint, .warning-hint, .batch-path";

describe.runIf(haveCorpus)("at 200 % zoom", () => {
  let s: Session;
  beforeAll(async () => {
    s = await Session.open({ viewport: { width: 550, height: 360 }, deviceScaleFactor: 2 });
  });
  afterAll(async () => s?.close());

  it("wraps every text instead of cutting it, in both tabs", async () => {
    await s.addFiles([s.stage("jpeg-exif-orientation-1-landscape-600x450.jpg"), s.stage("jpeg-truncated.jpg")]);
    await expect.poll(() => s.rows().nth(1).locator(".badge").textContent()).toBe("invalid");
    await s.rows().nth(1).click();
    expect(await cutTexts(s, kTexts)).toEqual([]);
    await s.screenshot("zoom-200-files");
    await s.page.getByLabel("Presets").scrollIntoViewIfNeeded();
    await s.screenshot("zoom-200-settings");
    await settled(s);
    expect(blocking(await axeViolations(s.page))).toEqual([]);

    await s.page.getByRole("tab", { name: "Export to PDF" }).click();
    await s.page.getByRole("button", { name: /^Export \d+ images? to PDF$/ }).waitFor();
    expect(await cutTexts(s, kTexts)).toEqual([]);
    await s.page.getByText("Output PDF file").scrollIntoViewIfNeeded();
    await s.screenshot("zoom-200-pdf");
  });

  it("lets a dialog taller than the window be scrolled from its top", async () => {
    await s.page.getByRole("button", { name: "About & legal" }).click();
    const dialog = s.page.getByRole("dialog", { name: "About Vantorel Image Tools" });
    await dialog.locator(".about-version").filter({ hasText: "Version" }).waitFor();
    const layout = await dialog.evaluate((layer) => {
      const card = layer.querySelector(".modal-card")!.getBoundingClientRect();
      return { top: card.top, scrolls: layer.scrollHeight > layer.clientHeight, overflow: getComputedStyle(layer).overflowY };
    });
    expect(layout).toEqual({ top: expect.any(Number), scrolls: true, overflow: "auto" });
    expect(layout.top).toBeGreaterThanOrEqual(0);
    await s.screenshot("zoom-200-about");
    // The last control is reached by scrolling the dialog itself.
    await dialog.getByRole("button", { name: "Close" }).scrollIntoViewIfNeeded();
    expect(await dialog.getByRole("button", { name: "Close" }).isVisible()).toBe(true);
    await s.page.keyboard.press("Escape");
    await expect.poll(() => dialog.count()).toBe(0);
  });
});

describe.runIf(haveCorpus)("with the desktop in dark mode", () => {
  let s: Session;
  beforeAll(async () => {
    s = await Session.open({ colorScheme: "dark" });
  });
  afterAll(async () => s?.close());

  it("draws the dark palette and keeps its contrast", async () => {
    const background = await s.page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor);
    expect(background).toBe("rgb(15, 23, 22)");
    await s.addFiles([s.stage("jpeg-exif-orientation-1-landscape-600x450.jpg"), s.stage("jpeg-truncated.jpg")]);
    await expect.poll(() => s.rows().nth(1).locator(".badge").textContent()).toBe("invalid");
    await s.rows().first().click();
    await s.page.locator(".preview-pane img[alt='Original preview']").waitFor();
    await expect.poll(() => s.page.locator(".estimate").textContent()).toMatch(/^Estimated output/);
    await settled(s);
    expect(blocking(await axeViolations(s.page))).toEqual([]);
    await s.screenshot("dark-files");
    await s.page.getByRole("button", { name: "Process image" }).click();
    await s.page.locator(".saved-path").waitFor();
    await s.page.getByRole("tab", { name: "Export to PDF" }).click();
    await s.page.getByRole("button", { name: "Export 1 image to PDF" }).click();
    await s.page.locator(".batch-complete.success").waitFor();
    await settled(s);
    expect(blocking(await axeViolations(s.page))).toEqual([]);
    await s.screenshot("dark-pdf");
    await s.page.getByRole("button", { name: "About & legal" }).click();
    await s.page.getByRole("dialog", { name: "About Vantorel Image Tools" }).locator(".about-version").filter({ hasText: "Version" }).waitFor();
    await settled(s);
    expect(blocking(await axeViolations(s.page))).toEqual([]);
    await s.screenshot("dark-about");
  });
});
