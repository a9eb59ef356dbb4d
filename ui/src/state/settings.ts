// The job settings and where outputs go, as the settings panel edits them and the preferences
// keep them.
import type { JobConfig, Preset } from "../bridge";

// Where an output goes: nowhere yet, a default the page worked out (which a later default may
// replace), or the user's own choice, which stays until the list is emptied.
export type OutputPlace = { kind: "unset" } | { kind: "default" | "chosen"; path: string };

export const unset: OutputPlace = { kind: "unset" };

export function placePath(place: OutputPlace): string | null {
  return place.kind === "unset" ? null : place.path;
}

export interface SettingsState {
  config: JobConfig;
  outputDir: OutputPlace;
  presets: Preset[];
  // Nothing is derived from the list or written back before the saved preferences have been read.
  preferences: "reading" | "read";
}

export const initialConfig: JobConfig = {
  targetFormat: "jpeg",
  compression: { mode: "quality", quality: 85 },
  webpLossless: false,
  resize: { mode: "original" },
  stripColorProfile: false,
  jpegBackground: [255, 255, 255],
};

export const initialSettings: SettingsState = {
  config: initialConfig,
  outputDir: unset,
  presets: [],
  preferences: "reading",
};
