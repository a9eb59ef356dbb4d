// The page by keyboard alone, as a screen-reader user works it: adding files, choosing one, setting
// a crop, converting and exporting, with the focus never dropped to the page body and every
// outcome told through the live regions.
import { existsSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { haveCorpus, Session } from "./harness";

const photoName = "jpeg-exif-orientation-1-landscape-600x450.jpg";

describe.runIf(haveCorpus)("by keyboard alone", () => {
  let s: Session;
  let photo: string, truncated: string, second: string;
  beforeAll(async () => {
    s = await Session.open();
    photo = s.stage(photoName);
    truncated = s.stage("jpeg-truncated.jpg");
    second = s.stage("png-exif-chunk-before-idat.png");
    await s.recordAnnouncements();
  });
  afterAll(async () => s?.close());

  const press = (key: string) => s.page.keyboard.press(key);
  const selectedRows = () => s.page.getByRole("listbox", { name: "Files" }).getByRole("option", { selected: true });
  const selected = () => selectedRows().locator(".file-name").textContent();

  it("adds files from the drop zone and reads out the refused one", async () => {
    s.answers.open_files = () => [photo, truncated, second];
    await s.tabTo(/^button \+?Drag & drop images here/);
    await press("Enter");
    await expect.poll(() => s.rows().count()).toBe(3);
    await expect.poll(() => s.announcements()).toEqual([
      "status: 3 files added", expect.stringMatching(/^alert: jpeg-truncated\.jpg is invalid: \S/),
    ]);
  });

  it("reaches the list in one Tab past \"Add folder…\" and moves, previews and removes inside it", async () => {
    await s.tabTo(/^button Add folder…$/, { limit: 1 });
    await s.tabTo(/^listbox Files$/, { limit: 1 });
    // Nothing is previewed until the user moves or chooses.
    expect(await selectedRows().count()).toBe(0);
    await press("End");
    expect(await selected()).toBe("png-exif-chunk-before-idat.png");
    await press("Home");
    expect(await selected()).toBe(photoName);
    await press("ArrowDown");
    expect(await selected()).toBe("jpeg-truncated.jpg");
    // The refused file's reason is read in full in the preview pane.
    const reason = await s.rows().nth(1).locator(".file-meta").getAttribute("title");
    expect(await s.page.locator(".preview-pane .error-text").textContent()).toBe(reason);
    await press("Delete");
    await expect.poll(() => s.rows().count()).toBe(2);
    expect(await s.focused()).toBe("listbox Files");
    await press("ArrowUp");
    expect(await selected()).toBe(photoName);
    // One more Tab leaves the list: 500 rows cost one stop like 2 do.
    await press("Tab");
    expect(await s.focused()).toMatch(/^tab Compress & Convert/);
  });

  it("sets a crop with the fields and with the box", async () => {
    await s.tabTo(/^radio Keep original size$/);
    for (let i = 0; i < 4; i++) await press("ArrowDown");
    expect(await s.focused()).toBe("radio Crop");
    await s.page.locator(".preview-frame .crop-box").waitFor();
    await s.tabTo(/^input Crop width$/, { limit: 3 });
    await press("Control+a");
    await s.page.keyboard.type("300");
    await press("Tab");
    expect(await s.focused()).toBe("input Crop height");
    // Tab selected the field's text; typed past the image, the height is kept inside it.
    await s.page.keyboard.type("9999");
    await press("Tab");
    expect(await s.page.getByLabel("Crop height").inputValue()).toBe("450");

    // Back to the box over the picture: the arrows move it, Shift with them resizes it.
    await s.tabTo(/^application Crop area$/, { backwards: true });
    // The fields follow the box after React's next render, not within the key press: poll them.
    const field = async (name: string) => Number(await s.page.getByLabel(name).inputValue());
    await press("Control+ArrowRight");
    await expect.poll(() => field("Crop X")).toBeGreaterThanOrEqual(10);
    const step = await field("Crop X");
    await press("ArrowRight");
    await expect.poll(() => field("Crop X")).toBeGreaterThan(step);
    await press("Shift+ArrowLeft");
    await expect.poll(() => field("Crop width")).toBeLessThan(300);
    // Past the right edge the box stops against it.
    for (let i = 0; i < 40; i++) await press("Control+ArrowRight");
    await expect.poll(async () => (await field("Crop X")) + (await field("Crop width"))).toBe(600);
    const [x, w] = [await field("Crop X"), await field("Crop width")];
    expect(await s.focused()).toBe("application Crop area");
    expect(await s.announcements()).toContain(`status: Crop ${w}×450 at ${x}, 0`);
  });

  it("converts and keeps the focus on the control that replaced the one used", async () => {
    const x = Number(await s.page.getByLabel("Crop X").inputValue());
    const w = Number(await s.page.getByLabel("Crop width").inputValue());
    // Every focus seen while the job runs, checked at each change of the page.
    await s.page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { __focus: string[] }).__focus = seen;
      new MutationObserver(() => {
        const e = document.activeElement;
        const name = !e || e === document.body ? "body" : e.textContent ?? e.tagName;
        if (seen.at(-1) !== name) seen.push(name);
      }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    });
    await s.tabTo(/^button Process image$/);
    const before = (await s.announcements()).length;
    await press("Enter");
    await s.page.locator(".saved-path").waitFor();
    await expect.poll(() => s.focused()).toBe("button Open folder");
    const focus = await s.page.evaluate(() => (window as unknown as { __focus: string[] }).__focus);
    expect(focus).not.toContain("body");
    expect(focus).toContain("Open folder");
    const outputPath = (await s.page.locator(".saved-path").getAttribute("title")) ?? "";
    expect(existsSync(outputPath)).toBe(true);
    const told = (await s.announcements()).slice(before);
    expect(told[0]).toBe("status: Starting…");
    expect(told).toEqual(expect.arrayContaining(["status: Reading file", "status: Saving file"]));
    expect(told.at(-1)).toBe(`status: Saved to ${outputPath}`);
    // The elapsed seconds are drawn, never read out.
    expect(told.filter((t) => /\d+s$/.test(t))).toEqual([]);
    const caption = await s.page.locator(".preview-column").nth(1).locator(".caption").first().textContent();
    expect(caption).toMatch(new RegExp(`^${w}×450 · `));
    expect(x).toBe(600 - w);
  });

  it("exports the PDF from its tab with the focus kept on Export", async () => {
    await s.tabTo(/^tab Compress & Convert/, { backwards: true });
    await press("ArrowRight");
    expect(await s.focused()).toMatch(/^tab Export to PDF/);
    expect(await s.page.getByRole("tab", { selected: true }).textContent()).toBe("Export to PDF");
    await s.tabTo(/^button Export 2 images to PDF$/);
    const before = (await s.announcements()).length;
    await press("Enter");
    await s.page.locator(".batch-complete.success").waitFor();
    expect(await s.focused()).toBe("button Export 2 images to PDF");
    const pdf = join(s.temp, "in", "images.pdf");
    expect(existsSync(pdf)).toBe(true);
    expect((await s.announcements()).slice(before)).toEqual([
      "status: Exporting…", `status: PDF exported: 2 images, 2 pages. ${pdf}`,
    ]);
    // Starting afresh hands the focus to where files are added.
    await s.tabTo(/^button Clear All & Start New$/);
    await press("Enter");
    expect(await s.focused()).toMatch(/^button \+?Drag & drop images here/);
  });
});
