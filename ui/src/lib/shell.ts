// The one bridge between the page and the native shell. Nothing else in the page knows how a
// call reaches the native side: the page posts {id, cmd, args} as JSON to the web view's "ipc"
// message handler, and the shell settles each call exactly once by calling
// window.__qv_ipc.resolve(id, value) or window.__qv_ipc.reject(id, text) on the main thread.
// Events registered through plugin:event|listen arrive as window.__qv_ipc.event(handler, event).

import type { ImportProgress, Mapping, OdooConfig, ValidationResult } from './import-records';

/** An emission of an application event as the shell delivers it. */
export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}

/**
 * The object the shell's document-start script defines on window. The shell only ever calls
 * these three members; the page installs them on first use, so whatever the injected script
 * put there is replaced by the page's own bookkeeping.
 */
export interface QvIpc {
  resolve(id: number, value: unknown): void;
  reject(id: number, text: string): void;
  event(handler: number, event: ShellEvent<unknown>): void;
}

interface IpcMessageHandler {
  postMessage(message: string): void;
}

declare global {
  interface Window {
    __qv_ipc?: QvIpc;
    webkit?: { messageHandlers: { ipc: IpcMessageHandler } };
  }
}

interface PendingCall {
  resolve(value: unknown): void;
  reject(reason: unknown): void;
}

// Call ids and event handler ids come from one counter, so every id the page hands out is a
// distinct positive integer.
let lastId = 0;
const pendingCalls = new Map<number, PendingCall>();
const eventHandlers = new Map<number, (event: ShellEvent<unknown>) => void>();
let installedOn: QvIpc | undefined;

function nextId(): number {
  lastId += 1;
  return lastId;
}

function installBookkeeping(): void {
  // Outside the shell (a plain browser) there is no injected object; making one keeps the
  // failure where it belongs, in postMessage, which rejects the call.
  const ipc = (window.__qv_ipc ??= {} as QvIpc);
  if (installedOn === ipc) return;
  ipc.resolve = (id, value) => {
    const call = pendingCalls.get(id);
    if (!call) return;
    pendingCalls.delete(id);
    call.resolve(value);
  };
  ipc.reject = (id, text) => {
    const call = pendingCalls.get(id);
    if (!call) return;
    pendingCalls.delete(id);
    call.reject(text);
  };
  ipc.event = (handler, event) => {
    eventHandlers.get(handler)?.(event);
  };
  installedOn = ipc;
}

function call<T>(cmd: string, args: object): Promise<T> {
  installBookkeeping();
  return new Promise<T>((resolve, reject) => {
    const id = nextId();
    pendingCalls.set(id, { resolve: resolve as (value: unknown) => void, reject });
    try {
      window.webkit!.messageHandlers.ipc.postMessage(JSON.stringify({ id, cmd, args }));
    } catch (failure) {
      pendingCalls.delete(id);
      reject(failure);
    }
  });
}

export interface ImportArgs {
  odooConfig: OdooConfig;
  filePath: string;
  sheetName: string | null;
  model: string;
  mapping: Mapping;
}

/** The program's own commands: argument object and answer of each. */
export interface Commands {
  get_file_sheets: { args: { path: string }; answer: string[] };
  get_file_headers: { args: { path: string; sheetName: string | null }; answer: string[] };
  count_file_rows: { args: { path: string; sheetName: string }; answer: number };
  authenticate: { args: { config: OdooConfig }; answer: number };
  validate_import: { args: ImportArgs; answer: ValidationResult };
  start_import: { args: ImportArgs & { batchSize: number }; answer: null };
}

export type CommandName = keyof Commands;

/** Runs one of the program's commands; a rejection carries the command's error text. */
export function invoke<C extends CommandName>(cmd: C, args: Commands[C]['args']): Promise<Commands[C]['answer']> {
  return call<Commands[C]['answer']>(cmd, args);
}

/** The events the native side emits, by name. */
export interface Events {
  'import-progress': ImportProgress;
}

/**
 * Registers a handler for every emission of an application event, whatever its target.
 * Resolves, once the shell has registered it, to the function that ends the registration.
 */
export async function listen<E extends keyof Events>(
  event: E,
  handler: (event: ShellEvent<Events[E]>) => void,
): Promise<() => Promise<void>> {
  const handlerId = nextId();
  eventHandlers.set(handlerId, handler as (event: ShellEvent<unknown>) => void);
  let eventId: number;
  try {
    eventId = await call<number>('plugin:event|listen', {
      event,
      target: { kind: 'Any' },
      handler: handlerId,
    });
  } catch (failure) {
    eventHandlers.delete(handlerId);
    throw failure;
  }
  return async () => {
    eventHandlers.delete(handlerId);
    await call<null>('plugin:event|unlisten', { event, eventId });
  };
}

/** The program has one window, and the page lives in it. */
const WINDOW_LABEL = 'main';

export interface AppWindow {
  startDragging(): Promise<void>;
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
}

export function currentWindow(): AppWindow {
  const windowCommand = (command: string) => async () => {
    await call<null>(`plugin:window|${command}`, { label: WINDOW_LABEL });
  };
  return {
    startDragging: windowCommand('start_dragging'),
    minimize: windowCommand('minimize'),
    toggleMaximize: windowCommand('toggle_maximize'),
    close: windowCommand('close'),
  };
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

/** The native open-file dialog for one file; null when the user cancels. */
export async function openFile(filters: FileFilter[]): Promise<string | null> {
  const chosen = await call<unknown>('plugin:dialog|open', {
    options: { multiple: false, filters },
  });
  return typeof chosen === 'string' ? chosen : null;
}
