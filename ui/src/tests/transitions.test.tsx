// Screen changes with the animations running: the leaving screen finishes its exit before the
// next one is drawn, except Import, which has no exit.
import { act, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MotionGlobalConfig } from 'motion/react';
import * as shell from './fake-shell';
import { click, connect, progress, renderWizard, toImport, toReview } from './wizard-driver';

vi.mock('../lib/shell', () => import('./fake-shell'));

beforeEach(() => {
  shell.resetFakeShell();
});

afterEach(() => {
  MotionGlobalConfig.skipAnimations = true;
});

function shown(heading: string) {
  return screen.queryByRole('heading', { name: heading }) !== null;
}

async function frames(count: number) {
  for (let index = 0; index < count; index += 1) {
    await act(() => new Promise((resolve) => requestAnimationFrame(() => resolve(undefined))));
  }
}

/** The horizontal offset, in pixels, of the moving screen that holds the heading. */
function offsetOf(heading: string): number {
  let element: HTMLElement | null = screen.getByRole('heading', { name: heading });
  while (element && !element.style.transform) element = element.parentElement;
  const match = /translateX\((-?[\d.]+)px\)/.exec(element?.style.transform ?? '');
  return match ? Number(match[1]) : 0;
}

describe('with animations', () => {
  it('Back from Source leaves to the left and Connect comes from the right', async () => {
    MotionGlobalConfig.skipAnimations = false;
    renderWizard();
    await connect();
    await waitFor(() => expect(offsetOf('Select Data Source')).toBe(0), { timeout: 10000 });
    click('Back');
    const leaving: number[] = [];
    while (shown('Select Data Source') && leaving.length < 300) {
      leaving.push(offsetOf('Select Data Source'));
      await frames(1);
    }
    expect(Math.min(...leaving)).toBeLessThan(-10);
    expect(Math.max(...leaving)).toBeLessThanOrEqual(0);
    // Caught on its first frame: polling for it could miss the whole entrance on a busy machine.
    for (let waited = 0; !shown('Odoo Connection') && waited < 300; waited += 1) await frames(1);
    expect(offsetOf('Odoo Connection')).toBeGreaterThan(10);
  });

  it('Back from Source: Source stays while it exits, then Connect enters', async () => {
    renderWizard();
    await connect();
    MotionGlobalConfig.skipAnimations = false;
    click('Back');
    await frames(1);
    expect(shown('Select Data Source')).toBe(true);
    expect(shown('Odoo Connection')).toBe(false);
    await waitFor(() => expect(shown('Odoo Connection')).toBe(true), { timeout: 10000 });
    expect(shown('Select Data Source')).toBe(false);
  });

  it('Gass Import: Review stays while it exits, then Import enters', async () => {
    renderWizard();
    await toReview();
    MotionGlobalConfig.skipAnimations = false;
    click(/Gass Import/);
    await frames(1);
    expect(shown('Pengecekan Data')).toBe(true);
    expect(screen.queryByText('0%')).toBeNull();
    await waitFor(() => expect(screen.queryByText('0%')).not.toBeNull(), { timeout: 10000 });
    expect(shown('Pengecekan Data')).toBe(false);
  });

  it('Finish & Reset: Import goes at once', async () => {
    renderWizard();
    await toImport();
    progress({ progress: 1, message: 'done', current: 1, total: 1, errors: [] });
    MotionGlobalConfig.skipAnimations = false;
    click(/Finish & Reset/);
    await frames(3);
    expect(screen.queryByText('100%')).toBeNull();
    expect(shown('Odoo Connection')).toBe(true);
  });
});
