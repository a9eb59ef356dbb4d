// When a typed number counts: only on commit (leaving the field or Enter), clamped to the bounds,
// and reported only when it differs from the value already held.

export interface NumberBounds {
  min: number;
  max?: number;
  // Whole numbers only: the settings these feed refuse fractions.
  integer?: boolean;
}

export interface Commit {
  report: number | null;
  text: string;
}

// Plain decimal notation only: Number() alone would also take "0x1f", "1e3" or "Infinity".
const kDecimal = /^[+-]?(\d+\.?\d*|\.\d+)$/;

export function commitNumber(text: string, current: number, bounds: NumberBounds): Commit {
  const trimmed = text.trim();
  const parsed = kDecimal.test(trimmed) ? Number(trimmed) : NaN;
  if (!Number.isFinite(parsed)) return { report: null, text: String(current) };
  let value = Math.max(bounds.min, parsed);
  if (bounds.max !== undefined) value = Math.min(bounds.max, value);
  if (bounds.integer) value = Math.round(value);
  return { report: value === current ? null : value, text: String(value) };
}
