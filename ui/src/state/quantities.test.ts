import { describe, expect, it } from "vitest";
import { formatBytes, formatElapsed } from "./quantities";

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1048575, "1024.0 KB"],
    [1048576, "1.00 MB"],
    [5 * 1048576 + 524288, "5.50 MB"],
  ])("%i bytes", (n, want) => expect(formatBytes(n)).toBe(want));
});

describe("formatElapsed", () => {
  it.each([
    [0, "0s"],
    [59, "59s"],
    [60, "1m 0s"],
    [61, "1m 1s"],
    [3725, "62m 5s"],
  ])("%i seconds", (s, want) => expect(formatElapsed(s)).toBe(want));
});
