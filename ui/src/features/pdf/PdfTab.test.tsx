import { act, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { FileEntry } from "../../state/files";
import { initialPdfOptions } from "../../state/pdf";
import { installFakeBridge, refusal } from "../../testing/fakeBridge";
import { byDefault, type PageParts } from "../../testing/pageState";
import { renderFeature } from "../../testing/render";
import { PdfTab } from "./PdfTab";

const files: FileEntry[] = [
  { path: "/p/a.jpg", name: "a.jpg", status: "done", result: {
    outputPath: "/p/a (1).jpg", bytesBefore: 9, bytesAfter: 5, width: 6, height: 4,
    keptOriginalEncoding: false, targetSizeMissed: false,
  } },
  { path: "/p/b.gif", name: "b.gif", status: "invalid", error: "file is truncated" },
  { path: "/p/c.png", name: "c.png", status: "pending" },
];
const exported = { outputPath: "/p/images.pdf", imageCount: 2, pageCount: 2, bytesWritten: 900 };

const withTarget = (target: PageParts["pdf"] = { target: byDefault("/p/images.pdf") }): PageParts => ({
  list: { files },
  settings: { preferences: "read", outputDir: byDefault("/p") },
  pdf: target,
});

const button = (name: string | RegExp) => screen.getByRole("button", { name });

describe("the PDF tab", () => {
  it("exports the valid files once, shows the result, and opens or clears it", async () => {
    const bridge = installFakeBridge({
      open_output_folder: () => refusal("no viewer"),
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    const onCleared = vi.fn();
    const { user, store } = renderFeature(<PdfTab onCleared={onCleared} />, withTarget());
    expect(screen.getByText("2 pages · fit to image")).toBeTruthy();
    await user.click(button("Export 2 images to PDF"));
    expect(bridge.named("export_images_to_pdf").map((c) => c.args)).toEqual([
      { paths: ["/p/a.jpg", "/p/c.png"], options: initialPdfOptions, outputPath: "/p/images.pdf" },
    ]);
    // While it runs the button keeps the focus it had, and starts nothing more.
    expect(button("Exporting…").getAttribute("aria-disabled")).toBe("true");
    await user.click(button("Exporting…"));
    expect(bridge.named("export_images_to_pdf")).toHaveLength(1);

    await act(async () => bridge.named("export_images_to_pdf")[0]!.resolve(exported));
    expect(screen.getByText("PDF exported: 2 images, 2 pages")).toBeTruthy();
    // Beside the file chosen above, the result names the file written.
    expect(screen.getAllByText("/p/images.pdf")).toHaveLength(2);
    await user.click(button("Open PDF"));
    expect(bridge.named("open_output_folder").map((c) => c.args)).toEqual([{ path: "/p/images.pdf" }]);
    expect(screen.getByText("Could not open the PDF: no viewer")).toBeTruthy();

    await user.click(button("Clear All & Start New"));
    expect(store.getState().list.files).toEqual([]);
    expect(onCleared).toHaveBeenCalledOnce();
    expect(screen.queryByText(/^PDF exported/)).toBeNull();
    expect(button("Export 0 images to PDF")).toHaveProperty("disabled", true);
  });

  it("shows the native text when the export fails, until the next export", async () => {
    const bridge = installFakeBridge({
      export_images_to_pdf: () => refusal("/p/c.png: could not read file: gone"),
    });
    const { user } = renderFeature(<PdfTab onCleared={() => {}} />, withTarget());
    await user.click(button("Export 2 images to PDF"));
    expect(screen.getByText("PDF export failed")).toBeTruthy();
    expect(screen.getByText("/p/c.png: could not read file: gone")).toBeTruthy();
    delete bridge.answers.export_images_to_pdf;
    await user.click(button("Export 2 images to PDF"));
    expect(screen.queryByText("PDF export failed")).toBeNull();
  });

  it("asks for the file to write, suggesting one in the output folder", async () => {
    const bridge = installFakeBridge({ saveFile: () => "/elsewhere/mine.pdf" });
    const { user } = renderFeature(<PdfTab onCleared={() => {}} />, withTarget({}));
    expect(button("Export 2 images to PDF")).toHaveProperty("disabled", true);
    expect(screen.getByText("Choose an output file first, above")).toBeTruthy();
    await user.click(button("Choose…"));
    expect(bridge.named("saveFile").map((c) => c.args)).toEqual([
      { filters: [{ name: "PDF", extensions: ["pdf"] }], defaultPath: "/p/images.pdf" },
    ]);
    expect(screen.getByTitle("/elsewhere/mine.pdf")).toBeTruthy();
    expect(button("Export 2 images to PDF")).toHaveProperty("disabled", false);
  });

  it("lays a grid on pages of a fixed size, with a margin", async () => {
    installFakeBridge();
    const { user, store } = renderFeature(<PdfTab onCleared={() => {}} />, withTarget());
    const pageSize = screen.getByRole("combobox", { name: "Page size" });
    expect(screen.queryByRole("textbox", { name: "Margin in points" })).toBeNull();
    await user.click(screen.getByRole("radio", { name: "Grid of images per page" }));
    expect(Array.from((pageSize as HTMLSelectElement).options, (o) => o.text)).toEqual(["A4", "US Letter"]);
    expect(screen.getByText("1 page · A4 · 2×2 grid")).toBeTruthy();
    await user.clear(screen.getByRole("textbox", { name: "Columns" }));
    await user.type(screen.getByRole("textbox", { name: "Columns" }), "1{Enter}");
    expect(screen.getByText("1 page · A4 · 2×1 grid")).toBeTruthy();
    await user.clear(screen.getByRole("textbox", { name: "Margin in points" }));
    await user.type(screen.getByRole("textbox", { name: "Margin in points" }), "200{Enter}");
    expect(store.getState().pdf.options).toEqual({
      ...initialPdfOptions, layout: { mode: "grid", rows: 2, cols: 1 }, pageSize: "a4", marginPt: 144,
    });
  });
});
