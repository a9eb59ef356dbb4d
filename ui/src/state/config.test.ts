import { describe, expect, it } from "vitest";
import type { CompressionMode, ImageFormat } from "../bridge";
import { isLossy, jobConfigToSend } from "./config";
import { initialConfig } from "./settings";

const limit: CompressionMode = { mode: "targetSize", maxKb: 150 };
const quality: CompressionMode = { mode: "quality", quality: 40 };

describe("the settings sent for a job", () => {
  it.each<[ImageFormat, boolean, CompressionMode, CompressionMode]>([
    // No quality to search over: the hidden size limit would fail every conversion.
    ["png", false, limit, { mode: "quality", quality: 85 }],
    ["tiff", false, limit, { mode: "quality", quality: 85 }],
    ["gif", false, limit, { mode: "quality", quality: 85 }],
    ["bmp", false, limit, { mode: "quality", quality: 85 }],
    ["webp", true, limit, { mode: "quality", quality: 85 }],
    // A quality the user set is sent as it stands, whatever the format.
    ["png", false, quality, quality],
    // Formats with a quality keep their size limit.
    ["jpeg", false, limit, limit],
    ["avif", false, limit, limit],
    ["webp", false, limit, limit],
  ])("%s (lossless WebP %s) with %o sends %o", (targetFormat, webpLossless, compression, want) => {
    const config = { ...initialConfig, targetFormat, webpLossless, compression };
    const sent = jobConfigToSend(config);
    expect(sent).toEqual({ ...config, compression: want });
    // The page's own settings are left alone, so the limit is there again for a lossy format.
    expect(config.compression).toBe(compression);
  });

  it.each([
    ["jpeg", false, true], ["avif", false, true], ["webp", false, true], ["webp", true, false],
    ["png", false, false], ["tiff", false, false], ["gif", false, false], ["bmp", false, false],
  ] as const)("%s lossless=%s has a quality knob: %s", (targetFormat, webpLossless, want) => {
    expect(isLossy({ targetFormat, webpLossless })).toBe(want);
  });
});
