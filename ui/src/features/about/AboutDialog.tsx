import { useRef, useState, type RefObject } from "react";
import { Modal } from "../../components/Modal";
import { kPublisherNotice, siteLinks } from "../../components/site";
import { openSitePage, useAppVersion } from "./actions";

export function AboutDialog({ onClose, returnFocus }: {
  onClose: () => void; returnFocus?: RefObject<HTMLElement | null>;
}) {
  const close = useRef<HTMLButtonElement>(null);
  const version = useAppVersion();
  const [linkError, setLinkError] = useState<string | null>(null);

  const open = async (url: string) => {
    setLinkError(null);
    setLinkError(await openSitePage(url));
  };

  return (
    <Modal
      label="About Vantorel Image Tools"
      heading="Vantorel Image Tools"
      onClose={onClose}
      initialFocus={close}
      returnFocus={returnFocus}
    >
      <p className="about-version">
        {version !== null && `Version ${version} · `}
        {kPublisherNotice}
      </p>
      <p className="about-text">
        Works fully offline. No accounts and no telemetry: your images never leave your computer.
      </p>
      <ul className="about-links">
        {siteLinks.map((link) => (
          <li key={link.url}>
            <button type="button" className="link-button" onClick={() => void open(link.url)}>
              {`${link.label} ↗`}
            </button>
          </li>
        ))}
      </ul>
      <p className="hint">These pages open in your web browser.</p>
      {/* Present from the start, so that a failure appearing in it is read out. */}
      <div aria-live="assertive">{linkError !== null && <p className="error-text">{linkError}</p>}</div>
      <div className="modal-buttons">
        <button ref={close} type="button" className="button-primary" onClick={onClose}>
          Close
        </button>
      </div>
    </Modal>
  );
}
