// The Import screen: what start_import receives and how the progress events are drawn.
import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as shell from './fake-shell';
import {
  CSV_FILE,
  button,
  chooseFile,
  click,
  connect,
  expectScreen,
  importFromSource,
  progress,
  renderWizard,
  toImport,
  toReview,
  type,
} from './wizard-driver';
import type { ImportProgress } from '../lib/import-records';

vi.mock('../lib/shell', () => import('./fake-shell'));

beforeEach(() => {
  shell.resetFakeShell();
});

function payload(overrides: Partial<ImportProgress>): Partial<ImportProgress> {
  return {
    progress: 0.2,
    message: 'Found 10 records. Starting streaming import...',
    current: 0,
    total: 10,
    errors: [],
    ...overrides,
  };
}

function messages(count: number): string[] {
  return Array.from({ length: count }, (_, index) => `[Row ${index}] error: bad value ${index} | Data: {}`);
}

function messageEntries(): string[] {
  const list = screen.getByRole('list', { name: /errors encountered:$/ });
  return within(list)
    .getAllByRole('listitem')
    .map((entry) => entry.textContent ?? '');
}

describe('start_import arguments', () => {
  it.each([
    { button: '500', rows: 12345, sent: 500 },
    { button: '1.000', rows: 12345, sent: 1000 },
    { button: '2.000', rows: 12345, sent: 2000 },
    { button: '5.000', rows: 12345, sent: 5000 },
    { button: 'All Data', rows: 12345, sent: 12345 },
    { button: 'All Data', rows: 0, sent: 1000000 },
    { button: 'All Data', rows: null, sent: 1000000 },
  ])('batch $button with $rows rows sends batchSize $sent', async ({ button: label, rows, sent }) => {
    renderWizard();
    type('Server URL', 'https://erp.example');
    await connect();
    click(label);
    shell.dialogGives(CSV_FILE.path);
    shell.answer('get_file_sheets', ['CSV Data']);
    shell.answer('get_file_headers', ['Name', 'Email']);
    if (rows === null) shell.refuse('count_file_rows', 'tidak bisa dihitung');
    else shell.answer('count_file_rows', rows);
    fireEvent.click(screen.getByText('Click to select CSV or Excel file'));
    await screen.findByText(rows === null ? 'tidak bisa dihitung' : /Baris Ditemukan/);
    type('Odoo Model Name', 'res.partner');
    click(/Configure Mapping/);
    await expectScreen(3);
    shell.answer('validate_import', { total_rows: 1, errors: [] });
    click(/Cek Data/);
    await screen.findByText('Semua Data Lookup Valid!');
    click(/Gass Import/);
    await expectScreen(5);
    expect(shell.argsOf('start_import')).toEqual([
      {
        odooConfig: { url: 'https://erp.example', db: '', username: '', password: '' },
        filePath: CSV_FILE.path,
        sheetName: 'CSV Data',
        model: 'res.partner',
        // A failed count empties the headers and the mapping too.
        mapping:
          rows === null ? {} : { Name: { odoo_field: '', lookup: null }, Email: { odoo_field: '', lookup: null } },
        batchSize: sent,
      },
    ]);
  });

  it('sends the same mapping as validate_import, whole', async () => {
    renderWizard();
    await connect();
    await chooseFile(CSV_FILE);
    type('Odoo Model Name', 'res.partner');
    click(/Configure Mapping/);
    await expectScreen(3);
    fireEvent.change(screen.getByLabelText('Category'), { target: { value: 'category_id' } });
    fireEvent.click(screen.getByRole('checkbox'));
    shell.answer('validate_import', { total_rows: 1, errors: [] });
    click(/Cek Data/);
    await screen.findByText('Semua Data Lookup Valid!');
    click(/Gass Import/);
    await expectScreen(5);
    expect(shell.argsOf('start_import')[0].mapping).toEqual(shell.argsOf('validate_import')[0].mapping);
  });
});

describe('progress drawing', () => {
  it('starts at 0% with "Preparing..." and no count line', async () => {
    renderWizard();
    await toImport();
    expect(screen.getByText('0%')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Preparing...' })).toBeTruthy();
    expect(screen.queryByText(/ \/ /)).toBeNull();
  });

  it.each([
    { progress: 0.125, shown: '13%' },
    { progress: 0.05, shown: '5%' },
    { progress: 0.2, shown: '20%' },
    { progress: 0.994, shown: '99%' },
    { progress: 0.995, shown: '100%' },
    { progress: 0.9999, shown: '100%' },
    { progress: 1, shown: '100%' },
    { progress: 0, shown: '0%' },
    { progress: undefined, shown: '0%' },
  ])('progress $progress shows $shown', async ({ progress: value, shown }) => {
    renderWizard();
    await toImport();
    progress(payload({ progress: value }));
    expect(screen.getByText(shown)).toBeTruthy();
  });

  it.each([
    { progress: 1, finish: true },
    { progress: 0.9999, finish: false },
    { progress: 0.5, finish: false },
  ])('"Finish & Reset" shows at progress $progress: $finish', async ({ progress: value, finish }) => {
    renderWizard();
    await toImport();
    progress(payload({ progress: value, current: 10, total: 10 }));
    expect(screen.queryByRole('button', { name: /Finish & Reset/ }) !== null).toBe(finish);
  });

  it.each([
    { current: 5000, total: 12345, line: '5.000 / 12.345' },
    { current: 0, total: 1, line: '0 / 1' },
  ])('shows the count $line', async ({ current, total, line }) => {
    renderWizard();
    await toImport();
    progress(payload({ current, total }));
    expect(screen.getByText(line)).toBeTruthy();
  });

  it('shows no count line when the total is 0', async () => {
    renderWizard();
    await toImport();
    progress(
      payload({ current: 0, total: 0, progress: 1, message: '✅ Import Complete! 0 records imported successfully.' }),
    );
    expect(screen.queryByText('0 / 0')).toBeNull();
    expect(screen.getByRole('heading', { name: '✅ Import Complete! 0 records imported successfully.' })).toBeTruthy();
  });

  it('an empty message shows "Preparing..."', async () => {
    renderWizard();
    await toImport();
    progress(payload({ message: '' }));
    expect(screen.getByRole('heading', { name: 'Preparing...' })).toBeTruthy();
  });
});

describe('the end of a run', () => {
  const ends = [
    { name: 'its final event', end: () => progress(payload({ progress: 1, current: 10 })), text: null },
    {
      name: 'its rejection',
      end: (run: shell.Held) => act(async () => run.reject('Gagal login')),
      text: 'Gagal login',
    },
    { name: 'its answer', end: (run: shell.Held) => act(async () => run.resolve(null)), text: null },
  ];

  it.each(ends)('$name offers "Finish & Reset", which leads to Connect', async ({ end, text }) => {
    renderWizard();
    await toReview();
    const run = shell.hold('start_import');
    click(/Gass Import/);
    await expectScreen(5);
    expect(screen.queryByRole('button', { name: /Finish & Reset/ })).toBeNull();
    await end(run);
    expect(screen.queryByRole('alert')?.textContent ?? null).toBe(text);
    click(/Finish & Reset/);
    await expectScreen(1);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each(ends.slice(1))('$name arriving during the next run does not end that one', async ({ end }) => {
    renderWizard();
    await toReview();
    const first = shell.hold('start_import');
    click(/Gass Import/);
    await expectScreen(5);
    progress(payload({ progress: 1, current: 10 }));
    click(/Finish & Reset/);
    await expectScreen(1);
    await connect();
    await chooseFile(CSV_FILE);
    await importFromSource();
    await end(first);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.queryByRole('button', { name: /Finish & Reset/ })).toBeNull();
  });
});

describe('messages', () => {
  it.each([
    { count: 1, shown: 1, more: null },
    { count: 100, shown: 100, more: null },
    { count: 101, shown: 100, more: "... and 1 more logs (Use 'Copy Logs' to see all)" },
    { count: 150, shown: 100, more: "... and 50 more logs (Use 'Copy Logs' to see all)" },
    { count: 250, shown: 100, more: "... and 150 more logs (Use 'Copy Logs' to see all)" },
  ])('$count messages: $shown entries and the line "$more"', async ({ count, shown, more }) => {
    renderWizard();
    await toImport();
    const errors = messages(count);
    progress(payload({ errors }));
    expect(screen.getByText(`${count} errors encountered:`)).toBeTruthy();
    const entries = messageEntries();
    expect(entries.slice(0, shown)).toEqual(errors.slice(0, shown));
    expect(entries).toHaveLength(more === null ? shown : shown + 1);
    if (more !== null) expect(entries[shown]).toBe(more);
  });

  it('shows no messages box for an empty list', async () => {
    renderWizard();
    await toImport();
    progress(payload({ errors: [] }));
    expect(screen.queryByText(/errors encountered:/)).toBeNull();
    expect(screen.queryByRole('button', { name: /Copy Logs/ })).toBeNull();
  });

  describe('Copy Logs', () => {
    const writeText = vi.fn<(text: string) => Promise<void>>();

    beforeEach(() => {
      writeText.mockReset();
      writeText.mockResolvedValue(undefined);
      Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    });

    afterEach(() => {
      Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true });
    });

    it('copies every message, not only those shown, joined by blank lines', async () => {
      renderWizard();
      await toImport();
      const errors = messages(250);
      progress(payload({ errors }));
      click(/Copy Logs/);
      expect(writeText).toHaveBeenCalledTimes(1);
      const copied = writeText.mock.calls[0][0];
      expect(copied).toBe(errors.join('\n\n'));
      expect(copied.split('\n\n')).toHaveLength(250);
      expect(copied.endsWith('\n')).toBe(false);
    });

    it('copies one message as it is', async () => {
      renderWizard();
      await toImport();
      progress(payload({ errors: ['only one'] }));
      click(/Copy Logs/);
      expect(writeText).toHaveBeenCalledWith('only one');
    });

    it('ignores a failed write', async () => {
      writeText.mockRejectedValue(new DOMException('denied', 'NotAllowedError'));
      renderWizard();
      await toImport();
      progress(payload({ errors: ['a', 'b'] }));
      click(/Copy Logs/);
      await act(async () => {});
      expect(screen.queryByRole('alert')).toBeNull();
      expect(button(/Copy Logs/)).toBeTruthy();
    });

    it('ignores a web view without a clipboard', async () => {
      Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true });
      renderWizard();
      await toImport();
      progress(payload({ errors: ['a'] }));
      click(/Copy Logs/);
      expect(screen.queryByRole('alert')).toBeNull();
    });
  });
});
