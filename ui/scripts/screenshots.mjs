// Serves the built page (ui/dist) on a loopback port, stands in for the native shell with a
// scripted window.__qv_ipc, drives every screen in Debian's Chromium, and saves one PNG per
// state under ui/build-screenshots/. Exits non-zero when the page does not render.
//
//   npm run build && npm run screenshots

import { createServer } from 'node:http';
import { mkdtemp, mkdir, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const uiDir = resolve(fileURLToPath(new URL('..', import.meta.url)));
const distDir = join(uiDir, 'dist');
const outDir = join(uiDir, 'build-screenshots');

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
};

function serveDist() {
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    const file = normalize(join(distDir, path === '/' ? 'index.html' : path));
    if (!file.startsWith(distDir + sep)) {
      response.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, { 'content-type': CONTENT_TYPES[extname(file)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolveServer) => {
    server.listen(0, '127.0.0.1', () => resolveServer(server));
  });
}

/**
 * Runs in the page before its own script, as the shell's document-start script does: defines
 * window.__qv_ipc and the web view's "ipc" message handler, and answers each posted call from
 * the scenario's queue for that command ({value}, {error}); a command with nothing queued stays
 * open, like a slow server. window.__qv_fake.emit(payload) delivers an "import-progress" event.
 */
function installFakeShell(scenario) {
  const queues = structuredClone(scenario);
  const handlers = [];
  let nextEventId = 1;
  window.__qv_ipc = {};
  const settle = (id, answer) =>
    setTimeout(() => {
      if ('error' in answer) window.__qv_ipc.reject(id, answer.error);
      else window.__qv_ipc.resolve(id, answer.value);
    }, 30);
  window.webkit = {
    messageHandlers: {
      ipc: {
        postMessage(message) {
          const { id, cmd, args } = JSON.parse(message);
          if (cmd === 'plugin:event|listen') {
            handlers.push({ handler: args.handler, eventId: nextEventId });
            settle(id, { value: nextEventId++ });
            return;
          }
          if (cmd.startsWith('plugin:window|') || cmd === 'plugin:event|unlisten') {
            settle(id, { value: null });
            return;
          }
          const answer = queues[cmd]?.shift();
          if (answer) settle(id, answer);
        },
      },
    },
  };
  window.__qv_fake = {
    emit(payload) {
      for (const { handler, eventId } of handlers) {
        window.__qv_ipc.event(handler, { event: 'import-progress', id: eventId, payload });
      }
    },
  };
}

const ACCESS_DENIED = 'Akses Ditolak: Cek Username dan Password Anda.';

const CSV = {
  path: '/home/budi/data/pelanggan_2024.csv',
  headers: ['Nama Pelanggan', 'Email', 'Telepon', 'Kategori', 'Kota'],
  rows: 125000,
};

const WORKBOOK = {
  path: 'C:\\Users\\budi\\Documents\\Stok Gudang 2024.xlsx',
  sheets: ['Produk', 'Gudang Jakarta', 'Gudang Surabaya', 'Harga Grosir'],
  headers: ['Nama Produk', 'SKU', 'Kategori', 'Harga Jual', 'Satuan'],
  rows: 1500,
};

function fileAnswers(file, sheets = ['CSV Data']) {
  return {
    'plugin:dialog|open': [{ value: file.path }],
    get_file_sheets: [{ value: sheets }],
    get_file_headers: [{ value: file.headers }],
    count_file_rows: [{ value: file.rows }],
  };
}

const FINDINGS = [
  "[Baris 2] Nilai 'Elektronik Rumah' tidak ditemukan di database Odoo (Model 'product.category', Field 'name')",
  "[Baris 7] Nilai 'Peralatan Dapur' tidak ditemukan di database Odoo (Model 'product.category', Field 'name')",
  "[Baris 15] Nilai 'Mainan Anak' tidak ditemukan di database Odoo (Model 'product.category', Field 'name')",
  "Lookup Model 'uom.uom' (untuk kolom 'Satuan') gagal diakses. Detail: Akses Ditolak: Cek Username dan Password Anda.",
  "[Baris 31] Nilai 'Alat Tulis' tidak ditemukan di database Odoo (Model 'product.category', Field 'name')",
  "[Baris 44] Nilai 'Kosmetik' tidak ditemukan di database Odoo (Model 'product.category', Field 'name')",
];

function importMessages(count) {
  return Array.from(
    { length: count },
    (_, index) =>
      `[Row ${index % 1000}] error: No matching record found for name '${index}' in field 'Kategori' | Data: ["Produk ${index}", "SKU-${1000 + index}"]`,
  );
}

// Texts with no blank to break at, as a Windows path or a server's id gives them.
const LONG_PATH = `C:\\Users\\budi\\${'Dokumen_Penjualan_Cabang_Surabaya_2024\\'.repeat(7)}Laporan_Stok.xlsx`;
const LONG_WORD = `x_studio_${'kolom_tanpa_spasi_'.repeat(16)}akhir`;
const LONG_SERVER_TEXT = [
  `Odoo Error: {"faultCode":1,"faultString":"Object ${LONG_WORD} doesn't exist"}`,
  'Traceback (most recent call last):',
  '  File "/odoo/models.py", line 1204, in load',
  `KeyError: '${LONG_WORD}'`,
].join('\n');

const MANY_SHEETS = Array.from({ length: 30 }, (_, index) => `Cabang ${String(index + 1).padStart(2, '0')}`);

// Each state: the answers its commands get, the steps that reach it, what to scroll into view,
// and the checks its layout must pass (each gives the problems it found).
const STATES = [
  { name: 'connect-empty', answers: {}, reach: async () => {} },
  {
    name: 'connect-error',
    answers: { authenticate: [{ error: ACCESS_DENIED }] },
    reach: async (page) => {
      await page.getByLabel('Server URL').fill('https://erp.tokobudi.example');
      await page.getByLabel('Database').fill('toko_budi');
      await page.getByLabel('Username').fill('admin');
      await page.getByLabel('Password / API Key').fill('salah-sandi');
      await page.getByRole('button', { name: 'Connect to Server' }).click();
      await page.getByRole('alert').waitFor();
    },
    show: (page) => page.getByRole('button', { name: 'Connect to Server' }),
  },
  {
    name: 'connect-keyboard-focus',
    answers: {},
    reach: async (page) => {
      await page.getByLabel('Server URL').click();
      await page.keyboard.press('Shift+Tab');
      await page.keyboard.press('Shift+Tab');
    },
    checks: [
      (page) => expectFocusRing(page, 'Maximize', true, 'after Shift+Tab'),
      async (page) => {
        await page.getByRole('button', { name: 'Minimize' }).click();
        return expectFocusRing(page, 'Minimize', false, 'after a click');
      },
    ],
  },
  {
    name: 'source-empty',
    answers: { authenticate: [{ value: 2 }] },
    reach: connect,
    show: (page) => page.getByRole('button', { name: 'Configure Mapping' }),
  },
  {
    name: 'source-csv',
    answers: { authenticate: [{ value: 2 }], ...fileAnswers(CSV) },
    reach: async (page) => {
      await connect(page);
      await page.getByLabel('Odoo Model Name').fill('res.partner');
      await page.getByText('Click to select CSV or Excel file').click();
      await page.getByText(/Baris Ditemukan/).waitFor();
    },
    show: (page) => page.getByText(/Baris Ditemukan/),
  },
  {
    name: 'source-keyboard-focus',
    answers: { authenticate: [{ value: 2 }] },
    reach: async (page) => {
      await connect(page);
      await page.keyboard.press('Tab');
    },
    checks: [
      async (page) => {
        const focused = await page.evaluate(() => document.activeElement?.textContent ?? '');
        return focused.startsWith('Click to select CSV or Excel file')
          ? []
          : [`Tab from the model field reached ${JSON.stringify(focused)}, not the file zone`];
      },
    ],
  },
  {
    name: 'source-long-error',
    answers: {
      authenticate: [{ value: 2 }],
      'plugin:dialog|open': [{ value: LONG_PATH }],
      get_file_sheets: [{ error: `Cannot open Excel file ${LONG_PATH}` }],
    },
    reach: async (page) => {
      await connect(page);
      await page.getByText('Click to select CSV or Excel file').click();
      await page.getByRole('alert').waitFor();
    },
    show: (page) => page.getByRole('alert'),
    checks: [(page) => expectContained(page, page.getByRole('alert'), 'the Source banner')],
  },
  {
    name: 'source-30-sheets-counting',
    answers: {
      authenticate: [{ value: 2 }],
      'plugin:dialog|open': [{ value: WORKBOOK.path }],
      get_file_sheets: [{ value: MANY_SHEETS }],
      get_file_headers: [{ value: WORKBOOK.headers }],
      // No row count: it is still being counted.
    },
    reach: async (page) => {
      await connect(page);
      await page.getByText('Click to select CSV or Excel file').click();
      await page.getByRole('button', { name: MANY_SHEETS[0] }).click();
      await page.getByRole('listbox').waitFor();
      await page.waitForTimeout(400);
    },
    checks: [
      async (page) => {
        const list = page.getByRole('listbox').locator('..');
        return [
          ...(await expectInside(page, list, page.locator('section'), 'the open sheet list', 'the panel')),
          ...(await expectInside(page, list, page.locator('main'), 'the open sheet list', 'the visible page')),
        ];
      },
    ],
  },
  {
    name: 'source-workbook-sheets',
    answers: { authenticate: [{ value: 2 }], ...fileAnswers(WORKBOOK, WORKBOOK.sheets) },
    reach: async (page) => {
      await connect(page);
      await page.getByLabel('Odoo Model Name').fill('product.template');
      await page.getByRole('button', { name: 'All Data' }).click();
      await page.getByText('Click to select CSV or Excel file').click();
      await page.getByText(/Baris Ditemukan/).waitFor();
      await page.getByRole('button', { name: 'Produk' }).click();
      await page.getByRole('listbox').waitFor();
    },
    show: (page) => page.getByRole('option').last(),
  },
  {
    name: 'mapping-lookup',
    answers: { authenticate: [{ value: 2 }], ...fileAnswers(WORKBOOK, WORKBOOK.sheets) },
    reach: async (page) => {
      await toMapping(page, 'product.template');
      await page.getByLabel('Nama Produk', { exact: true }).fill('name');
      await page.getByLabel('Kategori', { exact: true }).fill('categ_id');
      await page.getByRole('checkbox').nth(1).check();
    },
    show: (page) => page.getByText('Field Mapping'),
  },
  {
    name: 'review-spinning',
    answers: { authenticate: [{ value: 2 }], ...fileAnswers(CSV) },
    reach: async (page) => {
      await toMapping(page, 'res.partner');
      await page.getByRole('button', { name: 'Cek Data' }).click();
      await page.getByText(/Menyinkronkan master data/).waitFor();
    },
    show: (page) => page.getByRole('button', { name: 'Gass Import' }),
  },
  {
    name: 'review-findings',
    answers: {
      authenticate: [{ value: 2 }],
      ...fileAnswers(WORKBOOK, WORKBOOK.sheets),
      validate_import: [{ value: { total_rows: 1500, errors: FINDINGS } }],
    },
    reach: async (page) => {
      await toMapping(page, 'product.template');
      await page.getByRole('button', { name: 'Cek Data' }).click();
      await page.getByText(/Ditemukan 6 Error/).waitFor();
    },
    show: (page) => page.getByText(/Ditemukan 6 Error/),
  },
  {
    name: 'review-long-error',
    answers: {
      authenticate: [{ value: 2 }],
      ...fileAnswers(CSV),
      validate_import: [{ error: LONG_SERVER_TEXT }],
    },
    reach: async (page) => {
      await toMapping(page, LONG_WORD);
      await page.getByRole('button', { name: 'Cek Data' }).click();
      await page.getByRole('alert').waitFor();
    },
    show: (page) => page.getByRole('alert'),
    checks: [
      (page) => expectContained(page, page.getByRole('alert'), 'the Review error box'),
      (page) => expectLineBreaks(page.getByRole('alert'), LONG_SERVER_TEXT, 'the Review error box'),
    ],
  },
  {
    name: 'review-valid',
    answers: {
      authenticate: [{ value: 2 }],
      ...fileAnswers(CSV),
      validate_import: [{ value: { total_rows: 125000, errors: [] } }],
    },
    reach: async (page) => {
      await toMapping(page, 'res.partner');
      await page.getByRole('button', { name: 'Cek Data' }).click();
      await page.getByText('Semua Data Lookup Valid!').waitFor();
    },
    show: (page) => page.getByRole('button', { name: 'Gass Import' }),
  },
  {
    name: 'import-running',
    answers: importAnswers(),
    reach: async (page) => {
      await toImport(page);
      await emit(page, {
        progress: 0.52,
        message: 'Importing... 4000/10000',
        current: 4000,
        total: 10000,
        errors: importMessages(3),
      });
    },
    show: (page) => page.getByText(/errors encountered:/),
  },
  {
    name: 'import-150-messages',
    answers: importAnswers(),
    reach: async (page) => {
      await toImport(page);
      await emit(page, {
        progress: 0.84,
        message: 'Importing... 8000/10000',
        current: 8000,
        total: 10000,
        errors: importMessages(150),
      });
    },
    show: (page) => page.getByText(/errors encountered:/),
  },
  {
    name: 'import-150-messages-end',
    answers: importAnswers(),
    reach: async (page) => {
      await toImport(page);
      await emit(page, {
        progress: 0.84,
        message: 'Importing... 8000/10000',
        current: 8000,
        total: 10000,
        errors: importMessages(150),
      });
      await page.getByText(/more logs/).scrollIntoViewIfNeeded();
    },
    show: (page) => page.getByText(/more logs/),
  },
  {
    name: 'import-long-rejection',
    answers: { ...importAnswers(), start_import: [{ error: LONG_SERVER_TEXT }] },
    reach: async (page) => {
      await toImport(page);
      await page.getByRole('alert').waitFor();
      await emit(page, { progress: 0.1, message: `Caching lookup: ${LONG_WORD}...`, current: 0, total: 0, errors: [] });
    },
    show: (page) => page.getByRole('button', { name: 'Finish & Reset' }),
    checks: [
      (page) => expectContained(page, page.getByRole('heading', { name: /^Caching lookup/ }), 'the Import heading'),
      (page) => expectContained(page, page.getByRole('alert'), 'the Import error box'),
      (page) => expectLineBreaks(page.getByRole('alert'), LONG_SERVER_TEXT, 'the Import error box'),
    ],
  },
  {
    name: 'import-finished',
    answers: importAnswers(),
    reach: async (page) => {
      await toImport(page);
      await emit(page, {
        progress: 1,
        message: '⚠️ Import finished with 3 errors out of 10000 records.',
        current: 10000,
        total: 10000,
        errors: importMessages(3),
      });
      await page.getByRole('button', { name: 'Finish & Reset' }).waitFor();
    },
    show: (page) => page.getByRole('button', { name: 'Finish & Reset' }),
  },
];

function importAnswers() {
  return {
    authenticate: [{ value: 2 }],
    ...fileAnswers(CSV),
    validate_import: [{ value: { total_rows: 10000, errors: [] } }],
  };
}

async function connect(page) {
  await page.getByRole('button', { name: 'Connect to Server' }).click();
  await page.getByRole('heading', { name: 'Select Data Source' }).waitFor();
}

async function toMapping(page, model) {
  await connect(page);
  await page.getByLabel('Odoo Model Name').fill(model);
  await page.getByText('Click to select CSV or Excel file').click();
  await page.getByText(/Baris Ditemukan/).waitFor();
  await page.getByRole('button', { name: 'Configure Mapping' }).click();
  await page.getByRole('heading', { name: 'Field Mapping' }).waitFor();
}

async function toImport(page) {
  await toMapping(page, 'res.partner');
  await page.getByRole('button', { name: 'Cek Data' }).click();
  await page.getByText('Semua Data Lookup Valid!').waitFor();
  await page.getByRole('button', { name: 'Gass Import' }).click();
  await page.getByRole('heading', { name: 'Preparing...' }).waitFor();
}

async function emit(page, payload) {
  await page.evaluate((event) => window.__qv_fake.emit(event), payload);
}

/** Problems unless the inner element's box lies within the outer one's (a pixel of slack). */
async function expectInside(page, inner, outer, innerName, outerName) {
  const [a, b] = [await inner.boundingBox(), await outer.boundingBox()];
  if (!a || !b) return [`${innerName} or ${outerName} is not shown`];
  const outside =
    a.x < b.x - 1 || a.y < b.y - 1 || a.x + a.width > b.x + b.width + 1 || a.y + a.height > b.y + b.height + 1;
  return outside ? [`${innerName} ${JSON.stringify(a)} reaches outside ${outerName} ${JSON.stringify(b)}`] : [];
}

/** Problems unless the box's text stays inside the box, and the box inside the panel. */
async function expectContained(page, box, name) {
  const spill = await box.evaluate((element) => {
    const edge = element.getBoundingClientRect();
    const range = document.createRange();
    range.selectNodeContents(element);
    const text = range.getBoundingClientRect();
    return element.scrollWidth > element.clientWidth || text.right > edge.right + 1 || text.left < edge.left - 1;
  });
  return [
    ...(spill ? [`the text of ${name} runs out of its box`] : []),
    ...(await expectInside(page, box, page.locator('section'), name, 'the panel')),
  ];
}

/** Problems unless the box shows each line of a multi-line text on a line of its own. */
async function expectLineBreaks(box, text, name) {
  // innerText keeps a line break only where the box renders one.
  const shown = (await box.evaluate((element) => element.innerText)).split('\n').map((line) => line.trim());
  const kept = text.split('\n').every((line) => shown.includes(line.trim()));
  return kept ? [] : [`${name} does not keep the line breaks of its text`];
}

/** Problems unless the named window button shows (or does not show) a focus ring. */
async function expectFocusRing(page, name, wanted, how) {
  const button = page.getByRole('button', { name });
  const look = await button.evaluate((element) => {
    const style = getComputedStyle(element);
    return {
      focused: document.activeElement === element,
      ring: style.boxShadow !== 'none' || (style.outlineStyle !== 'none' && style.outlineWidth !== '0px'),
    };
  });
  if (!look.focused) return [`${name} does not have the focus ${how}`];
  if (look.ring !== wanted) return [`${name} ${wanted ? 'shows no' : 'shows a'} focus ring ${how}`];
  return [];
}

/** Fails unless the page mounted and its style sheet applies. */
async function checkRendered(page) {
  await page.getByRole('heading', { name: 'Odoo Connection' }).waitFor({ timeout: 10000 });
  const looks = await page.evaluate(() => ({
    bodyDisplay: getComputedStyle(document.body).display,
    titleBarHeight: document.querySelector('header')?.getBoundingClientRect().height,
  }));
  if (looks.bodyDisplay !== 'flex' || looks.titleBarHeight !== 40) {
    throw new Error(`the style sheet did not apply: ${JSON.stringify(looks)}`);
  }
}

async function main() {
  try {
    await readFile(join(distDir, 'index.html'));
  } catch {
    throw new Error('ui/dist/index.html is missing: run `npm run build` first');
  }
  const server = await serveDist();
  const origin = `http://127.0.0.1:${server.address().port}/`;
  const userDataDir = await mkdtemp(join(tmpdir(), 'quorvane-screenshots-'));
  await mkdir(outDir, { recursive: true });
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
    viewport: { width: 800, height: 600 },
  });
  const problems = [];
  try {
    // The page may load nothing from outside the served folder.
    await context.route('**/*', (route) =>
      route.request().url().startsWith(origin) ? route.continue() : route.abort(),
    );
    for (const [index, state] of STATES.entries()) {
      const file = `${String(index + 1).padStart(2, '0')}-${state.name}.png`;
      const page = await context.newPage();
      page.on('pageerror', (error) => problems.push(`${state.name}: ${error.message}`));
      page.on('console', (message) => {
        if (message.type() === 'error') problems.push(`${state.name}: console: ${message.text()}`);
      });
      page.on('requestfailed', (request) => problems.push(`${state.name}: request failed: ${request.url()}`));
      await page.addInitScript(installFakeShell, state.answers);
      await page.goto(origin);
      await checkRendered(page);
      await state.reach(page);
      if (state.show) await state.show(page).scrollIntoViewIfNeeded();
      // Park the pointer on the empty margin so no hover look shows, and let the screen's
      // entrance and the ring's tween come to rest.
      await page.mouse.move(4, 320);
      await page.waitForTimeout(900);
      await page.screenshot({ path: join(outDir, file) });
      console.log(`saved build-screenshots/${file}`);
      for (const check of state.checks ?? []) {
        for (const problem of await check(page)) problems.push(`${state.name}: ${problem}`);
      }
      await page.close();
    }
  } finally {
    await context.close();
    server.close();
    await rm(userDataDir, { recursive: true, force: true });
  }
  if (problems.length > 0) throw new Error(`the page reported problems:\n${problems.join('\n')}`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
