// Drives the wizard as a user would, through visible texts and roles, over the fake shell.
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { expect } from 'vitest';
import { ImportWizard } from '../import-wizard';
import type { ImportProgress, ValidationResult } from '../lib/import-records';
import * as shell from './fake-shell';

export const HEADINGS = {
  1: 'Odoo Connection',
  2: 'Select Data Source',
  3: 'Field Mapping',
  4: 'Pengecekan Data',
} as const;

export function renderWizard() {
  return render(<ImportWizard />);
}

export function button(name: string | RegExp) {
  return screen.getByRole('button', { name });
}

export function click(name: string | RegExp) {
  fireEvent.click(button(name));
}

export function type(label: string, text: string) {
  fireEvent.change(screen.getByLabelText(label), { target: { value: text } });
}

/** The number of the step the indicator marks as current. */
export function currentStep(): number {
  const steps = within(screen.getByRole('list', { name: 'Steps' })).getAllByRole('listitem');
  return steps.findIndex((item) => item.getAttribute('aria-current') === 'step') + 1;
}

/** Waits until the screen of the given step is the only one drawn. */
export async function expectScreen(step: 1 | 2 | 3 | 4 | 5) {
  await waitFor(() => {
    for (const [number, heading] of Object.entries(HEADINGS)) {
      const shown = screen.queryByRole('heading', { name: heading }) !== null;
      expect(shown, `heading "${heading}"`).toBe(Number(number) === step);
    }
    const importShown = screen.queryByText(/%$/) !== null;
    expect(importShown, 'the Import ring').toBe(step === 5);
  });
  expect(currentStep()).toBe(step);
}

export async function connect() {
  shell.answer('authenticate', 2);
  click(/Connect to Server/);
  await expectScreen(2);
}

export interface SheetScript {
  path: string;
  sheets: string[];
  headers: string[];
  rows: number;
}

export const CSV_FILE: SheetScript = {
  path: '/home/budi/data/partners.csv',
  sheets: ['CSV Data'],
  headers: ['Name', 'Email', 'Category'],
  rows: 12345,
};

export const WORKBOOK: SheetScript = {
  path: 'C:\\Users\\budi\\Documents\\stok.xlsx',
  sheets: ['Produk', 'Gudang', 'Harga'],
  headers: ['SKU', 'Nama'],
  rows: 1500,
};

/** Chooses a file in the dialog and waits until its first sheet is loaded. */
export async function chooseFile(file: SheetScript) {
  shell.dialogGives(file.path);
  shell.answer('get_file_sheets', file.sheets);
  shell.answer('get_file_headers', file.headers);
  shell.answer('count_file_rows', file.rows);
  fireEvent.click(screen.getByText('Click to select CSV or Excel file'));
  await screen.findByText(/Baris Ditemukan/);
}

export async function toMapping(file: SheetScript = CSV_FILE, model = 'res.partner') {
  await connect();
  await chooseFile(file);
  type('Odoo Model Name', model);
  click(/Configure Mapping/);
  await expectScreen(3);
}

export const NO_FINDINGS: ValidationResult = { total_rows: 12345, errors: [] };

export async function toReview(result: ValidationResult = NO_FINDINGS) {
  await toMapping();
  shell.answer('validate_import', result);
  click(/Cek Data/);
  await expectScreen(4);
  await screen.findByText(/Proses pengecekan selesai/);
}

export async function toImport() {
  await toReview();
  click(/Gass Import/);
  await expectScreen(5);
}

/** From Source with a file and a model: on through a clean check to a started import. */
export async function importFromSource() {
  click(/Configure Mapping/);
  await expectScreen(3);
  shell.answer('validate_import', { total_rows: 3, errors: [] });
  click(/Cek Data/);
  await screen.findByText(/Proses pengecekan selesai/);
  click(/Gass Import/);
  await expectScreen(5);
}

export function progress(payload: Partial<ImportProgress>) {
  act(() => shell.emitProgress(payload));
}
