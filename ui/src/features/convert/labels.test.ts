import { describe, expect, it } from "vitest";
import { noTally, type BatchSummary } from "../../state/conversion";
import { batchTitle, emptyFoldersNote, sizeChange } from "./labels";

const summary = (total: number, converted: number, failed: number, stopped = false): BatchSummary =>
  ({ phase: "finished", total, stopped, seconds: 0, tally: { ...noTally, converted, failed } });

describe("a batch's summary", () => {
  it.each<[string, BatchSummary, string]>([
    ["every file converted", summary(12, 12, 0), "Converted 12 files"],
    ["one file", summary(1, 1, 0), "Converted 1 file"],
    ["some failed", summary(12, 10, 2), "Converted 10 of 12 files"],
    ["a file removed before its turn", summary(3, 2, 0), "Converted 2 of 3 files"],
    ["cancelled with files left", summary(12, 3, 0, true), "Cancelled: 3 of 12 files converted"],
    ["cancelled as the last file finished anyway", summary(2, 2, 0, true), "Converted 2 files"],
  ])("title when %s", (_, batch, want) => expect(batchTitle(batch)).toBe(want));

  it.each([
    ["smaller", 2048, 512, "Size: 2.0 KB → 512 B, 75% smaller"],
    ["larger", 1000, 1500, "Size: 1000 B → 1.5 KB, 50% larger"],
    ["unchanged", 1000, 1000, "Size: 1000 B → 1000 B, 0% smaller"],
    ["from empty files, without a percentage", 0, 10, "Size: 0 B → 10 B"],
  ])("sizes %s", (_, before, after, want) => expect(sizeChange(before, after)).toBe(want));
});

describe("the note on folders that held no image", () => {
  it.each([
    ["one", ["/photos/2019"], "No images found in 2019"],
    ["one given with a trailing separator", ["/photos/2019/"], "No images found in 2019"],
    ["the root", ["/"], "No images found in /"],
    ["two", ["/a/scans", "/b/raw"], "No images found in 2 folders: scans, raw"],
    ["many, cut", ["/1", "/2", "/3", "/4", "/5"], "No images found in 5 folders: 1, 2, 3 and 2 more"],
  ])("%s", (_, folders, want) => expect(emptyFoldersNote(folders)).toBe(want));
});
