// Connect and Source: what the commands receive and what their answers set.
import { act, fireEvent, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import * as shell from './fake-shell';
import {
  CSV_FILE,
  WORKBOOK,
  button,
  chooseFile,
  click,
  connect,
  expectScreen,
  renderWizard,
  type,
} from './wizard-driver';

vi.mock('../lib/shell', () => import('./fake-shell'));

beforeEach(() => {
  shell.resetFakeShell();
});

describe('Connect', () => {
  it('sends the four texts as typed, each keystroke replacing one field', async () => {
    renderWizard();
    type('Server URL', ' https://erp.example ');
    type('Database', 'prod');
    type('Username', 'admin');
    type('Password / API Key', 'p4ss');
    type('Database', 'prod2');
    shell.hold('authenticate');
    click(/Connect to Server/);
    expect(shell.argsOf('authenticate')).toEqual([
      { config: { url: ' https://erp.example ', db: 'prod2', username: 'admin', password: 'p4ss' } },
    ]);
  });

  it('sends four empty texts when nothing was typed', () => {
    renderWizard();
    click(/Connect to Server/);
    expect(shell.argsOf('authenticate')).toEqual([{ config: { url: '', db: '', username: '', password: '' } }]);
  });

  it('shows only a spinner on a disabled button while connecting', async () => {
    renderWizard();
    const held = shell.hold('authenticate');
    click(/Connect to Server/);
    const busy = screen
      .getAllByRole('button')
      .find((element) => !element.hasAttribute('aria-label') && element.textContent === '') as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    expect(screen.queryByText('Connect to Server')).toBeNull();
    await act(async () => held.reject('Akses Ditolak: Cek Username dan Password Anda.'));
    expect((button(/Connect to Server/) as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getByRole('alert').textContent).toBe('Akses Ditolak: Cek Username dan Password Anda.');
    await expectScreen(1);
  });

  it('Enter in a field does not log in', () => {
    renderWizard();
    fireEvent.keyDown(screen.getByLabelText('Database'), { key: 'Enter' });
    fireEvent.submit(screen.getByLabelText('Database'));
    expect(shell.argsOf('authenticate')).toEqual([]);
  });

  it('keeps the texts when coming back from Source', async () => {
    renderWizard();
    type('Username', 'budi');
    await connect();
    click('Back');
    await expectScreen(1);
    expect((screen.getByLabelText('Username') as HTMLInputElement).value).toBe('budi');
  });
});

describe('choosing a file', () => {
  it('opens the dialog with the three filters in order', async () => {
    renderWizard();
    await connect();
    fireEvent.click(screen.getByText('Click to select CSV or Excel file'));
    await act(async () => {});
    expect(shell.dialogCalls).toEqual([
      [
        { name: 'Data Files', extensions: ['csv', 'xlsx'] },
        { name: 'CSV (Recommended for large data)', extensions: ['csv'] },
        { name: 'Excel', extensions: ['xlsx'] },
      ],
    ]);
  });

  it('a CSV file loads "CSV Data": text icon, no sheet picker, the row count', async () => {
    renderWizard();
    await connect();
    await chooseFile(CSV_FILE);
    expect(shell.argsOf('get_file_sheets')).toEqual([{ path: CSV_FILE.path }]);
    expect(shell.argsOf('get_file_headers')).toEqual([{ path: CSV_FILE.path, sheetName: 'CSV Data' }]);
    expect(shell.argsOf('count_file_rows')).toEqual([{ path: CSV_FILE.path, sheetName: 'CSV Data' }]);
    expect(screen.getByText('partners.csv')).toBeTruthy();
    expect(screen.queryByText('Pilih Sheet Excel')).toBeNull();
    expect(screen.getByText('12.345 Baris Ditemukan & Memiliki Struktur Valid')).toBeTruthy();
  });

  it('a workbook loads its first sheet and lists all sheets in order; picking one loads and marks it', async () => {
    renderWizard();
    await connect();
    await chooseFile(WORKBOOK);
    expect(screen.getByText('stok.xlsx')).toBeTruthy();
    expect(shell.argsOf('get_file_headers')).toEqual([{ path: WORKBOOK.path, sheetName: 'Produk' }]);
    const sheetButton = screen.getByRole('button', { name: 'Produk' });
    fireEvent.click(sheetButton);
    const list = await screen.findByRole('listbox');
    const options = within(list).getAllByRole('option');
    expect(options.map((option) => option.textContent)).toEqual(['Produk', 'Gudang', 'Harga']);
    expect(options.map((option) => option.getAttribute('aria-selected'))).toEqual(['true', 'false', 'false']);

    shell.answer('get_file_headers', ['Lokasi']);
    shell.answer('count_file_rows', 7);
    fireEvent.click(options[1]);
    await screen.findByText('7 Baris Ditemukan & Memiliki Struktur Valid');
    expect(shell.argsOf('get_file_headers')[1]).toEqual({ path: WORKBOOK.path, sheetName: 'Gudang' });
    expect(screen.queryByRole('listbox')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Gudang' }));
    const marked = within(await screen.findByRole('listbox')).getByRole('option', { selected: true });
    expect(marked.textContent).toBe('Gudang');
  });

  it('picking the sheet already loaded loads it again', async () => {
    renderWizard();
    await connect();
    await chooseFile(WORKBOOK);
    fireEvent.click(screen.getByRole('button', { name: 'Produk' }));
    shell.answer('get_file_headers', WORKBOOK.headers);
    shell.answer('count_file_rows', WORKBOOK.rows);
    fireEvent.click(within(await screen.findByRole('listbox')).getByRole('option', { name: 'Produk' }));
    await act(async () => {});
    expect(shell.argsOf('get_file_headers')).toHaveLength(2);
  });

  it('a click outside the open sheet list closes it and does nothing else', async () => {
    renderWizard();
    await connect();
    await chooseFile(WORKBOOK);
    fireEvent.click(screen.getByRole('button', { name: 'Produk' }));
    await screen.findByRole('listbox');
    fireEvent.click(screen.getByRole('presentation'));
    await act(async () => {});
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(shell.argsOf('get_file_headers')).toHaveLength(1);
    expect(shell.dialogCalls).toHaveLength(1);
  });

  it('a workbook with no sheets shows only the clear button, icon and name', async () => {
    renderWizard();
    await connect();
    shell.dialogGives('/data/empty.xlsx');
    shell.answer('get_file_sheets', []);
    fireEvent.click(screen.getByText('Click to select CSV or Excel file'));
    await screen.findByText('empty.xlsx');
    expect(screen.queryByText('Pilih Sheet Excel')).toBeNull();
    expect(screen.queryByText(/Baris Ditemukan/)).toBeNull();
    expect(shell.argsOf('get_file_headers')).toEqual([]);
    type('Odoo Model Name', 'res.partner');
    click(/Configure Mapping/);
    await expectScreen(3);
    expect(screen.getByText('0 columns')).toBeTruthy();
  });

  it.each([
    ['/home/budi/a.csv', 'a.csv'],
    ['C:\\Users\\budi\\Data Penjualan.XLSX', 'Data Penjualan.XLSX'],
    ['C:\\mixed/dirs\\laporan.csv', 'laporan.csv'],
  ])('the path %s shows as %s', async (path, name) => {
    renderWizard();
    await connect();
    shell.dialogGives(path);
    shell.hold('get_file_sheets');
    fireEvent.click(screen.getByText('Click to select CSV or Excel file'));
    expect(await screen.findByText(name)).toBeTruthy();
  });

  it.each([
    ['cancelled', null],
    ['failing', new Error('dialog failed')],
  ])('a %s dialog changes nothing', async (_case, result) => {
    renderWizard();
    await connect();
    shell.dialogGives(result);
    fireEvent.click(screen.getByText('Click to select CSV or Excel file'));
    await act(async () => {});
    expect(shell.calls).toHaveLength(1); // authenticate only
    expect(screen.getByText('Click to select CSV or Excel file')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('the zone opens the dialog only while no file is chosen; the clear button allows it again', async () => {
    renderWizard();
    await connect();
    await chooseFile(CSV_FILE);
    fireEvent.click(screen.getByText('partners.csv'));
    fireEvent.click(screen.getByText(/Baris Ditemukan/));
    await act(async () => {});
    expect(shell.dialogCalls).toHaveLength(1);
    click('Clear file');
    expect(shell.dialogCalls, 'the clear click does not reach the zone').toHaveLength(1);
    expect(screen.queryByText(/Baris Ditemukan/)).toBeNull();
    fireEvent.click(screen.getByText('Click to select CSV or Excel file'));
    await act(async () => {});
    expect(shell.dialogCalls).toHaveLength(2);
  });

  it('the clear button keeps the error text', async () => {
    renderWizard();
    await connect();
    shell.dialogGives('/data/b.csv');
    shell.answer('get_file_sheets', ['CSV Data']);
    shell.answer('get_file_headers', ['A']);
    shell.refuse('count_file_rows', 'File CSV rusak');
    fireEvent.click(screen.getByText('Click to select CSV or Excel file'));
    await screen.findByRole('alert');
    click('Clear file');
    expect(screen.getByRole('alert').textContent).toBe('File CSV rusak');
  });
});

describe('loadSheet failures', () => {
  it.each([
    ['get_file_headers', 'Sheet tidak ditemukan'],
    ['count_file_rows', 'Sheet tidak bisa dibaca'],
  ])('a rejected %s empties headers, mapping and row count and keeps the sheet name', async (failing, text) => {
    renderWizard();
    await connect();
    shell.dialogGives(WORKBOOK.path);
    shell.answer('get_file_sheets', WORKBOOK.sheets);
    if (failing === 'get_file_headers') {
      shell.refuse('get_file_headers', text);
    } else {
      shell.answer('get_file_headers', WORKBOOK.headers);
      shell.refuse('count_file_rows', text);
    }
    fireEvent.click(screen.getByText('Click to select CSV or Excel file'));
    await screen.findByText(text);
    expect(screen.queryByText(/Baris Ditemukan/)).toBeNull();
    // The picker still offers the sheets, with the failed one named.
    expect(screen.getByRole('button', { name: 'Produk' })).toBeTruthy();
    type('Odoo Model Name', 'product.template');
    click(/Configure Mapping/);
    await expectScreen(3);
    expect(screen.getByText('0 columns')).toBeTruthy();
    click(/Cek Data/);
    expect(shell.argsOf('validate_import')[0]).toMatchObject({ sheetName: 'Produk', mapping: {} });
  });
});

describe('batch size', () => {
  it('labels the buttons with grouped numbers and marks the chosen one', async () => {
    renderWizard();
    await connect();
    for (const label of ['500', '1.000', '2.000', '5.000', 'All Data']) expect(button(label)).toBeTruthy();
    expect(button('1.000').getAttribute('aria-pressed')).toBe('true');
    click('All Data');
    expect(button('All Data').getAttribute('aria-pressed')).toBe('true');
    expect(button('1.000').getAttribute('aria-pressed')).toBe('false');
  });
});
