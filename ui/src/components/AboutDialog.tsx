import { useEffect, useRef, useState, type RefObject } from "react";
import { appVersion, openWebsite } from "../bridge";
import { Modal } from "./Modal";
import { kPublisherNotice, siteLinks } from "./site";

export function AboutDialog({ onClose, returnFocus }: {
  onClose: () => void; returnFocus?: RefObject<HTMLElement | null>;
}) {
  const close = useRef<HTMLButtonElement>(null);
  const [version, setVersion] = useState<string | null>(null);
  const [linkError, setLinkError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    void appVersion().then((reply) => {
      if (live && reply.ok) setVersion(reply.value);
    });
    return () => {
      live = false;
    };
  }, []);

  const open = async (url: string) => {
    setLinkError(null);
    const reply = await openWebsite(url);
    if (!reply.ok) setLinkError(reply.error);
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
