// Presets kept in the preferences file, and the PDF export.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, renameSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { appId } from "../../product.json";
import { haveCorpus, Session } from "./harness";

const pdfPages = (path: string) =>
  Number(/^Pages:\s+(\d+)$/m.exec(execFileSync("pdfinfo", [path], { encoding: "utf8" }))?.[1]);

describe.runIf(haveCorpus)("presets", () => {
  let s: Session;
  let prefsFile: string;
  const savedPresets = () =>
    (JSON.parse(readFileSync(prefsFile, "utf8")) as { presets: { name: string; config: { targetFormat: string } }[] })
      .presets.map((p) => `${p.name}:${p.config.targetFormat}`);

  beforeAll(async () => {
    s = await Session.open();
    prefsFile = join(s.temp, "config", appId, "preferences.json");
    await s.addFiles([s.stage("jpeg-exif-orientation-1-landscape-600x450.jpg")]);
    await s.rows().first().waitFor();
  });
  afterAll(async () => s?.close());

  const format = () => s.page.getByLabel("Format");
  const preset = () => s.page.getByLabel("Presets");

  async function savePreset(name: string) {
    await s.page.getByRole("button", { name: "Save as…" }).click();
    const dialog = s.page.getByRole("dialog", { name: "Save preset" });
    expect(await s.page.evaluate(() => document.activeElement?.id)).toBe("preset-name");
    expect(await dialog.getByRole("button", { name: "Save" }).isDisabled()).toBe(true);
    await s.page.keyboard.type(name);
    return dialog;
  }

  it("saves the current settings under a trimmed name", async () => {
    await format().selectOption("webp");
    const dialog = await savePreset("   ");
    expect(await dialog.getByRole("button", { name: "Save" }).isDisabled()).toBe(true);
    await dialog.getByLabel("Preset name").fill("  Web small  ");
    await s.screenshot("07-save-preset");
    await s.page.keyboard.press("Enter");
    await expect.poll(() => dialog.count()).toBe(0);
    expect(await preset().inputValue()).toBe("Web small");
    await expect.poll(savedPresets).toEqual(["Web small:webp"]);
  });

  it("forgets the selection on a change and loads the whole preset again", async () => {
    await format().selectOption("png");
    expect(await preset().inputValue()).toBe("");
    expect(await preset().locator("option:checked").textContent()).toBe("Choose a saved preset…");
    await preset().selectOption("Web small");
    expect(await format().inputValue()).toBe("webp");
    expect(await preset().inputValue()).toBe("Web small");
  });

  it("replaces a preset of the same name at the end; Escape cancels the dialog", async () => {
    await format().selectOption("gif");
    await (await savePreset("Icons")).getByRole("button", { name: "Save" }).click();
    await format().selectOption("bmp");
    await (await savePreset("Web small")).getByRole("button", { name: "Save" }).click();
    await expect.poll(savedPresets).toEqual(["Icons:gif", "Web small:bmp"]);
    await savePreset("never");
    await s.page.keyboard.press("Escape");
    await expect.poll(() => s.page.getByRole("dialog").count()).toBe(0);
    expect(savedPresets()).toEqual(["Icons:gif", "Web small:bmp"]);
  });

  it("deletes a preset only when the message box says Delete", async () => {
    await preset().selectOption("Icons");
    s.answers.message_box = () => false;
    await s.page.getByRole("button", { name: "Delete selected preset" }).click();
    await expect.poll(() => s.shellCalls.filter((c) => c.name === "message_box").length).toBe(1);
    expect(s.shellCalls.at(-1)?.options).toEqual({
      title: "Vantorel Image Tools", message: 'Delete the preset "Icons"?', kind: "warning",
      okLabel: "Delete", cancelLabel: "Cancel",
    });
    expect(await preset().inputValue()).toBe("Icons");
    s.answers.message_box = () => true;
    await s.page.getByRole("button", { name: "Delete selected preset" }).click();
    await expect.poll(savedPresets).toEqual(["Web small:bmp"]);
    expect(await preset().inputValue()).toBe("");
    // The delete button went with the selection; the focus stays on the list it acted on.
    expect(await s.focused()).toBe("select Presets");
  });

  it("comes back after a restart with the saved format", async () => {
    await format().selectOption("tiff");
    await expect.poll(() => JSON.parse(readFileSync(prefsFile, "utf8")).defaultFormat).toBe("tiff");
    await s.page.reload();
    await expect.poll(() => preset().locator("option").allTextContents()).toEqual([
      "Choose a saved preset…", "Web small",
    ]);
    await expect.poll(() => format().inputValue()).toBe("tiff");
  });
});

describe.runIf(haveCorpus)("a size limit and a lossless format", () => {
  let s: Session;
  beforeAll(async () => {
    s = await Session.open();
    await s.addFiles([s.stage("jpeg-exif-orientation-1-landscape-600x450.jpg")]);
    await s.rows().first().click();
  });
  afterAll(async () => s?.close());

  const processOnce = async () => {
    const runs = s.driver.count("process_file");
    await s.page.getByRole("button", { name: "Process image" }).click();
    await expect.poll(() => s.page.locator(".saved-path, .action-block .error-text").count()).toBe(1);
    return s.driver.calls.filter((c) => c.command === "process_file")[runs]?.args as { config: { compression: unknown } };
  };

  it("converts to PNG after a size-limited JPEG, and keeps the limit for later", async () => {
    await s.page.getByText("Max file size").click();
    await s.page.getByLabel("Max file size in KB").fill("50");
    await s.page.getByLabel("Max file size in KB").press("Enter");
    expect((await processOnce()).config.compression).toEqual({ mode: "targetSize", maxKb: 50 });

    // PNG shows no compression control, so nothing on screen could undo a limit it cannot meet.
    await s.page.getByLabel("Format").selectOption("png");
    expect(await s.page.getByText("Max file size").count()).toBe(0);
    await expect.poll(() => s.page.locator(".estimate").textContent()).toMatch(/^Estimated output: ~/);
    expect((await processOnce()).config.compression).toEqual({ mode: "quality", quality: 85 });
    expect(await s.page.locator(".action-block .error-text").count()).toBe(0);

    // A preset saved here loads the same way.
    await s.page.getByRole("button", { name: "Save as…" }).click();
    await s.page.getByLabel("Preset name").fill("Lossless");
    await s.page.keyboard.press("Enter");

    // Back on a lossy format the user's limit is there again.
    await s.page.getByLabel("Format").selectOption("jpeg");
    expect(await s.page.getByLabel("Max file size in KB").inputValue()).toBe("50");
    await s.page.getByLabel("Presets").selectOption("Lossless");
    expect(await s.page.getByLabel("Format").inputValue()).toBe("png");
    expect((await processOnce()).config.compression).toEqual({ mode: "quality", quality: 85 });
    expect(await s.page.locator(".action-block .error-text").count()).toBe(0);
  });
});

describe.runIf(haveCorpus)("the PDF export", () => {
  let s: Session;
  beforeAll(async () => {
    s = await Session.open();
  });
  afterAll(async () => s?.close());

  it("counts valid files and exports them one per page", async () => {
    const files = [
      s.stage("jpeg-exif-orientation-1-landscape-600x450.jpg"),
      s.stage("jpeg-truncated.jpg"),
      s.stage("png-exif-chunk-before-idat.png"),
    ];
    await s.addFiles(files);
    await expect.poll(() => s.rows().nth(1).locator(".badge").textContent()).toBe("invalid");
    await s.page.getByRole("tab", { name: "Export to PDF" }).click();
    // The preview pane belongs to the other tab.
    expect(await s.page.locator(".preview-pane").count()).toBe(0);
    const exportButton = s.page.getByRole("button", { name: /^Export \d+ images? to PDF$/ });
    expect(await exportButton.textContent()).toBe("Export 2 images to PDF");
    expect(await s.page.getByText("2 pages · fit to image").count()).toBe(1);
    // The first file's folder is the default, so the PDF goes next to the images.
    expect(await s.page.locator(".output-dir-text").textContent()).toBe(join(s.temp, "in", "images.pdf"));

    const chosen = join(s.temp, "album.pdf");
    s.answers.save_file = () => chosen;
    await s.page.getByRole("button", { name: "Choose…" }).click();
    await expect.poll(() => s.page.locator(".output-dir-text").textContent()).toBe(chosen);
    expect(s.shellCalls.at(-1)?.options).toEqual({
      filters: [{ name: "PDF", extensions: ["pdf"] }], defaultPath: join(s.temp, "in", "images.pdf"),
    });
    await exportButton.click();
    const done = s.page.locator(".batch-complete.success");
    await expect.poll(() => done.locator(".batch-title").textContent()).toBe("PDF exported: 2 images, 2 pages");
    expect(pdfPages(chosen)).toBe(2);
    expect(s.driver.calls.find((c) => c.command === "export_images_to_pdf")?.args).toEqual({
      paths: [files[0], files[2]],
      options: { layout: { mode: "onePerPage" }, pageSize: "fitToImage", marginPt: 24, dpi: 96 },
      outputPath: chosen,
    });

    // Opening it fails harmlessly here (no viewer is registered) and says so in place.
    await done.getByRole("button", { name: "Open PDF" }).click();
    await expect.poll(() => done.locator(".error-text").textContent()).toMatch(/^Could not open the PDF: could not open /);
    await s.screenshot("08-pdf-exported");
  });

  it("lays a grid on A4 pages", async () => {
    await s.page.getByText("Grid of images per page").click();
    expect(await s.page.getByLabel("Page size").inputValue()).toBe("a4");
    expect(await s.page.getByLabel("Page size").locator("option").allTextContents()).toEqual(["A4", "US Letter"]);
    expect(await s.page.getByText("1 page · A4 · 2×2 grid").count()).toBe(1);
    await s.page.getByLabel("Rows").fill("1");
    await s.page.getByLabel("Rows").press("Enter");
    await s.page.getByLabel("Columns").fill("0");
    await s.page.getByLabel("Columns").blur();
    expect(await s.page.getByLabel("Columns").inputValue()).toBe("1");
    expect(await s.page.getByText("2 pages · A4 · 1×1 grid").count()).toBe(1);
    await s.page.getByRole("button", { name: "Export 2 images to PDF" }).click();
    await expect.poll(() => s.driver.count("export_images_to_pdf")).toBe(2);
    await expect.poll(() => s.page.locator(".batch-title").textContent()).toBe("PDF exported: 2 images, 2 pages");
    expect(pdfPages(join(s.temp, "album.pdf"))).toBe(2);
  });

  it("shows a failure in the red box and leaves the files alone", async () => {
    const png = join(s.temp, "in", "png-exif-chunk-before-idat.png");
    renameSync(png, `${png}.away`);
    await s.page.getByRole("button", { name: "Export 2 images to PDF" }).click();
    const failed = s.page.locator(".batch-complete.partial");
    await expect.poll(() => failed.locator(".batch-title").textContent()).toBe("PDF export failed");
    expect(await failed.locator(".error-text").textContent()).toContain(png);
    expect(await s.rows().count()).toBe(3);
    renameSync(`${png}.away`, png);
  });

  it("clears everything but the options after a success", async () => {
    await s.page.getByRole("button", { name: "Export 2 images to PDF" }).click();
    await s.page.getByRole("button", { name: "Clear All & Start New" }).click();
    await expect.poll(() => s.page.locator(".file-list").textContent()).toBe("No files added yet.");
    expect(await s.page.locator(".batch-complete").count()).toBe(0);
    expect(await s.page.getByRole("button", { name: "Export 0 images to PDF" }).isDisabled()).toBe(true);
    expect(await s.page.getByText("1×1 grid").count()).toBe(0);
    expect(existsSync(join(s.temp, "album.pdf"))).toBe(true);
  });
});
