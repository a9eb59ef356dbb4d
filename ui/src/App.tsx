import { useRef, useState } from "react";
import { AppHeader } from "./components/AppHeader";
import { TabBar } from "./components/TabBar";
import { AboutDialog } from "./features/about/AboutDialog";
import { ActionBlock } from "./features/convert/ActionBlock";
import { useFileDrops } from "./features/convert/actions";
import { DropZone } from "./features/convert/DropZone";
import { FileList } from "./features/convert/FileList";
import { PdfTab } from "./features/pdf/PdfTab";
import { PreviewPane } from "./features/preview/PreviewPane";
import { SettingsPanel } from "./features/settings/SettingsPanel";
import { usePreferences } from "./features/settings/usePreferences";
import { LiveRegions } from "./LiveRegions";
import { isBusy } from "./state/conversion";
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
  const view = usePageState((s) => s.view);
  const processing = usePageState((s) => isBusy(s.convert));
  usePreferences();
  useFileDrops();
  const aboutButton = useRef<HTMLButtonElement>(null);
  const dropZone = useRef<HTMLButtonElement>(null);

  const compress = view.tab === "compress";
  return (
    <div className="app">
      <AppHeader ref={aboutButton} onAbout={() => store.dispatch({ type: "aboutOpened", open: true })} />
      <main className="app-body">
        <section className="app-left">
          <DropZone ref={dropZone} />
          <FileList />
          {compress && <PreviewPane />}
        </section>
        <section className="app-right">
          <TabBar active={view.tab} onChoose={(tab) => store.dispatch({ type: "tabChosen", tab })} />
          <div key={view.tab} id="tab-content" className="tab-content" role="tabpanel" aria-labelledby={`tab-${view.tab}`}>
            {compress ? (
              <>
                <fieldset className={`settings-lock${processing ? " locked" : ""}`} disabled={processing}>
                  <SettingsPanel />
                </fieldset>
                <ActionBlock />
              </>
            ) : (
              // An emptied list is started afresh by adding files.
              <PdfTab onCleared={() => dropZone.current?.focus()} />
            )}
          </div>
        </section>
      </main>
      {view.aboutOpen && (
        <AboutDialog returnFocus={aboutButton} onClose={() => store.dispatch({ type: "aboutOpened", open: false })} />
      )}
      <LiveRegions />
    </div>
  );
}
