// The frame: which action leads from which screen to which, what each resets, the title bar,
// the step indicator and the progress listener.
import { act, fireEvent, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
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
  toMapping,
  toReview,
  type,
} from './wizard-driver';

vi.mock('../lib/shell', () => import('./fake-shell'));

beforeEach(() => {
  shell.resetFakeShell();
});

describe('screen changes', () => {
  const transitions: Array<{
    name: string;
    reach: () => Promise<void>;
    act: () => void | Promise<void>;
    to: 1 | 2 | 3 | 4 | 5;
  }> = [
    { name: 'Connect, authenticate answers', reach: async () => {}, act: connect, to: 2 },
    {
      name: 'Connect, authenticate rejected',
      reach: async () => {},
      act: async () => {
        shell.refuse('authenticate', 'Akses Ditolak: Cek Username dan Password Anda.');
        click(/Connect to Server/);
        await screen.findByRole('alert');
      },
      to: 1,
    },
    { name: 'Source, Back', reach: connect, act: () => click('Back'), to: 1 },
    {
      name: 'Source, Configure Mapping',
      reach: async () => {
        await connect();
        await chooseFile(CSV_FILE);
        type('Odoo Model Name', 'res.partner');
      },
      act: () => click(/Configure Mapping/),
      to: 3,
    },
    { name: 'Mapping, Back', reach: () => toMapping(), act: () => click('Back'), to: 2 },
    {
      name: 'Mapping, Cek Data (before validate_import answers)',
      reach: () => toMapping(),
      act: () => {
        shell.hold('validate_import');
        click(/Cek Data/);
      },
      to: 4,
    },
    { name: 'Review, Back', reach: () => toReview(), act: () => click('Back'), to: 3 },
    {
      name: 'Review, Gass Import (before start_import answers)',
      reach: () => toReview(),
      act: () => click(/Gass Import/),
      to: 5,
    },
    {
      name: 'Import, Finish & Reset',
      reach: async () => {
        await toImport();
        progress({ progress: 1, message: 'done', current: 3, total: 3, errors: [] });
      },
      act: () => click(/Finish & Reset/),
      to: 1,
    },
  ];

  it.each(transitions)('$name leads to step $to', async ({ reach, act: action, to }) => {
    renderWizard();
    await reach();
    await action();
    await expectScreen(to);
  });

  it('"Configure Mapping" needs both a file and a model, and nothing else', async () => {
    renderWizard();
    await connect();
    const next = () => button(/Configure Mapping/) as HTMLButtonElement;
    expect(next().disabled, 'neither').toBe(true);
    type('Odoo Model Name', 'res.partner');
    expect(next().disabled, 'model only').toBe(true);
    type('Odoo Model Name', '');
    shell.dialogGives('/data/a.csv');
    shell.refuse('get_file_sheets', 'Gagal membaca file');
    fireEvent.click(screen.getByText('Click to select CSV or Excel file'));
    await screen.findByRole('alert');
    expect(next().disabled, 'file only').toBe(true);
    type('Odoo Model Name', 'res.partner');
    // An error text and a missing sheet list do not block it.
    expect(next().disabled, 'both').toBe(false);
  });

  it('Review: Back and "Gass Import" are disabled while validating, and findings do not block', async () => {
    renderWizard();
    await toMapping();
    const held = shell.hold('validate_import');
    click(/Cek Data/);
    await expectScreen(4);
    expect((button('Back') as HTMLButtonElement).disabled).toBe(true);
    expect((button(/Gass Import/) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => held.resolve({ total_rows: 3, errors: ['[Baris 2] x'] }));
    expect((button('Back') as HTMLButtonElement).disabled).toBe(false);
    expect((button(/Gass Import/) as HTMLButtonElement).disabled).toBe(false);
  });

  it('Review: a rejected validation disables "Gass Import" but not Back', async () => {
    renderWizard();
    await toMapping();
    shell.refuse('validate_import', 'Akses Ditolak: Cek Username dan Password Anda.');
    click(/Cek Data/);
    await screen.findByText('Akses Ditolak: Cek Username dan Password Anda.');
    expect((button('Back') as HTMLButtonElement).disabled).toBe(false);
    expect((button(/Gass Import/) as HTMLButtonElement).disabled).toBe(true);
  });

  it('a rejected start_import leaves "Finish & Reset" as the one way on', async () => {
    renderWizard();
    await toReview();
    shell.refuse('start_import', 'Gagal login');
    click(/Gass Import/);
    await screen.findByText('Gagal login');
    const panelButtons = screen
      .queryAllByRole('button')
      .filter((element) => !['Minimize', 'Maximize', 'Close'].includes(element.getAttribute('aria-label') ?? ''));
    expect(panelButtons.map((element) => element.textContent)).toEqual(['Finish & Reset']);
    expect(screen.getByText('0%')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Preparing...' })).toBeTruthy();
  });

  it('"Finish & Reset" empties the file and run state and keeps the rest', async () => {
    renderWizard();
    type('Server URL', 'https://erp.example');
    type('Database', 'prod');
    type('Username', 'admin');
    type('Password / API Key', 'secret');
    await connect();
    await chooseFile(CSV_FILE);
    type('Odoo Model Name', 'res.partner');
    click('2.000');
    click(/Configure Mapping/);
    await expectScreen(3);
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: 'email' } });
    shell.answer('validate_import', { total_rows: 3, errors: [] });
    click(/Cek Data/);
    await screen.findByText(/Proses pengecekan selesai/);
    click(/Gass Import/);
    await expectScreen(5);
    progress({ progress: 1, message: 'done', current: 3, total: 3, errors: ['e1'] });
    click(/Finish & Reset/);
    await expectScreen(1);

    // Connection texts stay.
    expect((screen.getByLabelText('Server URL') as HTMLInputElement).value).toBe('https://erp.example');
    expect((screen.getByLabelText('Password / API Key') as HTMLInputElement).value).toBe('secret');
    await connect();
    // The model and batch size stay; the file zone is empty.
    expect((screen.getByLabelText('Odoo Model Name') as HTMLInputElement).value).toBe('res.partner');
    expect(button('2.000').getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByText('Click to select CSV or Excel file')).toBeTruthy();
    expect(screen.queryByText(/Baris Ditemukan/)).toBeNull();
  });

  it('after "Finish & Reset" the next import starts without the previous progress', async () => {
    renderWizard();
    await toImport();
    progress({
      progress: 1,
      message: '✅ Import Complete! 3 records imported successfully.',
      current: 3,
      total: 3,
      errors: [],
    });
    click(/Finish & Reset/);
    await expectScreen(1);
    // A late event is stored while Connect shows, unseen ...
    progress({ progress: 1, message: 'late summary', current: 3, total: 3, errors: [] });
    expect(screen.queryByText('late summary')).toBeNull();
    await connect();
    await chooseFile(CSV_FILE);
    await importFromSource();
    // ... and cleared by the next "Gass Import".
    expect(screen.queryByText('late summary')).toBeNull();
    expect(screen.getByText('0%')).toBeTruthy();
  });
});

describe('step indicator', () => {
  it.each([1, 2, 3, 4, 5] as const)(
    'at step %d earlier steps show a check and later ones their digit',
    async (step) => {
      renderWizard();
      const reach = [async () => {}, connect, () => toMapping(), () => toReview(), toImport][step - 1];
      await reach();
      await expectScreen(step);
      const items = within(screen.getByRole('list', { name: 'Steps' })).getAllByRole('listitem');
      const labels = ['Connect', 'Source', 'Mapping', 'Review', 'Import'];
      items.forEach((item, index) => {
        const number = index + 1;
        expect(within(item).getByText(labels[index])).toBeTruthy();
        const digit = within(item).queryByText(String(number));
        expect(digit === null, `step ${number} shows a check mark`).toBe(number < step);
        expect(item.getAttribute('aria-current') === 'step', `step ${number} is current`).toBe(number === step);
      });
    },
  );

  it('clicking a step does nothing', async () => {
    renderWizard();
    await connect();
    fireEvent.click(screen.getByText('Connect'));
    fireEvent.click(screen.getByText('Mapping'));
    await expectScreen(2);
  });
});

describe('title bar', () => {
  it('a press on the title or the empty bar starts a drag; a press on a button does not', () => {
    renderWizard();
    const bar = screen.getByRole('banner');
    fireEvent.mouseDown(within(bar).getByText('Quorvane'));
    fireEvent.mouseDown(bar, { button: 2 });
    expect(shell.windowOperations.startDragging).toHaveBeenCalledTimes(2);
    for (const name of ['Minimize', 'Maximize', 'Close']) fireEvent.mouseDown(button(name));
    expect(shell.windowOperations.startDragging).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['Minimize', 'minimize'],
    ['Maximize', 'toggleMaximize'],
    ['Close', 'close'],
  ] as const)('%s calls %s on the current window', (name, operation) => {
    renderWizard();
    click(name);
    expect(shell.windowOperations[operation]).toHaveBeenCalledTimes(1);
    for (const other of ['minimize', 'toggleMaximize', 'close'] as const) {
      if (other !== operation) expect(shell.windowOperations[other]).not.toHaveBeenCalled();
    }
  });

  it('a failing window operation changes nothing on the page', async () => {
    shell.windowOperations.minimize.mockRejectedValueOnce('no window manager');
    renderWizard();
    click('Minimize');
    await expectScreen(1);
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('progress listener', () => {
  it('is registered once per mount, not renewed by screen changes, and the last event wins', async () => {
    renderWizard();
    expect(shell.listenCalls).toEqual(['import-progress']);
    await toImport();
    expect(shell.listenCalls).toEqual(['import-progress']);
    progress({ progress: 0.6, message: 'Importing... 1/2', current: 1, total: 2, errors: [] });
    progress({ progress: 0.3, message: 'an older event, arriving last', current: 0, total: 2, errors: [] });
    expect(screen.getByRole('heading', { name: 'an older event, arriving last' })).toBeTruthy();
    expect(screen.getByText('30%')).toBeTruthy();
  });

  it('waits for the registration before unlistening on unmount', async () => {
    const open = shell.delayRegistration();
    const { unmount } = renderWizard();
    unmount();
    expect(shell.unlistenCalls).toEqual([]);
    await act(async () => open());
    await act(async () => {});
    expect(shell.unlistenCalls).toEqual(['import-progress']);
  });
});
