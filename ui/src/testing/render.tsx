// Draws a feature as the page does, inside a page state of the test's making.
import { render, type RenderResult } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactElement } from "react";
import { createStore, StoreContext, type Store } from "../state/store";
import { pageState, type PageParts } from "./pageState";

export function renderFeature(ui: ReactElement, parts: PageParts = {}): RenderResult & {
  store: Store;
  user: ReturnType<typeof userEvent.setup>;
} {
  const store = createStore(pageState(parts));
  const user = userEvent.setup();
  const result = render(<StoreContext.Provider value={store}>{ui}</StoreContext.Provider>);
  return { ...result, store, user };
}
