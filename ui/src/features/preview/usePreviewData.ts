// The pictures and the size estimate of the previewed file. Every reply is matched to what is on
// screen when it lands: one for a file no longer previewed, or an estimate other than the latest
// request, is dropped.
import { useEffect, useRef, useState } from "react";
import { estimateOutputSize, getPreview, type JobConfig } from "../../bridge";
import { jobConfigToSend } from "../../state/config";
import type { FileEntry } from "../../state/files";

const kPreviewSide = 480;
export const kEstimateDelayMs = 250;

export function useSourcePicture(path: string | undefined, invalid: boolean): string | null {
  const [picture, setPicture] = useState<{ path: string; url: string } | null>(null);
  useEffect(() => {
    setPicture(null);
    if (path === undefined || invalid) return;
    let live = true;
    void getPreview(path, kPreviewSide).then((reply) => {
      if (!live) return;
      if (reply.ok) setPicture({ path, url: reply.value });
      else console.error("Failed to load original preview for", path, reply.error);
    });
    return () => {
      live = false;
    };
  }, [path, invalid]);
  return picture !== null && picture.path === path ? picture.url : null;
}

export type ProcessedPicture = { url: string } | { failed: true } | null;

export function useProcessedPicture(file: FileEntry | undefined): ProcessedPicture {
  const path = file?.path;
  const status = file?.status;
  const outputPath = file?.status === "done" ? file.result.outputPath : undefined;
  const [picture, setPicture] = useState<{ key: string; value: ProcessedPicture } | null>(null);
  const key = JSON.stringify([path, status, outputPath]);
  useEffect(() => {
    setPicture(null);
    if (status !== "done" || outputPath === undefined) return;
    let live = true;
    void getPreview(outputPath, kPreviewSide).then((reply) => {
      if (!live) return;
      if (reply.ok) {
        setPicture({ key, value: { url: reply.value } });
      } else {
        console.error("Failed to load processed preview for", outputPath, reply.error);
        setPicture({ key, value: { failed: true } });
      }
    });
    return () => {
      live = false;
    };
  }, [key, status, outputPath]);
  return picture !== null && picture.key === key ? picture.value : null;
}

export type Estimate = { state: "none" } | { state: "running" } | { state: "done"; bytes: number };

// Worth asking for: a file that can be converted and settings that encode quickly.
export function estimateWanted(file: FileEntry | undefined, config: JobConfig): boolean {
  if (!file || file.status === "invalid" || file.status === "processing") return false;
  return config.resize.mode !== "crop" && config.targetFormat !== "avif";
}

export function useEstimate(file: FileEntry | undefined, config: JobConfig): Estimate {
  const [estimate, setEstimate] = useState<Estimate>({ state: "none" });
  const latest = useRef(0);
  const path = file?.path;
  const wanted = estimateWanted(file, config);
  // The settings as sent, compared by value: an equal copy is no reason to ask again.
  const sent = jobConfigToSend(config);
  const configKey = JSON.stringify(sent);
  const configNow = useRef(sent);
  configNow.current = sent;

  useEffect(() => {
    const request = ++latest.current;
    setEstimate({ state: "none" });
    if (!wanted || path === undefined) return;
    const timer = setTimeout(() => {
      setEstimate({ state: "running" });
      void estimateOutputSize(path, configNow.current).then((reply) => {
        if (request !== latest.current) return;
        setEstimate(reply.ok ? { state: "done", bytes: reply.value } : { state: "none" });
      });
    }, kEstimateDelayMs);
    return () => clearTimeout(timer);
  }, [path, file?.status, configKey, wanted]);

  return estimate;
}
