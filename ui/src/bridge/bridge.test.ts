import { afterEach, describe, expect, it } from "vitest";
import { call, onFileDrop, onProgress, openFiles } from "./index";
import type { NativeBridge } from "./native";

type Fake = Partial<NativeBridge>;

function install(fake: Fake) {
  (globalThis as { __vantorel?: Fake }).__vantorel = fake;
}

afterEach(() => {
  delete (globalThis as { __vantorel?: Fake }).__vantorel;
});

const defaults = {
  lastOutputDir: null,
  defaultFormat: "jpeg",
  defaultQuality: 85,
  stripColorProfile: false,
  windowWidth: 1100.0,
  windowHeight: 720.0,
  presets: [],
};

describe("call", () => {
  it("passes the command name and arguments and resolves with a checked result", async () => {
    const seen: unknown[] = [];
    install({
      invoke: async (command, args) => {
        seen.push([command, args]);
        return defaults;
      },
    });
    expect(await call("get_preferences", {})).toEqual({ ok: true, value: defaults });
    expect(seen).toEqual([["get_preferences", {}]]);
  });

  it("hands the native error string over unchanged", async () => {
    install({ invoke: () => Promise.reject("could not open /x: No such file or directory") });
    expect(await call("open_output_folder", { path: "/x" })).toEqual({
      ok: false,
      error: "could not open /x: No such file or directory",
    });
  });

  it.each([
    ["a reply of the wrong shape", () => Promise.resolve({ ...defaults, defaultQuality: "85" })],
    ["a preset whose config is broken", () =>
      Promise.resolve({ ...defaults, presets: [{ name: "a", config: { targetFormat: "jpg" } }] })],
    ["a rejection that is not a string", () => Promise.reject(new Error("boom"))],
  ])("refuses %s", async (_, invoke) => {
    install({ invoke });
    expect(await call("get_preferences", {})).toEqual({
      ok: false,
      error: "unexpected reply from get_preferences",
    });
  });

  it("reports a missing bridge as a failed call", async () => {
    expect(await call("cancel_processing", {})).toEqual({
      ok: false,
      error: "unexpected reply from cancel_processing",
    });
  });
});

describe("events", () => {
  function eventBus() {
    const handlers = new Map<string, (payload: unknown) => void>();
    const fake: Fake = {
      listen: async (event, handler) => {
        handlers.set(event, handler);
        return () => handlers.delete(event);
      },
    };
    return { fake, emit: (event: string, payload: unknown) => handlers.get(event)?.(payload) };
  }

  it("passes well-formed progress payloads and drops others", async () => {
    const bus = eventBus();
    install(bus.fake);
    const got: unknown[] = [];
    const subscribed = await onProgress((p) => got.push(p));
    if (!subscribed.ok) throw new Error(subscribed.error);
    bus.emit("process-progress", { path: "/a.jpg", stage: "Encoding" });
    bus.emit("process-progress", { path: "/a.jpg" });
    bus.emit("process-progress", "Encoding");
    subscribed.value();
    bus.emit("process-progress", { path: "/a.jpg", stage: "Saving file" });
    expect(got).toEqual([{ path: "/a.jpg", stage: "Encoding" }]);
  });

  it("reports drops with their paths and ignores the other drag phases", async () => {
    const bus = eventBus();
    install(bus.fake);
    const drops: string[][] = [];
    await onFileDrop((paths) => drops.push(paths));
    bus.emit("file-drop", { type: "enter", paths: [] });
    bus.emit("file-drop", { type: "drop", paths: ["/p/a.png", "/p/b c.jpg"] });
    bus.emit("file-drop", { type: "drop", paths: [3] });
    bus.emit("file-drop", { type: "leave", paths: [] });
    expect(drops).toEqual([["/p/a.png", "/p/b c.jpg"]]);
  });

  it("reports a subscription that could not be made", async () => {
    install({ listen: () => Promise.reject("no events here") });
    expect(await onProgress(() => {})).toEqual({ ok: false, error: "no events here" });
    expect((await onFileDrop(() => {})).ok).toBe(false);
  });
});

describe("dialogs", () => {
  it("asks for several files and checks the answer", async () => {
    let options: unknown;
    install({
      openFiles: async (o) => {
        options = o;
        return ["/p/a.png"];
      },
    });
    const filters = [{ name: "Images", extensions: ["jpg", "png"] }];
    expect(await openFiles({ filters })).toEqual({ ok: true, value: ["/p/a.png"] });
    expect(options).toEqual({ filters, multiple: true });
    install({ openFiles: async () => null });
    expect(await openFiles({ filters })).toEqual({ ok: true, value: null });
    install({ openFiles: async () => "/p/a.png" });
    expect((await openFiles({ filters })).ok).toBe(false);
  });
});
