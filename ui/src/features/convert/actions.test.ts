import { afterEach, describe, expect, it } from "vitest";
import { initialConfig } from "../../state/settings";
import { createStore } from "../../state/store";
import { installFakeBridge, removeFakeBridge, settle } from "../../testing/fakeBridge";
import { byDefault, pageState } from "../../testing/pageState";
import { createConvertActions } from "./actions";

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

  it("a failed validation leaves the rows pending", async () => {
    const { bridge, store, actions } = setup();
    const run = actions.addFiles(["/in/c.png"]);
    bridge.named("validate_files")[0]!.reject("could not start a worker");
    await run;
    expect(store.getState().list.files[2]).toEqual({ path: "/in/c.png", name: "c.png", status: "pending" });
  });
});
