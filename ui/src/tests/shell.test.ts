// The page side of the page–shell protocol, against a stand-in for the web view's message handler.
import { beforeEach, describe, expect, it } from 'vitest';
import { currentWindow, invoke, listen, openFile, type QvIpc } from '../lib/shell';

interface Posted {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
}

let posted: Posted[];

function ipc(): QvIpc {
  return window.__qv_ipc!;
}

function lastPosted(): Posted {
  return posted[posted.length - 1];
}

beforeEach(() => {
  posted = [];
  // What the shell's document-start script provides: the object and the message handler.
  window.__qv_ipc = {} as QvIpc;
  window.webkit = {
    messageHandlers: { ipc: { postMessage: (message) => posted.push(JSON.parse(message)) } },
  };
});

describe('invoke', () => {
  it('posts {id, cmd, args} as JSON and resolves with the value the shell gives', async () => {
    const answer = invoke('get_file_sheets', { path: '/data/a.xlsx' });
    expect(lastPosted()).toEqual({
      id: expect.any(Number),
      cmd: 'get_file_sheets',
      args: { path: '/data/a.xlsx' },
    });
    ipc().resolve(lastPosted().id, ['Sheet1', 'Sheet2']);
    await expect(answer).resolves.toEqual(['Sheet1', 'Sheet2']);
  });

  it('rejects with the text the shell gives', async () => {
    const answer = invoke('authenticate', {
      config: { url: 'u', db: 'd', username: 'n', password: 'p' },
    });
    ipc().reject(lastPosted().id, 'Akses Ditolak: Cek Username dan Password Anda.');
    await expect(answer).rejects.toBe('Akses Ditolak: Cek Username dan Password Anda.');
  });

  it('gives every call its own positive id and settles each by its id, in any order', async () => {
    const first = invoke('count_file_rows', { path: 'a.csv', sheetName: 'CSV Data' });
    const second = invoke('count_file_rows', { path: 'b.csv', sheetName: 'CSV Data' });
    const [a, b] = posted;
    expect(a.id).toBeGreaterThan(0);
    expect(b.id).not.toBe(a.id);
    ipc().resolve(b.id, 2);
    ipc().resolve(a.id, 1);
    await expect(first).resolves.toBe(1);
    await expect(second).resolves.toBe(2);
  });

  it('ignores a second answer for a call already settled, and answers for unknown ids', async () => {
    const answer = invoke('count_file_rows', { path: 'a.csv', sheetName: 'CSV Data' });
    const { id } = lastPosted();
    ipc().resolve(id, 5);
    ipc().reject(id, 'late');
    ipc().resolve(id + 1000, 1);
    await expect(answer).resolves.toBe(5);
  });

  it('rejects when there is no shell to post to', async () => {
    delete window.webkit;
    await expect(invoke('get_file_sheets', { path: 'x' })).rejects.toBeInstanceOf(TypeError);
  });

  it('installs its bookkeeping on an injected object that already has members', async () => {
    const injected = { resolve: () => {}, reject: () => {}, event: () => {} } as QvIpc;
    window.__qv_ipc = injected;
    const answer = invoke('get_file_sheets', { path: 'x.csv' });
    injected.resolve(lastPosted().id, ['CSV Data']);
    await expect(answer).resolves.toEqual(['CSV Data']);
  });
});

describe('listen', () => {
  it('registers through plugin:event|listen, delivers emissions, and unlistens by event id', async () => {
    const received: unknown[] = [];
    const registration = listen('import-progress', (event) => received.push(event.payload));
    const request = lastPosted();
    expect(request.cmd).toBe('plugin:event|listen');
    expect(request.args).toEqual({
      event: 'import-progress',
      target: { kind: 'Any' },
      handler: expect.any(Number),
    });
    const handler = request.args.handler as number;
    expect(handler).toBeGreaterThan(0);
    expect(handler).not.toBe(request.id);

    ipc().resolve(request.id, 41);
    const unlisten = await registration;

    const payload = { progress: 0.2, message: 'm', current: 0, total: 10, errors: [] };
    ipc().event(handler, { event: 'import-progress', id: 41, payload });
    expect(received).toEqual([payload]);

    const ending = unlisten();
    expect(lastPosted()).toMatchObject({
      cmd: 'plugin:event|unlisten',
      args: { event: 'import-progress', eventId: 41 },
    });
    ipc().resolve(lastPosted().id, null);
    await ending;

    ipc().event(handler, { event: 'import-progress', id: 41, payload });
    expect(received).toHaveLength(1);
  });

  it('fails when the shell refuses the registration, and drops the handler', async () => {
    const received: unknown[] = [];
    const registration = listen('import-progress', (event) => received.push(event.payload));
    const request = lastPosted();
    ipc().reject(request.id, 'Command plugin:event|listen not allowed by ACL');
    await expect(registration).rejects.toBe('Command plugin:event|listen not allowed by ACL');
    ipc().event(request.args.handler as number, { event: 'import-progress', id: 1, payload: {} });
    expect(received).toEqual([]);
  });
});

describe('currentWindow', () => {
  it.each([
    ['startDragging', 'plugin:window|start_dragging'],
    ['minimize', 'plugin:window|minimize'],
    ['toggleMaximize', 'plugin:window|toggle_maximize'],
    ['close', 'plugin:window|close'],
  ] as const)('%s sends %s for the window "main"', async (operation, cmd) => {
    const done = currentWindow()[operation]();
    expect(lastPosted()).toMatchObject({ cmd, args: { label: 'main' } });
    ipc().resolve(lastPosted().id, null);
    await expect(done).resolves.toBeUndefined();
  });
});

describe('openFile', () => {
  const filters = [{ name: 'Excel', extensions: ['xlsx'] }];

  it.each([
    ['a path', '/home/budi/stok.xlsx', '/home/budi/stok.xlsx'],
    ['nothing (cancelled)', null, null],
    ['a list', ['/a.csv', '/b.csv'], null],
  ])('answers %s as the chosen path or null', async (_case, dialogAnswer, expected) => {
    const chosen = openFile(filters);
    expect(lastPosted()).toMatchObject({
      cmd: 'plugin:dialog|open',
      args: { options: { multiple: false, filters } },
    });
    ipc().resolve(lastPosted().id, dialogAnswer);
    await expect(chosen).resolves.toBe(expected);
  });
});
