// The X display side: the window manager, xdotool, and screenshots of windows taken with
// xwd (the WebDriver screenshot shows only the page, never native windows or dialogs).
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { writeFile } from 'node:fs/promises';
import { setTimeout as sleep } from 'node:timers/promises';
import zlib from 'node:zlib';

const run = promisify(execFile);

export async function xdotool(...args) {
  const { stdout } = await run('/usr/bin/xdotool', args.map(String), { timeout: 20000 });
  return stdout.trim();
}

// Window ids whose name matches `pattern` (a regular expression text), waiting up to `timeout`.
// With `pid`, only windows of that process count, never a window of an earlier program that
// is still going away.
export async function waitForWindow(pattern, { timeout = 15000, visible = true, pid } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    try {
      const args = ['search', ...(visible ? ['--onlyvisible'] : []), ...(pid ? ['--pid', pid] : []), '--name', pattern];
      const out = await xdotool(...args);
      if (out) return out.split('\n');
    } catch {
      // xdotool search exits 1 when nothing matches
    }
    if (Date.now() > deadline) throw new Error(`no window named ${pattern} appeared`);
    await sleep(100);
  }
}

export async function isViewable(window) {
  try {
    const { stdout } = await run('/usr/bin/xwininfo', ['-id', String(window)], { timeout: 5000 });
    return /Map State: IsViewable/.test(stdout);
  } catch {
    return false;
  }
}

export async function windowGeometry(window) {
  const out = await xdotool('getwindowgeometry', '--shell', window);
  const g = Object.fromEntries(out.split('\n').map((l) => l.split('=')));
  return { x: +g.X, y: +g.Y, width: +g.WIDTH, height: +g.HEIGHT };
}

export async function netWmState(window) {
  const { stdout } = await run('/usr/bin/xprop', ['-id', String(window), '_NET_WM_STATE'], { timeout: 5000 });
  return stdout;
}

// Captures a window (or the root) with xwd and decodes its true-colour ZPixmap image.
export async function capture(window = 'root') {
  const args = window === 'root' ? ['-root', '-silent'] : ['-id', String(window), '-silent'];
  const { stdout } = await run('/usr/bin/xwd', args, { encoding: 'buffer', maxBuffer: 64 << 20, timeout: 10000 });
  return decodeXwd(stdout);
}

function decodeXwd(buf) {
  const field = (i) => buf.readUInt32BE(i * 4);
  const headerSize = field(0);
  const width = field(4);
  const height = field(5);
  const byteOrder = field(7);
  const bitsPerPixel = field(11);
  const bytesPerLine = field(12);
  const ncolors = field(19);
  if (bitsPerPixel !== 32 && bitsPerPixel !== 24) throw new Error(`xwd image with ${bitsPerPixel} bits per pixel`);
  const bytes = bitsPerPixel / 8;
  const data = buf.subarray(headerSize + ncolors * 12);
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const o = y * bytesPerLine + x * bytes;
      const v = byteOrder === 0 ? data.readUIntLE(o, bytes) : data.readUIntBE(o, bytes);
      const p = (y * width + x) * 3;
      rgb[p] = (v >> 16) & 0xff;
      rgb[p + 1] = (v >> 8) & 0xff;
      rgb[p + 2] = v & 0xff;
    }
  }
  return {
    width,
    height,
    rgb,
    pixel(x, y) {
      const p = (y * width + x) * 3;
      return [rgb[p], rgb[p + 1], rgb[p + 2]];
    },
  };
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, body) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(body.length);
  const typed = Buffer.concat([Buffer.from(type, 'ascii'), body]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(typed));
  return Buffer.concat([len, typed, crc]);
}

export async function savePng(image, path) {
  const { width, height, rgb } = image;
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (width * 3 + 1)] = 0;
    rgb.copy(raw, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const png = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
  await writeFile(path, png);
}

export function near([r, g, b], [R, G, B], tolerance = 12) {
  return Math.abs(r - R) <= tolerance && Math.abs(g - G) <= tolerance && Math.abs(b - B) <= tolerance;
}
