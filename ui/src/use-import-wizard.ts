import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke, listen, openFile, type FileFilter } from './lib/shell';
import type {
  FieldMapping,
  ImportProgress,
  Mapping,
  OdooConfig,
  ValidationResult,
} from './lib/import-records';

export type BatchSize = 500 | 1000 | 2000 | 5000 | 'All';

/** What belongs to one screen only: it is dropped when the wizard moves on. */
export type StepState =
  | { step: 1; connecting: boolean }
  | { step: 2 }
  | { step: 3 }
  | { step: 4; validating: boolean }
  | { step: 5 };

export type Step = StepState['step'];

/** What outlives a screen change. */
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
}

export type WizardState = StepState & SharedState;

export const INITIAL_STATE: WizardState = {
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
};

export type WizardAction =
  | { type: 'configEdited'; edit: (config: OdooConfig) => OdooConfig }
  | { type: 'modelEdited'; model: string }
  | { type: 'batchSizeChosen'; batchSize: BatchSize }
  | { type: 'mappingEdited'; edit: (mapping: Mapping) => Mapping }
  | { type: 'sheetMenuSet'; open: boolean }
  | { type: 'movedTo'; step: 1 | 2 | 3 }
  | { type: 'connectStarted' }
  | { type: 'connected' }
  | { type: 'connectFailed'; errorText: string }
  | { type: 'fileChosen'; path: string }
  | { type: 'sheetsListed'; sheets: string[] }
  | { type: 'sheetsFailed'; errorText: string }
  | { type: 'sheetLoadStarted'; sheetName: string }
  | { type: 'headersLoaded'; headers: string[] }
  | { type: 'rowsCounted'; rowCount: number }
  | { type: 'sheetLoadFailed'; errorText: string }
  | { type: 'fileCleared' }
  | { type: 'validateStarted' }
  | { type: 'validated'; validation: ValidationResult }
  | { type: 'validateFailed'; errorText: string }
  | { type: 'importStarted' }
  | { type: 'importFailed'; errorText: string }
  | { type: 'progressArrived'; payload: ImportProgress }
  | { type: 'finished' };

/** One fresh, unmapped entry per header; equal headers share one. */
function freshMapping(headers: string[]): Mapping {
  return Object.fromEntries(
    headers.map((header): [string, FieldMapping] => [header, { odoo_field: '', lookup: null }]),
  );
}

function atStep(state: WizardState, next: StepState): WizardState {
  return { ...state, ...next } as WizardState;
}

export function wizardReducer(state: WizardState, action: WizardAction): WizardState {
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
    case 'fileChosen':
      return {
        ...state,
        filePath: action.path,
        errorText: null,
        sheets: [],
        headers: [],
        selectedSheet: '',
        rowCount: null,
      };
    case 'sheetsListed':
      return { ...state, sheets: action.sheets };
    case 'sheetsFailed':
      return { ...state, errorText: action.errorText };
    case 'sheetLoadStarted':
      return { ...state, selectedSheet: action.sheetName, errorText: null };
    case 'headersLoaded':
      return { ...state, headers: action.headers, mapping: freshMapping(action.headers) };
    case 'rowsCounted':
      return { ...state, rowCount: action.rowCount };
    case 'sheetLoadFailed':
      return { ...state, errorText: action.errorText, headers: [], mapping: {}, rowCount: null };
    case 'fileCleared':
      return { ...state, filePath: '', sheets: [], headers: [], rowCount: null };
    case 'validateStarted':
      return { ...atStep(state, { step: 4, validating: true }), errorText: null, validation: null };
    case 'validated':
      return { ...atStep(state, { step: 4, validating: false }), validation: action.validation };
    case 'validateFailed':
      return { ...atStep(state, { step: 4, validating: false }), errorText: action.errorText };
    case 'importStarted':
      return { ...atStep(state, { step: 5 }), errorText: null, lastProgress: null };
    case 'importFailed':
      return { ...state, errorText: action.errorText };
    case 'progressArrived':
      return { ...state, lastProgress: action.payload };
    case 'finished':
      return {
        ...atStep(state, { step: 1, connecting: false }),
        lastProgress: null,
        errorText: null,
        filePath: '',
        rowCount: null,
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
    const loadSheet = async (path: string, sheetName: string) => {
      dispatch({ type: 'sheetLoadStarted', sheetName });
      try {
        const headers = await invoke('get_file_headers', { path, sheetName });
        dispatch({ type: 'headersLoaded', headers });
        const rowCount = await invoke('count_file_rows', { path, sheetName });
        dispatch({ type: 'rowsCounted', rowCount });
      } catch (reason) {
        dispatch({ type: 'sheetLoadFailed', errorText: errorTextOf(reason) });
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
        let path: string | null;
        try {
          path = await openFile(FILE_FILTERS);
        } catch {
          return;
        }
        if (path === null) return;
        dispatch({ type: 'fileChosen', path });
        let names: string[];
        try {
          names = await invoke('get_file_sheets', { path });
        } catch (reason) {
          dispatch({ type: 'sheetsFailed', errorText: errorTextOf(reason) });
          return;
        }
        dispatch({ type: 'sheetsListed', sheets: names });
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
        const { config, filePath, selectedSheet, model, mapping, batchSize, rowCount } = dispatch({
          type: 'importStarted',
        });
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
          dispatch({ type: 'importFailed', errorText: errorTextOf(reason) });
        }
      },
    };
  });

  const view: WizardView = {
    ...state,
    connecting: state.step === 1 && state.connecting,
    validating: state.step === 4 && state.validating,
    isCsv: state.filePath.toLowerCase().endsWith('.csv'),
  };
  return { view, actions };
}
