import wordmark from "../assets/vantorel-wordmark.png";

export function AppHeader({ onAbout }: { onAbout: () => void }) {
  return (
    <header className="app-header">
      <div>
        <h1 className="app-title">
          <img className="app-wordmark" src={wordmark} alt="Vantorel" height={18} />
          <span>Image Tools</span>
        </h1>
        <p className="app-subtitle">Offline image compression, resizing &amp; conversion</p>
      </div>
      <button type="button" className="button-secondary" onClick={onAbout}>
        About &amp; legal
      </button>
    </header>
  );
}
