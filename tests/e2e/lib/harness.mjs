// One program per scenario: its own HOME, its own WebKitWebDriver (the file the automation
// build's open-file dialog answers with is fixed per process), its own stand-in server.
import { readFileSync } from 'node:fs';
import { mkdir, mkdtemp, writeFile } from 'node:fs/promises';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Driver } from './webdriver.mjs';
import { Page } from './page.mjs';
import { StandIn } from './stand-in.mjs';
import { processTree, start, stop } from './processes.mjs';
import { capture, savePng } from './x11.mjs';

const run = promisify(execFile);

export const CREDENTIALS = { db: 'tokobaru', username: 'admin', password: 'rahasia-123' };

// A server with one user and the products that lookups resolve against.
export function serverConfig(products, load = {}) {
  return {
    db: CREDENTIALS.db,
    users: { [CREDENTIALS.username]: { password: CREDENTIALS.password, uid: 7 } },
    models: { 'res.partner': [], 'product.template': [], 'product.product': products },
    load,
  };
}

// A zombie waiting for its parent counts as gone: it holds no window and no memory.
function isRunning(pid) {
  try {
    return !/^\d+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

export class Screenshots {
  constructor(dir) {
    this.dir = dir;
    this.saved = [];
  }

  async save(session, name) {
    await mkdir(this.dir, { recursive: true });
    const file = path.join(this.dir, `${name}.png`);
    await writeFile(file, await session.screenshot());
    this.saved.push(file);
  }

  // The whole X screen: native windows and dialogs that WebDriver cannot see.
  async saveScreen(name, window = 'root') {
    await mkdir(this.dir, { recursive: true });
    const file = path.join(this.dir, `${name}.png`);
    await savePng(await capture(window), file);
    this.saved.push(file);
  }
}

export class Suite {
  constructor({ app, commandRunner, out }) {
    this.app = app;
    this.commandRunner = commandRunner;
    this.out = out;
    this.shots = new Screenshots(path.join(out, 'e2e-screenshots'));
    this.metrics = {};
  }

  async workDir(name) {
    await mkdir(path.join(this.out, 'e2e-work'), { recursive: true });
    return mkdtemp(path.join(this.out, 'e2e-work', `${name}-`));
  }

  // The program's environment: its own HOME (the web context writes caches there), no proxy
  // between it and the loopback stand-in, and quiet GLib warnings.
  async programEnv(name, openFile) {
    const home = await this.workDir(`home-${name}`);
    const env = { ...process.env, HOME: home, NO_AT_BRIDGE: '1', GSETTINGS_BACKEND: 'memory' };
    for (const k of ['http_proxy', 'https_proxy', 'HTTP_PROXY', 'HTTPS_PROXY', 'all_proxy', 'ALL_PROXY']) delete env[k];
    env.no_proxy = env.NO_PROXY = '127.0.0.1,localhost';
    for (const k of ['XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_DATA_HOME', 'XDG_RUNTIME_DIR']) delete env[k];
    if (openFile === undefined) delete env.QV_AUTOMATION_OPEN_FILE;
    else env.QV_AUTOMATION_OPEN_FILE = openFile;
    return env;
  }

  // Starts the program through WebDriver and waits for its first screen; `body` then drives it.
  async withProgram({ name, server, openFile }, body) {
    const standIn = server ? await StandIn.start(server) : null;
    const env = await this.programEnv(name, openFile);
    let log = '';
    const driver = await Driver.start({ env, log: (s) => (log += s) });
    const t0 = performance.now();
    let session;
    let tree = [];
    try {
      session = await driver.newSession(this.app, []);
      const page = new Page(session);
      await page.button('Connect to Server', 20000);
      const startupMs = performance.now() - t0;
      (this.metrics.startupToFirstScreenMs ??= []).push(Math.round(startupMs));
      tree = processTree(driver.child.pid).filter((p) => p.pid !== driver.child.pid);
      const program = tree.find((p) => p.ppid === driver.child.pid);
      await body({ page, session, standIn, startupMs, programPid: program?.pid, shots: this.shots });
    } catch (e) {
      if (session) await this.shots.save(session, `${name}-failure`).catch(() => {});
      if (log) e.message += `\n--- WebKitWebDriver and program output ---\n${log.slice(-4000)}`;
      throw e;
    } finally {
      if (session) await session.close();
      await driver.stop();
      // The driver ends the program it launched; whatever is left goes now, and is gone before
      // the next scenario looks for windows.
      for (const p of tree) {
        try {
          process.kill(p.pid, 'SIGKILL');
        } catch {
          // already gone
        }
      }
      const deadline = Date.now() + 5000;
      while (tree.some((p) => isRunning(p.pid)) && Date.now() < deadline) await sleep(50);
      await standIn?.stop();
    }
  }

  // Starts the program directly, as a user's desktop would: no WebDriver.
  async launch(name, extraEnv = {}) {
    const env = { ...(await this.programEnv(name)), ...extraEnv };
    return start(this.app, [], { env });
  }

  async runCommand(name, args) {
    const child = start(this.commandRunner, [name], { stdio: ['pipe', 'pipe', 'pipe'] });
    child.stdin.end(JSON.stringify(args));
    const { code } = await child.exited;
    const last = child.output.trim().split('\n').filter((l) => /^(resolve|reject) /.test(l)).pop();
    if (code !== 0 || !last) throw new Error(`command-runner ${name} exited ${code}: ${child.output}`);
    const [kind, ...rest] = last.split(' ');
    return { kind, value: JSON.parse(rest.join(' ')) };
  }
}

export async function readClipboard(timeout = 5000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    try {
      const { stdout } = await run('/usr/bin/xclip', ['-o', '-selection', 'clipboard'], { timeout: 3000 });
      if (stdout) return stdout;
    } catch {
      // nothing owns the clipboard yet
    }
    if (Date.now() > deadline) return '';
    await sleep(100);
  }
}

export async function startWindowManager(home) {
  const wm = start('/usr/bin/openbox', ['--sm-disable'], { env: { ...process.env, HOME: home } });
  const deadline = Date.now() + 10000;
  for (;;) {
    try {
      const { stdout } = await run('/usr/bin/xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { timeout: 3000 });
      if (/window id/.test(stdout)) return wm;
    } catch {
      // not yet
    }
    if (wm.exitCode !== null) throw new Error(`openbox exited: ${wm.output}`);
    if (Date.now() > deadline) throw new Error('openbox did not start managing the display');
    await sleep(100);
  }
}

export { stop };
