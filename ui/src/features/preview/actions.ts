// What the user does in the preview pane. Its native calls, the pictures and the size estimate,
// are made by the hooks of usePreviewData.ts.
import { useMemo } from "react";
import { roundCropRect, type CropRect } from "../../state/crop";
import { useStore, type Store } from "../../state/store";

export interface PreviewActions {
  // A rectangle the crop editor let go of, in source pixels.
  commitCrop: (rect: CropRect) => void;
}

export function createPreviewActions(store: Store): PreviewActions {
  return {
    commitCrop(rect) {
      const { config } = store.getState().settings;
      // The user may have left crop mode while dragging in the expanded view.
      if (config.resize.mode !== "crop") return;
      const { x, y, w, h } = roundCropRect(rect);
      store.dispatch({ type: "configReplaced", config: { ...config, resize: { mode: "crop", x, y, width: w, height: h } } });
    },
  };
}

export function usePreviewActions(): PreviewActions {
  const store = useStore();
  return useMemo(() => createPreviewActions(store), [store]);
}
