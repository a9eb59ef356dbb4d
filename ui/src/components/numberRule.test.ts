import { describe, expect, it } from "vitest";
import { commitNumber } from "./numberRule";

const maxKb = { min: 1, max: 102400, integer: true };
const margin = { min: 0, max: 144 };

describe("commitNumber", () => {
  it.each([
    ["0 commits the lower bound", "0", 200, maxKb, { report: 1, text: "1" }],
    ["above the upper bound commits it", "200000", 200, maxKb, { report: 102400, text: "102400" }],
    ["letters revert", "abc", 200, maxKb, { report: null, text: "200" }],
    ["empty reverts", "   ", 200, maxKb, { report: null, text: "200" }],
    ["hex is not a number here", "0x10", 200, maxKb, { report: null, text: "200" }],
    ["exponent is not a number here", "1e3", 200, maxKb, { report: null, text: "200" }],
    ["the same value reports nothing", " 200 ", 200, maxKb, { report: null, text: "200" }],
    ["a whole-number field rounds", "12.6", 200, maxKb, { report: 13, text: "13" }],
    ["a fractional field keeps the fraction", "12.5", 24, margin, { report: 12.5, text: "12.5" }],
    ["negative margin commits zero", "-3", 24, margin, { report: 0, text: "0" }],
    ["no upper bound", "99999", 5, { min: 1 }, { report: 99999, text: "99999" }],
  ])("%s", (_, text, current, bounds, want) => expect(commitNumber(text, current, bounds)).toEqual(want));
});
