import { act, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { ProcessResult } from "../../bridge";
import type { FileEntry } from "../../state/files";
import { initialConfig, unset } from "../../state/settings";
import { installFakeBridge, refusal } from "../../testing/fakeBridge";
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
