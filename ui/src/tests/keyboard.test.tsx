// The wizard from the keyboard alone: the file zone, the sheet list, and where focus goes when
// the screen changes.
import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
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
  progress,
  renderWizard,
  toImport,
  toMapping,
  toReview,
  type,
} from './wizard-driver';

vi.mock('../lib/shell', () => import('./fake-shell'));

beforeEach(() => {
  shell.resetFakeShell();
});

function zoneButton() {
  return screen.getByRole('button', { name: /Click to select CSV or Excel file/ });
}

function option(name: string) {
  return within(screen.getByRole('listbox')).getByRole('option', { name });
}

async function expectFocusOn(element: () => HTMLElement) {
  await waitFor(() => expect(document.activeElement).toBe(element()));
}

// A screen takes the focus once it has arrived; a test that moves the focus itself waits for
// that first, or the arrival takes the focus back from under it.
async function arrivedAtSource() {
  await connect();
  await expectFocusOn(() => screen.getByLabelText('Odoo Model Name'));
}

describe('the file zone', () => {
  it('is a button that Enter and Space open', async () => {
    const user = userEvent.setup();
    renderWizard();
    await arrivedAtSource();
    zoneButton().focus();
    shell.dialogGives(null);
    await user.keyboard('{Enter}');
    expect(shell.dialogCalls).toHaveLength(1);
    shell.dialogGives(null);
    await user.keyboard(' ');
    expect(shell.dialogCalls).toHaveLength(2);
  });

  it('keeps the focus in the zone when a file is chosen and when it is cleared', async () => {
    const user = userEvent.setup();
    renderWizard();
    await arrivedAtSource();
    zoneButton().focus();
    shell.dialogGives(CSV_FILE.path);
    shell.answer('get_file_sheets', CSV_FILE.sheets);
    shell.answer('get_file_headers', CSV_FILE.headers);
    shell.answer('count_file_rows', CSV_FILE.rows);
    await user.keyboard('{Enter}');
    await screen.findByText(/Baris Ditemukan/);
    await expectFocusOn(() => button('Clear file'));
    await user.keyboard('{Enter}');
    await expectFocusOn(zoneButton);
  });
});

describe('the sheet list', () => {
  async function openList() {
    const user = userEvent.setup();
    renderWizard();
    await arrivedAtSource();
    await chooseFile(WORKBOOK);
    button('Produk').focus();
    await user.keyboard('{Enter}');
    await screen.findByRole('listbox');
    return user;
  }

  it('opens on the sheet chosen; arrow keys move; Enter loads the sheet reached and closes', async () => {
    const user = await openList();
    await expectFocusOn(() => option('Produk'));
    await user.keyboard('{ArrowDown}');
    await expectFocusOn(() => option('Gudang'));
    await user.keyboard('{ArrowDown}{ArrowDown}{ArrowDown}');
    await expectFocusOn(() => option('Harga'));
    await user.keyboard('{ArrowUp}');
    await expectFocusOn(() => option('Gudang'));
    shell.answer('get_file_headers', ['Lokasi']);
    shell.answer('count_file_rows', 7);
    await user.keyboard('{Enter}');
    await screen.findByText('7 Baris Ditemukan & Memiliki Struktur Valid');
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(shell.argsOf('get_file_headers').map((args) => args.sheetName)).toEqual(['Produk', 'Gudang']);
    await expectFocusOn(() => button('Gudang'));
  });

  it('Escape closes it, loads nothing and gives the focus back to the sheet button', async () => {
    const user = await openList();
    await user.keyboard('{ArrowDown}{Escape}');
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(shell.argsOf('get_file_headers')).toHaveLength(1);
    await expectFocusOn(() => button('Produk'));
  });

  // The layer that catches clicks outside the list must go with it, or it takes the next click.
  it.each([
    { name: 'Escape', close: (user: ReturnType<typeof userEvent.setup>) => user.keyboard('{Escape}') },
    { name: 'Tab away', close: (user: ReturnType<typeof userEvent.setup>) => user.tab() },
    { name: 'clearing the file', close: async () => click('Clear file') },
    {
      name: 'Back',
      close: async () => {
        click('Back');
        await expectScreen(1);
        await connect();
        await screen.findByText('stok.xlsx');
      },
    },
  ])('closes on $name, leaving nothing over the window', async ({ close }) => {
    const user = await openList();
    await close(user);
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(screen.queryByRole('presentation')).toBeNull();
  });

  it('a new file after the list was open shows its sheets closed', async () => {
    await openList();
    click('Clear file');
    await chooseFile(WORKBOOK);
    expect(button('Produk').getAttribute('aria-expanded')).toBe('false');
    expect(screen.queryByRole('listbox')).toBeNull();
  });
});

describe('focus after a screen change', () => {
  const field = (label: string) => () => screen.getByLabelText(label);
  const heading = (name: string) => () => screen.getByRole('heading', { name });
  it.each([
    { name: 'the first screen', reach: async () => {}, focused: field('Server URL') },
    { name: 'Connect to Source', reach: connect, focused: field('Odoo Model Name') },
    {
      name: 'Source back to Connect',
      reach: async () => {
        await connect();
        click('Back');
      },
      focused: field('Server URL'),
    },
    { name: 'Source to Mapping', reach: () => toMapping(), focused: field('Name') },
    {
      name: 'Source to a Mapping without columns',
      reach: () => toMapping({ ...CSV_FILE, headers: [] }),
      focused: heading('Field Mapping'),
    },
    {
      name: 'Mapping back to Source',
      reach: async () => {
        await toMapping();
        click('Back');
      },
      focused: field('Odoo Model Name'),
    },
    { name: 'Mapping to Review', reach: () => toReview(), focused: heading('Pengecekan Data') },
    { name: 'Review to Import', reach: toImport, focused: heading('Preparing...') },
    {
      name: 'Import back to Connect',
      reach: async () => {
        await toImport();
        progress({ progress: 1, message: 'done', current: 1, total: 1, errors: [] });
        click(/Finish & Reset/);
      },
      focused: field('Server URL'),
    },
  ])('$name: the new screen has the focus', async ({ reach, focused }) => {
    renderWizard();
    await reach();
    await expectFocusOn(focused);
  });

  it('the next Tab goes on within the screen; the window buttons come before it', async () => {
    const user = userEvent.setup();
    renderWizard();
    type('Server URL', 'https://erp.example');
    await connect();
    await expectFocusOn(field('Odoo Model Name'));
    await user.tab();
    expect(document.activeElement).toBe(zoneButton());
    await user.tab({ shift: true });
    await user.tab({ shift: true });
    expect(document.activeElement?.getAttribute('aria-label')).toBe('Close');
  });
});
