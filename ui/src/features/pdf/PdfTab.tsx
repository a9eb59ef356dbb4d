import { useId } from "react";
import type { PageSize } from "../../bridge";
import { NumberField } from "../../components/NumberField";
import { PathRow } from "../../components/PathRow";
import { Radio } from "../../components/Radio";
import { ResultBox } from "../../components/ResultBox";
import { exportablePaths } from "../../state/files";
import { readable } from "../../state/paths";
import { placePath } from "../../state/settings";
import { usePageState } from "../../state/store";
import { usePdfActions } from "./actions";
import { exportLabel, exportedTitle, pagesHint } from "./labels";
import { withLayout } from "./layout";

const pageSizes: readonly PageSize[] = ["fitToImage", "a4", "letter"];

type Grid = { mode: "grid"; rows: number; cols: number };

function GridFields({ layout, onLayout }: { layout: Grid; onLayout: (layout: Grid) => void }) {
  return (
    <div className="setting-detail inline">
      <NumberField label="Rows" value={layout.rows} min={1} max={10} integer
        onCommit={(rows) => onLayout({ ...layout, rows })} />
      <span>rows ×</span>
      <NumberField label="Columns" value={layout.cols} min={1} max={10} integer
        onCommit={(cols) => onLayout({ ...layout, cols })} />
      <span>cols</span>
    </div>
  );
}

// `onCleared` is told after "Clear All & Start New" has emptied the list, whose box goes with it:
// the caller decides where the focus goes next.
export function PdfTab({ onCleared }: { onCleared: () => void }) {
  const { options, target, export: run } = usePageState((s) => s.pdf);
  const files = usePageState((s) => s.list.files);
  const actions = usePdfActions();
  const { setOptions } = actions;
  const ids = useId();
  const pdfOutputPath = placePath(target);
  const count = exportablePaths(files).length;
  const exporting = run.phase === "exporting";

  const grid = options.layout.mode === "grid";
  return (
    <div className="pdf-tab card settings-panel">
      <h2 className="panel-heading">Export to PDF</h2>
      <p className="hint">
        {"Combines every valid file above into one PDF, in the order shown. JPEG is embedded losslessly at its " +
          "original quality, no re-encoding."}
      </p>

      <PathRow
        label="Output PDF file"
        path={pdfOutputPath}
        unsetHint="Defaults next to your images, or choose a file"
        onChoose={() => void actions.choosePath()}
      />

      <fieldset className="setting-group">
        <legend>Layout</legend>
        <Radio name={`${ids}-layout`} checked={!grid} onChoose={() => setOptions(withLayout(options, false))}>
          One image per page
        </Radio>
        <Radio name={`${ids}-layout`} checked={grid} onChoose={() => setOptions(withLayout(options, true))}>
          Grid of images per page
        </Radio>
        {options.layout.mode === "grid" && (
          <GridFields layout={options.layout} onLayout={(layout) => setOptions({ layout })} />
        )}
      </fieldset>

      <div className="setting-row">
        <label className="field-label" htmlFor={`${ids}-page`}>
          Page size
        </label>
        <select
          id={`${ids}-page`}
          value={options.pageSize}
          onChange={(e) => {
            const pageSize = pageSizes.find((size) => size === e.target.value);
            if (pageSize) setOptions({ pageSize });
          }}
        >
          {!grid && <option value="fitToImage">Fit to image</option>}
          <option value="a4">A4</option>
          <option value="letter">US Letter</option>
        </select>
      </div>

      {options.pageSize !== "fitToImage" && (
        <div className="setting-row">
          <span className="field-label">Margin in points</span>
          <NumberField label="Margin in points" value={options.marginPt} min={0} max={144}
            onCommit={(marginPt) => setOptions({ marginPt })} />
        </div>
      )}

      <div className="action-row">
        {/* Marked rather than disabled while exporting, so that it keeps the focus. */}
        <button
          type="button"
          className="button-primary"
          disabled={count === 0 || pdfOutputPath === null}
          aria-disabled={exporting}
          onClick={() => void actions.exportPdf()}
        >
          {exportLabel(count, exporting)}
        </button>
        {pdfOutputPath === null && count > 0 && <span className="warning-hint">Choose an output file first, above</span>}
      </div>
      {count > 0 && <p className="hint">{pagesHint(count, options)}</p>}

      {run.phase === "done" && (
        <ResultBox tone="success" title={exportedTitle(run.result.imageCount, run.result.pageCount)}>
          <p className="batch-path" title={readable(run.result.outputPath)}>
            {readable(run.result.outputPath)}
          </p>
          <p className="hint">Changed a setting? Export again to update it, or clear all files to start fresh.</p>
          {run.openError !== null && <p className="error-text">{`Could not open the PDF: ${run.openError}`}</p>}
          <div className="action-row">
            <button type="button" className="button-secondary" onClick={() => void actions.openPdf()}>
              Open PDF
            </button>
            <button
              type="button"
              className="button-primary"
              onClick={() => {
                actions.clearAll();
                onCleared();
              }}
            >
              Clear All &amp; Start New
            </button>
          </div>
        </ResultBox>
      )}
      {run.phase === "failed" && (
        <ResultBox tone="partial" title="PDF export failed">
          <p className="error-text">{run.error}</p>
        </ResultBox>
      )}
    </div>
  );
}
