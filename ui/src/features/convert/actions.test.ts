import { afterEach, describe, expect, it } from "vitest";
import { initialConfig } from "../../state/settings";
import { createStore } from "../../state/store";
import { installFakeBridge, refusal, removeFakeBridge, settle } from "../../testing/fakeBridge";
import { byDefault, pageState } from "../../testing/pageState";
import { createConvertActions, validateBatch } from "./actions";

afterEach(removeFakeBridge);

const files = [
  { path: "/in/a.jpg", name: "a.jpg", status: "pending" as const },
  { path: "/in/b.jpg", name: "b.jpg", status: "pending" as const },
];

function setup() {
  const bridge = installFakeBridge();
  const store = createStore(pageState({ settings: { preferences: "read", outputDir: byDefault("/out") }, list: { files } }));
  return { bridge, store, actions: createConvertActions(store) };
}

describe("converting", () => {
  it("starts one job however quickly it is asked twice", async () => {
    const { bridge, actions } = setup();
    void actions.processFile("/in/a.jpg");
    void actions.processFile("/in/a.jpg");
    void actions.processFile("/in/b.jpg");
    await settle();
    expect(bridge.named("process_file").map((c) => c.args)).toEqual([
      { path: "/in/a.jpg", config: initialConfig, outputDir: "/out" },
    ]);
  });

  it("shows the stages of its own file, then the result, and stops listening", async () => {
    const { bridge, store, actions } = setup();
    const run = actions.processFile("/in/a.jpg");
    await settle();
    bridge.emit("process-progress", { path: "/in/b.jpg", stage: "Encoding" });
    bridge.emit("process-progress", { path: "/in/a.jpg", stage: "Decoding image" });
    expect(store.getState().convert.job).toMatchObject({ phase: "processing", path: "/in/a.jpg", stage: "Decoding image" });
    const result = { outputPath: "/out/a.jpg", bytesBefore: 9, bytesAfter: 5, width: 2, height: 1,
      keptOriginalEncoding: false, targetSizeMissed: false };
    bridge.named("process_file")[0]!.resolve(result);
    await run;
    expect(store.getState().list.files[0]).toMatchObject({ status: "done", result });
    expect(store.getState().convert.job).toEqual({ phase: "idle" });
    expect(bridge.listening("process-progress")).toBe(0);
  });

  it.each([
    ["cancelled", { status: "pending" }],
    ["could not encode image: out of memory", { status: "error", error: "could not encode image: out of memory" }],
  ])("a failure %j", async (text, want) => {
    const { bridge, store, actions } = setup();
    const run = actions.processFile("/in/a.jpg");
    await settle();
    bridge.named("process_file")[0]!.reject(text);
    await run;
    expect(store.getState().list.files[0]).toEqual({ path: "/in/a.jpg", name: "a.jpg", ...want });
  });

  it("does nothing without an output folder, or for a file no longer listed", async () => {
    const { bridge, store, actions } = setup();
    const noFolder = createStore(pageState({ list: { files } }));
    await createConvertActions(noFolder).processFile("/in/a.jpg");
    store.dispatch({ type: "fileRemoved", path: "/in/a.jpg" });
    await actions.processFile("/in/a.jpg");
    expect(bridge.named("process_file")).toEqual([]);
  });

  it("a refused cancel lets the user ask again", async () => {
    const { bridge, store, actions } = setup();
    void actions.processFile("/in/a.jpg");
    await settle();
    const cancel = actions.requestCancel();
    expect(store.getState().convert.job.phase).toBe("cancelling");
    bridge.named("cancel_processing")[0]!.reject("no job");
    await cancel;
    expect(store.getState().convert.job.phase).toBe("processing");
  });
});

describe("a batch", () => {
  it("keeps a single file waiting while it holds the queue, even between two of its files", async () => {
    const { bridge, store, actions } = setup();
    store.dispatch({ type: "batchStarted", paths: ["/in/b.jpg"], startedAt: 0 });
    await actions.processFile("/in/a.jpg");
    await actions.convertAll();
    expect(bridge.named("process_file")).toEqual([]);
  });

  it("passes over a file removed before its turn", async () => {
    const { bridge, store, actions } = setup();
    const batch = actions.convertAll();
    await settle();
    store.dispatch({ type: "fileRemoved", path: "/in/b.jpg" });
    bridge.named("process_file")[0]!.reject("could not read file: gone");
    await batch;
    expect(bridge.named("process_file")).toHaveLength(1);
    expect(store.getState().convert.batch).toMatchObject({ phase: "finished", total: 2, stopped: false });
  });
});

describe("adding files", () => {
  it("validates only the new paths, in one call", async () => {
    const { bridge, store, actions } = setup();
    const run = actions.addFiles(["/in/a.jpg", "/in/c.png", "/in/c.png", "/in/d.gif"]);
    expect(bridge.named("validate_files").map((c) => c.args)).toEqual([{ paths: ["/in/c.png", "/in/d.gif"] }]);
    bridge.named("validate_files")[0]!.resolve([
      { path: "/in/c.png", valid: true, error: null, format: "png", width: 3, height: 4 },
      { path: "/in/d.gif", valid: false, error: null, format: "gif", width: null, height: null },
    ]);
    await run;
    expect(store.getState().list.files.slice(2)).toEqual([
      { path: "/in/c.png", name: "c.png", status: "pending", info: { format: "png", width: 3, height: 4 } },
      { path: "/in/d.gif", name: "d.gif", status: "invalid", error: "Unsupported file" },
    ]);
  });

  it("validates a large drop in batches the native side accepts", async () => {
    const { bridge, store, actions } = setup();
    bridge.answers.validate_files = (args) =>
      (args as { paths: string[] }).paths.map((path) => ({ path, valid: true, error: null, format: "png", width: 1, height: 1 }));
    const paths = Array.from({ length: 2 * validateBatch + 5 }, (_, i) => `/drop/${i}.png`);
    await actions.addFiles(paths);
    expect(bridge.named("validate_files").map((c) => (c.args as { paths: string[] }).paths.length)).toEqual([
      validateBatch, validateBatch, 5,
    ]);
    expect(validateBatch).toBeLessThanOrEqual(10_000);
    expect(store.getState().list.files.filter((f) => f.info).map((f) => f.path)).toEqual(paths);
  });

  it("a failed validation leaves the rows pending", async () => {
    const { bridge, store, actions } = setup();
    const run = actions.addFiles(["/in/c.png"]);
    bridge.named("validate_files")[0]!.reject("could not start a worker");
    await run;
    expect(store.getState().list.files[2]).toEqual({ path: "/in/c.png", name: "c.png", status: "pending" });
  });
});

describe("adding folders", () => {
  const found = [
    { path: "/photos/2021/june/b.jpg", subdir: "2021/june" },
    { path: "/photos/c.jpg", subdir: "" },
    { path: "/in/x.jpg", subdir: "" },
  ];

  it("adds the images a folder holds, each with its sub-folder, in one walk and one validation", async () => {
    const { bridge, store, actions } = setup();
    bridge.answers.expand_paths = () => found;
    bridge.answers.validate_files = () => [];
    await actions.addPaths(["/photos", "/in/x.jpg"]);
    expect(bridge.named("expand_paths").map((c) => c.args)).toEqual([{ paths: ["/photos", "/in/x.jpg"] }]);
    expect(bridge.named("validate_files").map((c) => c.args)).toEqual([{ paths: found.map((f) => f.path) }]);
    expect(store.getState().list.files.slice(2)).toEqual([
      { path: "/photos/2021/june/b.jpg", name: "b.jpg", subdir: "2021/june", status: "pending" },
      { path: "/photos/c.jpg", name: "c.jpg", status: "pending" },
      { path: "/in/x.jpg", name: "x.jpg", status: "pending" },
    ]);
  });

  it("names the folders that held no image until the next addition", async () => {
    const { bridge, store, actions } = setup();
    bridge.answers.validate_files = () => [];
    // "/locked" could not be listed: the walk returns it as it is, for validation to judge.
    bridge.answers.expand_paths = () => [...found, { path: "/locked", subdir: "" }];
    await actions.addPaths(["/photos", "/photos-old", "/empty/", "/locked", "/in/x.jpg"]);
    expect(store.getState().list.emptyFolders).toEqual(["/photos-old", "/empty/"]);
    bridge.answers.openFiles = () => ["/in/y.jpg"];
    await actions.browseFiles();
    expect(store.getState().list.emptyFolders).toEqual([]);
  });

  it("without the walk, adds the paths as they are for validation to judge", async () => {
    const { bridge, store, actions } = setup();
    bridge.answers.expand_paths = () => refusal("could not start a worker");
    bridge.answers.validate_files = () => [];
    await actions.addPaths(["/photos"]);
    expect(bridge.named("validate_files").map((c) => c.args)).toEqual([{ paths: ["/photos"] }]);
    expect(store.getState().list.files.map((f) => f.path)).toEqual(["/in/a.jpg", "/in/b.jpg", "/photos"]);
  });

  it("\"Add folder…\" asks for any number of folders; a cancelled dialog adds nothing", async () => {
    const { bridge, actions } = setup();
    bridge.answers.chooseFolder = () => null;
    await actions.browseFolders();
    expect(bridge.named("expand_paths")).toEqual([]);
    bridge.answers.chooseFolder = () => ["/photos", "/scans"];
    bridge.answers.expand_paths = () => [];
    await actions.browseFolders();
    expect(bridge.named("chooseFolder").map((c) => c.args)).toEqual([
      { title: "Add Folder", multiple: true }, { title: "Add Folder", multiple: true },
    ]);
    expect(bridge.named("expand_paths").map((c) => c.args)).toEqual([{ paths: ["/photos", "/scans"] }]);
  });
});
