// The settings panel's rules: what the lossless hint says, the starting values of each compression
// and resize choice, how the background colour is written, and how a preset is named and stored.
import type { CompressionMode, ImageFormat, JobConfig, Preset, ResizeMode } from "../../bridge";

export function losslessHint(format: ImageFormat): string {
  if (format === "gif") {
    return "GIF can only show 256 colors. Photos with many colors will look flatter or blotchy after converting. " +
      "GIF works best for simple graphics, logos and icons. For photos, choose JPEG, PNG or WebP instead.";
  }
  if (format === "bmp") {
    return "BMP files are not compressed, so they come out much bigger than the same picture saved as PNG, JPEG " +
      "or WebP. There is no quality slider, and no detail is lost. Choose BMP only if another program " +
      "specifically needs it.";
  }
  const name = format === "webp" ? "Lossless WebP" : format.toUpperCase();
  const text = `${name} is lossless, so there is no quality slider. Your picture keeps every detail exactly as it ` +
    "is, and the app already makes the file as small as it can without losing any. If you choose to resize or " +
    "crop above, that still changes the picture.";
  if (format !== "tiff") return text;
  return `${text} TIFF files are usually large. That is normal for the format, which is made for printing and archiving.`;
}

// A choice of compression mode keeps the value already set in that mode, else starts afresh.
export function compressionFor(mode: CompressionMode["mode"], current: CompressionMode): CompressionMode {
  if (mode === current.mode) return current;
  return mode === "quality" ? { mode, quality: 85 } : { mode, maxKb: 200 };
}

// Each resize choice starts from fixed values; a crop starts as the whole previewed picture.
export function resizeFor(
  mode: ResizeMode["mode"], size: { width?: number; height?: number } | undefined,
): ResizeMode {
  switch (mode) {
    case "original": return { mode };
    case "percentage": return { mode, percent: 50 };
    case "fitWithin": return { mode, width: 1920, height: 1080 };
    case "exactStretch": return { mode, width: 800, height: 600 };
    case "crop": return { mode, x: 0, y: 0, width: size?.width ?? 1, height: size?.height ?? 1 };
  }
}

export function colorToHex(rgb: readonly [number, number, number]): string {
  return `#${rgb.map((c) => c.toString(16).padStart(2, "0")).join("")}`;
}

export function hexToColor(hex: string): [number, number, number] | null {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex);
  if (!m) return null;
  return [parseInt(m[1]!, 16), parseInt(m[2]!, 16), parseInt(m[3]!, 16)];
}

// A preset name as it is stored: trimmed, then cut to 60 characters.
export const kMaxPresetName = 60;
export function presetName(text: string): string {
  return Array.from(text.trim()).slice(0, kMaxPresetName).join("");
}

// Saving under a name already used replaces that preset and moves it to the end.
export function withPreset(presets: readonly Preset[], name: string, config: JobConfig): Preset[] {
  return [...presets.filter((p) => p.name !== name), { name, config }];
}
