import { useEffect, useRef } from 'react';
import { ChevronRight, FileSpreadsheet, FileText, X, Zap } from 'lucide-react';
import { ErrorBanner } from '../components/error-banner';
import { SheetPicker } from '../components/sheet-picker';
import { ScreenTitle } from '../components/screen-title';
import { backButton, fieldLabel, mainButton, screenBody, textInput } from '../components/looks';
import { formatNumber } from '../lib/format-number';
import { mergeClasses } from '../lib/merge-classes';
import type { WizardActions, WizardView } from '../use-import-wizard';

const BATCH_SIZES = [500, 1000, 2000, 5000] as const;

/** The last piece of a path from either platform's dialog. */
function fileName(path: string): string {
  const pieces = path.split(/[/\\]/);
  return pieces[pieces.length - 1];
}

const zoneLook =
  'group relative flex min-h-32 w-full cursor-pointer flex-col items-center justify-center gap-3 rounded-2xl border-2 border-dashed border-slate-700 bg-slate-900/20 px-6 py-4 transition-all hover:border-blue-500';

export function SourceScreen({
  view,
  actions,
}: {
  view: Pick<
    WizardView,
    | 'model'
    | 'filePath'
    | 'isCsv'
    | 'sheets'
    | 'selectedSheet'
    | 'sheetMenuOpen'
    | 'rowCount'
    | 'batchSize'
    | 'errorText'
  >;
  actions: Pick<
    WizardActions,
    'setModel' | 'setBatchSize' | 'setSheetMenuOpen' | 'handleChooseFile' | 'clearFile' | 'loadSheet' | 'moveTo'
  >;
}) {
  const { model, filePath, isCsv, sheets, selectedSheet, sheetMenuOpen, rowCount, batchSize, errorText } = view;
  const fileChosen = filePath !== '';
  const zoneButton = useRef<HTMLButtonElement>(null);
  const clearButton = useRef<HTMLButtonElement>(null);
  const shownChosen = useRef(fileChosen);
  useEffect(() => {
    if (shownChosen.current === fileChosen) return;
    shownChosen.current = fileChosen;
    // Choosing or clearing a file replaces the control that had the focus; without this the
    // focus would fall to the document.
    if (document.activeElement === null || document.activeElement === document.body) {
      (fileChosen ? clearButton : zoneButton).current?.focus();
    }
  }, [fileChosen]);

  return (
    <div className={screenBody}>
      <ScreenTitle icon={<FileSpreadsheet className="text-green-400" />}>Select Data Source</ScreenTitle>
      <div className="flex flex-col gap-4">
        <div>
          <label htmlFor="source-model" className={fieldLabel}>
            Odoo Model Name
          </label>
          <input
            id="source-model"
            type="text"
            className={textInput}
            placeholder="e.g. res.partner or stock.quant"
            value={model}
            onChange={(event) => actions.setModel(event.target.value)}
          />
        </div>

        {/* Another file can be chosen only after the current one is cleared, so only the empty
            zone is a button. */}
        {fileChosen ? (
          <div className={zoneLook}>
            <button
              ref={clearButton}
              type="button"
              aria-label="Clear file"
              className="absolute top-3 right-3 rounded-full bg-slate-800 p-1.5 text-slate-400 hover:bg-red-500 hover:text-white"
              onClick={actions.clearFile}
            >
              <X size={16} />
            </button>
            {isCsv ? (
              <FileText size={32} className="text-green-400" />
            ) : (
              <FileSpreadsheet size={32} className="text-blue-400" />
            )}
            <p className="max-w-full truncate px-4 font-medium text-slate-300">{fileName(filePath)}</p>
            {!isCsv && sheets.length > 0 && (
              <SheetPicker
                sheets={sheets}
                selectedSheet={selectedSheet}
                open={sheetMenuOpen}
                onOpenChange={actions.setSheetMenuOpen}
                onPick={(sheetName) => actions.loadSheet(filePath, sheetName)}
              />
            )}
            {rowCount !== null && (
              <p className="mt-1 flex items-center gap-1 text-xs font-bold text-slate-500">
                <Zap size={12} className="text-yellow-400" />
                {formatNumber(rowCount)} Baris Ditemukan &amp; Memiliki Struktur Valid
              </p>
            )}
          </div>
        ) : (
          <button
            ref={zoneButton}
            type="button"
            className={mergeClasses(zoneLook, 'focus-visible:border-blue-500')}
            onClick={actions.handleChooseFile}
          >
            <FileSpreadsheet size={32} className="text-slate-500 group-hover:text-blue-400" />
            <span className="text-center text-slate-400">Click to select CSV or Excel file</span>
            <span className="text-center text-[10px] text-slate-600">CSV recommended for 1M+ rows</span>
          </button>
        )}

        <div>
          <span className={fieldLabel}>Batch Size (records per API call)</span>
          <div className="flex gap-2">
            {BATCH_SIZES.map((size) => (
              <button
                key={size}
                type="button"
                aria-pressed={batchSize === size}
                className={mergeClasses(
                  'flex-1 rounded-lg py-2 text-sm font-medium',
                  batchSize === size ? 'bg-blue-600 text-white' : 'bg-slate-900 text-slate-400 hover:bg-slate-800',
                )}
                onClick={() => actions.setBatchSize(size)}
              >
                {formatNumber(size)}
              </button>
            ))}
            <button
              type="button"
              aria-pressed={batchSize === 'All'}
              className={mergeClasses(
                'flex-[1.5] rounded-lg border py-2 text-sm font-bold',
                batchSize === 'All'
                  ? 'border-purple-400 bg-purple-600 text-white shadow-[0_0_10px_rgba(147,51,234,0.3)]'
                  : 'border-transparent bg-slate-900 text-purple-400 hover:bg-slate-800',
              )}
              onClick={() => actions.setBatchSize('All')}
            >
              All Data
            </button>
          </div>
        </div>
      </div>

      {errorText !== null && <ErrorBanner text={errorText} />}

      <div className="flex gap-4">
        <button type="button" className={backButton} onClick={() => actions.moveTo(1)}>
          Back
        </button>
        <button
          type="button"
          className={mergeClasses(mainButton, 'flex-[2]')}
          disabled={filePath === '' || model === ''}
          onClick={() => actions.moveTo(3)}
        >
          Configure Mapping
          <ChevronRight />
        </button>
      </div>

      {/* Catches a click anywhere outside the open sheet list; it sits beneath the picker. */}
      {sheetMenuOpen && (
        <div role="presentation" className="fixed inset-0 z-40" onClick={() => actions.setSheetMenuOpen(false)} />
      )}
    </div>
  );
}
