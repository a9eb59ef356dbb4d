// The crop rectangle in source pixels (after orientation), as the crop editor moves it.

export type CropRect = { x: number; y: number; w: number; h: number };
export type CropHandle = "n" | "s" | "e" | "w" | "nw" | "ne" | "sw" | "se";

// Smallest side a handle drag can leave, in source pixels.
export const kMinCropSide = 20;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

// A configured rectangle made to fit inside a W × H image: shrunk first, then shifted in.
export function clampCropRect(r: CropRect, W: number, H: number): CropRect {
  const w = Math.min(r.w, W);
  const h = Math.min(r.h, H);
  return { x: clamp(r.x, 0, W - w), y: clamp(r.y, 0, H - h), w, h };
}

// The start rectangle moved by (dx, dy), stopping at the image's edges.
export function moveCropRect(r: CropRect, dx: number, dy: number, W: number, H: number): CropRect {
  return {
    x: Math.min(Math.max(r.x + dx, 0), Math.max(0, W - r.w)),
    y: Math.min(Math.max(r.y + dy, 0), Math.max(0, H - r.h)),
    w: r.w,
    h: r.h,
  };
}

// One edge (or two, for a corner) follows the pointer; the opposite edge never moves.
// On an image smaller than the minimum side the west and north clamps would let the origin go
// below zero (their upper bound falls under their lower one); the origin is held at zero then,
// so the rectangle never leaves the image.
export function resizeCropRect(
  r: CropRect, handle: CropHandle, dx: number, dy: number, W: number, H: number,
): CropRect {
  let { x, y, w, h } = r;
  if (handle.includes("e")) {
    w = clamp(r.x + r.w + dx, r.x + kMinCropSide, W) - r.x;
  } else if (handle.includes("w")) {
    x = Math.max(0, clamp(r.x + dx, 0, r.x + r.w - kMinCropSide));
    w = r.x + r.w - x;
  }
  if (handle.includes("s")) {
    h = clamp(r.y + r.h + dy, r.y + kMinCropSide, H) - r.y;
  } else if (handle.includes("n")) {
    y = Math.max(0, clamp(r.y + dy, 0, r.y + r.h - kMinCropSide));
    h = r.y + r.h - y;
  }
  return { x, y, w, h };
}

// Whole pixels for the job settings; halves go up (Math.round does exactly that).
export function roundCropRect(r: CropRect): CropRect {
  return { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.w), h: Math.round(r.h) };
}
