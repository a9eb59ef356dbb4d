import { useState } from "react";
import { AppHeader } from "./components/AppHeader";
import { FileList } from "./features/convert/FileList";
import { initialFilesState } from "./state/files";

export function App() {
  const [state] = useState(initialFilesState);
  return (
    <div className="app">
      <AppHeader />
      <main className="app-body">
        <section className="app-left">
          <FileList files={state.files} />
        </section>
        <section className="app-right" />
      </main>
    </div>
  );
}
