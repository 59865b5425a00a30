import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke, listen, openFile, type FileFilter } from './lib/shell';
import type { FieldMapping, ImportProgress, Mapping, OdooConfig, ValidationResult } from './lib/import-records';

export type BatchSize = 500 | 1000 | 2000 | 5000 | 'All';

/** What belongs to one screen only: it is dropped when the wizard moves on. */
export type StepState =
  | { step: 1; connecting: boolean }
  | { step: 2 }
  | { step: 3 }
  | { step: 4; validating: boolean }
  /** `run` names the import shown; `runEnded`: it has ended, by its final event or its settling. */
  | { step: 5; run: number; runEnded: boolean };

export type Step = StepState['step'];

/** What outlives a screen change (an open sheet list aside). */
interface SharedState {
  config: OdooConfig;
  /** Full path of the chosen file; empty while none is chosen. */
  filePath: string;
  model: string;
  batchSize: BatchSize;
  headers: string[];
  sheets: string[];
  /** The sheet last asked for. */
  selectedSheet: string;
  sheetMenuOpen: boolean;
  validation: ValidationResult | null;
  rowCount: number | null;
  mapping: Mapping;
  lastProgress: ImportProgress | null;
  /** The one error text that every screen shares. */
  errorText: string | null;
  /** The open-file dialog is showing: a second one would give a second, competing file. */
  choosingFile: boolean;
  /**
   * Names the file or sheet load in force. Choosing, clearing or resetting the file and
   * loading a sheet start a new one; an answer that names an earlier one is dropped, so a slow
   * answer about an earlier file or sheet never lands on the one now chosen.
   */
  fileLoad: number;
  /** How many imports this page has started; the last one names the run on screen. */
  runs: number;
}

export type WizardState = StepState & SharedState;

const INITIAL_STATE: WizardState = {
  step: 1,
  connecting: false,
  config: { url: '', db: '', username: '', password: '' },
  filePath: '',
  model: '',
  batchSize: 1000,
  headers: [],
  sheets: [],
  selectedSheet: '',
  sheetMenuOpen: false,
  validation: null,
  rowCount: null,
  mapping: {},
  lastProgress: null,
  errorText: null,
  choosingFile: false,
  fileLoad: 0,
  runs: 0,
};

type WizardAction =
  | { type: 'configEdited'; edit: (config: OdooConfig) => OdooConfig }
  | { type: 'modelEdited'; model: string }
  | { type: 'batchSizeChosen'; batchSize: BatchSize }
  | { type: 'mappingEdited'; edit: (mapping: Mapping) => Mapping }
  | { type: 'sheetMenuSet'; open: boolean }
  | { type: 'movedTo'; step: 1 | 2 | 3 }
  | { type: 'connectStarted' }
  | { type: 'connected' }
  | { type: 'connectFailed'; errorText: string }
  | { type: 'dialogOpened' }
  | { type: 'dialogClosed' }
  | { type: 'fileChosen'; path: string }
  | { type: 'sheetsListed'; load: number; sheets: string[] }
  | { type: 'sheetsFailed'; load: number; errorText: string }
  | { type: 'sheetLoadStarted'; path: string; sheetName: string }
  | { type: 'headersLoaded'; load: number; headers: string[] }
  | { type: 'rowsCounted'; load: number; rowCount: number }
  | { type: 'sheetLoadFailed'; load: number; errorText: string }
  | { type: 'fileCleared' }
  | { type: 'validateStarted' }
  | { type: 'validated'; validation: ValidationResult }
  | { type: 'validateFailed'; errorText: string }
  | { type: 'importStarted' }
  | { type: 'importSettled'; run: number; errorText: string | null }
  | { type: 'progressArrived'; payload: ImportProgress }
  | { type: 'finished' };

/** One fresh, unmapped entry per header; equal headers share one. */
function freshMapping(headers: string[]): Mapping {
  return Object.fromEntries(
    headers.map((header): [string, FieldMapping] => [header, { odoo_field: '', lookup: null }]),
  );
}

/** The fields that one screen holds (those of StepState besides `step`). */
const STEP_FIELDS = ['connecting', 'validating', 'run', 'runEnded'] as const;

/**
 * The state at another screen: what the screen being left held was its own, and goes. So does an
 * open sheet list, which would otherwise greet the user, with its click-catching layer, on the
 * way back to Source.
 */
function atStep(state: WizardState, next: StepState): WizardState {
  const shared: Record<string, unknown> = { ...state, sheetMenuOpen: false };
  for (const field of STEP_FIELDS) delete shared[field];
  return { ...shared, ...next } as WizardState;
}

/** Answers of the file commands carry the load they were asked for. */
function isStale(state: WizardState, action: WizardAction): boolean {
  return 'load' in action && action.load !== state.fileLoad;
}

function wizardReducer(state: WizardState, action: WizardAction): WizardState {
  if (isStale(state, action)) return state;
  switch (action.type) {
    case 'configEdited':
      return { ...state, config: action.edit(state.config) };
    case 'modelEdited':
      return { ...state, model: action.model };
    case 'batchSizeChosen':
      return { ...state, batchSize: action.batchSize };
    case 'mappingEdited':
      return { ...state, mapping: action.edit(state.mapping) };
    case 'sheetMenuSet':
      return { ...state, sheetMenuOpen: action.open };
    case 'movedTo':
      return atStep(state, action.step === 1 ? { step: 1, connecting: false } : { step: action.step });
    case 'connectStarted':
      return { ...atStep(state, { step: 1, connecting: true }), errorText: null };
    case 'connected':
      return atStep(state, { step: 2 });
    case 'connectFailed':
      return { ...atStep(state, { step: 1, connecting: false }), errorText: action.errorText };
    case 'dialogOpened':
      // The zone takes another file only after the chosen one is cleared.
      if (state.choosingFile || state.filePath !== '') return state;
      return { ...state, choosingFile: true };
    case 'dialogClosed':
      return { ...state, choosingFile: false };
    case 'fileChosen':
      return {
        ...state,
        filePath: action.path,
        errorText: null,
        sheets: [],
        headers: [],
        selectedSheet: '',
        rowCount: null,
        sheetMenuOpen: false,
        // A mapping is made for one sheet's headers; it must not be sent with another file.
        mapping: {},
        fileLoad: state.fileLoad + 1,
      };
    case 'sheetsListed':
      return { ...state, sheets: action.sheets };
    case 'sheetsFailed':
      return { ...state, errorText: action.errorText };
    case 'sheetLoadStarted':
      if (action.path !== state.filePath) return state;
      return { ...state, selectedSheet: action.sheetName, errorText: null, fileLoad: state.fileLoad + 1 };
    case 'headersLoaded':
      return { ...state, headers: action.headers, mapping: freshMapping(action.headers) };
    case 'rowsCounted':
      return { ...state, rowCount: action.rowCount };
    case 'sheetLoadFailed':
      return { ...state, errorText: action.errorText, headers: [], mapping: {}, rowCount: null };
    case 'fileCleared':
      return {
        ...state,
        filePath: '',
        sheets: [],
        headers: [],
        rowCount: null,
        sheetMenuOpen: false,
        fileLoad: state.fileLoad + 1,
      };
    case 'validateStarted':
      return { ...atStep(state, { step: 4, validating: true }), errorText: null, validation: null };
    case 'validated':
      return { ...atStep(state, { step: 4, validating: false }), validation: action.validation };
    case 'validateFailed':
      return { ...atStep(state, { step: 4, validating: false }), errorText: action.errorText };
    case 'importStarted': {
      const run = state.runs + 1;
      return { ...atStep(state, { step: 5, run, runEnded: false }), runs: run, errorText: null, lastProgress: null };
    }
    case 'importSettled':
      // An earlier run that settles late must not end, or show its text on, the one now shown.
      if (state.step !== 5 || state.run !== action.run) return state;
      return { ...state, runEnded: true, errorText: action.errorText ?? state.errorText };
    case 'progressArrived': {
      const next = { ...state, lastProgress: action.payload };
      // Only an exact 1 ends a run; 0.9999 already reads 100%.
      if (next.step === 5 && action.payload?.progress === 1) next.runEnded = true;
      return next;
    }
    case 'finished':
      if (state.step !== 5 || !state.runEnded) return state;
      return {
        ...atStep(state, { step: 1, connecting: false }),
        lastProgress: null,
        errorText: null,
        filePath: '',
        rowCount: null,
        fileLoad: state.fileLoad + 1,
      };
  }
}

const FILE_FILTERS: FileFilter[] = [
  { name: 'Data Files', extensions: ['csv', 'xlsx'] },
  { name: 'CSV (Recommended for large data)', extensions: ['csv'] },
  { name: 'Excel', extensions: ['xlsx'] },
];

/** Sent as the batch size for "All" when the sheet's row count is unknown or zero. */
const ALL_ROWS_FALLBACK = 1_000_000;

function batchSizeArgument(batchSize: BatchSize, rowCount: number | null): number {
  if (batchSize !== 'All') return batchSize;
  return rowCount ? rowCount : ALL_ROWS_FALLBACK;
}

/** The one place a rejected command becomes the shared error text. */
function errorTextOf(reason: unknown): string {
  return typeof reason === 'string' ? reason : String(reason);
}

/** The state as the screens read it: flat, with what the steps hold read out of them. */
export type WizardView = SharedState & {
  step: Step;
  connecting: boolean;
  validating: boolean;
  /** The import on screen has ended, by its final event, its answer or its rejection. */
  runEnded: boolean;
  isCsv: boolean;
};

export interface WizardActions {
  setConfig(edit: (config: OdooConfig) => OdooConfig): void;
  setModel(model: string): void;
  setBatchSize(batchSize: BatchSize): void;
  setMapping(edit: (mapping: Mapping) => Mapping): void;
  setSheetMenuOpen(open: boolean): void;
  moveTo(step: 1 | 2 | 3): void;
  clearFile(): void;
  finishAndReset(): void;
  handleConnect(): Promise<void>;
  handleChooseFile(): Promise<void>;
  loadSheet(path: string, sheetName: string): Promise<void>;
  handleValidate(): Promise<void>;
  handleStartImport(): Promise<void>;
}

/**
 * The wizard's state and every way it changes. Commands settle long after the press that
 * started them, so the reducer also runs outside React: each handler reads the state that its
 * own dispatch produced, never a closure's stale copy.
 */
export function useImportWizard(): { view: WizardView; actions: WizardActions } {
  const [state, setState] = useState(INITIAL_STATE);
  const current = useRef(state);

  const dispatch = useCallback((action: WizardAction): WizardState => {
    current.current = wizardReducer(current.current, action);
    setState(current.current);
    return current.current;
  }, []);

  useEffect(() => {
    const registration = listen('import-progress', (event) =>
      dispatch({ type: 'progressArrived', payload: event.payload }),
    );
    registration.catch(() => {});
    return () => {
      registration.then((unlisten) => unlisten()).catch(() => {});
    };
  }, [dispatch]);

  const [actions] = useState((): WizardActions => {
    const isCurrent = (load: number) => current.current.fileLoad === load;
    /** Dispatches the action and tells whether the reducer took it rather than refused it. */
    const accepted = (action: WizardAction) => {
      const before = current.current;
      return dispatch(action) !== before;
    };

    const loadSheet = async (path: string, sheetName: string) => {
      if (!accepted({ type: 'sheetLoadStarted', path, sheetName })) return;
      const load = current.current.fileLoad;
      try {
        const headers = await invoke('get_file_headers', { path, sheetName });
        if (!isCurrent(load)) return;
        dispatch({ type: 'headersLoaded', load, headers });
        const rowCount = await invoke('count_file_rows', { path, sheetName });
        dispatch({ type: 'rowsCounted', load, rowCount });
      } catch (reason) {
        dispatch({ type: 'sheetLoadFailed', load, errorText: errorTextOf(reason) });
      }
    };

    return {
      setConfig: (edit) => dispatch({ type: 'configEdited', edit }),
      setModel: (model) => dispatch({ type: 'modelEdited', model }),
      setBatchSize: (batchSize) => dispatch({ type: 'batchSizeChosen', batchSize }),
      setMapping: (edit) => dispatch({ type: 'mappingEdited', edit }),
      setSheetMenuOpen: (open) => dispatch({ type: 'sheetMenuSet', open }),
      moveTo: (step) => dispatch({ type: 'movedTo', step }),
      clearFile: () => dispatch({ type: 'fileCleared' }),
      finishAndReset: () => dispatch({ type: 'finished' }),

      async handleConnect() {
        const { config } = dispatch({ type: 'connectStarted' });
        try {
          await invoke('authenticate', { config });
          dispatch({ type: 'connected' });
        } catch (reason) {
          dispatch({ type: 'connectFailed', errorText: errorTextOf(reason) });
        }
      },

      async handleChooseFile() {
        if (!accepted({ type: 'dialogOpened' })) return;
        let path: string | null;
        try {
          path = await openFile(FILE_FILTERS);
        } catch {
          path = null;
        } finally {
          dispatch({ type: 'dialogClosed' });
        }
        if (path === null) return;
        const { fileLoad: load } = dispatch({ type: 'fileChosen', path });
        let names: string[];
        try {
          names = await invoke('get_file_sheets', { path });
        } catch (reason) {
          dispatch({ type: 'sheetsFailed', load, errorText: errorTextOf(reason) });
          return;
        }
        if (!isCurrent(load)) return;
        dispatch({ type: 'sheetsListed', load, sheets: names });
        if (names.length > 0) await loadSheet(path, names[0]);
      },

      loadSheet,

      async handleValidate() {
        const { config, filePath, selectedSheet, model, mapping } = dispatch({ type: 'validateStarted' });
        try {
          const validation = await invoke('validate_import', {
            odooConfig: config,
            filePath,
            sheetName: selectedSheet || null,
            model,
            mapping,
          });
          dispatch({ type: 'validated', validation });
        } catch (reason) {
          dispatch({ type: 'validateFailed', errorText: errorTextOf(reason) });
        }
      },

      async handleStartImport() {
        const started = dispatch({ type: 'importStarted' });
        const { config, filePath, selectedSheet, model, mapping, batchSize, rowCount, runs: run } = started;
        try {
          await invoke('start_import', {
            odooConfig: config,
            filePath,
            sheetName: selectedSheet || null,
            model,
            mapping,
            batchSize: batchSizeArgument(batchSize, rowCount),
          });
          dispatch({ type: 'importSettled', run, errorText: null });
        } catch (reason) {
          dispatch({ type: 'importSettled', run, errorText: errorTextOf(reason) });
        }
      },
    };
  });

  const view: WizardView = {
    ...state,
    connecting: state.step === 1 && state.connecting,
    validating: state.step === 4 && state.validating,
    runEnded: state.step === 5 && state.runEnded,
    isCsv: state.filePath.toLowerCase().endsWith('.csv'),
  };
  return { view, actions };
}
