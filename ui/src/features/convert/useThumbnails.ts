// Thumbnails of the file list: asked for once per path, and only once a row has come within
// 300 px of the list's visible part, so that adding hundreds of files costs a handful of calls.
import { useCallback, useEffect, useRef, useState } from "react";
import { getPreview } from "../../bridge";

const kThumbnailSide = 96;
export const kThumbnailMargin = "300px";

export interface Thumbnails {
  pictures: ReadonlyMap<string, string>;
  // Registers a row's element; the returned function unregisters it.
  watch: (path: string, element: Element) => () => void;
}

export function useThumbnails(paths: readonly string[], root: HTMLElement | null): Thumbnails {
  const [pictures, setPictures] = useState<ReadonlyMap<string, string>>(new Map());
  const requested = useRef(new Set<string>());
  const present = useRef(new Set<string>());
  const observer = useRef<IntersectionObserver | null>(null);
  const watched = useRef(new Map<Element, string>());

  present.current = new Set(paths);

  // Forget rows that left the list, so a file added again asks again.
  useEffect(() => {
    for (const path of requested.current) if (!present.current.has(path)) requested.current.delete(path);
    setPictures((old) => {
      if (Array.from(old.keys()).every((p) => present.current.has(p))) return old;
      return new Map(Array.from(old).filter(([p]) => present.current.has(p)));
    });
  }, [paths]);

  const request = useCallback((path: string) => {
    if (requested.current.has(path)) return;
    requested.current.add(path);
    void getPreview(path, kThumbnailSide).then((reply) => {
      if (!present.current.has(path)) return;
      if (!reply.ok) {
        console.error("Failed to load thumbnail for", path, reply.error);
        return;
      }
      setPictures((old) => new Map(old).set(path, reply.value));
    });
  }, []);

  useEffect(() => {
    if (typeof IntersectionObserver === "undefined" || !root) return;
    const io = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          if (!entry.isIntersecting) continue;
          const path = watched.current.get(entry.target);
          if (path !== undefined) request(path);
          io.unobserve(entry.target);
        }
      },
      { root, rootMargin: kThumbnailMargin },
    );
    observer.current = io;
    for (const element of watched.current.keys()) io.observe(element);
    return () => {
      io.disconnect();
      observer.current = null;
    };
  }, [root, request]);

  const watch = useCallback(
    (path: string, element: Element) => {
      // A view that cannot report visibility gets every thumbnail at once.
      if (typeof IntersectionObserver === "undefined") {
        request(path);
        return () => {};
      }
      watched.current.set(element, path);
      observer.current?.observe(element);
      return () => {
        watched.current.delete(element);
        observer.current?.unobserve(element);
      };
    },
    [request],
  );

  return { pictures, watch };
}
