// Set-up of the component tests: a fresh document and no fake bridge left over between tests, and
// what jsdom, which lays nothing out, lacks: <dialog> shown modally and scrolling into view.
import { cleanup } from "@testing-library/react";
import { afterEach, vi } from "vitest";
import { removeFakeBridge } from "./fakeBridge";

afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.restoreAllMocks();
});

// jsdom knows <dialog> but cannot show it modally; opening and closing are all the page asks of it.
const dialog = HTMLDialogElement.prototype;
if (typeof dialog.showModal !== "function") {
  dialog.showModal = function showModal(this: HTMLDialogElement) {
    this.setAttribute("open", "");
  };
}
if (typeof dialog.close !== "function") {
  dialog.close = function close(this: HTMLDialogElement) {
    this.removeAttribute("open");
  };
}

// Nothing is laid out, so there is nothing to scroll.
if (typeof Element.prototype.scrollIntoView !== "function") Element.prototype.scrollIntoView = () => {};
