// Stands in for ../lib/shell in page tests: records every call and answers as each test scripts.
import { vi } from 'vitest';
import type { AppWindow, CommandName, Commands, FileFilter, ShellEvent } from '../lib/shell';
import type { ImportProgress } from '../lib/import-records';

export interface RecordedCall {
  cmd: string;
  args: unknown;
}

export interface Held {
  resolve(value: unknown): void;
  reject(text: string): void;
}

type Responder = (args: unknown) => Promise<unknown>;

/** Every command the page invoked, in order. */
export const calls: RecordedCall[] = [];
const responders = new Map<string, Responder[]>();
type DialogResult = string | null | Error;
type DialogAnswer = DialogResult | Promise<DialogResult>;
let dialogAnswers: DialogAnswer[] = [];
export const dialogCalls: FileFilter[][] = [];
let progressHandlers: Array<(event: ShellEvent<ImportProgress>) => void> = [];
export const listenCalls: string[] = [];
export const unlistenCalls: string[] = [];
let registrationGate: Promise<void> = Promise.resolve();

export const windowOperations = {
  startDragging: vi.fn(async () => {}),
  minimize: vi.fn(async () => {}),
  toggleMaximize: vi.fn(async () => {}),
  close: vi.fn(async () => {}),
} satisfies AppWindow;

export function resetFakeShell() {
  calls.length = 0;
  responders.clear();
  dialogAnswers = [];
  dialogCalls.length = 0;
  progressHandlers = [];
  listenCalls.length = 0;
  unlistenCalls.length = 0;
  registrationGate = Promise.resolve();
  for (const operation of Object.values(windowOperations)) operation.mockClear();
}

function queue(cmd: string, responder: Responder) {
  const list = responders.get(cmd) ?? [];
  list.push(responder);
  responders.set(cmd, list);
}

/** The next call of cmd resolves with value. */
export function answer(cmd: string, value: unknown) {
  queue(cmd, async () => value);
}

/** The next call of cmd rejects with text, as the native side does. */
export function refuse(cmd: string, text: string) {
  queue(cmd, () => Promise.reject(text));
}

/** The next call of cmd stays open until the test settles it. */
export function hold(cmd: string): Held {
  const held: Held = { resolve: () => {}, reject: () => {} };
  queue(
    cmd,
    () =>
      new Promise((resolve, reject) => {
        held.resolve = resolve;
        held.reject = reject;
      }),
  );
  return held;
}

/** The argument objects cmd was invoked with, in order. */
export function argsOf<C extends CommandName>(cmd: C): Array<Commands[C]['args']> {
  return calls.filter((call) => call.cmd === cmd).map((call) => call.args as Commands[C]['args']);
}

export function invoke(cmd: string, args: unknown): Promise<unknown> {
  calls.push({ cmd, args: structuredClone(args) });
  const responder = responders.get(cmd)?.shift();
  // An unscripted command never settles, like a slow server.
  return responder ? responder(args) : new Promise(() => {});
}

/** The next dialog gives this path, null (cancelled), or fails. */
export function dialogGives(result: string | null | Error) {
  dialogAnswers.push(result);
}

/** The next dialog stays open until the test closes it with a path, null, or a failure. */
export function holdDialog(): (result: DialogResult) => void {
  let close: (result: DialogResult) => void = () => {};
  dialogAnswers.push(
    new Promise((resolve) => {
      close = resolve;
    }),
  );
  return (result) => close(result);
}

export async function openFile(filters: FileFilter[]): Promise<string | null> {
  dialogCalls.push(structuredClone(filters));
  const result = await dialogAnswers.shift();
  if (result instanceof Error) throw result;
  return result ?? null;
}

/** Makes the listener registration wait until the returned function is called. */
export function delayRegistration(): () => void {
  let open = () => {};
  registrationGate = new Promise((resolve) => {
    open = resolve;
  });
  return open;
}

export async function listen(
  event: string,
  handler: (event: ShellEvent<ImportProgress>) => void,
): Promise<() => Promise<void>> {
  listenCalls.push(event);
  await registrationGate;
  progressHandlers.push(handler);
  return async () => {
    unlistenCalls.push(event);
    progressHandlers = progressHandlers.filter((registered) => registered !== handler);
  };
}

/** Delivers one "import-progress" emission to every registered listener. */
export function emitProgress(payload: Partial<ImportProgress>) {
  for (const handler of progressHandlers) {
    handler({ event: 'import-progress', id: 1, payload: payload as ImportProgress });
  }
}

export function currentWindow(): AppWindow {
  return windowOperations;
}
