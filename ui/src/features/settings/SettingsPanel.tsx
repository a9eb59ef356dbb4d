import { useId, useRef, useState } from "react";
import { imageFormats, type ImageFormat, type JobConfig, type ResizeMode } from "../../bridge";
import { NumberField } from "../../components/NumberField";
import { PathRow } from "../../components/PathRow";
import { Radio } from "../../components/Radio";
import { isLossy } from "../../state/config";
import { clampCropRect, type CropRect } from "../../state/crop";
import { previewedFile } from "../../state/files";
import { placePath } from "../../state/settings";
import { usePageState } from "../../state/store";
import { useSettingsActions } from "./actions";
import { colorToHex, compressionFor, hexToColor, losslessHint, resizeFor } from "./rules";
import { SavePresetDialog } from "./SavePresetDialog";

const formatLabels: Record<ImageFormat, string> = {
  jpeg: "JPEG", png: "PNG", webp: "WebP", tiff: "TIFF", gif: "GIF", bmp: "BMP", avif: "AVIF",
};

const resizeChoices: { mode: ResizeMode["mode"]; label: string }[] = [
  { mode: "original", label: "Keep original size" },
  { mode: "percentage", label: "Scale by percentage" },
  { mode: "fitWithin", label: "Scale to fit, keeps aspect ratio" },
  { mode: "exactStretch", label: "Stretch to exact size, may distort" },
  { mode: "crop", label: "Crop" },
];

export function SettingsPanel() {
  const { config, presets } = usePageState((s) => s.settings);
  const outputDir = usePageState((s) => placePath(s.settings.outputDir));
  // The previewed file's size, where validation found it; a new crop starts as the whole of it.
  const previewSize = usePageState((s) => previewedFile(s.list)?.info);
  const actions = useSettingsActions();
  const [selected, setSelected] = useState("");
  const [saving, setSaving] = useState(false);
  const ids = useId();
  const presetSelect = useRef<HTMLSelectElement>(null);
  const saveAsButton = useRef<HTMLButtonElement>(null);

  // Every edit made here replaces the settings and leaves the loaded preset behind.
  const change = (changes: Partial<JobConfig>) => {
    setSelected("");
    actions.replaceConfig({ ...config, ...changes });
  };

  const choosePreset = (name: string) => {
    setSelected(name);
    const preset = presets.find((p) => p.name === name);
    if (preset) actions.replaceConfig(preset.config);
  };

  const deletePreset = async () => {
    if (!(await actions.deletePreset(selected))) return;
    setSelected("");
    // The delete button goes with the selection; the list it acted on keeps the focus.
    presetSelect.current?.focus();
  };

  const { compression, resize, targetFormat } = config;
  return (
    <div className="settings-panel card">
      <PathRow
        label="Output folder"
        path={outputDir}
        unsetHint="Defaults to your image's folder, or choose one"
        onChoose={() => void actions.chooseOutputFolder()}
      />

      <div className="setting-row">
        <label className="field-label" htmlFor={`${ids}-format`}>
          Format
        </label>
        <select
          id={`${ids}-format`}
          value={targetFormat}
          onChange={(e) => {
            const format = imageFormats.find((f) => f === e.target.value);
            if (format) change({ targetFormat: format });
          }}
        >
          {imageFormats.map((f) => (
            <option key={f} value={f}>
              {formatLabels[f]}
            </option>
          ))}
        </select>
        {targetFormat === "webp" && (
          <label
            className="checkbox"
            title={"Lossless WebP has no quality knob -- it always reproduces the source exactly, just re-encoded. " +
              "Turning this off brings back the Quality / Max file size choice below."}
          >
            <input
              type="checkbox"
              checked={config.webpLossless}
              onChange={(e) => change({ webpLossless: e.target.checked })}
            />
            <span>Lossless</span>
          </label>
        )}
      </div>
      {targetFormat === "tiff" && !config.stripColorProfile && (
        <p className="hint">
          {"Color profile preservation isn't available for TIFF yet, output will be profile-stripped regardless " +
            "of the checkbox below."}
        </p>
      )}

      <fieldset className="setting-group">
        <legend>Compression</legend>
        {isLossy(config) ? (
          <>
            <Radio
              name={`${ids}-compression`}
              checked={compression.mode === "quality"}
              onChoose={() => change({ compression: compressionFor("quality", compression) })}
            >
              Quality
            </Radio>
            {compression.mode === "quality" && (
              <div className="setting-detail">
                <label htmlFor={`${ids}-quality`}>{`Quality: ${compression.quality}`}</label>
                <input
                  id={`${ids}-quality`}
                  type="range"
                  min={1}
                  max={100}
                  value={compression.quality}
                  onChange={(e) => change({ compression: { mode: "quality", quality: Number(e.target.value) } })}
                />
              </div>
            )}
            <Radio
              name={`${ids}-compression`}
              checked={compression.mode === "targetSize"}
              onChoose={() => change({ compression: compressionFor("targetSize", compression) })}
            >
              Max file size
            </Radio>
            {compression.mode === "targetSize" && (
              <div className="setting-detail inline">
                <NumberField
                  label="Max file size in KB"
                  value={compression.maxKb}
                  min={1}
                  max={102400}
                  integer
                  onCommit={(maxKb) => change({ compression: { mode: "targetSize", maxKb } })}
                />
                <span>KB</span>
              </div>
            )}
          </>
        ) : (
          <p className="hint">{losslessHint(targetFormat)}</p>
        )}
      </fieldset>

      <div className="setting-row">
        <label className="field-label" htmlFor={`${ids}-preset`}>
          Presets
        </label>
        <select ref={presetSelect} id={`${ids}-preset`} value={selected} onChange={(e) => choosePreset(e.target.value)}>
          <option value="">Choose a saved preset…</option>
          {presets.map((p) => (
            <option key={p.name} value={p.name}>
              {p.name}
            </option>
          ))}
        </select>
        <button ref={saveAsButton} type="button" className="button-secondary" onClick={() => setSaving(true)}>
          Save as…
        </button>
        {selected !== "" && (
          <button
            type="button"
            className="button-secondary icon-button"
            title="Delete selected preset"
            aria-label="Delete selected preset"
            onClick={() => void deletePreset()}
          >
            ×
          </button>
        )}
      </div>

      <fieldset className="setting-group">
        <legend>Resize</legend>
        {resizeChoices.map(({ mode, label }) => (
          <div key={mode}>
            <Radio
              name={`${ids}-resize`}
              checked={resize.mode === mode}
              onChoose={() => change({ resize: resizeFor(mode, previewSize) })}
            >
              {label}
            </Radio>
            {resize.mode === mode && (
              <ResizeDetail resize={resize} size={previewSize} onResize={(r) => change({ resize: r })} />
            )}
          </div>
        ))}
      </fieldset>

      <label
        className="checkbox"
        title={"Safe to enable for ordinary sRGB web/phone photos, shrinks file size slightly. Leave off for " +
          "wide-gamut or print-destined images, where it can shift colors."}
      >
        <input
          type="checkbox"
          checked={config.stripColorProfile}
          onChange={(e) => change({ stripColorProfile: e.target.checked })}
        />
        <span>Strip embedded color profile</span>
      </label>

      {(targetFormat === "jpeg" || targetFormat === "gif") && (
        <label className="color-row">
          <input
            type="color"
            value={colorToHex(config.jpegBackground)}
            onChange={(e) => {
              const rgb = hexToColor(e.target.value);
              if (rgb) change({ jpegBackground: rgb });
            }}
          />
          <span>
            {targetFormat === "jpeg"
              ? "Background color for transparent areas"
              : "Background color for semi-transparent areas. Fully transparent pixels stay transparent."}
          </span>
        </label>
      )}

      <p className="note">EXIF and GPS metadata are always removed from output files.</p>

      {saving && (
        <SavePresetDialog
          returnFocus={saveAsButton}
          onCancel={() => setSaving(false)}
          onSave={(name) => {
            actions.savePreset(name);
            setSelected(name);
            setSaving(false);
          }}
        />
      )}
    </div>
  );
}

type Size = { width?: number; height?: number } | undefined;

function ResizeDetail({ resize, size, onResize }: {
  resize: ResizeMode; size: Size; onResize: (r: ResizeMode) => void;
}) {
  switch (resize.mode) {
    case "original":
      return null;
    case "percentage":
      return (
        <div className="setting-detail inline">
          <NumberField
            label="Percentage"
            value={resize.percent}
            min={1}
            max={500}
            onCommit={(percent) => onResize({ ...resize, percent })}
          />
          <span>%</span>
        </div>
      );
    case "fitWithin":
    case "exactStretch":
      return (
        <div className="setting-detail">
          {resize.mode === "fitWithin" && <p className="hint">Only shrinks: images already inside the box keep their size.</p>}
          <div className="inline">
            <NumberField label="Width" value={resize.width} min={1} max={20000} integer
              onCommit={(width) => onResize({ ...resize, width })} />
            <span>×</span>
            <NumberField label="Height" value={resize.height} min={1} max={20000} integer
              onCommit={(height) => onResize({ ...resize, height })} />
          </div>
        </div>
      );
    case "crop":
      return (
        <div className="setting-detail">
          <p className="hint">Drag a corner, edge, or the inside of the box on the preview below to crop.</p>
          <CropFields crop={resize} size={size} onResize={onResize} />
        </div>
      );
  }
}

type Crop = Extract<ResizeMode, { mode: "crop" }>;

// The crop's position and size in source pixels, for the keyboard and for exact values. They show
// the rectangle the preview draws (kept inside the picture) and keep every entry inside it too.
function CropFields({ crop, size, onResize }: { crop: Crop; size: Size; onResize: (r: ResizeMode) => void }) {
  const W = size?.width;
  const H = size?.height;
  const raw = { x: crop.x, y: crop.y, w: crop.width, h: crop.height };
  const rect = W !== undefined && H !== undefined ? clampCropRect(raw, W, H) : raw;
  const set = (patch: Partial<CropRect>) => {
    const wanted = { ...rect, ...patch };
    const next = W !== undefined && H !== undefined ? clampCropRect(wanted, W, H) : wanted;
    onResize({ mode: "crop", x: next.x, y: next.y, width: next.w, height: next.h });
  };
  const field = (label: string, key: keyof CropRect, min: number, max: number | undefined) => (
    <label className="crop-field">
      <span>{label}</span>
      <NumberField
        label={`Crop ${label === "X" || label === "Y" ? label : label.toLowerCase()}`}
        value={rect[key]}
        min={min}
        {...(max === undefined ? {} : { max })}
        integer
        onCommit={(v) => set({ [key]: v })}
      />
    </label>
  );
  const room = (side: number | undefined, taken: number) => (side === undefined ? undefined : Math.max(0, side - taken));
  return (
    <div className="crop-fields">
      {field("X", "x", 0, room(W, rect.w))}
      {field("Y", "y", 0, room(H, rect.h))}
      {field("Width", "w", 1, room(W, rect.x))}
      {field("Height", "h", 1, room(H, rect.y))}
    </div>
  );
}
