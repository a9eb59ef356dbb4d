import { screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { installFakeBridge, refusal } from "../../testing/fakeBridge";
import { renderFeature } from "../../testing/render";
import { AboutDialog } from "./AboutDialog";

describe("the About dialog", () => {
  it("shows the version the window tells, opens the site's pages and says why one would not open", async () => {
    const bridge = installFakeBridge({
      version: () => "1.0.0",
      open_website: ({ url }) => (url === "https://vantorel.example/privacy" ? refusal("no web browser") : null),
    });
    const onClose = vi.fn();
    const { user } = renderFeature(<AboutDialog onClose={onClose} />);
    expect(await screen.findByText("Version 1.0.0 · © Vantorel")).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Close" }));

    await user.click(screen.getByRole("button", { name: "Privacy Policy ↗" }));
    expect(screen.getByText("no web browser")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Terms of Service ↗" }));
    expect(screen.queryByText("no web browser")).toBeNull();
    expect(bridge.named("open_website").map((c) => c.args.url)).toEqual([
      "https://vantorel.example/privacy", "https://vantorel.example/terms",
    ]);
    await user.keyboard("{Escape}");
    expect(onClose).toHaveBeenCalledOnce();
  });
});
