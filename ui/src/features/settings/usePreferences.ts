// The page's side of the saved preferences: read once at start, then written whenever one of the
// remembered values changes. Nothing is written before the read has finished, so a slow start
// never overwrites the saved values with the initial ones.
import { useEffect, useRef } from "react";
import { getPreferences, setPreferences } from "../../bridge";
import { preferencesKey, preferencesOf } from "../../state/preferences";
import { usePageState, useStore } from "../../state/store";

export function usePreferences() {
  const store = useStore();
  useEffect(() => {
    let live = true;
    void getPreferences().then((reply) => {
      if (live) store.dispatch({ type: "preferencesLoaded", preferences: reply.ok ? reply.value : null });
    });
    return () => {
      live = false;
    };
  }, [store]);

  const settings = usePageState((s) => s.settings);
  const saved = useRef<string | null>(null);
  const key = settings.preferences === "read" ? preferencesKey(settings) : null;
  useEffect(() => {
    if (key === null || key === saved.current) return;
    saved.current = key;
    // A failed write is not worth interrupting the user for; the next change writes again.
    void setPreferences(preferencesOf(store.getState().settings));
  }, [key, store]);
}
