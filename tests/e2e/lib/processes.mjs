// Child processes of the suite, and what /proc tells about them. Every child is ended when
// the suite exits, also on failure, so no program or server outlives a run.
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

const children = new Set();

export function endAll() {
  for (const child of children) {
    try {
      child.kill('SIGKILL');
    } catch {
      // already gone
    }
  }
}
process.on('exit', endAll);
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => {
    endAll();
    process.exit(130);
  });
}

export function start(command, args, options = {}) {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
  children.add(child);
  child.exited = new Promise((resolve) => {
    child.once('exit', (code, signal) => {
      children.delete(child);
      resolve({ code, signal });
    });
  });
  child.output = '';
  const keep = (d) => {
    child.output += d;
    if (child.output.length > 200000) child.output = child.output.slice(-100000);
  };
  child.stdout?.on('data', keep);
  child.stderr?.on('data', keep);
  return child;
}

export async function stop(child, grace = 3000) {
  if (child.exitCode !== null || child.signalCode !== null) return child.exited;
  child.kill('SIGTERM');
  const done = await Promise.race([child.exited, sleep(grace).then(() => null)]);
  if (done) return done;
  child.kill('SIGKILL');
  return child.exited;
}

function readStatus(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/status`, 'utf8');
    const get = (key) => {
      const m = text.match(new RegExp(`^${key}:\\s+(\\d+)`, 'm'));
      return m ? Number(m[1]) : 0;
    };
    return {
      pid,
      name: (text.match(/^Name:\s+(.*)$/m) || [])[1],
      ppid: get('PPid'),
      rssKiB: get('VmRSS'),
      anonKiB: get('RssAnon'),
      hwmKiB: get('VmHWM'),
    };
  } catch {
    return null;
  }
}

// The process and all its descendants (the program and its WebKit helper processes).
export function processTree(rootPid) {
  const all = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const s = readStatus(Number(entry));
    if (s) all.push(s);
  }
  const tree = [];
  const wanted = new Set([rootPid]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const s of all) {
      if (!wanted.has(s.pid) && wanted.has(s.ppid)) {
        wanted.add(s.pid);
        grew = true;
      }
    }
  }
  for (const s of all) if (wanted.has(s.pid)) tree.push(s);
  return tree;
}

// Samples the summed resident size of a process tree until stopped; the peak of the sum is
// the memory the program really held at once, the per-process VmHWM values an upper bound.
export function sampleMemory(rootPid, intervalMs = 100) {
  let peakSumKiB = 0;
  const hwm = new Map();
  const startTree = processTree(rootPid);
  const atStart = {
    sumKiB: startTree.reduce((a, s) => a + s.rssKiB, 0),
    hwmKiB: Object.fromEntries(startTree.map((s) => [`${s.name}:${s.pid}`, s.hwmKiB])),
  };
  let running = true;
  const loop = (async () => {
    while (running) {
      const tree = processTree(rootPid);
      peakSumKiB = Math.max(peakSumKiB, tree.reduce((a, s) => a + s.rssKiB, 0));
      for (const s of tree) hwm.set(`${s.name}:${s.pid}`, Math.max(hwm.get(`${s.name}:${s.pid}`) ?? 0, s.hwmKiB));
      // Unreferenced, so that a sampler left running by a failed scenario never keeps the suite alive.
      await sleep(intervalMs, undefined, { ref: false });
    }
  })();
  return async () => {
    running = false;
    await loop;
    const atEnd = Object.fromEntries(processTree(rootPid).map((s) => [`${s.name}:${s.pid}`, { rssKiB: s.rssKiB, anonKiB: s.anonKiB }]));
    return { atStart, peakSumKiB, hwmKiB: Object.fromEntries(hwm), atEnd };
  };
}
