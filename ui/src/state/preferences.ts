// What the page remembers between runs, and which changes are worth writing down.
import { windowSize } from "../../../product.json";
import type { Preferences } from "../bridge";
import type { PageState } from "./page";

// The window's size is not the page's to know; the stored values stay at the defaults, which the
// native side reads from the same file.
const kWindowWidth = windowSize.width;
const kWindowHeight = windowSize.height;

export function preferencesOf(state: PageState): Preferences {
  const { compression } = state.config;
  return {
    lastOutputDir: state.outputDir,
    defaultFormat: state.config.targetFormat,
    defaultQuality: compression.mode === "quality" ? compression.quality : 85,
    stripColorProfile: state.config.stripColorProfile,
    windowWidth: kWindowWidth,
    windowHeight: kWindowHeight,
    presets: state.presets,
  };
}

// The values whose change is saved. Resize, background and lossless are left out on purpose:
// they are per-job choices, and a crop drag must never cause a write.
export function preferencesKey(state: PageState): string {
  const { config } = state;
  return JSON.stringify([
    state.outputDir, config.targetFormat, config.compression, config.stripColorProfile, state.presets,
  ]);
}
