import { describe, expect, it } from "vitest";
import { byDefault } from "../testing/pageState";
import { preferencesKey, preferencesOf } from "./preferences";
import { initialConfig, initialSettings, unset, type SettingsState } from "./settings";

const base: SettingsState = { ...initialSettings, preferences: "read", outputDir: byDefault("/out") };
const withConfig = (patch: Partial<SettingsState["config"]>): SettingsState => ({ ...base, config: { ...initialConfig, ...patch } });

describe("what makes the preferences be written", () => {
  it.each<[string, SettingsState, boolean]>([
    ["a new folder", { ...base, outputDir: byDefault("/elsewhere") }, true],
    ["a new format", withConfig({ targetFormat: "png" }), true],
    ["a new quality", withConfig({ compression: { mode: "quality", quality: 60 } }), true],
    ["a switch to a size limit", withConfig({ compression: { mode: "targetSize", maxKb: 200 } }), true],
    ["the profile flag", withConfig({ stripColorProfile: true }), true],
    ["a new preset", { ...base, presets: [{ name: "a", config: initialConfig }] }, true],
    ["a resize alone", withConfig({ resize: { mode: "percentage", percent: 50 } }), false],
    ["a crop alone", withConfig({ resize: { mode: "crop", x: 1, y: 2, width: 3, height: 4 } }), false],
    ["a background alone", withConfig({ jpegBackground: [0, 0, 0] }), false],
    ["lossless alone", withConfig({ webpLossless: true }), false],
    ["an equal copy of the settings", withConfig({}), false],
  ])("%s", (_, changed, saves) => expect(preferencesKey(changed) !== preferencesKey(base)).toBe(saves));
});

describe("the preferences written", () => {
  it.each<[string, SettingsState, object]>([
    ["quality mode saves the quality", withConfig({ compression: { mode: "quality", quality: 42 } }),
      { defaultQuality: 42, lastOutputDir: "/out" }],
    ["size mode saves 85", withConfig({ compression: { mode: "targetSize", maxKb: 10 } }), { defaultQuality: 85 }],
    ["no folder saves null", { ...base, outputDir: unset }, { lastOutputDir: null }],
  ])("%s", (_, s, want) => {
    expect(preferencesOf(s)).toMatchObject({ ...want, windowWidth: 1100, windowHeight: 720 });
  });
});
