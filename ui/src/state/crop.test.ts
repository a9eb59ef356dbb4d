import { describe, expect, it } from "vitest";
import { clampCropRect, moveCropRect, resizeCropRect, roundCropRect, type CropHandle, type CropRect } from "./crop";

const r = (x: number, y: number, w: number, h: number): CropRect => ({ x, y, w, h });

describe("clampCropRect", () => {
  it.each([
    ["inside stays", r(10, 10, 50, 50), 100, 100, r(10, 10, 50, 50)],
    ["too large shrinks to the image", r(0, 0, 4000, 3000), 100, 80, r(0, 0, 100, 80)],
    ["past the right edge shifts left", r(80, 0, 50, 50), 100, 100, r(50, 0, 50, 50)],
    ["too large and offset: shrunk, then at the origin", r(30, 40, 500, 500), 100, 100, r(0, 0, 100, 100)],
  ])("%s", (_, rect, W, H, want) => expect(clampCropRect(rect, W, H)).toEqual(want));
});

describe("moveCropRect", () => {
  it.each([
    ["moves freely inside", r(10, 10, 20, 20), 5, -5, r(15, 5, 20, 20)],
    ["stops touching the right edge", r(10, 10, 20, 20), 500, 0, r(80, 10, 20, 20)],
    ["stops at the top-left corner", r(10, 10, 20, 20), -50, -50, r(0, 0, 20, 20)],
  ])("%s", (_, rect, dx, dy, want) => expect(moveCropRect(rect, dx, dy, 100, 100)).toEqual(want));
});

describe("resizeCropRect", () => {
  const start = r(20, 20, 50, 50);
  it.each<[string, CropHandle, number, number, CropRect]>([
    ["east edge grows", "e", 10, 99, r(20, 20, 60, 50)],
    ["east edge stops at the image edge", "e", 500, 0, r(20, 20, 80, 50)],
    ["east edge keeps the minimum width", "e", -500, 0, r(20, 20, 20, 50)],
    ["west edge to the right stops 20 wide", "w", 500, 0, r(50, 20, 20, 50)],
    ["west edge to the left stops at zero", "w", -500, 0, r(0, 20, 70, 50)],
    ["north edge keeps the south edge", "n", 0, 10, r(20, 30, 50, 40)],
    ["south edge stops at the image edge", "s", 0, 500, r(20, 20, 50, 80)],
    ["corner moves two edges", "nw", -5, -5, r(15, 15, 55, 55)],
    ["se corner", "se", 5, 10, r(20, 20, 55, 60)],
  ])("%s", (_, handle, dx, dy, want) => expect(resizeCropRect(start, handle, dx, dy, 100, 100)).toEqual(want));

  it.each<[string, CropHandle, CropRect]>([
    // On an image narrower than the minimum the east edge still ends at the image's edge.
    ["east edge on a 10 px image", "e", r(0, 0, 10, 10)],
    // The west clamp's upper bound would be negative here; the origin stays at zero.
    ["west edge on a 10 px image", "w", r(0, 0, 10, 10)],
    ["north edge on a 10 px image", "n", r(0, 0, 10, 10)],
  ])("%s", (_, handle, want) => expect(resizeCropRect(r(0, 0, 10, 10), handle, 3, 3, 10, 10)).toEqual(want));
});

describe("roundCropRect", () => {
  it("rounds halves up", () => expect(roundCropRect(r(0.5, 1.49, 2.5, 3.51))).toEqual(r(1, 1, 3, 4)));
});
