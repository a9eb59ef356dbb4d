import { act, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { JobConfig, ProcessResult } from "../../bridge";
import type { FileEntry } from "../../state/files";
import { initialConfig } from "../../state/settings";
import { installFakeBridge, refusal, type Answer } from "../../testing/fakeBridge";
import { type PageParts } from "../../testing/pageState";
import { renderFeature } from "../../testing/render";
import { PreviewPane } from "./PreviewPane";
import { kEstimateDelayMs } from "./usePreviewData";

const source: FileEntry = { path: "/in/a.jpg", name: "a.jpg", status: "pending", info: { format: "jpeg", width: 600, height: 450 } };
const result: ProcessResult = {
  outputPath: "/out/a.jpg", bytesBefore: 4096, bytesAfter: 2048, width: 300, height: 225,
  keptOriginalEncoding: true, targetSizeMissed: false,
};

const showing = (file: FileEntry, config: Partial<JobConfig> = {}): PageParts => ({
  list: { files: [file], previewPath: file.path },
  settings: { preferences: "read", config: { ...initialConfig, ...config } },
});

// Pictures of the source answer at once; those of an output as the test says.
const pictures = (output: Answer = () => "data:image/jpeg;base64,out"): Answer => (args) =>
  args.path === "/in/a.jpg" ? "data:image/jpeg;base64,in" : output(args);

const flush = () => act(async () => {});
const passEstimateDelay = () => act(async () => vi.advanceTimersByTime(kEstimateDelayMs));
const estimateCaption = () => document.querySelector(".estimate")?.textContent;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
});

describe("the preview pane", () => {
  it("shows the estimate of the latest settings, not a late one of earlier settings", async () => {
    const bridge = installFakeBridge({ get_preview: pictures() });
    const { store } = renderFeature(<PreviewPane />, showing(source));
    await flush();
    expect(bridge.named("estimate_output_size")).toEqual([]);
    await passEstimateDelay();
    expect(estimateCaption()).toBe("Estimating output size…");

    const lower = { ...initialConfig, compression: { mode: "quality" as const, quality: 40 } };
    await act(async () => store.dispatch({ type: "configReplaced", config: lower }));
    await passEstimateDelay();
    const [first, second] = bridge.named("estimate_output_size");
    expect(second?.args).toEqual({ path: "/in/a.jpg", config: lower });
    await act(async () => first!.resolve(999_999));
    expect(estimateCaption()).toBe("Estimating output size…");
    await act(async () => second!.resolve(1536));
    expect(estimateCaption()).toBe("Estimated output: ~1.5 KB");

    // An equal copy of the settings is no reason to ask again.
    await act(async () => store.dispatch({ type: "configReplaced", config: { ...lower } }));
    await passEstimateDelay();
    expect(bridge.named("estimate_output_size")).toHaveLength(2);
  });

  it.each<[string, PageParts, string]>([
    ["AVIF, slow to encode", showing(source, { targetFormat: "avif" }),
      "AVIF is CPU-intensive to encode -- click Process to see the exact output size."],
    ["a crop, which changes as it is dragged", showing(source, { resize: { mode: "crop", x: 0, y: 0, width: 9, height: 9 } }), " "],
    ["a refused file", showing({ path: "/in/b.gif", name: "b.gif", status: "invalid", error: "file is truncated" }), " "],
    ["a file being converted", showing({ ...source, status: "processing" }), " "],
  ])("asks for no estimate for %s", async (_, parts, caption) => {
    const bridge = installFakeBridge({ get_preview: pictures() });
    renderFeature(<PreviewPane />, parts);
    await flush();
    await passEstimateDelay();
    expect(bridge.named("estimate_output_size")).toEqual([]);
    expect(estimateCaption()).toBe(caption);
  });

  it.each<[string, FileEntry, Answer, string]>([
    ["not converted yet", source, pictures(), "Not processed yet"],
    ["a failed conversion", { ...source, status: "error", error: "x" }, pictures(), "Processing failed"],
    ["an output that cannot be shown", { ...source, status: "done", result }, pictures(() => refusal("could not decode image: gone")), "Preview unavailable"],
  ])("says what stands in for the output of %s", async (_, file, answer, placeholder) => {
    installFakeBridge({ get_preview: answer });
    renderFeature(<PreviewPane />, showing(file));
    await flush();
    const processed = screen.getByRole("heading", { name: "Processed" }).closest(".preview-column") as HTMLElement;
    expect(within(processed).getByText(placeholder)).toBeTruthy();
    expect(within(processed).queryByRole("img")).toBeNull();
  });

  it("shows a converted file beside its source, with its size and notes", async () => {
    const bridge = installFakeBridge({ get_preview: pictures() });
    renderFeature(<PreviewPane />, showing({ ...source, status: "done", result }));
    await flush();
    expect(screen.getByRole("img", { name: "Original preview" }).getAttribute("src")).toBe("data:image/jpeg;base64,in");
    expect(screen.getByRole("img", { name: "Processed preview" }).getAttribute("src")).toBe("data:image/jpeg;base64,out");
    expect(bridge.named("get_preview").map((c) => c.args)).toEqual([
      { path: "/in/a.jpg", maxDim: 480 }, { path: "/out/a.jpg", maxDim: 480 },
    ]);
    expect(screen.getByText("600×450 · 4.0 KB")).toBeTruthy();
    expect(screen.getByText("300×225 · 2.0 KB")).toBeTruthy();
    expect(screen.getByText(/^Kept the original encoding/)).toBeTruthy();
    expect(screen.queryByText(/^Couldn't reach the size limit/)).toBeNull();
  });

  it("moves and resizes the crop by keys, one screen pixel of the source per press", async () => {
    // The picture is drawn 300 px wide, half its width: a press moves an edge 2 source pixels.
    vi.spyOn(HTMLImageElement.prototype, "clientWidth", "get").mockReturnValue(300);
    installFakeBridge({ get_preview: pictures() });
    const { store, user } = renderFeature(<PreviewPane />, showing(source, {
      resize: { mode: "crop", x: 0, y: 0, width: 300, height: 450 },
    }));
    vi.useRealTimers();
    await flush();
    const box = screen.getByRole("application", { name: "Crop area" });
    box.focus();
    await user.keyboard("{ArrowRight}{Shift>}{ArrowLeft}{/Shift}{Control>}{ArrowRight}{/Control}{ArrowUp}");
    expect(store.getState().settings.config.resize).toEqual({ mode: "crop", x: 22, y: 0, width: 298, height: 450 });
    expect(box.textContent).toMatch(/^298×450 at 22, 0\./);

    // The expanded view is a dialog with its own box over the same crop.
    await user.click(screen.getByRole("button", { name: "⤢ Expand" }));
    const dialog = screen.getByRole("dialog", { name: "Original" });
    expect(within(dialog).getByRole("application", { name: "Crop area" }).textContent).toMatch(/^298×450 at 22, 0\./);
    await user.click(within(dialog).getByRole("button", { name: "Done" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
