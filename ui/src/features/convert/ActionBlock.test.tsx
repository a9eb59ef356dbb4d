import { act, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { ProcessResult } from "../../bridge";
import type { FileEntry } from "../../state/files";
import { initialConfig, unset } from "../../state/settings";
import { installFakeBridge, refusal, settle } from "../../testing/fakeBridge";
import { byDefault, type PageParts } from "../../testing/pageState";
import { renderFeature } from "../../testing/render";
import { ActionBlock } from "./ActionBlock";

const photo: FileEntry = { path: "/in/a.jpg", name: "a.jpg", status: "pending", info: { format: "jpeg", width: 6, height: 4 } };
const result: ProcessResult = {
  outputPath: "/out/a.jpg", bytesBefore: 9, bytesAfter: 5, width: 6, height: 4,
  keptOriginalEncoding: false, targetSizeMissed: false,
};

const previewing = (file: FileEntry, folder = byDefault("/out")): PageParts => ({
  list: { files: [file], previewPath: file.path },
  settings: { preferences: "read", outputDir: folder },
});

const button = (name: string | RegExp) => screen.getByRole("button", { name });

describe("the action block", () => {
  it("moves through a conversion that is cancelled", async () => {
    const bridge = installFakeBridge({ cancel_processing: () => null });
    const { user } = renderFeature(<ActionBlock />, previewing(photo));
    expect(screen.queryByRole("progressbar")).toBeNull();
    await user.click(button("Process image"));

    expect(bridge.named("process_file").map((c) => c.args)).toEqual([
      { path: "/in/a.jpg", config: initialConfig, outputDir: "/out" },
    ]);
    expect(button("Processing…")).toHaveProperty("disabled", true);
    const bar = screen.getByRole("progressbar", { name: "Processing" });
    expect(bar.getAttribute("aria-valuetext")).toBe("Starting…");
    await act(async () => bridge.emit("process-progress", { path: "/in/a.jpg", stage: "Encoding" }));
    expect(bar.getAttribute("aria-valuetext")).toBe("Encoding");
    expect(screen.getByText("Encoding · 0s")).toBeTruthy();

    await user.click(button("Cancel"));
    // Waiting for the job to end, the button stays (to keep the focus) but asks nothing more.
    expect(button("Cancelling…").getAttribute("aria-disabled")).toBe("true");
    await user.click(button("Cancelling…"));
    expect(bridge.named("cancel_processing")).toHaveLength(1);

    await act(async () => bridge.named("process_file")[0]!.reject("cancelled"));
    expect(button("Process image")).toHaveProperty("disabled", false);
    expect(screen.queryByRole("button", { name: /^Cancel/ })).toBeNull();
    expect(screen.queryByText(/^Failed/)).toBeNull();
  });

  it("shows where the output went, and why the folder could not be opened", async () => {
    const bridge = installFakeBridge({
      process_file: () => result,
      open_output_folder: () => refusal("no file manager"),
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { user } = renderFeature(<ActionBlock />, previewing(photo));
    await user.click(button("Process image"));
    expect(screen.getByText("Saved to /out/a.jpg")).toBeTruthy();

    await user.click(button("Open folder"));
    expect(bridge.named("open_output_folder").map((c) => c.args)).toEqual([{ path: "/out" }]);
    expect(screen.getByText("Could not open the output folder: no file manager")).toBeTruthy();
  });

  it("shows the native text of a failure", async () => {
    installFakeBridge({
      process_file: () => refusal("could not encode image: out of memory"),
    });
    const { user } = renderFeature(<ActionBlock />, previewing(photo));
    await user.click(button("Process image"));
    expect(screen.getByText("Failed: could not encode image: out of memory")).toBeTruthy();
    expect(button("Process image")).toHaveProperty("disabled", false);
  });

  it.each<[string, PageParts, boolean]>([
    ["nothing previewed", { settings: { preferences: "read", outputDir: byDefault("/out") } }, false],
    ["no output folder", previewing(photo, unset), true],
    ["a refused file", previewing({ path: "/in/b.gif", name: "b.gif", status: "invalid", error: "x" }), false],
  ])("cannot start with %s", (_, parts, asksForFolder) => {
    installFakeBridge();
    renderFeature(<ActionBlock />, parts);
    expect(button("Process image")).toHaveProperty("disabled", true);
    expect(screen.queryByText("Choose an output folder first, above") !== null).toBe(asksForFolder);
  });

  it("counts the seconds from the job's start, and from zero again for the next job", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
    try {
      const bridge = installFakeBridge();
      renderFeature(<ActionBlock />, previewing(photo));
      await act(async () => button("Process image").click());
      await act(async () => bridge.emit("process-progress", { path: "/in/a.jpg", stage: "Encoding" }));
      await act(async () => vi.advanceTimersByTime(3000));
      expect(screen.getByText("Encoding · 3s")).toBeTruthy();
      await act(async () => vi.advanceTimersByTime(60_000));
      expect(screen.getByText("Encoding · 1m 3s")).toBeTruthy();

      await act(async () => bridge.named("process_file")[0]!.resolve(result));
      await act(async () => button("Process image").click());
      expect(screen.getByText("Starting… · 0s")).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("Convert all", () => {
  const entry = (name: string, rest: Partial<FileEntry> = {}): FileEntry =>
    ({ path: `/in/${name}`, name, status: "pending", ...rest }) as FileEntry;
  const converted = (bytesBefore: number, bytesAfter: number, keptOriginalEncoding = false): ProcessResult =>
    ({ ...result, bytesBefore, bytesAfter, keptOriginalEncoding });
  const listed = (files: FileEntry[], folder = byDefault("/out")): PageParts => ({
    list: { files },
    settings: { preferences: "read", outputDir: folder },
  });

  // Settles the `index`th process_file call and lets the batch move on to its next file.
  async function answer(bridge: ReturnType<typeof installFakeBridge>, index: number, outcome: { ok: ProcessResult } | { error: string }) {
    const call = bridge.named("process_file")[index];
    if (!call) throw new Error(`no process_file call ${index}`);
    await act(async () => {
      if ("ok" in outcome) call.resolve(outcome.ok);
      else call.reject(outcome.error);
      await settle();
    });
  }

  it("converts the files not yet converted, one at a time in list order, on past a failure, and sums them up", async () => {
    const bridge = installFakeBridge({ open_output_folder: () => null });
    const files = [
      entry("a.jpg"),
      entry("b.png", { subdir: "2021/june" }),
      entry("c.gif", { status: "invalid", error: "file is truncated" }),
      entry("d.jpg", { status: "done", result }),
      entry("e.jpg", { status: "error", error: "could not read file: gone" }),
    ];
    const { user, store } = renderFeature(<ActionBlock />, listed(files));
    await user.click(button("Convert all (3)"));
    await act(settle);

    // One job at a time: the next file is asked for only once the one before has answered.
    const asked = () => bridge.named("process_file").map((c) => [c.args.path, c.args.outputDir]);
    expect(asked()).toEqual([["/in/a.jpg", "/out"]]);
    expect(button("Converting…")).toHaveProperty("disabled", true);
    expect(button("Processing…")).toHaveProperty("disabled", true);
    const bar = screen.getByRole("progressbar", { name: "Converting all" });
    expect([bar.getAttribute("aria-valuetext"), bar.getAttribute("aria-valuenow")]).toEqual(["Converting 1 of 3", "0"]);
    expect(screen.getByText("Converting 1 of 3 · 0s")).toBeTruthy();
    await act(async () => bridge.emit("process-progress", { path: "/in/a.jpg", stage: "Encoding" }));
    expect(screen.getByText("a.jpg · Encoding")).toBeTruthy();

    await answer(bridge, 0, { ok: converted(2000, 1000) });
    // A file found in a folder goes to the same sub-folder below the output folder.
    expect(asked()).toEqual([["/in/a.jpg", "/out"], ["/in/b.png", "/out/2021/june"]]);
    expect(bar.getAttribute("aria-valuenow")).toBe("1");
    await answer(bridge, 1, { error: "could not encode image: out of memory" });
    expect(asked().map(([path]) => path)).toEqual(["/in/a.jpg", "/in/b.png", "/in/e.jpg"]);
    await answer(bridge, 2, { ok: converted(1000, 1000, true) });

    expect(bridge.named("process_file")).toHaveLength(3);
    expect(store.getState().list.files.map((f) => f.status)).toEqual(["done", "error", "invalid", "done", "done"]);
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(screen.getByText("Converted 2 of 3 files")).toBeTruthy();
    expect(screen.getAllByRole("listitem").map((li) => li.textContent)).toEqual([
      "Converted: 2", "Failed: 1", "Kept originals: 1",
    ]);
    expect(screen.getByText("Size: 2.9 KB → 2.0 KB, 33% smaller")).toBeTruthy();
    // Nothing is left to convert but the failed file.
    expect(button("Convert all (1)")).toHaveProperty("disabled", false);

    await user.click(button("Open folder"));
    expect(bridge.named("open_output_folder").map((c) => c.args)).toEqual([{ path: "/out" }]);
  });

  it("Cancel ends the file under way as cancelled and leaves the rest waiting", async () => {
    const bridge = installFakeBridge({ cancel_processing: () => null });
    const { user, store } = renderFeature(<ActionBlock />, listed([entry("a.jpg"), entry("b.jpg"), entry("c.jpg")]));
    await user.click(button("Convert all (3)"));
    await act(settle);
    await answer(bridge, 0, { ok: converted(3000, 1000) });
    expect(screen.getByText("Converting 2 of 3 · 0s")).toBeTruthy();

    await user.click(button("Cancel"));
    expect(bridge.named("cancel_processing")).toHaveLength(1);
    expect(button("Cancelling…").getAttribute("aria-disabled")).toBe("true");
    await answer(bridge, 1, { error: "cancelled" });

    expect(bridge.named("process_file")).toHaveLength(2);
    expect(store.getState().list.files.map((f) => f.status)).toEqual(["done", "pending", "pending"]);
    expect(screen.getByText("Cancelled: 1 of 3 files converted")).toBeTruthy();
    expect(screen.getAllByRole("listitem").map((li) => li.textContent)).toEqual([
      "Converted: 1", "Failed: 0", "Kept originals: 0", "Not converted: 2",
    ]);
    expect(screen.getByText("Size: 2.9 KB → 1000 B, 67% smaller")).toBeTruthy();
    expect(button("Convert all (2)")).toHaveProperty("disabled", false);
  });

  it.each<[string, PageParts, string]>([
    ["without an output folder", listed([entry("a.jpg")], unset), "Convert all (1)"],
    ["with every file converted or refused", listed([entry("a.jpg", { status: "done", result }),
      entry("b.gif", { status: "invalid", error: "x" })]), "Convert all (0)"],
    ["while a file is converted on its own", { ...listed([entry("a.jpg", { status: "processing" }), entry("b.jpg")]),
      convert: { job: { phase: "processing", path: "/in/a.jpg", stage: null, startedAt: 0 } } }, "Convert all (1)"],
  ])("cannot start %s", (_, parts, label) => {
    installFakeBridge();
    renderFeature(<ActionBlock />, parts);
    expect(button(label)).toHaveProperty("disabled", true);
  });
});
