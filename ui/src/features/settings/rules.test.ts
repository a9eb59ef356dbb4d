import { describe, expect, it } from "vitest";
import type { CompressionMode } from "../../bridge";
import { initialConfig } from "../../state/settings";
import { colorToHex, compressionFor, hexToColor, losslessHint, presetName, resizeFor, withPreset } from "./rules";

describe("compression choices", () => {
  it.each<[string, CompressionMode["mode"], CompressionMode, CompressionMode]>([
    ["first switch to a size limit gives 200 KB", "targetSize", { mode: "quality", quality: 60 }, { mode: "targetSize", maxKb: 200 }],
    ["back to quality gives 85", "quality", { mode: "targetSize", maxKb: 50 }, { mode: "quality", quality: 85 }],
    ["quality again keeps the value", "quality", { mode: "quality", quality: 60 }, { mode: "quality", quality: 60 }],
    ["size again keeps the value", "targetSize", { mode: "targetSize", maxKb: 50 }, { mode: "targetSize", maxKb: 50 }],
  ])("%s", (_, mode, current, want) => expect(compressionFor(mode, current)).toEqual(want));
});

describe("losslessHint", () => {
  it.each([
    ["png", /^PNG is lossless, so there is no quality slider\. .* that still changes the picture\.$/],
    ["webp", /^Lossless WebP is lossless, so/],
    ["tiff", /still changes the picture\. TIFF files are usually large\. That is normal for the format, which is made for printing and archiving\.$/],
    ["gif", /^GIF can only show 256 colors\./],
    ["bmp", /^BMP files are not compressed,/],
  ] as const)("%s", (format, want) => expect(losslessHint(format)).toMatch(want));
});

describe("resize choices", () => {
  it.each([
    ["crop of a previewed 4000 × 3000 file", "crop", { width: 4000, height: 3000 }, { mode: "crop", x: 0, y: 0, width: 4000, height: 3000 }],
    ["crop with no size known", "crop", undefined, { mode: "crop", x: 0, y: 0, width: 1, height: 1 }],
    ["percentage", "percentage", undefined, { mode: "percentage", percent: 50 }],
    ["fit", "fitWithin", undefined, { mode: "fitWithin", width: 1920, height: 1080 }],
    ["stretch", "exactStretch", undefined, { mode: "exactStretch", width: 800, height: 600 }],
    ["original", "original", undefined, { mode: "original" }],
  ] as const)("%s", (_, mode, size, want) => expect(resizeFor(mode, size)).toEqual(want));
});

describe("background colour", () => {
  it.each<[[number, number, number], string]>([
    [[255, 255, 255], "#ffffff"],
    [[0, 10, 171], "#000aab"],
  ])("%j is %s and back", (rgb, hex) => {
    expect(colorToHex(rgb)).toBe(hex);
    expect(hexToColor(hex)).toEqual(rgb);
  });
  it("refuses a malformed colour", () => expect(hexToColor("#12345")).toBeNull());
});

describe("presets", () => {
  it.each([
    ["trimmed", "  web  ", "web"],
    ["only spaces is no name", "   ", ""],
    ["cut to 60 characters", "x".repeat(70), "x".repeat(60)],
  ])("name %s", (_, text, want) => expect(presetName(text)).toBe(want));

  it("saving an existing name replaces it and moves it to the end", () => {
    const png = { ...initialConfig, targetFormat: "png" as const };
    const list = [{ name: "a", config: initialConfig }, { name: "b", config: initialConfig }];
    expect(withPreset(list, "a", png)).toEqual([{ name: "b", config: initialConfig }, { name: "a", config: png }]);
  });
});
