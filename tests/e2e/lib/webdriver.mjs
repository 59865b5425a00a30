// A small W3C WebDriver client over fetch: just what the scenarios use.
import { spawn } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';
import net from 'node:net';

// A web element travels as an object with this one member, the W3C element identifier.
const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';
const elementId = (ref) => ref[ELEMENT_KEY];

export const Keys = {
  null: '\uE000', // releases the modifiers held down so far
  backspace: '\uE003',
  tab: '\uE004',
  enter: '\uE007',
  shift: '\uE008',
  control: '\uE009',
  escape: '\uE00C',
  space: '\uE00D',
  arrowUp: '\uE013',
  arrowDown: '\uE015',
};

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export class WebDriverError extends Error {
  constructor(method, path, status, value) {
    super(`${method} ${path} -> ${status} ${value?.error ?? ''}: ${value?.message ?? JSON.stringify(value)}`);
    this.error = value?.error;
  }
}

// One WebKitWebDriver process; it launches the program once per session.
export class Driver {
  static async start({ env, log }) {
    const port = await freePort();
    const child = spawn('/usr/bin/WebKitWebDriver', [`--port=${port}`], {
      env,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    child.stdout.on('data', (d) => log?.(`[webdriver] ${d}`));
    child.stderr.on('data', (d) => log?.(`[webdriver] ${d}`));
    const driver = new Driver(child, `http://127.0.0.1:${port}`);
    const deadline = Date.now() + 15000;
    for (;;) {
      try {
        const res = await fetch(`${driver.base}/status`);
        if (res.ok) break;
      } catch {
        // not listening yet
      }
      if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
      if (Date.now() > deadline) throw new Error('WebKitWebDriver did not start');
      await sleep(100);
    }
    return driver;
  }

  constructor(child, base) {
    this.child = child;
    this.base = base;
  }

  async request(method, path, body) {
    const res = await fetch(`${this.base}${path}`, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json().catch(() => ({}));
    if (!res.ok) throw new WebDriverError(method, path, res.status, json.value);
    return json.value;
  }

  async newSession(binary, args = []) {
    const value = await this.request('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary, args },
        },
      },
    });
    return new Session(this, value.sessionId);
  }

  async stop() {
    if (this.child.exitCode !== null) return;
    this.child.kill('SIGTERM');
    await Promise.race([
      new Promise((resolve) => this.child.once('exit', resolve)),
      sleep(5000).then(() => this.child.kill('SIGKILL')),
    ]);
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  cmd(method, path, body) {
    return this.driver.request(method, `/session/${this.id}${path}`, body);
  }

  async close() {
    try {
      await this.cmd('DELETE', '');
    } catch {
      // the program may already be gone
    }
  }

  execute(script, ...args) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }

  executeAsync(script, ...args) {
    return this.cmd('POST', '/execute/async', { script, args });
  }

  async screenshot() {
    return Buffer.from(await this.cmd('GET', '/screenshot'), 'base64');
  }

  // Key presses sent to whatever has the focus, as a keyboard sends them: unlike an element's
  // send-keys, nothing is focused or scrolled first. A modifier in `held` stays down for all.
  async pressKeys(keys, held = []) {
    const down = (value) => ({ type: 'keyDown', value });
    const up = (value) => ({ type: 'keyUp', value });
    const actions = [...held.map(down), ...[...keys].flatMap((k) => [down(k), up(k)]), ...held.map(up)];
    await this.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
    await this.cmd('DELETE', '/actions');
  }

  // An element reference returned by a script.
  element(ref) {
    return new Element(this, elementId(ref));
  }

  // Waits until `probe` returns something truthy; its last error explains a time-out.
  async waitFor(what, probe, timeout = 15000) {
    const deadline = Date.now() + timeout;
    let last;
    for (;;) {
      try {
        const value = await probe();
        if (value) return value;
        last = undefined;
      } catch (e) {
        last = e;
      }
      if (Date.now() > deadline) {
        const text = await this.bodyText().catch(() => '(page unreadable)');
        throw new Error(`timed out waiting for ${what}${last ? ` (${last.message})` : ''}\n--- page text ---\n${text}`);
      }
      await sleep(100);
    }
  }

  async bodyText() {
    return this.execute('return document.body ? document.body.innerText : ""');
  }
}

export class Element {
  constructor(session, id) {
    this.session = session;
    this.id = id;
  }

  cmd(method, path, body) {
    return this.session.cmd(method, `/element/${this.id}${path}`, body);
  }

  // The form in which a script receives this element as an argument.
  ref() {
    return { [ELEMENT_KEY]: this.id };
  }

  click() {
    return this.cmd('POST', '/click', {});
  }

  type(text) {
    return this.cmd('POST', '/value', { text });
  }

  property(name) {
    return this.cmd('GET', `/property/${name}`);
  }

  attribute(name) {
    return this.cmd('GET', `/attribute/${name}`);
  }
}
