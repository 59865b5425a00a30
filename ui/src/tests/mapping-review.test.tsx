// Mapping edits, the mapping that validate_import receives, and what Review shows.
import { act, fireEvent, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import * as shell from './fake-shell';
import {
  WORKBOOK,
  click,
  connect,
  chooseFile,
  expectScreen,
  renderWizard,
  toMapping,
  type,
  type SheetScript,
} from './wizard-driver';

vi.mock('../lib/shell', () => import('./fake-shell'));

beforeEach(() => {
  shell.resetFakeShell();
});

function fieldInput(header: string) {
  return screen.getByLabelText(header) as HTMLInputElement;
}

function card(header: string) {
  const cards = screen.getAllByRole('listitem');
  return cards.find((item) => within(item).queryByLabelText(header) !== null)!;
}

function setField(header: string, text: string) {
  fireEvent.change(fieldInput(header), { target: { value: text } });
}

function lookupBox(header: string) {
  return within(card(header)).queryByRole('checkbox', { name: 'Enable Relational Lookup' }) as HTMLInputElement | null;
}

/** Runs "Cek Data" and gives back the arguments validate_import received. */
async function validate() {
  shell.answer('validate_import', { total_rows: 1, errors: [] });
  click(/Cek Data/);
  await expectScreen(4);
  await screen.findByText('Semua Data Lookup Valid!');
  const sent = shell.argsOf('validate_import');
  return sent[sent.length - 1];
}

describe('Mapping head', () => {
  it.each([
    { rows: 12345, batchButton: null, line: '12.345 rows • batch 1.000' },
    { rows: 12345, batchButton: 'All Data', line: '12.345 rows • batch All' },
    { rows: 800, batchButton: '5.000', line: '800 rows • batch 5.000' },
  ])('shows "$line"', async ({ rows, batchButton, line }) => {
    renderWizard();
    await connect();
    if (batchButton) click(batchButton);
    await chooseFile({ ...WORKBOOK, rows });
    type('Odoo Model Name', 'product.template');
    click(/Configure Mapping/);
    await expectScreen(3);
    expect(screen.getByText('2 columns')).toBeTruthy();
    expect(screen.getByText(line)).toBeTruthy();
  });

  it('without a row count shows only the column count', async () => {
    renderWizard();
    await connect();
    shell.dialogGives('/data/a.xlsx');
    shell.answer('get_file_sheets', ['S']);
    shell.answer('get_file_headers', ['A', 'B', 'C']);
    shell.refuse('count_file_rows', 'x');
    fireEvent.click(screen.getByText('Click to select CSV or Excel file'));
    await screen.findByRole('alert');
    type('Odoo Model Name', 'm');
    click(/Configure Mapping/);
    await expectScreen(3);
    expect(screen.getByText('0 columns')).toBeTruthy();
    expect(screen.queryByText(/rows • batch/)).toBeNull();
  });
});

describe('Mapping cards', () => {
  it('typing a field shows the lookup box cleared; ticking it fills product.product and name', async () => {
    renderWizard();
    await toMapping();
    expect(lookupBox('Category')).toBeNull();
    setField('Category', 'categ_id');
    expect(lookupBox('Category')!.checked).toBe(false);
    fireEvent.click(lookupBox('Category')!);
    expect(lookupBox('Category')!.checked).toBe(true);
    expect(within(card('Category')).getByDisplayValue('product.product')).toBeTruthy();
    expect(within(card('Category')).getByDisplayValue('name')).toBeTruthy();
  });

  it('the text beside the box toggles it too', async () => {
    renderWizard();
    await toMapping();
    setField('Category', 'categ_id');
    fireEvent.click(within(card('Category')).getByText('Enable Relational Lookup'));
    expect(lookupBox('Category')!.checked).toBe(true);
    fireEvent.click(within(card('Category')).getByText('Enable Relational Lookup'));
    expect(lookupBox('Category')!.checked).toBe(false);
  });

  it('validate_import receives the whole mapping: unmapped columns, lookups and untrimmed texts', async () => {
    renderWizard();
    await toMapping();
    setField('Name', ' name ');
    setField('Category', 'categ_id');
    fireEvent.click(lookupBox('Category')!);
    const category = within(card('Category'));
    fireEvent.change(category.getByPlaceholderText('Target Model (product.template)'), {
      target: { value: 'product.category' },
    });
    fireEvent.change(category.getByPlaceholderText('Target Key Field (name)'), {
      target: { value: 'complete_name' },
    });
    expect(await validate()).toEqual({
      odooConfig: { url: '', db: '', username: '', password: '' },
      filePath: '/home/budi/data/partners.csv',
      sheetName: 'CSV Data',
      model: 'res.partner',
      mapping: {
        Name: { odoo_field: ' name ', lookup: null },
        Email: { odoo_field: '', lookup: null },
        Category: { odoo_field: 'categ_id', lookup: { model: 'product.category', key_field: 'complete_name' } },
      },
    });
  });

  it('an emptied model input shows its placeholder and is sent empty', async () => {
    renderWizard();
    await toMapping();
    setField('Category', 'categ_id');
    fireEvent.click(lookupBox('Category')!);
    const modelInput = within(card('Category')).getByDisplayValue('product.product');
    fireEvent.change(modelInput, { target: { value: '' } });
    expect(within(card('Category')).getByPlaceholderText('Target Model (product.template)')).toBe(modelInput);
    expect((await validate()).mapping.Category).toEqual({
      odoo_field: 'categ_id',
      lookup: { model: '', key_field: 'name' },
    });
  });

  it('clearing the field hides the lookup but keeps it; typing again shows it ticked', async () => {
    renderWizard();
    await toMapping();
    setField('Category', 'categ_id');
    fireEvent.click(lookupBox('Category')!);
    setField('Category', '');
    expect(lookupBox('Category')).toBeNull();
    expect(within(card('Category')).queryByDisplayValue('product.product')).toBeNull();
    expect((await validate()).mapping.Category).toEqual({
      odoo_field: '',
      lookup: { model: 'product.product', key_field: 'name' },
    });
    click('Back');
    await expectScreen(3);
    setField('Category', 'categ_id');
    expect(lookupBox('Category')!.checked).toBe(true);
  });

  it('unticking sends the lookup as null', async () => {
    renderWizard();
    await toMapping();
    setField('Category', 'categ_id');
    fireEvent.click(lookupBox('Category')!);
    fireEvent.click(lookupBox('Category')!);
    expect((await validate()).mapping.Category).toEqual({ odoo_field: 'categ_id', lookup: null });
  });

  it('edits survive Back to Source and forward again, and are replaced by the next sheet load', async () => {
    renderWizard();
    await toMapping();
    setField('Email', 'email');
    click('Back');
    await expectScreen(2);
    click(/Configure Mapping/);
    await expectScreen(3);
    expect(fieldInput('Email').value).toBe('email');
    click('Back');
    await expectScreen(2);
    click('Clear file');
    await chooseFile({ path: '/d/b.csv', sheets: ['CSV Data'], headers: ['Email'], rows: 1 });
    click(/Configure Mapping/);
    await expectScreen(3);
    expect(fieldInput('Email').value).toBe('');
  });

  it('two equal headers give two cards over one member', async () => {
    const file: SheetScript = { path: '/d/dup.csv', sheets: ['CSV Data'], headers: ['Kode', 'Kode'], rows: 1 };
    renderWizard();
    await connect();
    await chooseFile(file);
    type('Odoo Model Name', 'x');
    click(/Configure Mapping/);
    await expectScreen(3);
    const inputs = screen.getAllByLabelText('Kode') as HTMLInputElement[];
    expect(inputs).toHaveLength(2);
    expect(screen.getByText('2 columns')).toBeTruthy();
    fireEvent.change(inputs[0], { target: { value: 'default_code' } });
    expect(inputs[1].value).toBe('default_code');
    expect((await validate()).mapping).toEqual({ Kode: { odoo_field: 'default_code', lookup: null } });
  });

  it.each(['constructor', '__proto__', 'toString'])('a header named %s is an ordinary column', async (header) => {
    renderWizard();
    await connect();
    await chooseFile({ path: '/d/odd.csv', sheets: ['CSV Data'], headers: [header], rows: 1 });
    type('Odoo Model Name', 'x');
    click(/Configure Mapping/);
    await expectScreen(3);
    expect(fieldInput(header).value).toBe('');
    setField(header, 'f');
    const sent = (await validate()).mapping;
    expect(Object.getOwnPropertyDescriptor(sent, header)?.value).toEqual({ odoo_field: 'f', lookup: null });
  });
});

describe('Review', () => {
  it('clears the previous result and spins until the command settles', async () => {
    renderWizard();
    await toMapping();
    shell.answer('validate_import', { total_rows: 5, errors: [] });
    click(/Cek Data/);
    await screen.findByText('Semua Data Lookup Valid!');
    click('Back');
    await expectScreen(3);
    const held = shell.hold('validate_import');
    click(/Cek Data/);
    await expectScreen(4);
    expect(screen.getByText('Menyinkronkan master data dari Odoo & memeriksa file...')).toBeTruthy();
    expect(screen.queryByText('Semua Data Lookup Valid!')).toBeNull();
    await act(async () => held.resolve({ total_rows: 1000, errors: [] }));
    expect(screen.queryByText(/Menyinkronkan/)).toBeNull();
    expect(screen.getByText('1.000')).toBeTruthy();
  });

  it('lists every finding with the head count and the foot', async () => {
    const errors = [
      "[Baris 2] Nilai 'Kursi' tidak ditemukan di database Odoo (Model 'product.product', Field 'name')",
      "Lookup Model 'x' (untuk kolom 'Category') gagal diakses. Detail: no access",
      'line one\n   line two',
    ];
    renderWizard();
    await toMapping();
    shell.answer('validate_import', { total_rows: 12345, errors });
    click(/Cek Data/);
    expect(await screen.findByText('Ditemukan 3 Error (Lookup / Meta):')).toBeTruthy();
    const summary = screen.getByText(/Proses pengecekan selesai/);
    expect(summary.textContent).toBe('Proses pengecekan selesai. Total baris dalam file: 12.345.');
    const entries = within(screen.getByRole('list', { name: 'Ditemukan 3 Error (Lookup / Meta):' }))
      .getAllByRole('listitem')
      .map((entry) => entry.textContent);
    expect(entries).toEqual(errors);
    expect(
      screen.getByText('Perhatikan log di atas. Data yang salah kemungkinan ditolak oleh Odoo! (Abaikan jika yakin)'),
    ).toBeTruthy();
    expect(screen.queryByText('Semua Data Lookup Valid!')).toBeNull();
  });

  it('with no findings shows the success box', async () => {
    renderWizard();
    await toMapping();
    shell.answer('validate_import', { total_rows: 0, errors: [] });
    click(/Cek Data/);
    expect(await screen.findByText('Semua Data Lookup Valid!')).toBeTruthy();
    expect(screen.getByText('Struktur tabel dan daftar referensi cocok dengan Odoo.')).toBeTruthy();
    expect(screen.queryByText(/Ditemukan/)).toBeNull();
  });

  it('a rejection shows its text in place of the result', async () => {
    renderWizard();
    await toMapping();
    shell.refuse('validate_import', 'Akses Ditolak: Cek Username dan Password Anda.');
    click(/Cek Data/);
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toBe('Akses Ditolak: Cek Username dan Password Anda.');
    expect(screen.queryByText(/Proses pengecekan selesai/)).toBeNull();
  });

  it('a sheet with no headers still validates with an empty mapping', async () => {
    renderWizard();
    await connect();
    await chooseFile({ path: '/d/empty.csv', sheets: ['CSV Data'], headers: [], rows: 0 });
    type('Odoo Model Name', 'res.partner');
    click(/Configure Mapping/);
    await expectScreen(3);
    expect(screen.getByText('0 columns')).toBeTruthy();
    expect((await validate()).mapping).toEqual({});
  });
});
