// Rules about the job settings that more than one feature needs.
import type { JobConfig } from "../bridge";

// Formats whose encoder has a quality to set; the others are lossless and show no compression
// control at all.
export function isLossy(config: Pick<JobConfig, "targetFormat" | "webpLossless">): boolean {
  const f = config.targetFormat;
  return f === "jpeg" || f === "avif" || (f === "webp" && !config.webpLossless);
}

// The quality sent in place of a size limit that a lossless format cannot honour; the same value
// the saved preferences fall back to.
const kFallbackQuality = 85;

// The settings as the native side receives them. A size limit is a search over the quality, which
// a lossless format does not have: sent as it stands it fails every conversion and estimate, with
// no control on screen to undo it. The page state keeps the limit, so it is back in force when a
// lossy format is chosen again.
export function jobConfigToSend(config: JobConfig): JobConfig {
  if (config.compression.mode !== "targetSize" || isLossy(config)) return config;
  return { ...config, compression: { mode: "quality", quality: kFallbackQuality } };
}
