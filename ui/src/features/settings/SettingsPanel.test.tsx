import { screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { ImageFormat } from "../../bridge";
import { initialConfig, placePath } from "../../state/settings";
import { installFakeBridge } from "../../testing/fakeBridge";
import { byDefault, type PageParts } from "../../testing/pageState";
import { renderFeature } from "../../testing/render";
import { SettingsPanel } from "./SettingsPanel";

const ready: PageParts = { settings: { preferences: "read", outputDir: byDefault("/out") } };

// Which of the format-dependent controls a format shows.
// The lossless hint is named by its first two words; its texts have a table of their own.
type Controls = { quality: boolean; lossless: boolean; background: string | null; hint: string | null; tiffNote: boolean };
const none: Controls = { quality: false, lossless: false, background: null, hint: null, tiffNote: false };

function shown(): Controls {
  const background = screen.queryByText(/^Background color for/);
  const hint = document.querySelector(".setting-group .hint");
  return {
    quality: screen.queryByRole("slider", { name: /^Quality: / }) !== null,
    lossless: screen.queryByRole("checkbox", { name: "Lossless" }) !== null,
    background: background?.textContent ?? null,
    hint: hint?.textContent?.split(" ").slice(0, 2).join(" ") ?? null,
    tiffNote: screen.queryByText(/^Color profile preservation isn't available for TIFF yet/) !== null,
  };
}

describe("the settings panel", () => {
  const transparent = "Background color for transparent areas";
  const semi = "Background color for semi-transparent areas. Fully transparent pixels stay transparent.";
  it.each<[ImageFormat, Partial<Controls>]>([
    ["jpeg", { quality: true, background: transparent }],
    ["avif", { quality: true }],
    ["webp", { quality: true, lossless: true }],
    ["png", { hint: "PNG is" }],
    ["tiff", { hint: "TIFF is", tiffNote: true }],
    ["gif", { hint: "GIF can", background: semi }],
    ["bmp", { hint: "BMP files" }],
  ])("shows the controls of %s", async (format, want) => {
    installFakeBridge();
    const { user, store } = renderFeature(<SettingsPanel />, ready);
    await user.selectOptions(screen.getByRole("combobox", { name: "Format" }), format);
    expect(store.getState().settings.config.targetFormat).toBe(format);
    expect(shown()).toEqual({ ...none, ...want });
  });

  it("hides the quality of lossless WebP and offers a size limit only where there is a quality", async () => {
    installFakeBridge();
    const { user, store } = renderFeature(<SettingsPanel />, { ...ready, settings: {
      ...ready.settings, config: { ...initialConfig, targetFormat: "webp" },
    } });
    await user.click(screen.getByRole("radio", { name: "Max file size" }));
    expect(screen.getByRole("textbox", { name: "Max file size in KB" })).toHaveProperty("value", "200");
    await user.click(screen.getByRole("checkbox", { name: "Lossless" }));
    expect(screen.queryByRole("radio", { name: "Max file size" })).toBeNull();
    expect(shown().hint).toBe("Lossless WebP");
    // The limit is kept for when a lossy format comes back.
    expect(store.getState().settings.config.compression).toEqual({ mode: "targetSize", maxKb: 200 });
  });

  it("saves, applies and deletes presets, asking before a delete", async () => {
    const bridge = installFakeBridge({ messageBox: () => false });
    const { user, store } = renderFeature(<SettingsPanel />, ready);
    await user.selectOptions(screen.getByRole("combobox", { name: "Format" }), "png");
    await user.click(screen.getByRole("button", { name: "Save as…" }));
    const dialog = screen.getByRole("dialog", { name: "Save preset" });
    const save = within(dialog).getByRole("button", { name: "Save" });
    await user.type(within(dialog).getByRole("textbox", { name: "Preset name" }), "   ");
    expect(save).toHaveProperty("disabled", true);
    await user.type(within(dialog).getByRole("textbox", { name: "Preset name" }), "web  ");
    await user.click(save);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(store.getState().settings.presets).toEqual([{ name: "web", config: { ...initialConfig, targetFormat: "png" } }]);

    const presets = screen.getByRole("combobox", { name: "Presets" });
    await user.selectOptions(screen.getByRole("combobox", { name: "Format" }), "gif");
    expect(presets).toHaveProperty("value", "");
    await user.selectOptions(presets, "web");
    expect(store.getState().settings.config.targetFormat).toBe("png");

    await user.click(screen.getByRole("button", { name: "Delete selected preset" }));
    expect(bridge.named("messageBox").map((c) => c.args)).toEqual([{
      title: "Vantorel Image Tools", message: 'Delete the preset "web"?', okLabel: "Delete", cancelLabel: "Cancel",
      kind: "warning",
    }]);
    // Answered "Cancel": the preset and its selection stay.
    expect(store.getState().settings.presets).toHaveLength(1);
    expect(presets).toHaveProperty("value", "web");
    bridge.answers.messageBox = () => true;
    await user.click(screen.getByRole("button", { name: "Delete selected preset" }));
    expect(store.getState().settings.presets).toEqual([]);
    expect(document.activeElement).toBe(presets);
  });

  it("takes the output folder from the folder dialog", async () => {
    const bridge = installFakeBridge({ chooseFolder: () => "/picked" });
    const { user, store } = renderFeature(<SettingsPanel />, ready);
    await user.click(screen.getByRole("button", { name: "Choose…" }));
    expect(bridge.named("chooseFolder")).toHaveLength(1);
    expect(screen.getByTitle("/picked").textContent).toBe("/picked");
    expect(store.getState().settings.outputDir).toEqual({ kind: "chosen", path: "/picked" });
    bridge.answers.chooseFolder = () => null;
    await user.click(screen.getByRole("button", { name: "Choose…" }));
    expect(placePath(store.getState().settings.outputDir)).toBe("/picked");
  });

  it("starts a crop as the previewed picture and keeps typed values inside it", async () => {
    installFakeBridge();
    const { user, store } = renderFeature(<SettingsPanel />, {
      ...ready,
      list: { files: [{ path: "/in/a.jpg", name: "a.jpg", status: "pending", info: { width: 600, height: 450 } }], previewPath: "/in/a.jpg" },
    });
    await user.click(screen.getByRole("radio", { name: "Crop" }));
    const field = (name: string) => screen.getByRole("textbox", { name });
    const values = () => ["Crop X", "Crop Y", "Crop width", "Crop height"].map((n) => (field(n) as HTMLInputElement).value);
    expect(values()).toEqual(["0", "0", "600", "450"]);

    // The box fills the picture, so it cannot move until it is made smaller.
    await user.clear(field("Crop X"));
    await user.type(field("Crop X"), "700{Enter}");
    expect(values()).toEqual(["0", "0", "600", "450"]);
    await user.clear(field("Crop width"));
    await user.type(field("Crop width"), "200{Enter}");
    await user.clear(field("Crop X"));
    await user.type(field("Crop X"), "700{Enter}");
    expect(values()).toEqual(["400", "0", "200", "450"]);
    expect(store.getState().settings.config.resize).toEqual({ mode: "crop", x: 400, y: 0, width: 200, height: 450 });
  });
});
