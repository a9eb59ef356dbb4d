// File names from an older system: Latin-1 bytes that are not UTF-8. The page holds each such
// byte as a lone surrogate (U+DC80 to U+DCFF), shows it as a replacement mark, and sends the path
// back unchanged, so the native side reads, converts and names the very file.
import { copyFileSync, existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { corpus, haveCorpus, Session } from "./harness";

// A file name as the file system holds it: text with each "\udcXX" as the byte XX. Node names files
// by Buffer when they are not UTF-8.
const onDisk = (path: string): Buffer =>
  Buffer.concat(path.split(/([\udc80-\udcff])/).map((piece, i) =>
    i % 2 === 1 ? Buffer.from([piece.charCodeAt(0) - 0xdc00]) : Buffer.from(piece)));

describe.runIf(haveCorpus)("names that are not UTF-8", () => {
  let s: Session;
  let folder: string;
  beforeAll(async () => {
    s = await Session.open();
    folder = join(s.temp, "d\udcfcr");
    mkdirSync(onDisk(folder), { recursive: true });
  });
  afterAll(async () => s?.close());

  it("are checked, shown, converted and named after their source", async () => {
    const source = join(folder, "caf\udce9.png");
    copyFileSync(corpus("png-iccp.png"), onDisk(source));
    await s.addFiles([source]);
    const row = s.rows().first();
    await expect.poll(() => row.locator(".file-meta").textContent()).toBe("57×57");
    expect(await row.locator(".file-name").textContent()).toBe("caf\ufffd.png");
    expect(await row.locator(".file-name").getAttribute("title")).toBe(join(s.temp, "d\ufffdr", "caf\ufffd.png"));
    await row.locator("img.file-thumb").waitFor();
    expect(await s.page.locator(".output-dir-text").textContent()).toBe(join(s.temp, "d\ufffdr"));

    await row.click();
    await s.page.getByRole("button", { name: "Process image" }).click();
    const saved = s.page.locator(".saved-path");
    await saved.waitFor();
    expect(await saved.textContent()).toBe(`Saved to ${join(s.temp, "d\ufffdr", "caf\ufffd.jpg")}`);
    expect(existsSync(onDisk(join(folder, "caf\udce9.jpg")))).toBe(true);
    expect(s.driver.calls.find((c) => c.command === "process_file")?.args).toMatchObject({ path: source, outputDir: folder });
    await s.page.locator("img[alt='Processed preview']").waitFor();
    await s.screenshot("names-converted");
  });

  it("come in through a dropped folder with their sub-folder", async () => {
    const below = join(folder, "\udce9t\udce9");
    mkdirSync(onDisk(below));
    copyFileSync(corpus("png-iccp.png"), onDisk(join(below, "na\udcefve.png")));
    await s.drop([below]);
    await expect.poll(() => s.rows().count()).toBe(2);
    expect(await s.rows().nth(1).locator(".file-name").textContent()).toBe("na\ufffdve.png");
    await expect.poll(() => s.rows().nth(1).locator(".file-meta").textContent()).toBe("57×57");
  });

  it("go into a PDF whose own name is not UTF-8", async () => {
    await s.page.getByRole("tab", { name: "Export to PDF" }).click();
    const chosen = join(folder, "M\udce4dchen.pdf");
    s.answers.save_file = () => chosen;
    await s.page.getByRole("button", { name: "Choose…" }).click();
    await expect.poll(() => s.page.locator(".output-dir-text").textContent())
      .toBe(join(s.temp, "d\ufffdr", "M\ufffddchen.pdf"));
    await s.page.getByRole("button", { name: "Export 2 images to PDF" }).click();
    const done = s.page.locator(".batch-complete.success");
    await expect.poll(() => done.locator(".batch-title").textContent()).toBe("PDF exported: 2 images, 2 pages");
    expect(await done.locator(".batch-path").textContent()).toBe(join(s.temp, "d\ufffdr", "M\ufffddchen.pdf"));
    expect(existsSync(onDisk(chosen))).toBe(true);
    expect(s.driver.calls.find((c) => c.command === "export_images_to_pdf")?.args).toMatchObject({
      paths: [join(folder, "caf\udce9.png"), join(folder, "\udce9t\udce9", "na\udcefve.png")],
      outputPath: chosen,
    });
  });
});
