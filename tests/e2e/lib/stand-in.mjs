// Starts tests/e2e/odoo_stand_in.py and talks to its control endpoints.
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { start } from './processes.mjs';

const script = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'odoo_stand_in.py');

export class StandIn {
  // The server ends when its standard input closes, that is with this suite at the latest.
  static async start(config, python = '/usr/bin/python3') {
    const child = start(python, [script], { stdio: ['pipe', 'pipe', 'pipe'] });
    const port = await new Promise((resolve, reject) => {
      let out = '';
      child.stdout.on('data', (d) => {
        out += d;
        const m = out.match(/listening (\d+)/);
        if (m) resolve(Number(m[1]));
      });
      child.once('exit', (code) => reject(new Error(`stand-in exited with ${code}: ${child.output}`)));
    });
    const standIn = new StandIn(child, port);
    await standIn.post('config', config);
    return standIn;
  }

  constructor(child, port) {
    this.child = child;
    this.port = port;
    this.url = `http://127.0.0.1:${port}`;
  }

  async post(action, body = {}) {
    const res = await fetch(`${this.url}/_control/${action}`, { method: 'POST', body: JSON.stringify(body) });
    if (!res.ok) throw new Error(`stand-in ${action}: ${res.status}`);
    return res.json();
  }

  async get(what) {
    const res = await fetch(`${this.url}/_control/${what}`);
    if (!res.ok) throw new Error(`stand-in ${what}: ${res.status}`);
    return res.json();
  }

  requests() {
    return this.get('requests');
  }

  stats() {
    return this.get('stats');
  }

  async stop() {
    if (this.child.exitCode !== null) return;
    const exited = new Promise((resolve) => this.child.once('exit', resolve));
    this.child.stdin.end();
    await Promise.race([exited, new Promise((r) => setTimeout(r, 3000))]);
    if (this.child.exitCode === null) this.child.kill('SIGKILL');
  }
}
