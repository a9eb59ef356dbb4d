import { describe, expect, it } from "vitest";
import { isSuppressedShortcut } from "./windowGuards";

const key = (k: string, mods: { ctrl?: boolean; meta?: boolean; shift?: boolean } = {}) =>
  ({ key: k, ctrlKey: !!mods.ctrl, metaKey: !!mods.meta, shiftKey: !!mods.shift });

describe("isSuppressedShortcut", () => {
  it.each([
    ["F5", key("F5"), true],
    ["F12", key("F12"), true],
    ["Control+R", key("r", { ctrl: true }), true],
    ["Control+Shift+R (capital)", key("R", { ctrl: true, shift: true }), true],
    ["Command+P", key("p", { meta: true }), true],
    ["Control+S", key("s", { ctrl: true }), true],
    ["Control+U", key("u", { ctrl: true }), true],
    ["Control+J", key("J", { ctrl: true }), true],
    ["Control+Shift+I", key("I", { ctrl: true, shift: true }), true],
    ["Control+I alone", key("i", { ctrl: true }), false],
    ["plain r", key("r"), false],
    ["Control+C", key("c", { ctrl: true }), false],
    ["Control+A", key("a", { ctrl: true }), false],
    ["F1", key("F1"), false],
  ])("%s", (_, e, want) => expect(isSuppressedShortcut(e)).toBe(want));
});
