// The two tab icons, drawn in the current text colour.

export function SlidersIcon() {
  return (
    <svg className="tab-icon" viewBox="0 0 16 16" width="16" height="16" aria-hidden="true">
      <g stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" fill="none">
        <path d="M2 4h12M2 8h12M2 12h12" />
      </g>
      <g fill="var(--panel)" stroke="currentColor" strokeWidth="1.5">
        <circle cx="10.5" cy="4" r="1.8" />
        <circle cx="5" cy="8" r="1.8" />
        <circle cx="9" cy="12" r="1.8" />
      </g>
    </svg>
  );
}

export function PageIcon() {
  return (
    <svg className="tab-icon" viewBox="0 0 16 16" width="16" height="16" aria-hidden="true">
      <path
        d="M3.5 1.75h6l3 3v9.5h-9z M9.5 1.75v3h3"
        fill="none"
        stroke="currentColor"
        strokeWidth="1.5"
        strokeLinejoin="round"
      />
    </svg>
  );
}
