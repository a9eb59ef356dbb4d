import { forwardRef } from "react";
import wordmark from "../assets/vantorel-wordmark.png";

// The ref is the "About & legal" button, where the focus returns when the dialog closes.
export const AppHeader = forwardRef<HTMLButtonElement, { onAbout: () => void }>(function AppHeader({ onAbout }, ref) {
  return (
    <header className="app-header">
      <div>
        <h1 className="app-title">
          <img className="app-wordmark" src={wordmark} alt="Vantorel" height={18} />
          <span>Image Tools</span>
        </h1>
        <p className="app-subtitle">Offline image compression, resizing &amp; conversion</p>
      </div>
      <button ref={ref} type="button" className="button-secondary" onClick={onAbout}>
        About &amp; legal
      </button>
    </header>
  );
});
