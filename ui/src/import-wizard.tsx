import { useEffect, useState } from 'react';
import { AnimatePresence, LazyMotion, domAnimation, type Transition } from 'motion/react';
import * as m from 'motion/react-m';
import { TitleBar } from './components/title-bar';
import { StepIndicator } from './components/step-indicator';
import { ConnectScreen } from './screens/connect-screen';
import { SourceScreen, type BatchSize } from './screens/source-screen';
import { MappingScreen } from './screens/mapping-screen';
import { ReviewScreen } from './screens/review-screen';
import { ImportScreen } from './screens/import-screen';
import { invoke, listen, openFile, type FileFilter } from './lib/shell';
import type {
  FieldMapping,
  ImportProgress,
  Mapping,
  OdooConfig,
  ValidationResult,
} from './lib/import-records';

const FILE_FILTERS: FileFilter[] = [
  { name: 'Data Files', extensions: ['csv', 'xlsx'] },
  { name: 'CSV (Recommended for large data)', extensions: ['csv'] },
  { name: 'Excel', extensions: ['xlsx'] },
];

/** Sent as the batch size for "All" when the sheet's row count is unknown or zero. */
const ALL_ROWS_FALLBACK = 1_000_000;

export function batchSizeArgument(batchSize: BatchSize, rowCount: number | null): number {
  if (batchSize !== 'All') return batchSize;
  return rowCount ? rowCount : ALL_ROWS_FALLBACK;
}

/** The one place a rejected command becomes the shared error text. */
function errorTextOf(reason: unknown): string {
  return typeof reason === 'string' ? reason : String(reason);
}

function freshMapping(headers: string[]): Mapping {
  return Object.fromEntries(
    headers.map((header): [string, FieldMapping] => [header, { odoo_field: '', lookup: null }]),
  );
}

// Connect, Source, Mapping and Review slide in from the right and out to the left, whatever
// the direction of travel; Import grows in and, having no exit, goes at once.
const SCREEN_TRANSITION: Transition = {
  x: { type: 'spring', stiffness: 500, damping: 25, restSpeed: 10 },
  scale: { type: 'spring', stiffness: 550, damping: 30, restSpeed: 10 },
  opacity: { duration: 0.3, ease: [0.25, 0.1, 0.35, 1] },
};
const SLIDE = {
  initial: { opacity: 0, x: 20 },
  animate: { opacity: 1, x: 0 },
  exit: { opacity: 0, x: -20 },
  transition: SCREEN_TRANSITION,
};
const GROW = {
  initial: { opacity: 0, scale: 0.95 },
  animate: { opacity: 1, scale: 1 },
  transition: SCREEN_TRANSITION,
};

const SCROLLBAR_STYLE = `
.custom-scrollbar::-webkit-scrollbar { width: 4px; }
.custom-scrollbar::-webkit-scrollbar-track { background: transparent; }
.custom-scrollbar::-webkit-scrollbar-thumb { background: #334155; border-radius: 10px; }
`;

/** The whole page: it owns every piece of wizard state; the screens only read and set it. */
export function ImportWizard() {
  const [step, setStep] = useState(1);
  const [config, setConfig] = useState<OdooConfig>({ url: '', db: '', username: '', password: '' });
  const [filePath, setFilePath] = useState('');
  const [model, setModel] = useState('');
  const [batchSize, setBatchSize] = useState<BatchSize>(1000);
  const [headers, setHeaders] = useState<string[]>([]);
  const [sheets, setSheets] = useState<string[]>([]);
  const [selectedSheet, setSelectedSheet] = useState('');
  const [sheetMenuOpen, setSheetMenuOpen] = useState(false);
  const [validation, setValidation] = useState<ValidationResult | null>(null);
  const [validating, setValidating] = useState(false);
  const [rowCount, setRowCount] = useState<number | null>(null);
  const [mapping, setMapping] = useState<Mapping>({});
  const [connecting, setConnecting] = useState(false);
  const [lastProgress, setLastProgress] = useState<ImportProgress | null>(null);
  const [errorText, setErrorText] = useState<string | null>(null);

  const isCsv = filePath.toLowerCase().endsWith('.csv');

  useEffect(() => {
    const registration = listen('import-progress', (event) => setLastProgress(event.payload));
    registration.catch(() => {});
    return () => {
      registration.then((unlisten) => unlisten()).catch(() => {});
    };
  }, []);

  const handleConnect = async () => {
    setConnecting(true);
    setErrorText(null);
    try {
      await invoke('authenticate', { config });
      setStep(2);
    } catch (reason) {
      setErrorText(errorTextOf(reason));
    } finally {
      setConnecting(false);
    }
  };

  const loadSheet = async (path: string, sheetName: string) => {
    setSelectedSheet(sheetName);
    setErrorText(null);
    try {
      const sheetHeaders = await invoke('get_file_headers', { path, sheetName });
      setHeaders(sheetHeaders);
      setMapping(freshMapping(sheetHeaders));
      setRowCount(await invoke('count_file_rows', { path, sheetName }));
    } catch (reason) {
      setErrorText(errorTextOf(reason));
      setHeaders([]);
      setMapping({});
      setRowCount(null);
    }
  };

  const handleChooseFile = async () => {
    let path: string | null;
    try {
      path = await openFile(FILE_FILTERS);
    } catch {
      return;
    }
    if (path === null) return;
    setFilePath(path);
    setErrorText(null);
    setSheets([]);
    setHeaders([]);
    setSelectedSheet('');
    setRowCount(null);
    let names: string[];
    try {
      names = await invoke('get_file_sheets', { path });
    } catch (reason) {
      setErrorText(errorTextOf(reason));
      return;
    }
    setSheets(names);
    if (names.length > 0) await loadSheet(path, names[0]);
  };

  const clearFile = () => {
    setFilePath('');
    setSheets([]);
    setHeaders([]);
    setRowCount(null);
  };

  const handleValidate = async () => {
    setStep(4);
    setValidating(true);
    setErrorText(null);
    setValidation(null);
    try {
      setValidation(
        await invoke('validate_import', {
          odooConfig: config,
          filePath,
          sheetName: selectedSheet || null,
          model,
          mapping,
        }),
      );
    } catch (reason) {
      setErrorText(errorTextOf(reason));
    } finally {
      setValidating(false);
    }
  };

  const handleStartImport = async () => {
    setErrorText(null);
    setLastProgress(null);
    setStep(5);
    try {
      await invoke('start_import', {
        odooConfig: config,
        filePath,
        sheetName: selectedSheet || null,
        model,
        mapping,
        batchSize: batchSizeArgument(batchSize, rowCount),
      });
    } catch (reason) {
      setErrorText(errorTextOf(reason));
    }
  };

  const finishAndReset = () => {
    setStep(1);
    setLastProgress(null);
    setErrorText(null);
    setFilePath('');
    setRowCount(null);
  };

  const screen = () => {
    switch (step) {
      case 1:
        return (
          <m.div key="connect" {...SLIDE}>
            <ConnectScreen
              config={config}
              onConfigChange={setConfig}
              connecting={connecting}
              errorText={errorText}
              onConnect={handleConnect}
            />
          </m.div>
        );
      case 2:
        return (
          <m.div key="source" {...SLIDE}>
            <SourceScreen
              model={model}
              onModelChange={setModel}
              filePath={filePath}
              isCsv={isCsv}
              sheets={sheets}
              selectedSheet={selectedSheet}
              sheetMenuOpen={sheetMenuOpen}
              onSheetMenuOpenChange={setSheetMenuOpen}
              rowCount={rowCount}
              batchSize={batchSize}
              onBatchSizeChange={setBatchSize}
              errorText={errorText}
              onChooseFile={handleChooseFile}
              onClearFile={clearFile}
              onPickSheet={(sheetName) => loadSheet(filePath, sheetName)}
              onBack={() => setStep(1)}
              onNext={() => setStep(3)}
            />
          </m.div>
        );
      case 3:
        return (
          <m.div key="mapping" {...SLIDE}>
            <MappingScreen
              headers={headers}
              mapping={mapping}
              onMappingChange={setMapping}
              isCsv={isCsv}
              rowCount={rowCount}
              batchSize={batchSize}
              onBack={() => setStep(2)}
              onValidate={handleValidate}
            />
          </m.div>
        );
      case 4:
        return (
          <m.div key="review" {...SLIDE}>
            <ReviewScreen
              validating={validating}
              validation={validation}
              errorText={errorText}
              onBack={() => setStep(3)}
              onStartImport={handleStartImport}
            />
          </m.div>
        );
      default:
        return (
          <m.div key="import" {...GROW}>
            <ImportScreen
              lastProgress={lastProgress}
              errorText={errorText}
              onFinish={finishAndReset}
            />
          </m.div>
        );
    }
  };

  return (
    <LazyMotion features={domAnimation} strict>
      <div className="flex h-screen w-screen flex-col overflow-hidden bg-[#020617] text-slate-50">
        <TitleBar />
        <main className="custom-scrollbar flex flex-1 items-start justify-center overflow-y-auto p-4 md:p-8">
          <div className="mx-auto w-full max-w-[860px]">
            <div className="mb-10 text-center">
              <h1 className="gradient-text mb-2 text-4xl font-extrabold">Quorvane</h1>
              <p className="text-slate-400">High-speed streaming data migrator for Odoo</p>
            </div>
            <StepIndicator step={step} />
            <section className="glass w-full overflow-hidden rounded-3xl p-8 shadow-xl">
              <AnimatePresence mode="wait">{screen()}</AnimatePresence>
            </section>
          </div>
        </main>
        <style>{SCROLLBAR_STYLE}</style>
      </div>
    </LazyMotion>
  );
}
