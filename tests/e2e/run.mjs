// The whole program, driven as a user would: the automation build under Xvfb and openbox,
// its page through WebDriver, its window and the native dialog through xdotool, and a
// stand-in Odoo server on loopback that records what it received.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" node tests/e2e/run.mjs \
//       --app build/quorvane-automation --command-runner build/command-runner --out build
//
// Screenshots go to <out>/e2e-screenshots, figures to <out>/e2e-metrics.json.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { parseArgs } from 'node:util';
import path from 'node:path';
import { rm, writeFile } from 'node:fs/promises';
import { setTimeout as sleep } from 'node:timers/promises';
import { CREDENTIALS, Suite, readClipboard, serverConfig, startWindowManager, stop } from './lib/harness.mjs';
import {
  CONTACT_FINDINGS,
  FAULTED,
  PRODUCTS,
  REJECTED,
  SHEETS,
  contacts,
  debugRow,
  productId,
  writeContactsCsv,
  writeWorkbook,
} from './lib/fixtures.mjs';
import { endAll, processTree, sampleMemory } from './lib/processes.mjs';
import { capture, isViewable, near, netWmState, waitForWindow, windowGeometry, xdotool } from './lib/x11.mjs';
import { Keys } from './lib/webdriver.mjs';

const { values: options } = parseArgs({
  options: {
    app: { type: 'string' },
    'command-runner': { type: 'string' },
    out: { type: 'string', default: process.cwd() },
  },
});
if (!options.app) throw new Error('--app <path of quorvane-automation> is required');
if (!process.env.DISPLAY) throw new Error('no X display: run this under xvfb-run -a');

const suite = new Suite({
  app: path.resolve(options.app),
  commandRunner: options['command-runner'] && path.resolve(options['command-runner']),
  out: path.resolve(options.out),
});
const files = {};
let windowManager;

before(async () => {
  // Each run starts clean, so that no screenshot or program HOME of an earlier run is taken
  // for this one's.
  await rm(path.join(suite.out, 'e2e-work'), { recursive: true, force: true });
  await rm(suite.shots.dir, { recursive: true, force: true });
  const dir = await suite.workDir('files');
  files.contacts = path.join(dir, 'contacts.csv');
  files.workbook = path.join(dir, 'stock.xlsx');
  await writeContactsCsv(files.contacts);
  await writeWorkbook(files.workbook);
  windowManager = await startWindowManager(await suite.workDir('home-wm'));
});

after(async () => {
  if (windowManager) await stop(windowManager);
  endAll();
  await writeFile(path.join(suite.out, 'e2e-metrics.json'), `${JSON.stringify(suite.metrics, null, 2)}\n`);
  console.log(`e2e metrics: ${JSON.stringify(suite.metrics)}`);
  console.log(`e2e screenshots: ${suite.shots.dir}`);
});

const WIDGET_SERVER = () => serverConfig(PRODUCTS);

async function connect(page, url, password = CREDENTIALS.password) {
  await page.waitForText('Odoo Connection');
  await page.fill('Server URL', url);
  await page.fill('Database', CREDENTIALS.db);
  await page.fill('Username', CREDENTIALS.username);
  await page.fill('Password / API Key', password);
  await page.click('Connect to Server');
}

// Connect, then on Source: the model and the file (the automation build's dialog answers with
// the file the scenario fixed).
async function toSource(page, standIn, model) {
  await connect(page, standIn.url);
  await page.waitForText('Select Data Source');
  await page.fill('Odoo Model Name', model);
  await page.press(await page.waitForText('Click to select CSV or Excel file'));
}

// The texts of a list box found from a text inside it (the findings or the import messages).
async function listEntries(page, anchor) {
  const el = await page.waitForText(anchor);
  return page.session.execute(
    `let box = arguments[0];
     while (box && !box.querySelector('ul')) box = box.parentElement;
     return box ? [...box.querySelector('ul').children].map((li) => li.innerText.trim()) : null;`,
    el.ref(),
  );
}

// The lookup check box of a column's card.
async function lookupBox(page, header) {
  const field = await page.input(header);
  return page.session.element(await page.session.execute(
    `let card = arguments[0];
     while (card && !card.querySelector('input[type="checkbox"]')) card = card.parentElement;
     return card.querySelector('input[type="checkbox"]');`,
    field.ref(),
  ));
}

// Its row in the field order that the program chose, which the server saw.
function expectedRow(contact, fields) {
  const value = { name: contact.Nama, email: contact.Email, 'product_id/.id': productId(contact.Produk) };
  return fields.map((f) => value[f]);
}

test('a wrong password shows the server\'s refusal; the right one opens Source', { timeout: 240000 }, async () => {
  await suite.withProgram({ name: '1-connect', server: WIDGET_SERVER() }, async ({ page, standIn, shots }) => {
    await page.screenshot(shots, '1-connect-first-screen');
    await connect(page, standIn.url, 'salah');
    await page.waitForText('Akses Ditolak: Cek Username dan Password Anda.', { selector: '[role="alert"], [role="alert"] *' });
    assert.equal(await page.currentStep(), '1 Connect');
    await page.screenshot(shots, '1-connect-wrong-password');

    await page.fill('Password / API Key', CREDENTIALS.password);
    await page.click('Connect to Server');
    await page.waitForText('Select Data Source');
    assert.equal(await page.currentStep(), '2 Source');
    assert.equal(await page.has('Akses Ditolak: Cek Username dan Password Anda.'), false,
      'a successful log-in leaves no refusal on screen');
    await page.screenshot(shots, '1-connect-source');

    const logins = (await standIn.requests()).filter((r) => r.method === 'authenticate');
    assert.deepEqual(
      logins.map((r) => [r.db, r.username, r.password]),
      [[CREDENTIALS.db, CREDENTIALS.username, 'salah'], [CREDENTIALS.db, CREDENTIALS.username, CREDENTIALS.password]],
    );
  });
});

test('a CSV of 2,500 rows with a lookup: check, import, copy the messages, start over', { timeout: 240000 }, async () => {
  const load = {
    messages: [...REJECTED].map(([name, message]) => ({ field: 'name', equals: name, type: 'error', message })),
    faults: [{ field: 'name', equals: FAULTED.name, fault: FAULTED.fault }],
  };
  // Each batch that fails is named by its rows of the file (the header is row 1): one
  // refused for its messages, one that got the fault (a fault wins over messages).
  const BATCH = 1000;
  const batchOf = (name) => Math.floor(contacts().findIndex((c) => c.Nama === name) / BATCH);
  const failedBatches = new Map([...REJECTED.keys()].map((name) => [batchOf(name), 'rejected']));
  failedBatches.set(batchOf(FAULTED.name), 'unanswered');
  const batchRows = (b) => [b * BATCH + 2, Math.min((b + 1) * BATCH, 2500) + 1];
  const rowsTexts = [...failedBatches].map(([b, kind]) => {
    const [first, last] = batchRows(b);
    return kind === 'rejected'
      ? `Rows ${first}-${last} of the file were not imported: the server rejected the whole batch.`
      : `Rows ${first}-${last} of the file may not have been imported: the batch got no valid answer.`;
  });
  const failedRows = [...failedBatches.keys()].reduce((n, b) => n + batchRows(b)[1] - batchRows(b)[0] + 1, 0);
  const errorCount = REJECTED.size + 1 + rowsTexts.length;
  await suite.withProgram(
    { name: '2-csv', server: serverConfig(PRODUCTS, load), openFile: files.contacts },
    async ({ page, standIn, shots, programPid }) => {
      await toSource(page, standIn, 'res.partner');
      await page.waitForText('2.500 Baris Ditemukan & Memiliki Struktur Valid');
      await page.waitForText('contacts.csv');
      assert.equal(await page.has('Pilih Sheet Excel'), false, 'a CSV file has no sheet picker');
      assert.equal((await page.buttonState('1.000')).pressed, 'true', 'the batch size starts at 1.000');
      await page.screenshot(shots, '2-csv-source');

      await page.click('Configure Mapping');
      await page.waitForText('Field Mapping');
      await page.waitForText('4 columns');
      await page.waitForText('2.500 rows • batch 1.000');
      for (const [header, field] of [['Nama', 'name'], ['Email', 'email'], ['Produk', 'product_id']]) {
        await page.fill(header, field);
      }
      const box = await lookupBox(page, 'Produk');
      assert.equal(await box.property('checked'), false, 'the lookup starts cleared');
      await page.press(box);
      assert.equal(await (await page.inputByPlaceholder('Target Model (product.template)')).property('value'), 'product.product');
      assert.equal(await (await page.inputByPlaceholder('Target Key Field (name)')).property('value'), 'name');
      await page.screenshot(shots, '2-csv-mapping');

      await page.click('Cek Data');
      await page.waitForText('Proses pengecekan selesai. Total baris dalam file: 2.500.', { timeout: 30000 });
      await page.waitForText(`Ditemukan ${CONTACT_FINDINGS.length} Error (Lookup / Meta):`);
      const findings = await listEntries(page, `Ditemukan ${CONTACT_FINDINGS.length} Error (Lookup / Meta):`);
      assert.deepEqual(findings, CONTACT_FINDINGS);
      await page.waitForText('Perhatikan log di atas. Data yang salah kemungkinan ditolak oleh Odoo! (Abaikan jika yakin)');
      await page.screenshot(shots, '2-csv-review');

      if (suite.commandRunner) {
        // The engine, asked directly with what the page sends, must find what the page shows.
        const mapping = {
          Nama: { odoo_field: 'name', lookup: null },
          Email: { odoo_field: 'email', lookup: null },
          Produk: { odoo_field: 'product_id', lookup: { model: 'product.product', key_field: 'name' } },
          Catatan: { odoo_field: '', lookup: null },
        };
        const answer = await suite.runCommand('validate_import', {
          odooConfig: { url: standIn.url, ...CREDENTIALS },
          filePath: files.contacts,
          sheetName: 'CSV Data',
          model: 'res.partner',
          mapping,
        });
        assert.deepEqual(answer, { kind: 'resolve', value: { total_rows: 2500, errors: findings } });
      }
      await standIn.post('reset');

      const t0 = performance.now();
      const memory = programPid ? sampleMemory(programPid) : null;
      try {
        await page.click('Gass Import');
        // The end of the run: the last event has progress 1, which brings the button.
        await page.button('Finish & Reset', 120000);
        suite.metrics.csvImport2500RowsMs = Math.round(performance.now() - t0);
      } finally {
        if (memory) suite.metrics.csvImportMemory = await memory();
      }

      await page.waitForText(
        `⚠️ Import finished with ${errorCount} errors out of 2500 records. ${failedRows} records were not imported.`,
        { timeout: 5000 },
      );
      await page.waitForText('100%');
      await page.waitForText('2.500 / 2.500');
      await page.waitForText(`${errorCount} errors encountered:`);
      await page.screenshot(shots, '2-csv-import-done');

      // What the server got: every row once, in three batches of the file's order, lookups
      // resolved to ids ("Widget " with its blank too), unmatched cells sent empty.
      const requests = await standIn.requests();
      assert.equal(requests.filter((r) => r.method === 'authenticate').length, 1, 'the import logs in once');
      const lookups = requests.filter((r) => r.call === 'search_read');
      assert.deepEqual(lookups.map((r) => [r.model, r.domain, r.fields]), [['product.product', [], ['id', 'name']]]);
      const loads = requests.filter((r) => r.call === 'load');
      assert.equal(loads.length, 3, 'three batches of 1,000, 1,000 and 500 rows');
      const fields = loads[0].fields;
      // The lookup's cells are record ids, which load reads under "/.id".
      assert.deepEqual([...fields].sort(), ['email', 'name', 'product_id/.id']);
      const rows = contacts().map((c) => expectedRow(c, fields));
      const chunks = [rows.slice(0, 1000), rows.slice(1000, 2000), rows.slice(2000)];
      for (const l of loads) {
        assert.equal(l.model, 'res.partner');
        assert.deepEqual(l.fields, fields, 'every batch names the same fields');
        const chunk = chunks.find((c) => JSON.stringify(c[0]) === JSON.stringify(l.rows[0]));
        assert.ok(chunk, `batch ${l.ordinal} starts where no batch should: ${JSON.stringify(l.rows[0])}`);
        assert.deepEqual(l.rows, chunk);
      }
      assert.ok((await standIn.stats()).max_loads_in_flight <= 3, 'at most three batches in flight');

      // The messages: one per rejected row, its place in its batch and its data; one for the
      // batch the server faulted, its last line first, then the whole fault text.
      const expectedMessages = [...REJECTED].map(([name, message]) => {
        const i = contacts().findIndex((c) => c.Nama === name);
        return `[Row ${i % 1000}] error: ${message} | Data: ${debugRow(rows[i])}`;
      });
      expectedMessages.push(`Batch error: ${FAULTED.lastLine}\n\n📝 DETAIL LOG:\n${FAULTED.fault}`, ...rowsTexts);
      const shown = await listEntries(page, `${errorCount} errors encountered:`);
      assert.deepEqual([...shown].sort(), [...expectedMessages].sort());

      await page.click('Copy Logs');
      assert.equal(await readClipboard(), shown.join('\n\n'), 'Copy Logs copies every message, blank lines between');

      await page.click('Finish & Reset');
      await page.waitForText('Odoo Connection');
      assert.equal(await (await page.input('Server URL')).property('value'), standIn.url);
      assert.equal(await (await page.input('Database')).property('value'), CREDENTIALS.db);
      assert.equal(await (await page.input('Username')).property('value'), CREDENTIALS.username);
      assert.equal(await (await page.input('Password / API Key')).property('value'), CREDENTIALS.password);
      await page.screenshot(shots, '2-csv-after-reset');
      await page.click('Connect to Server');
      await page.waitForText('Select Data Source');
      assert.equal(await (await page.input('Odoo Model Name')).property('value'), 'res.partner');
      await page.waitForText('Click to select CSV or Excel file');
      assert.equal((await page.buttonState('1.000')).pressed, 'true');
    },
  );
});

test('a workbook of three sheets: the picker lists them in order and loads the one picked', { timeout: 240000 }, async () => {
  await suite.withProgram(
    { name: '3-xlsx', server: WIDGET_SERVER(), openFile: files.workbook },
    async ({ page, session, standIn, shots }) => {
      await toSource(page, standIn, 'product.template');
      await page.waitForText('stock.xlsx');
      await page.waitForText(`${SHEETS[0].rows.length - 1} Baris Ditemukan & Memiliki Struktur Valid`);
      const picker = await page.button(SHEETS[0].name);
      assert.equal(await picker.attribute('aria-haspopup'), 'listbox');
      await page.press(picker);
      const options = () => session.execute(
        `return [...document.querySelectorAll('[role="option"]')].map((o) =>
           [o.innerText.trim(), o.getAttribute('aria-selected')]);`,
      );
      await session.waitFor('the sheet list', async () => (await options()).length === 3);
      assert.deepEqual(await options(), [['Januari', 'true'], ['Februari', 'false'], ['Maret', 'false']]);
      await page.screenshot(shots, '3-xlsx-sheet-list');

      await page.press(await page.waitForText('Februari', { selector: '[role="option"], [role="option"] *' }));
      await page.waitForText(`${SHEETS[1].rows.length - 1} Baris Ditemukan & Memiliki Struktur Valid`);
      await page.click('Februari');
      await session.waitFor('Februari marked', async () =>
        JSON.stringify(await options()) === JSON.stringify([['Januari', 'false'], ['Februari', 'true'], ['Maret', 'false']]));
      await page.screenshot(shots, '3-xlsx-second-sheet');
      await page.click('Februari');

      await page.click('Configure Mapping');
      await page.waitForText('Field Mapping');
      await page.waitForText('4 columns');
      await page.waitForText('12 rows • batch 1.000');
      const headers = await session.execute(
        `return [...document.querySelectorAll('input[placeholder="Odoo field (e.g. name)"]')].map((i) => i.getAttribute('aria-label'));`,
      );
      assert.deepEqual(headers, SHEETS[1].rows[0]);
      await page.fill('SKU', 'default_code');
      await page.fill('Harga', 'list_price');
      await page.screenshot(shots, '3-xlsx-mapping');

      await page.click('Cek Data');
      await page.waitForText('Semua Data Lookup Valid!', { timeout: 30000 });
      await page.waitForText('Proses pengecekan selesai. Total baris dalam file: 12.');
      await standIn.post('reset');
      await page.click('Gass Import');
      await page.button('Finish & Reset', 60000);
      await page.waitForText('✅ Import Complete! 12 records imported successfully.', { timeout: 5000 });
      await page.screenshot(shots, '3-xlsx-import-done');

      // A whole price travels as the sheet shows it, without a fraction.
      const loads = (await standIn.requests()).filter((r) => r.call === 'load');
      assert.equal(loads.length, 1);
      const value = (row) => ({ default_code: row[0], list_price: String(row[2]) });
      assert.deepEqual(loads[0].rows, SHEETS[1].rows.slice(1).map((r) => loads[0].fields.map((f) => value(r)[f])));
    },
  );
});

test('a server that stops answering mid-import: the page keeps responding and shows the failures', { timeout: 240000 }, async () => {
  // The first batch is answered, the next ones hang until released, then every load is cut off.
  const server = serverConfig(PRODUCTS, { answer_loads: 1, stop_mode: 'hang' });
  await suite.withProgram({ name: '4-stall', server, openFile: files.contacts }, async ({ page, session, standIn, shots }) => {
    await toSource(page, standIn, 'res.partner');
    await page.waitForText('2.500 Baris Ditemukan & Memiliki Struktur Valid');
    await page.click('500');
    assert.equal((await page.buttonState('500')).pressed, 'true');
    await page.click('Configure Mapping');
    await page.fill('Nama', 'name');
    await page.click('Cek Data');
    await page.waitForText('Semua Data Lookup Valid!', { timeout: 30000 });
    await page.click('Gass Import');

    // Three batches hang, so the program holds back the rest of the file.
    await session.waitFor('three loads hanging', async () => (await standIn.stats()).loads_in_flight === 3, 30000);
    await sleep(1000);
    const stalled = await standIn.stats();
    assert.equal(stalled.loads_received, 4, 'no fourth batch is sent while three hang');
    assert.equal(stalled.max_loads_in_flight, 3);
    await page.waitForText(/^(Found 2500 records\. Starting streaming import\.\.\.|Importing\.\.\. 500\/2500)$/u);

    // The page still answers: scripts run, frames are drawn, the window still paints.
    for (let i = 0; i < 5; i++) {
      const t = performance.now();
      const frame = await session.executeAsync('requestAnimationFrame((t) => arguments[0](t));');
      assert.equal(typeof frame, 'number');
      assert.ok(performance.now() - t < 2000, 'a frame within two seconds while the import hangs');
      await sleep(200);
    }
    await page.screenshot(shots, '4-stall-hanging');

    await standIn.post('config', { load: { stop_mode: 'drop' } });
    await standIn.post('release');
    await page.button('Finish & Reset', 60000);
    // One batch was answered and stored; the four others got no answer, and the user is
    // told which rows of the file those were (which four depends on the order of arrival).
    await page.waitForText('⚠️ Import finished with 8 errors out of 2500 records. 2000 records were not imported.',
      { timeout: 5000 });
    const shown = await listEntries(page, '8 errors encountered:');
    const unanswered = ['2-501', '502-1001', '1002-1501', '1502-2001', '2002-2501'].map(
      (rows) => `Rows ${rows} of the file may not have been imported: the batch got no valid answer.`);
    assert.deepEqual(shown.filter((t) => t.startsWith('Batch error: ')),
      Array(4).fill('Batch error: Failed to send HTTP request'));
    const rowsShown = shown.filter((t) => t.startsWith('Rows '));
    assert.equal(new Set(rowsShown).size, 4, 'four different batches are named');
    for (const text of rowsShown) assert.ok(unanswered.includes(text), text);
    await page.screenshot(shots, '4-stall-failed-batches');

    // A server that is gone altogether: the import is refused and the screen says why.
    await page.click('Finish & Reset');
    await connect(page, standIn.url);
    await page.waitForText('Select Data Source');
    await page.press(await page.waitForText('Click to select CSV or Excel file'));
    await page.waitForText('2.500 Baris Ditemukan & Memiliki Struktur Valid');
    await page.click('Configure Mapping');
    await page.fill('Nama', 'name');
    await page.click('Cek Data');
    await page.waitForText('Semua Data Lookup Valid!', { timeout: 30000 });
    await standIn.stop();
    await page.click('Gass Import');
    await page.waitForText('Failed to send HTTP request', { selector: '[role="alert"]' });
    await page.waitForText('Preparing...');
    await page.waitForText('0%');
    await page.screenshot(shots, '4-stall-server-gone');
    // The run is over, so the way back to Connect is offered.
    await page.click('Finish & Reset');
    await page.waitForText('Odoo Connection');
  });
});

// The title bar's buttons, 48 px wide each, at the right end of the 40 px bar.
const BAR = { close: 24, maximize: 72, minimize: 120, y: 20 };
const SLATE_900 = [15, 23, 43];

async function clickInWindow(window, x, y) {
  const g = await windowGeometry(window);
  await xdotool('mousemove', '--sync', g.x + x, g.y + y);
  await xdotool('click', '1');
}

test('the title bar under a window manager: drag, maximize, minimize, close', { timeout: 240000 }, async () => {
  const t0 = performance.now();
  const program = await suite.launch('5-window');
  try {
    await windowOperations(program, t0);
  } finally {
    await stop(program);
  }
});

// Whether `check` came true within `ms`, asked every 100 ms: the window manager and the
// program answer a click or a drag in their own time, later on a busy machine.
async function settles(check, ms = 10000) {
  const end = performance.now() + ms;
  for (;;) {
    if (await check()) return true;
    if (performance.now() > end) return false;
    await sleep(100);
  }
}

async function windowOperations(program, t0) {
  const [window] = await waitForWindow('^Quorvane$', { pid: program.pid });
  suite.metrics.startupToWindowMappedMs = Math.round(performance.now() - t0);
  // The page is up once its title bar is painted.
  let g = await windowGeometry(window);
  for (;;) {
    const image = await capture(window).catch(() => null);
    if (image && near(image.pixel(Math.floor(image.width / 2), BAR.y), SLATE_900)) break;
    assert.ok(performance.now() - t0 < 20000, 'the page paints its title bar');
    await sleep(50);
  }
  suite.metrics.startupToTitleBarPaintedMs = Math.round(performance.now() - t0);
  await sleep(500);
  await suite.shots.saveScreen('5-window-first-screen');
  // What the program holds on its first screen when no WebDriver drives it.
  suite.metrics.firstScreenMemory = Object.fromEntries(
    processTree(program.pid).map((p) => [p.name, { hwmKiB: p.hwmKiB, rssKiB: p.rssKiB, anonKiB: p.anonKiB }]));
  assert.equal(g.width, 800);
  assert.equal(g.height, 600);

  // Drag by the empty part of the bar. The window manager takes the pointer over only once
  // the program has seen the press, which a busy machine may delay past the first moves:
  // the first step is repeated until the window follows it, then the rest are made.
  const offset = async () => {
    const now = await windowGeometry(window);
    return [now.x - g.x, now.y - g.y];
  };
  const start = [g.x + 300, g.y + BAR.y];
  await xdotool('mousemove', '--sync', ...start);
  await xdotool('mousedown', '1');
  const dragBegan = await settles(async () => {
    await xdotool('mousemove', '--sync', start[0], start[1]);
    await xdotool('mousemove', '--sync', start[0] + 10, start[1] + 5);
    const [dx, dy] = await offset();
    return dx === 10 && dy === 5;
  });
  for (let step = 2; dragBegan && step <= 10; step++) {
    await xdotool('mousemove', '--sync', start[0] + step * 10, start[1] + step * 5);
    await sleep(20);
  }
  await xdotool('mouseup', '1');
  await settles(async () => JSON.stringify(await offset()) === '[100,50]');
  assert.deepEqual(await offset(), [100, 50], 'the window follows a drag of its title bar');
  g = await windowGeometry(window);

  await clickInWindow(window, g.width - BAR.maximize, BAR.y);
  const isMaximized = async () =>
    (await windowGeometry(window)).width > 1000 && /_NET_WM_STATE_MAXIMIZED_VERT/.test(await netWmState(window));
  await settles(isMaximized);
  const maximized = await windowGeometry(window);
  assert.ok(await isMaximized(), `maximize fills the screen (${maximized.width}x${maximized.height})`);
  await suite.shots.saveScreen('5-window-maximized');
  await clickInWindow(window, maximized.width - BAR.maximize, BAR.y);
  const size = async () => {
    const now = await windowGeometry(window);
    return [now.width, now.height];
  };
  await settles(async () => JSON.stringify(await size()) === '[800,600]');
  const restored = await windowGeometry(window);
  assert.deepEqual(await size(), [800, 600], 'maximize again restores the size');

  await clickInWindow(window, restored.width - BAR.minimize, BAR.y);
  await settles(async () => !(await isViewable(window)));
  assert.equal(await isViewable(window), false, 'minimize hides the window');
  await xdotool('windowactivate', '--sync', window);
  await settles(() => isViewable(window));
  assert.equal(await isViewable(window), true);

  await clickInWindow(window, restored.width - BAR.close, BAR.y);
  const exit = await Promise.race([program.exited, sleep(10000).then(() => null)]);
  assert.deepEqual(exit, { code: 0, signal: null }, `closing the window ends the program with status 0\n${program.output}`);
}

test('the real file dialog: type the path, press Enter, the file is chosen', { timeout: 240000 }, async () => {
  await suite.withProgram({ name: '6-dialog', server: WIDGET_SERVER() }, async ({ page, standIn, shots }) => {
    await toSource(page, standIn, 'res.partner');
    const [dialog] = await waitForWindow('^Open File$', { timeout: 20000 });
    await xdotool('windowactivate', '--sync', dialog);
    await sleep(500);
    await xdotool('key', '--clearmodifiers', 'ctrl+l');
    await sleep(300);
    await xdotool('type', '--delay', '5', files.contacts);
    await sleep(300);
    await suite.shots.saveScreen('6-dialog-open');
    await xdotool('key', 'Return');
    await page.waitForText('contacts.csv', { timeout: 20000 });
    await page.waitForText('2.500 Baris Ditemukan & Memiliki Struktur Valid');
    await page.screenshot(shots, '6-dialog-file-chosen');
  });
});

// The empty file zone is one button; its name is the whole of its text.
const FILE_ZONE = 'Click to select CSV or Excel file CSV recommended for 1M+ rows';

test('keyboard only: from Connect through an import and back to Connect', { timeout: 240000 }, async () => {
  await suite.withProgram(
    { name: '7-keyboard', server: WIDGET_SERVER(), openFile: files.contacts },
    async ({ page, session, standIn, shots }) => {
      await page.waitForFocus('Server URL');
      // The window buttons come first in the order and show a ring when the keyboard is on them.
      await page.keys(Keys.tab, [Keys.shift]);
      assert.equal(await page.focused(), 'Close');
      assert.notEqual(await session.execute('return getComputedStyle(document.activeElement).boxShadow;'), 'none',
        'a window button reached by the keyboard shows that it has the focus');
      await page.screenshot(shots, '7-keyboard-window-button');
      await page.keys(Keys.tab);
      await page.waitForFocus('Server URL');
      await page.keys(standIn.url);
      for (const [field, text] of [['Database', CREDENTIALS.db], ['Username', CREDENTIALS.username],
        ['Password / API Key', CREDENTIALS.password]]) {
        await page.tabTo(field);
        await page.keys(text);
      }
      await page.tabTo('Connect to Server');
      await page.keys(Keys.enter);

      await page.waitForText('Select Data Source');
      await page.waitForFocus('Odoo Model Name');
      await page.keys('res.partner');
      await page.tabTo(FILE_ZONE);
      await page.keys(Keys.space);
      await page.waitForText('2.500 Baris Ditemukan & Memiliki Struktur Valid');
      await page.waitForFocus('Clear file');
      await page.screenshot(shots, '7-keyboard-source');
      await page.tabTo('Configure Mapping');
      await page.keys(Keys.enter);

      await page.waitForText('Field Mapping');
      await page.waitForFocus('Nama');
      await page.keys('name');
      await page.tabTo('Email');
      await page.keys('email');
      await page.tabTo('Produk');
      await page.keys('product_id');
      await page.tabTo('Enable Relational Lookup');
      await page.keys(Keys.space);
      assert.equal(await (await lookupBox(page, 'Produk')).property('checked'), true, 'Space ticks the lookup');
      assert.equal(await (await page.inputByPlaceholder('Target Model (product.template)')).property('value'), 'product.product');
      await page.screenshot(shots, '7-keyboard-mapping');
      await page.tabTo('Cek Data');
      await page.keys(Keys.enter);

      await page.waitForFocus('Pengecekan Data');
      await page.waitForText('Proses pengecekan selesai. Total baris dalam file: 2.500.', { timeout: 30000 });
      await page.tabTo('Gass Import');
      await page.keys(Keys.enter);

      // The end of the run, whatever its summary says, brings the button.
      await page.button('Finish & Reset', 120000);
      await page.tabTo('Finish & Reset');
      await page.screenshot(shots, '7-keyboard-import-done');
      await page.keys(Keys.enter);

      await page.waitForText('Odoo Connection');
      await page.waitForFocus('Server URL');
      assert.equal(await (await page.input('Database')).property('value'), CREDENTIALS.db);
      const loads = (await standIn.requests()).filter((r) => r.call === 'load');
      assert.equal(loads.reduce((rows, l) => rows + l.rows.length, 0), 2500, 'every row reached the server');
      assert.deepEqual([...loads[0].fields].sort(), ['email', 'name', 'product_id/.id']);
    },
  );
});

// A name without a blank to break at, as a server's ids and a Windows path are.
const LONG_NAME = `x_studio_${'kolom_tanpa_spasi_'.repeat(16)}akhir`;

test('a lookup model named without a blank: its finding and the refused import wrap; Finish & Reset follows', { timeout: 240000 }, async () => {
  await suite.withProgram(
    { name: '8-long-texts', server: WIDGET_SERVER(), openFile: files.contacts },
    async ({ page, standIn, shots }) => {
      await toSource(page, standIn, 'res.partner');
      await page.waitForText('2.500 Baris Ditemukan & Memiliki Struktur Valid');
      await page.click('Configure Mapping');
      await page.fill('Produk', 'product_id');
      await page.press(await lookupBox(page, 'Produk'));
      await page.replaceText(await page.inputByPlaceholder('Target Model (product.template)'), LONG_NAME);

      // The lookup model is unknown: a finding first, then the import is refused.
      await page.click('Cek Data');
      const finding = await page.waitForText(new RegExp(`^Lookup Model '${LONG_NAME}'`), { selector: 'li', timeout: 30000 });
      assert.deepEqual(await page.spills(finding), [], 'the finding wraps in its list');
      await page.click('Gass Import');
      const refusal = await page.waitForText(new RegExp(`^Lookup failed for ${LONG_NAME}`), { selector: '[role="alert"]' });
      assert.deepEqual(await page.spills(refusal), [], 'the Import error box holds the refusal');
      await page.screenshot(shots, '8-long-import-refused');
      await page.click('Finish & Reset');
      await page.waitForText('Odoo Connection');
      assert.equal(await page.has(new RegExp(LONG_NAME)), false, 'Finish & Reset clears the refusal');
    },
  );
});
