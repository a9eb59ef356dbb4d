import { screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { FileEntry } from "../../state/files";
import { filesAsTheyAre, installFakeBridge, settle } from "../../testing/fakeBridge";
import { byDefault } from "../../testing/pageState";
import { renderFeature } from "../../testing/render";
import { useFileDrops } from "./actions";
import { FileList } from "./FileList";

// The list as the page has it, with files dropped on the window joining it.
function ListWithDrops() {
  useFileDrops();
  return <FileList />;
}

const rows = () => within(screen.getByRole("listbox", { name: "Files" })).getAllByRole("option");

describe("the file list", () => {
  it("adds dropped files once, checks them in one call and shows what the check found", async () => {
    const bridge = installFakeBridge({
      get_preview: ({ path }) => `data:image/png;base64,${String(path)}`,
      expand_paths: filesAsTheyAre,
      validate_files: () => [
        { path: "/in/a.png", valid: true, error: null, format: "png", width: 3, height: 4 },
        { path: "/in/b.gif", valid: false, error: "file is truncated", format: null, width: null, height: null },
      ],
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    renderFeature(<ListWithDrops />, { settings: { preferences: "read", outputDir: byDefault("/out") } });
    expect(screen.getByText("No files added yet.")).toBeTruthy();
    await settle();
    bridge.emit("file-drop", { type: "drop", paths: ["/in/a.png", "/in/b.gif", "/in/a.png"] });

    await waitFor(() => expect(within(rows()[0]!).queryByText("3×4")).not.toBeNull());
    const refused = within(rows()[1]!);
    expect(refused.getByText("invalid").className).toContain("badge");
    expect(refused.getByText("file is truncated")).toBeTruthy();
    expect(bridge.named("validate_files").map((c) => c.args)).toEqual([{ paths: ["/in/a.png", "/in/b.gif"] }]);
    // A view that cannot report what is visible asks for every thumbnail at once.
    await waitFor(() => expect(document.querySelectorAll("img.file-thumb")).toHaveLength(2));

    bridge.emit("file-drop", { type: "drop", paths: ["/in/a.png"] });
    await settle();
    expect(rows()).toHaveLength(2);
    expect(bridge.named("validate_files")).toHaveLength(1);
  });

  it("is worked by its keys: the arrows preview, Delete removes and hands on to the next row", async () => {
    installFakeBridge({ get_preview: () => "data:image/png;base64," });
    const files: FileEntry[] = ["a", "b", "c"].map((n) => ({ path: `/in/${n}.jpg`, name: `${n}.jpg`, status: "pending" }));
    const { user, store } = renderFeature(<FileList />, { list: { files } });
    const list = screen.getByRole("listbox", { name: "Files" });
    list.focus();

    await user.keyboard("{ArrowDown}");
    expect(store.getState().list.previewPath).toBe("/in/b.jpg");
    expect(rows()[1]!.getAttribute("aria-selected")).toBe("true");
    expect(list.getAttribute("aria-activedescendant")).toBe(rows()[1]!.id);

    await user.keyboard("{Delete}");
    expect(rows().map((row) => within(row).getByTitle(/^\/in\//).textContent)).toEqual(["a.jpg", "c.jpg"]);
    expect(list.getAttribute("aria-activedescendant")).toBe(rows()[1]!.id);
    await user.keyboard("{End}{Enter}");
    expect(store.getState().list.previewPath).toBe("/in/c.jpg");
  });

  it("offers Retry on a failed row only while no job runs", async () => {
    const bridge = installFakeBridge({ get_preview: () => "data:image/png;base64," });
    const failed: FileEntry = { path: "/in/a.jpg", name: "a.jpg", status: "error", error: "could not read file: gone" };
    const { user, store } = renderFeature(<FileList />, {
      list: { files: [failed] },
      settings: { preferences: "read", outputDir: byDefault("/out") },
      convert: { job: { phase: "processing", path: "/in/other.jpg", stage: null, startedAt: 0 } },
    });
    const retry = within(rows()[0]!).getByText("Retry");
    expect(retry.getAttribute("title")).toBe("Wait for the current file to finish processing first");
    await user.click(retry);
    expect(bridge.named("process_file")).toEqual([]);

    store.dispatch({ type: "processingFinished", path: "/in/other.jpg", outcome: { ok: false, error: "cancelled" } });
    await user.click(await screen.findByText("Retry"));
    expect(bridge.named("process_file").map((c) => c.args.path)).toEqual(["/in/a.jpg"]);
  });
});
