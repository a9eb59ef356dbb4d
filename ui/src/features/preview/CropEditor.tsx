import { useEffect, useId, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import {
  clampCropRect, moveCropRect, resizeCropRect, roundCropRect, type CropHandle, type CropRect,
} from "../../state/crop";

export type DragKind = "move" | "resize";

interface Props {
  rect: CropRect;
  imageWidth: number;
  imageHeight: number;
  // Displayed pixels per source pixel.
  scale: number;
  onDragKind: (kind: DragKind | null) => void;
  onCommit: (rect: CropRect) => void;
}

const handles: CropHandle[] = ["nw", "n", "ne", "e", "se", "s", "sw", "w"];

const arrows: Record<string, [number, number]> = {
  ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1],
};

// How far one arrow press takes an edge: one screen pixel's worth of the source, so the box moves
// visibly at every press whatever the picture's scale; ten times that with Control (or Command).
const kLargeStep = 10;
function keyStep(scale: number, large: boolean): number {
  return Math.max(1, Math.round(1 / scale)) * (large ? kLargeStep : 1);
}

interface Drag {
  handle: CropHandle | null;
  startX: number;
  startY: number;
  start: CropRect;
  // The latest pointer position not yet turned into a rectangle.
  pending: { x: number; y: number } | null;
  rect: CropRect | null;
}

// The crop rectangle over the source picture. Pointer moves are coalesced to one update per
// display frame, and the settings change only when the pointer is released, so a drag never
// sets off estimates, resets of finished rows or preference writes. By keyboard the box takes
// the focus: the arrows move it, Shift with the arrows moves its right or bottom edge, and each
// press is committed like a released drag.
export function CropEditor({ rect, imageWidth: W, imageHeight: H, scale, onDragKind, onCommit }: Props) {
  const hintId = useId();
  const drag = useRef<Drag | null>(null);
  const frame = useRef<number | null>(null);
  const [dragRect, setDragRect] = useState<CropRect | null>(null);

  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      frame.current = null;
    },
    [],
  );

  const shown = dragRect ?? clampCropRect(rect, W, H);
  const told = roundCropRect(shown);

  const compute = (d: Drag) => {
    if (!d.pending) return;
    const dx = (d.pending.x - d.startX) / scale;
    const dy = (d.pending.y - d.startY) / scale;
    d.pending = null;
    d.rect = d.handle === null ? moveCropRect(d.start, dx, dy, W, H) : resizeCropRect(d.start, d.handle, dx, dy, W, H);
    setDragRect(d.rect);
  };

  const begin = (e: PointerEvent<HTMLElement>, handle: CropHandle | null) => {
    if (e.button !== 0) return;
    // A press on a handle is the handle's alone; it must not also start a move of the box.
    e.preventDefault();
    e.stopPropagation();
    drag.current = {
      handle, startX: e.clientX, startY: e.clientY, start: clampCropRect(rect, W, H), pending: null, rect: null,
    };
    e.currentTarget.setPointerCapture(e.pointerId);
    onDragKind(handle === null ? "move" : "resize");
  };

  const move = (e: PointerEvent<HTMLElement>) => {
    const d = drag.current;
    if (!d) return;
    d.pending = { x: e.clientX, y: e.clientY };
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      if (drag.current) compute(drag.current);
    });
  };

  const end = () => {
    const d = drag.current;
    if (!d) return;
    drag.current = null;
    if (frame.current !== null) {
      cancelAnimationFrame(frame.current);
      frame.current = null;
    }
    // The last position may not have had its frame yet; it is where the user let go.
    compute(d);
    setDragRect(null);
    onDragKind(null);
    if (d.rect) onCommit(d.rect);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLElement>) => {
    const arrow = arrows[e.key];
    if (!arrow || e.altKey || drag.current) return;
    e.preventDefault();
    const step = keyStep(scale, e.ctrlKey || e.metaKey);
    const [dx, dy] = [arrow[0] * step, arrow[1] * step];
    const start = clampCropRect(rect, W, H);
    const next = e.shiftKey ? resizeCropRect(start, "se", dx, dy, W, H) : moveCropRect(start, dx, dy, W, H);
    if (next.x !== start.x || next.y !== start.y || next.w !== start.w || next.h !== start.h) onCommit(next);
  };

  // On the box only: a handle's events reach it by bubbling, also while the handle holds the capture.
  const pointerHandlers = {
    onPointerMove: move,
    onPointerUp: end,
    onPointerCancel: end,
    onLostPointerCapture: end,
  };

  return (
    <div
      className="crop-box"
      title="Drag to reposition"
      role="application"
      aria-label="Crop area"
      aria-describedby={hintId}
      tabIndex={0}
      style={{ left: shown.x * scale, top: shown.y * scale, width: shown.w * scale, height: shown.h * scale }}
      onPointerDown={(e) => begin(e, null)}
      onKeyDown={onKeyDown}
      {...pointerHandlers}
    >
      <span id={hintId} className="visually-hidden">
        {`${told.w}×${told.h} at ${told.x}, ${told.y}. Arrow keys move it; Shift with the arrow keys resizes it; ` +
          "Control with them takes larger steps."}
      </span>
      {handles.map((h) => (
        <span
          key={h}
          className={`crop-handle crop-handle-${h}`}
          data-handle={h}
          title="Drag to resize"
          aria-hidden="true"
          onPointerDown={(e) => begin(e, h)}
        />
      ))}
    </div>
  );
}
