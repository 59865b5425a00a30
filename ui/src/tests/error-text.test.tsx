// The one shared error text: which rejections set it, which actions clear it, and that nothing
// else does, whatever screen shows it.
import { act, fireEvent, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import * as shell from './fake-shell';
import {
  WORKBOOK,
  chooseFile,
  click,
  connect,
  expectScreen,
  progress,
  renderWizard,
  toMapping,
  toReview,
  type,
} from './wizard-driver';

vi.mock('../lib/shell', () => import('./fake-shell'));

beforeEach(() => {
  shell.resetFakeShell();
});

const TEXT = 'Akses Ditolak: Cek Username dan Password Anda.';

function shownError(): string | null {
  return screen.queryByRole('alert')?.textContent ?? null;
}

function zoneText() {
  return screen.getByText('Click to select CSV or Excel file');
}

/** Reaches Source with TEXT in the banner, from a file whose sheets cannot be listed. */
async function sourceWithError() {
  await connect();
  shell.dialogGives('/data/rusak.xlsx');
  shell.refuse('get_file_sheets', TEXT);
  fireEvent.click(zoneText());
  await screen.findByRole('alert');
}

describe('set by every rejected command', () => {
  it.each([
    {
      cmd: 'authenticate',
      run: async () => {
        shell.refuse('authenticate', TEXT);
        click(/Connect to Server/);
      },
    },
    { cmd: 'get_file_sheets', run: sourceWithError },
    {
      cmd: 'get_file_headers',
      run: async () => {
        await connect();
        shell.dialogGives(WORKBOOK.path);
        shell.answer('get_file_sheets', WORKBOOK.sheets);
        shell.refuse('get_file_headers', TEXT);
        fireEvent.click(zoneText());
      },
    },
    {
      cmd: 'count_file_rows',
      run: async () => {
        await connect();
        shell.dialogGives(WORKBOOK.path);
        shell.answer('get_file_sheets', WORKBOOK.sheets);
        shell.answer('get_file_headers', WORKBOOK.headers);
        shell.refuse('count_file_rows', TEXT);
        fireEvent.click(zoneText());
      },
    },
    {
      cmd: 'validate_import',
      run: async () => {
        await toMapping();
        shell.refuse('validate_import', TEXT);
        click(/Cek Data/);
      },
    },
    {
      cmd: 'start_import',
      run: async () => {
        await toReview();
        shell.refuse('start_import', TEXT);
        click(/Gass Import/);
      },
    },
  ])('$cmd', async ({ run }) => {
    renderWizard();
    await run();
    await screen.findByRole('alert');
    expect(shownError()).toBe(TEXT);
  });
});

describe('cleared or kept by each action', () => {
  it.each([
    {
      name: 'pressing Connect again clears it at once',
      arrange: async () => {
        shell.refuse('authenticate', TEXT);
        click(/Connect to Server/);
        await screen.findByRole('alert');
      },
      action: () => {
        shell.hold('authenticate');
        click(/Connect to Server/);
      },
      kept: false,
    },
    {
      name: 'typing in a Connect field keeps it',
      arrange: async () => {
        shell.refuse('authenticate', TEXT);
        click(/Connect to Server/);
        await screen.findByRole('alert');
      },
      action: () => type('Username', 'budi'),
      kept: true,
    },
    {
      name: 'the clear button keeps it',
      arrange: sourceWithError,
      action: () => click('Clear file'),
      kept: true,
    },
    {
      name: 'a cancelled dialog keeps it',
      arrange: async () => {
        await sourceWithError();
        click('Clear file');
      },
      action: async () => {
        shell.dialogGives(null);
        fireEvent.click(zoneText());
        await act(async () => {});
      },
      kept: true,
    },
    {
      name: 'choosing a file clears it before any answer',
      arrange: async () => {
        await sourceWithError();
        click('Clear file');
      },
      action: async () => {
        shell.dialogGives('/data/baik.csv');
        shell.hold('get_file_sheets');
        fireEvent.click(zoneText());
        await screen.findByText('baik.csv');
      },
      kept: false,
    },
    {
      name: 'picking a sheet clears it before any answer',
      arrange: async () => {
        await connect();
        shell.dialogGives(WORKBOOK.path);
        shell.answer('get_file_sheets', WORKBOOK.sheets);
        shell.refuse('get_file_headers', TEXT);
        fireEvent.click(zoneText());
        await screen.findByRole('alert');
      },
      action: async () => {
        shell.hold('get_file_headers');
        fireEvent.click(screen.getByRole('button', { name: 'Produk' }));
        fireEvent.click(within(await screen.findByRole('listbox')).getByRole('option', { name: 'Gudang' }));
      },
      kept: false,
    },
    {
      name: 'a batch size keeps it',
      arrange: sourceWithError,
      action: () => click('All Data'),
      kept: true,
    },
    {
      name: 'Back to Connect keeps it',
      arrange: sourceWithError,
      action: async () => {
        click('Back');
        await expectScreen(1);
      },
      kept: true,
    },
    {
      name: 'Configure Mapping and Back keep it',
      arrange: async () => {
        await sourceWithError();
        type('Odoo Model Name', 'res.partner');
      },
      action: async () => {
        click(/Configure Mapping/);
        await expectScreen(3);
        // Mapping has no place for it.
        expect(shownError()).toBeNull();
        click('Back');
        await expectScreen(2);
      },
      kept: true,
    },
    {
      name: '"Cek Data" clears it',
      arrange: async () => {
        await sourceWithError();
        type('Odoo Model Name', 'res.partner');
      },
      action: async () => {
        click(/Configure Mapping/);
        await expectScreen(3);
        shell.answer('validate_import', { total_rows: 3, errors: [] });
        click(/Cek Data/);
        await screen.findByText('Semua Data Lookup Valid!');
      },
      kept: false,
    },
  ])('$name', async ({ arrange, action, kept }) => {
    renderWizard();
    await arrange();
    expect(shownError()).toBe(TEXT);
    await action();
    expect(shownError()).toBe(kept ? TEXT : null);
  });

  it('a failed validation is unseen on Mapping, then shows on Source and on Connect', async () => {
    renderWizard();
    await toMapping();
    shell.refuse('validate_import', TEXT);
    click(/Cek Data/);
    await screen.findByRole('alert');
    click('Back');
    await expectScreen(3);
    expect(shownError()).toBeNull();
    click('Back');
    await expectScreen(2);
    expect(shownError()).toBe(TEXT);
    click('Back');
    await expectScreen(1);
    expect(shownError()).toBe(TEXT);
  });

  it('"Finish & Reset" clears it', async () => {
    renderWizard();
    await toReview();
    const run = shell.hold('start_import');
    click(/Gass Import/);
    await expectScreen(5);
    progress({ progress: 1, message: 'Importing... 3/3', current: 3, total: 3, errors: [] });
    await act(async () => run.reject(TEXT));
    expect(shownError()).toBe(TEXT);
    click(/Finish & Reset/);
    await expectScreen(1);
    expect(shownError()).toBeNull();
  });

  it('a validation started after an error on Source shows its result, not the old text', async () => {
    renderWizard();
    await connect();
    await chooseFile(WORKBOOK);
    shell.refuse('get_file_headers', TEXT);
    fireEvent.click(screen.getByRole('button', { name: 'Produk' }));
    fireEvent.click(within(await screen.findByRole('listbox')).getByRole('option', { name: 'Harga' }));
    await screen.findByRole('alert');
    type('Odoo Model Name', 'product.template');
    click(/Configure Mapping/);
    await expectScreen(3);
    const held = shell.hold('validate_import');
    click(/Cek Data/);
    await expectScreen(4);
    expect(shownError()).toBeNull();
    await act(async () => held.resolve({ total_rows: 2, errors: [] }));
    expect(screen.getByText('Semua Data Lookup Valid!')).toBeTruthy();
  });
});
