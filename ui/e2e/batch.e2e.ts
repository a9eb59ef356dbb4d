// "Convert all" over a folder copied from the corpus: the folder added with "Add folder…", its
// images converted one at a time into the same sub-folders below the output folder, on past a file
// that fails, and summed up at the end; and Cancel in the middle of a run.
import { copyFileSync, existsSync, mkdirSync, renameSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { axeViolations, blocking, describeViolations } from "./axe";
import { corpus, haveCorpus, Session } from "./harness";

// Contrast is measured on what is drawn: a bar still growing would count as faint.
const settled = (s: Session) =>
  s.page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running" ||
    a.effect?.getTiming().iterations === Infinity));

async function expectAxeClean(s: Session, state: string) {
  await settled(s);
  const violations = await axeViolations(s.page);
  console.info(`axe, ${state}: ${violations.length ? `\n  ${describeViolations(violations)}` : "no violations"}`);
  expect(blocking(violations), state).toEqual([]);
}

// Every "Converting k of n" the page shows, in order, recorded in the page as it changes.
async function recordProgress(s: Session) {
  await s.page.evaluate(() => {
    const seen: string[] = [];
    (window as unknown as { __progress: string[] }).__progress = seen;
    new MutationObserver(() => {
      const text = document.querySelector("[role=progressbar]")?.getAttribute("aria-valuetext");
      if (text && seen.at(-1) !== text) seen.push(text);
    }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  });
}
const progress = (s: Session) => s.page.evaluate(() => (window as unknown as { __progress: string[] }).__progress);

// A folder tree of corpus files under the session's own folder, from "relative path: corpus name".
function layOut(root: string, files: Record<string, string>) {
  for (const [path, source] of Object.entries(files)) {
    const to = join(root, path);
    mkdirSync(dirname(to), { recursive: true });
    if (source === "") writeFileSync(to, "not a picture\n");
    else copyFileSync(corpus(source), to);
  }
}

describe.runIf(haveCorpus)("converting a folder", () => {
  let s: Session;
  let album: string;
  let out: string;
  beforeAll(async () => {
    s = await Session.open();
    album = join(s.temp, "album");
    out = join(s.temp, "converted");
    layOut(album, {
      "photo-2.jpg": "jpeg-exif-orientation-1-landscape-600x450.jpg",
      "photo-10.jpg": "jpeg-exif-orientation-6-landscape-600x450.jpg",
      "Picos.jpg": "jpeg-photo-8mp-picos-de-europa-420.jpg",
      "graphic.png": "png-exif-chunk-before-idat.png",
      "hopper.gif": "gif-hopper.gif",
      "notes.txt": "",
      ".hidden.jpg": "jpeg-exif-orientation-1-letter-f.jpg",
      ".cache/thumb.jpg": "jpeg-exif-orientation-1-letter-f.jpg",
      "2021/broken.jpg": "jpeg-truncated.jpg",
      "2021/june/crop.bmp": "bmp-24bit-photo-crop.bmp",
      "2021/june/progressive.jpg": "jpeg-progressive.jpg",
    });
  });
  afterAll(async () => s?.close());

  it("adds the images inside a chosen folder, recursively and in name order, leaving hidden ones out", async () => {
    s.answers.choose_folder = (options) => (options.multiple ? [album] : out);
    await s.page.getByRole("button", { name: "Add folder…" }).click();
    await expect.poll(() => s.rows().count()).toBe(8);
    expect(await s.rows().locator(".file-name").allTextContents()).toEqual([
      "broken.jpg", "crop.bmp", "progressive.jpg", "graphic.png", "hopper.gif", "photo-2.jpg", "photo-10.jpg", "Picos.jpg",
    ]);
    expect(s.shellCalls.find((c) => c.name === "choose_folder")?.options).toEqual({ title: "Add Folder", multiple: true });
    await expect.poll(() => s.rows().nth(0).locator(".badge").textContent()).toBe("invalid");
    // One walk and one validation, whatever the folder holds.
    expect([s.driver.count("expand_paths"), s.driver.count("validate_files")]).toEqual([1, 1]);
    // Outputs go beside their sources unless the user picks a folder: the folder chosen is the default.
    expect(await s.page.locator(".output-dir-row .output-dir-text").textContent()).toBe(album);
    await expect.poll(() => s.page.getByRole("button", { name: "Convert all (7)" }).isEnabled()).toBe(true);
  });

  it("converts every valid file, one at a time, into the same sub-folders, on past a failure, and sums it up", async () => {
    await s.page.locator(".output-dir-row").getByRole("button", { name: "Choose…" }).click();
    await expect.poll(() => s.page.locator(".output-dir-row .output-dir-text").textContent()).toBe(out);
    // A file that goes missing after it was checked fails in the middle of the run.
    renameSync(join(album, "photo-2.jpg"), join(album, "photo-2.away"));
    await recordProgress(s);
    await s.page.getByRole("button", { name: "Convert all (7)" }).click();
    await expect.poll(() => s.page.getByRole("progressbar", { name: "Converting all" }).count()).toBe(1);
    await expectAxeClean(s, "converting all");
    expect(await s.page.getByLabel("Format").isDisabled()).toBe(true);
    const summary = s.page.locator(".batch-complete");
    await summary.waitFor({ timeout: 120_000 });

    expect(await summary.locator(".batch-title").textContent()).toBe("Converted 6 of 7 files");
    expect(await summary.getByRole("listitem").allTextContents()).toEqual(["Converted: 6", "Failed: 1", "Kept originals: 0"]);
    expect(await summary.getByText(/^Size: /).textContent()).toMatch(/^Size: [\d.]+ [KM]?B → [\d.]+ [KM]?B, \d+% (smaller|larger)$/);
    expect(await summary.locator(".hint").textContent()).toMatch(/^Took (\d+m )?\d+s$/);
    expect(await progress(s)).toEqual([1, 2, 3, 4, 5, 6, 7].map((k) => `Converting ${k} of 7`));

    const calls = s.driver.calls.filter((c) => c.command === "process_file").map((c) => c.args as { path: string; outputDir: string });
    expect(calls.map((c) => [c.path.slice(album.length + 1), c.outputDir])).toEqual([
      ["2021/june/crop.bmp", join(out, "2021/june")],
      ["2021/june/progressive.jpg", join(out, "2021/june")],
      ["graphic.png", out], ["hopper.gif", out], ["photo-2.jpg", out], ["photo-10.jpg", out], ["Picos.jpg", out],
    ]);
    expect(s.driver.mostAtOnce("process_file")).toBe(1);
    for (const written of ["2021/june/crop.jpg", "2021/june/progressive.jpg", "graphic.jpg", "hopper.jpg", "photo-10.jpg", "Picos.jpg"]) {
      expect(existsSync(join(out, written)), written).toBe(true);
    }
    expect(existsSync(join(out, "2021/broken.jpg"))).toBe(false);
    expect(await s.rows().locator(".badge").allTextContents()).toEqual([
      "invalid", "output ready", "output ready", "output ready", "output ready", "error", "output ready", "output ready",
    ]);
    await summary.scrollIntoViewIfNeeded();
    await s.screenshot("15-batch-summary");
    await expectAxeClean(s, "the batch's summary");

    await summary.getByRole("button", { name: "Open folder" }).click();
    await expect.poll(() => s.driver.count("open_output_folder")).toBe(1);
    expect(s.driver.calls.at(-1)?.args).toEqual({ path: out });
  });

  it("says so when a chosen folder holds no image, and adds nothing", async () => {
    const empty = join(s.temp, "Empty scans");
    layOut(empty, { "readme.txt": "" });
    s.answers.choose_folder = () => [empty];
    await s.page.getByRole("button", { name: "Add folder…" }).click();
    await expect.poll(() => s.page.locator(".drop-note").textContent()).toBe("No images found in Empty scans");
    expect(await s.rows().count()).toBe(8);
    await s.screenshot("17-folder-without-images");
    await expectAxeClean(s, "a folder without images");
  });
});

describe.runIf(haveCorpus)("cancelling Convert all", () => {
  let s: Session;
  beforeAll(async () => {
    s = await Session.open();
  });
  afterAll(async () => s?.close());

  it("ends the file under way as cancelled and leaves the rest waiting", async () => {
    const photos = ["a", "b", "c"].map((n) => s.stage("jpeg-photo-8mp-picos-de-europa-420.jpg", `${n}.jpg`));
    await s.addFiles(photos);
    await expect.poll(() => s.rows().nth(2).locator(".file-meta").textContent()).toBe("3264×2448");
    // AVIF takes seconds for a photo this size: time enough to cancel the first file.
    await s.page.getByLabel("Format").selectOption("avif");
    await s.page.getByRole("button", { name: "Convert all (3)" }).click();
    await expect.poll(() => s.page.locator(".progress-file").textContent()).toMatch(/^a\.jpg · (Decoding image|Encoding)/);
    expect(await s.focused()).toBe("button Cancel");
    await s.screenshot("16-batch-running");
    await s.page.keyboard.press("Enter");
    const summary = s.page.locator(".batch-complete");
    await summary.waitFor({ timeout: 60_000 });
    expect(await summary.locator(".batch-title").textContent()).toBe("Cancelled: 0 of 3 files converted");
    expect(await s.rows().locator(".badge").count()).toBe(0);
    expect([s.driver.count("process_file"), s.driver.count("cancel_processing")]).toEqual([1, 1]);
    // The focus follows the run to its summary instead of falling to the page.
    expect(await s.focused()).toBe("button Open folder");
    await expectAxeClean(s, "a cancelled batch's summary");
    await expect.poll(() => s.page.getByRole("button", { name: "Convert all (3)" }).isEnabled()).toBe(true);
  });
});
