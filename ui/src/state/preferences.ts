// What the page remembers between runs, and which changes are worth writing down.
import { windowSize } from "../../../product.json";
import type { Preferences } from "../bridge";
import { placePath, type SettingsState } from "./settings";

// The window's size is not the page's to know; the stored values stay at the defaults, which the
// native side reads from the same file.
const kWindowWidth = windowSize.width;
const kWindowHeight = windowSize.height;

export function preferencesOf(settings: SettingsState): Preferences {
  const { config } = settings;
  const { compression } = config;
  return {
    lastOutputDir: placePath(settings.outputDir),
    defaultFormat: config.targetFormat,
    defaultQuality: compression.mode === "quality" ? compression.quality : 85,
    stripColorProfile: config.stripColorProfile,
    windowWidth: kWindowWidth,
    windowHeight: kWindowHeight,
    presets: settings.presets,
  };
}

// The values whose change is saved. Resize, background and lossless are left out on purpose:
// they are per-job choices, and a crop drag must never cause a write.
export function preferencesKey(settings: SettingsState): string {
  const { config } = settings;
  return JSON.stringify([
    placePath(settings.outputDir), config.targetFormat, config.compression, config.stripColorProfile, settings.presets,
  ]);
}
