import { describe, expect, it } from "vitest";
import { baseName, joinPath, joinSubfolder, parentFolder, readable, walkedFolder } from "./paths";

// A name that is not UTF-8 reaches the page with each stray byte as a lone surrogate.
describe("readable", () => {
  it.each([
    ["plain text is itself", "/home/ana/caf\u00e9 \u{1F4F7}.png", "/home/ana/caf\u00e9 \u{1F4F7}.png"],
    ["a stray byte shows as the replacement mark", "/home/ana/caf\udce9.png", "/home/ana/caf\ufffd.png"],
    ["each one on its own", "\udce9\udce9x\ud800", "\ufffd\ufffdx\ufffd"],
    ["a pair is one character, kept", "\ud83d\udcf7\udcf7", "\u{1F4F7}\ufffd"],
  ])("%s", (_, text, want) => expect(readable(text)).toBe(want));

  // The bridge sends arguments as JSON text: the path goes back with its escape, byte for byte.
  it("leaves the path itself to travel as it came", () => {
    const path = "/home/ana/M\udce4dchen.png";
    expect(baseName(path)).toBe("M\udce4dchen.png");
    expect(JSON.stringify({ path })).toBe('{"path":"/home/ana/M\\udce4dchen.png"}');
    expect((JSON.parse(JSON.stringify({ path })) as { path: string }).path).toBe(path);
  });
});

describe("baseName", () => {
  it.each([
    ["unix path", "/home/ana/pics/a.jpg", "a.jpg"],
    ["windows path", "C:\\pics\\b.png", "b.png"],
    ["mixed separators, the later one wins", "C:\\pics/sub\\c.gif", "c.gif"],
    ["bare name", "d.bmp", "d.bmp"],
    ["trailing separator keeps the whole path", "/home/ana/", "/home/ana/"],
  ])("%s", (_, path, want) => expect(baseName(path)).toBe(want));
});

describe("parentFolder", () => {
  it.each([
    ["unix path", "/home/ana/a.jpg", "/home/ana"],
    ["windows path", "C:\\pics\\a.jpg", "C:\\pics"],
    ["file in a drive's root gives the bare drive", "C:\\a.jpg", "C:"],
    ["file in the unix root gives empty text", "/a.jpg", ""],
    ["slash after backslash", "C:\\pics/x/a.jpg", "C:\\pics/x"],
    ["bare name is its own folder", "a.jpg", "a.jpg"],
  ])("%s", (_, path, want) => expect(parentFolder(path)).toBe(want));
});

describe("joinPath", () => {
  it.each([
    ["unix folder", "/out", "images.pdf", "/out/images.pdf"],
    ["unix folder with trailing slash", "/out/", "images.pdf", "/out/images.pdf"],
    ["windows folder", "C:\\out", "images.pdf", "C:\\out\\images.pdf"],
    ["windows folder with trailing backslash", "C:\\out\\", "images.pdf", "C:\\out\\images.pdf"],
    ["a backslash anywhere makes it windows", "C:\\a/b", "x.pdf", "C:\\a/b\\x.pdf"],
  ])("%s", (_, folder, name, want) => expect(joinPath(folder, name)).toBe(want));
});

describe("joinSubfolder", () => {
  it.each([
    ["no sub-folder is the folder itself", "/out", "", "/out"],
    ["each piece joined", "/out", "2021/june", "/out/2021/june"],
    ["a windows folder keeps its separator", "C:\\out", "2021/june", "C:\\out\\2021\\june"],
  ])("%s", (_, folder, subdir, want) => expect(joinSubfolder(folder, subdir)).toBe(want));
});

describe("walkedFolder", () => {
  it.each([
    ["a file directly inside", "/photos/c.jpg", "", "/photos"],
    ["the sub-folders come off", "/photos/2021/june/b.jpg", "2021/june", "/photos"],
    ["a walk from the root", "/2021/b.jpg", "2021", "/"],
    ["a folder named like the sub-folder only in part", "/photos/xjune/b.jpg", "june", "/photos/xjune"],
  ])("%s", (_, path, subdir, want) => expect(walkedFolder(path, subdir)).toBe(want));
});
