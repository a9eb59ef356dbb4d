import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { onFileDrop } from "./bridge";
import { AboutDialog } from "./components/AboutDialog";
import { AppHeader } from "./components/AppHeader";
import { LiveRegions } from "./LiveRegions";
import { TabBar } from "./components/TabBar";
import { ActionBlock } from "./features/convert/ActionBlock";
import { createConvertActions } from "./features/convert/actions";
import { DropZone } from "./features/convert/DropZone";
import { FileList } from "./features/convert/FileList";
import { PdfTab } from "./features/pdf/PdfTab";
import { PreviewPane } from "./features/preview/PreviewPane";
import { SettingsPanel } from "./features/settings/SettingsPanel";
import { usePreferences } from "./features/settings/usePreferences";
import { roundCropRect, type CropRect } from "./state/crop";
import { previewedFile, type Tab } from "./state/page";
import { createStore, StoreContext, usePageState, useStore } from "./state/store";

// One page state per App: after the error screen's "Try to continue" a new App starts from an
// empty list and reads the preferences again.
export function App() {
  const [store] = useState(() => createStore());
  return (
    <StoreContext.Provider value={store}>
      <Page />
    </StoreContext.Provider>
  );
}

function Page() {
  const store = useStore();
  const state = usePageState();
  usePreferences();
  const actions = useMemo(() => createConvertActions(store), [store]);
  const aboutButton = useRef<HTMLButtonElement>(null);
  const dropZone = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let live = true;
    void onFileDrop((paths) => void actions.addFiles(paths)).then((subscribed) => {
      if (!subscribed.ok) return;
      if (live) unlisten = subscribed.value;
      else subscribed.value();
    });
    return () => {
      live = false;
      unlisten?.();
    };
  }, [actions]);

  const onCrop = useCallback(
    (rect: CropRect) => {
      const { config } = store.getState();
      // The user may have left crop mode while dragging in the expanded view.
      if (config.resize.mode !== "crop") return;
      const { x, y, w, h } = roundCropRect(rect);
      store.dispatch({ type: "configReplaced", config: { ...config, resize: { mode: "crop", x, y, width: w, height: h } } });
    },
    [store],
  );

  const file = previewedFile(state);
  const processing = state.processingPath !== null;
  const compress = state.activeTab === "compress";
  return (
    <div className="app">
      <AppHeader ref={aboutButton} onAbout={() => store.dispatch({ type: "aboutOpened", open: true })} />
      <main className="app-body">
        <section className="app-left">
          <DropZone ref={dropZone} onBrowse={() => void actions.browseFiles()} />
          <FileList files={state.files} previewPath={state.previewPath} anyProcessing={processing} actions={actions} />
          {compress && <PreviewPane file={file} config={state.config} onCrop={onCrop} />}
        </section>
        <section className="app-right">
          <TabBar active={state.activeTab} onChoose={(tab: Tab) => store.dispatch({ type: "tabChosen", tab })} />
          <div key={state.activeTab} id="tab-content" className="tab-content" role="tabpanel" aria-labelledby={`tab-${state.activeTab}`}>
            {compress ? (
              <>
                <fieldset className={`settings-lock${processing ? " locked" : ""}`} disabled={processing}>
                  <SettingsPanel
                    config={state.config}
                    outputDir={state.outputDir}
                    presets={state.presets}
                    previewSize={file?.info}
                    onConfig={(config) => store.dispatch({ type: "configReplaced", config })}
                    onPresets={(presets) => store.dispatch({ type: "presetsReplaced", presets })}
                    onChooseOutputFolder={() => void actions.chooseOutputFolder()}
                  />
                </fieldset>
                <ActionBlock state={state} actions={actions} />
              </>
            ) : (
              // An emptied list is started afresh by adding files.
              <PdfTab onCleared={() => dropZone.current?.focus()} />
            )}
          </div>
        </section>
      </main>
      {state.aboutOpen && (
        <AboutDialog returnFocus={aboutButton} onClose={() => store.dispatch({ type: "aboutOpened", open: false })} />
      )}
      <LiveRegions />
    </div>
  );
}
