// The page state lives outside React so that an async flow can read what is current at the
// moment it acts (the settings and folder of a conversion, the list when a reply lands) rather
// than what its closure saw when it started.
import { createContext, useContext, useSyncExternalStore } from "react";
import { initialPageState, pageReducer, type Action, type PageState } from "./page";

export interface Store {
  getState: () => PageState;
  dispatch: (action: Action) => void;
  subscribe: (listener: () => void) => () => void;
}

export function createStore(initial: PageState = initialPageState): Store {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    getState: () => state,
    dispatch(action) {
      const next = pageReducer(state, action);
      if (next === state) return;
      state = next;
      for (const listener of Array.from(listeners)) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export const StoreContext = createContext<Store | null>(null);

export function useStore(): Store {
  const store = useContext(StoreContext);
  if (!store) throw new Error("the page state is not provided");
  return store;
}

// The part of the state a component draws from; it draws again only when that part changes. The
// selector returns a part the reducer keeps (or a plain value), never a new object of its own.
export function usePageState<T>(select: (state: PageState) => T): T {
  const store = useStore();
  return useSyncExternalStore(store.subscribe, () => select(store.getState()));
}
