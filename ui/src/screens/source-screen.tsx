import { ChevronDown, ChevronRight, FileSpreadsheet, FileText, X, Zap } from 'lucide-react';
import { AnimatePresence } from 'motion/react';
import * as m from 'motion/react-m';
import { ErrorBanner } from '../components/error-banner';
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

const SHEET_LIST_MOTION = {
  initial: { opacity: 0, y: -10, scale: 0.95 },
  animate: { opacity: 1, y: 0, scale: 1 },
  exit: { opacity: 0, y: -10, scale: 0.95 },
  transition: { duration: 0.15 },
};

function SheetPicker({
  sheets,
  selectedSheet,
  open,
  onOpenChange,
  onPick,
}: {
  sheets: string[];
  selectedSheet: string;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onPick: (sheetName: string) => void;
}) {
  return (
    <div className="relative z-50 mt-3 w-full max-w-sm">
      <span className="mb-2 block text-center text-xs font-bold tracking-widest text-slate-400 uppercase">
        Pilih Sheet Excel
      </span>
      <button
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        className="flex w-full items-center justify-between rounded-xl border border-slate-700 bg-slate-900/90 px-4 py-3 text-sm font-medium text-slate-200 shadow-lg hover:bg-slate-800 active:border-blue-500"
        onClick={(event) => {
          event.stopPropagation();
          onOpenChange(!open);
        }}
      >
        <span className="flex min-w-0 items-center gap-2">
          <FileSpreadsheet size={16} className="shrink-0 text-blue-400" />
          <span className="truncate">{selectedSheet || 'Select a sheet...'}</span>
        </span>
        <ChevronDown
          size={16}
          className={mergeClasses(
            'shrink-0 text-slate-400 transition-transform duration-300',
            open && 'rotate-180',
          )}
        />
      </button>
      <AnimatePresence>
        {open && (
          <m.div
            {...SHEET_LIST_MOTION}
            className="absolute z-50 mt-2 w-full overflow-hidden rounded-xl border border-slate-700 bg-slate-800 py-1 shadow-2xl"
          >
            <ul role="listbox" className="custom-scrollbar max-h-56 overflow-y-auto">
              {sheets.map((name) => {
                const selected = name === selectedSheet;
                return (
                  <li
                    key={name}
                    role="option"
                    aria-selected={selected}
                    className={mergeClasses(
                      'flex w-full cursor-default items-center gap-2 px-4 py-3 text-left text-sm text-slate-300 hover:bg-slate-700',
                      selected && 'bg-blue-600/20 font-bold text-blue-400',
                    )}
                    onClick={(event) => {
                      event.stopPropagation();
                      onOpenChange(false);
                      onPick(name);
                    }}
                  >
                    <span
                      className={mergeClasses(
                        'h-1.5 w-1.5 shrink-0 rounded-full',
                        selected ? 'bg-blue-400' : 'bg-transparent',
                      )}
                    />
                    <span className="truncate">{name}</span>
                  </li>
                );
              })}
            </ul>
          </m.div>
        )}
      </AnimatePresence>
    </div>
  );
}

export function SourceScreen({
  view,
  actions,
}: {
  view: Pick<
    WizardView,
    'model' | 'filePath' | 'isCsv' | 'sheets' | 'selectedSheet' | 'sheetMenuOpen' | 'rowCount' | 'batchSize' | 'errorText'
  >;
  actions: Pick<
    WizardActions,
    'setModel' | 'setBatchSize' | 'setSheetMenuOpen' | 'handleChooseFile' | 'clearFile' | 'loadSheet' | 'moveTo'
  >;
}) {
  const { model, filePath, isCsv, sheets, selectedSheet, sheetMenuOpen, rowCount, batchSize, errorText } = view;
  const fileChosen = filePath !== '';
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

        {/* Another file can be chosen only after the current one is cleared. */}
        <div
          className="group relative flex min-h-32 w-full cursor-pointer flex-col items-center justify-center gap-3 rounded-2xl border-2 border-dashed border-slate-700 bg-slate-900/20 px-6 py-4 transition-all hover:border-blue-500"
          onClick={() => {
            if (!fileChosen) actions.handleChooseFile();
          }}
        >
          {fileChosen ? (
            <>
              <button
                type="button"
                aria-label="Clear file"
                className="absolute top-3 right-3 rounded-full bg-slate-800 p-1.5 text-slate-400 hover:bg-red-500 hover:text-white"
                onClick={(event) => {
                  event.stopPropagation();
                  actions.clearFile();
                }}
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
            </>
          ) : (
            <>
              <FileSpreadsheet size={32} className="text-slate-500 group-hover:text-blue-400" />
              <p className="text-center text-slate-400">Click to select CSV or Excel file</p>
              <p className="text-center text-[10px] text-slate-600">CSV recommended for 1M+ rows</p>
            </>
          )}
        </div>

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
                  batchSize === size
                    ? 'bg-blue-600 text-white'
                    : 'bg-slate-900 text-slate-400 hover:bg-slate-800',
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
        <div
          role="presentation"
          className="fixed inset-0 z-40"
          onClick={() => actions.setSheetMenuOpen(false)}
        />
      )}
    </div>
  );
}
