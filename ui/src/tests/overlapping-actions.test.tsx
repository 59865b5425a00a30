// Actions that overlap: answers that arrive after the user chose another file or sheet, and a
// second press while the file dialog is still open.
import { act, fireEvent, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import * as shell from './fake-shell';
import {
  CSV_FILE,
  WORKBOOK,
  chooseFile,
  click,
  connect,
  expectScreen,
  renderWizard,
  type,
  type SheetScript,
} from './wizard-driver';

vi.mock('../lib/shell', () => import('./fake-shell'));

beforeEach(() => {
  shell.resetFakeShell();
});

const OLD_FILE: SheetScript = {
  path: 'C:\\Users\\budi\\lama.xlsx',
  sheets: ['Lama'],
  headers: ['Kolom Lama'],
  rows: 99,
};
const NEW_FILE: SheetScript = {
  path: '/home/budi/baru.csv',
  sheets: ['CSV Data'],
  headers: ['Kolom Baru'],
  rows: 7,
};

function zone() {
  return screen.getByText('Click to select CSV or Excel file');
}

/** Runs "Cek Data" from Source and gives back what validate_import received. */
async function validatedArgs() {
  type('Odoo Model Name', 'res.partner');
  click(/Configure Mapping/);
  await expectScreen(3);
  shell.hold('validate_import');
  click(/Cek Data/);
  await expectScreen(4);
  return shell.argsOf('validate_import')[0];
}

describe('an answer for a file no longer chosen', () => {
  const late = ['get_file_sheets', 'get_file_headers', 'count_file_rows'] as const;
  const oldAnswer = { get_file_sheets: OLD_FILE.sheets, get_file_headers: OLD_FILE.headers, count_file_rows: 99 };
  it.each(
    late.flatMap((cmd) => [
      { cmd, settles: 'answers' },
      { cmd, settles: 'is refused' },
    ]),
  )('a late $cmd that $settles changes nothing', async ({ cmd, settles }) => {
    renderWizard();
    await connect();
    shell.dialogGives(OLD_FILE.path);
    for (const earlier of late.slice(0, late.indexOf(cmd))) {
      shell.answer(earlier, oldAnswer[earlier]);
    }
    const held = shell.hold(cmd);
    fireEvent.click(zone());
    await screen.findByText('lama.xlsx');
    click('Clear file');
    await chooseFile(NEW_FILE);
    const callsBefore = shell.calls.length;

    await act(async () => (settles === 'answers' ? held.resolve(oldAnswer[cmd]) : held.reject('Sheet lama rusak')));

    expect(shell.calls.slice(callsBefore), 'nothing more is asked about the old file').toEqual([]);
    expect(screen.getByText('baru.csv')).toBeTruthy();
    expect(screen.getByText('7 Baris Ditemukan & Memiliki Struktur Valid')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
    const sent = await validatedArgs();
    expect(sent).toMatchObject({ filePath: NEW_FILE.path, sheetName: 'CSV Data' });
    expect(sent.mapping).toEqual({ 'Kolom Baru': { odoo_field: '', lookup: null } });
  });

  it('the mapping of an earlier file does not travel with a new one whose sheets cannot be read', async () => {
    renderWizard();
    await connect();
    await chooseFile(CSV_FILE);
    click('Clear file');
    shell.dialogGives('/data/rusak.xlsx');
    shell.refuse('get_file_sheets', 'Tidak bisa dibuka');
    fireEvent.click(zone());
    await screen.findByText('Tidak bisa dibuka');
    const sent = await validatedArgs();
    expect(sent).toMatchObject({ filePath: '/data/rusak.xlsx', sheetName: null });
    expect(sent.mapping).toEqual({});
  });
});

describe('an answer for a sheet no longer chosen', () => {
  it('is dropped, whatever order the answers arrive in', async () => {
    renderWizard();
    await connect();
    await chooseFile(WORKBOOK);
    const slowHeaders = shell.hold('get_file_headers');
    fireEvent.click(screen.getByRole('button', { name: 'Produk' }));
    fireEvent.click(within(await screen.findByRole('listbox')).getByRole('option', { name: 'Gudang' }));
    shell.answer('get_file_headers', ['Harga Satuan']);
    shell.answer('count_file_rows', 9);
    fireEvent.click(screen.getByRole('button', { name: 'Gudang' }));
    fireEvent.click(within(await screen.findByRole('listbox')).getByRole('option', { name: 'Harga' }));
    await screen.findByText('9 Baris Ditemukan & Memiliki Struktur Valid');
    await act(async () => slowHeaders.resolve(['Gudang A']));

    expect(shell.argsOf('count_file_rows').map((args) => args.sheetName)).toEqual(['Produk', 'Harga']);
    expect(screen.getByText('9 Baris Ditemukan & Memiliki Struktur Valid')).toBeTruthy();
    const sent = await validatedArgs();
    expect(sent.sheetName).toBe('Harga');
    expect(sent.mapping).toEqual({ 'Harga Satuan': { odoo_field: '', lookup: null } });
  });
});

describe('the file dialog', () => {
  it('opens once however often the zone is pressed while it shows', async () => {
    renderWizard();
    await connect();
    const closeDialog = shell.holdDialog();
    fireEvent.click(zone());
    fireEvent.click(zone());
    fireEvent.doubleClick(zone());
    await act(async () => {});
    expect(shell.dialogCalls).toHaveLength(1);

    shell.answer('get_file_sheets', CSV_FILE.sheets);
    shell.answer('get_file_headers', CSV_FILE.headers);
    shell.answer('count_file_rows', CSV_FILE.rows);
    await act(async () => closeDialog(CSV_FILE.path));
    await screen.findByText(/Baris Ditemukan/);
    expect(shell.argsOf('get_file_sheets')).toEqual([{ path: CSV_FILE.path }]);
  });

  it.each([
    ['is cancelled', null],
    ['fails', new Error('dialog failed')],
  ])('can be opened again once it %s', async (_case, outcome) => {
    renderWizard();
    await connect();
    const closeDialog = shell.holdDialog();
    fireEvent.click(zone());
    await act(async () => closeDialog(outcome));
    shell.dialogGives(null);
    fireEvent.click(zone());
    await act(async () => {});
    expect(shell.dialogCalls).toHaveLength(2);
  });
});
