// The records exchanged with the native side, in their JSON form.
import {
  arrayOf, isBoolean, isCount, isNumber, isRecord, isString, nullable, oneOf, shape, type Guard,
} from "./guards";

export const imageFormats = ["jpeg", "png", "webp", "tiff", "gif", "bmp", "avif"] as const;
export type ImageFormat = (typeof imageFormats)[number];
export const isImageFormat = oneOf(imageFormats);

export type CompressionMode = { mode: "quality"; quality: number } | { mode: "targetSize"; maxKb: number };

export type ResizeMode =
  | { mode: "original" }
  | { mode: "percentage"; percent: number }
  | { mode: "fitWithin"; width: number; height: number }
  | { mode: "exactStretch"; width: number; height: number }
  | { mode: "crop"; x: number; y: number; width: number; height: number };

export interface JobConfig {
  targetFormat: ImageFormat;
  compression: CompressionMode;
  webpLossless: boolean;
  resize: ResizeMode;
  stripColorProfile: boolean;
  jpegBackground: [number, number, number];
}

export interface Preset {
  name: string;
  config: JobConfig;
}

export interface Preferences {
  lastOutputDir: string | null;
  defaultFormat: ImageFormat;
  defaultQuality: number;
  stripColorProfile: boolean;
  windowWidth: number;
  windowHeight: number;
  presets: Preset[];
}

export interface ValidationResult {
  path: string;
  valid: boolean;
  error: string | null;
  format: ImageFormat | null;
  width: number | null;
  height: number | null;
}

export interface ProcessResult {
  outputPath: string;
  bytesBefore: number;
  bytesAfter: number;
  width: number;
  height: number;
  keptOriginalEncoding: boolean;
  targetSizeMissed: boolean;
}

export type PdfLayoutMode = { mode: "onePerPage" } | { mode: "grid"; rows: number; cols: number };
export type PageSize = "fitToImage" | "a4" | "letter";

export interface PdfExportOptions {
  layout: PdfLayoutMode;
  pageSize: PageSize;
  marginPt: number;
  dpi: number;
}

export interface PdfExportResult {
  outputPath: string;
  imageCount: number;
  pageCount: number;
  bytesWritten: number;
}

export interface ProgressPayload {
  path: string;
  stage: string;
}

// One image file that a dropped or chosen path stands for: the path itself, or a file found in a
// chosen folder with the folders between ("2021/june", "/"-separated; "" directly inside it).
export interface SourcePath {
  path: string;
  subdir: string;
}

const isCompression: Guard<CompressionMode> = (v): v is CompressionMode =>
  isRecord(v) &&
  ((v.mode === "quality" && isCount(v.quality)) || (v.mode === "targetSize" && isCount(v.maxKb)));

const isSize = shape<{ width: number; height: number }>({ width: isCount, height: isCount });

const isResize: Guard<ResizeMode> = (v): v is ResizeMode => {
  if (!isRecord(v)) return false;
  switch (v.mode) {
    case "original": return true;
    case "percentage": return isNumber(v.percent);
    case "fitWithin":
    case "exactStretch": return isSize(v);
    case "crop": return isCount(v.x) && isCount(v.y) && isSize(v);
    default: return false;
  }
};

const isBackground = (v: unknown): v is [number, number, number] =>
  Array.isArray(v) && v.length === 3 && v.every((c) => isCount(c) && c <= 255);

export const isJobConfig = shape<JobConfig>({
  targetFormat: isImageFormat,
  compression: isCompression,
  webpLossless: isBoolean,
  resize: isResize,
  stripColorProfile: isBoolean,
  jpegBackground: isBackground,
});

export const isPreferences = shape<Preferences>({
  lastOutputDir: nullable(isString),
  defaultFormat: isImageFormat,
  defaultQuality: isCount,
  stripColorProfile: isBoolean,
  windowWidth: isNumber,
  windowHeight: isNumber,
  presets: arrayOf(shape<Preset>({ name: isString, config: isJobConfig })),
});

export const isValidationResult = shape<ValidationResult>({
  path: isString,
  valid: isBoolean,
  error: nullable(isString),
  format: nullable(isImageFormat),
  width: nullable(isCount),
  height: nullable(isCount),
});

export const isProcessResult = shape<ProcessResult>({
  outputPath: isString,
  bytesBefore: isCount,
  bytesAfter: isCount,
  width: isCount,
  height: isCount,
  keptOriginalEncoding: isBoolean,
  targetSizeMissed: isBoolean,
});

export const isPdfExportResult = shape<PdfExportResult>({
  outputPath: isString,
  imageCount: isCount,
  pageCount: isCount,
  bytesWritten: isCount,
});

export const isProgressPayload = shape<ProgressPayload>({ path: isString, stage: isString });

export const isSourcePath = shape<SourcePath>({ path: isString, subdir: isString });
