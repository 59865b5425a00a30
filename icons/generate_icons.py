#!/usr/bin/env python3
"""Draws the application icon and writes every icon file the program and its packages use.

The drawing is defined once, as signed distances (a rounded square with a diagonal gradient
and a white "Q" whose tail points into the square's corner), and rendered at each size with
analytic anti-aliasing, so every size is drawn from the same shapes rather than scaled.

Writes, relative to the repository:
  icons/32x32.png, icons/128x128.png, icons/128x128@2x.png   bundle icons
  icons/icon.ico    32, 16, 24, 48, 64 and 256 px PNG images, in that order (the Windows icon group)
  icons/icon.icns   16 to 512 px PNG images
  config/window-icon-32.rgba   the 32 px image as raw 8-bit RGBA rows, top to bottom

Run it again after changing the drawing: python3 icons/generate_icons.py
"""

import math
import pathlib
import struct
import zlib

ROOT = pathlib.Path(__file__).resolve().parent.parent

TOP_LEFT = (99, 102, 241)  # indigo
BOTTOM_RIGHT = (124, 58, 237)  # violet
MARK = (255, 255, 255)


def box_distance(x, y, half, radius):
    qx = abs(x) - (half - radius)
    qy = abs(y) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def segment_distance(x, y, ax, ay, bx, by):
    px, py = x - ax, y - ay
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - dx * t, py - dy * t)


def mark_distance(x, y):
    """The "Q": a ring and a tail, in units of the icon's side (centre at 0.5, 0.5)."""
    ring = abs(math.hypot(x - 0.47, y - 0.47) - 0.215) - 0.055
    tail = segment_distance(x, y, 0.55, 0.62, 0.78, 0.79) - 0.055
    return min(ring, tail)


def coverage(distance, pixel):
    return max(0.0, min(1.0, 0.5 - distance / pixel))


def render(size):
    pixel = 1.0 / size
    rows = []
    for j in range(size):
        row = bytearray()
        y = (j + 0.5) * pixel
        for i in range(size):
            x = (i + 0.5) * pixel
            shape = coverage(box_distance(x - 0.5, y - 0.5, 0.46, 0.11), pixel)
            if shape == 0.0:
                row += b"\0\0\0\0"
                continue
            t = (x + y) / 2.0
            background = [a + (b - a) * t for a, b in zip(TOP_LEFT, BOTTOM_RIGHT)]
            ink = coverage(mark_distance(x, y), pixel)
            color = [bg + (m - bg) * ink for bg, m in zip(background, MARK)]
            row += bytes(round(c) for c in color) + bytes([round(255 * shape)])
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    raw = b"".join(b"\0" + row for row in rows)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ico(images):
    """images: (size, png bytes) in the order the icon group lists them."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, data = b"", b""
    for size, image in images:
        side = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return header + entries + data


def icns(images):
    """images: (OSType, png bytes)."""
    body = b"".join(kind + struct.pack(">I", len(image) + 8) + image for kind, image in images)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    sizes = [16, 24, 32, 48, 64, 128, 256, 512]
    rendered = {size: render(size) for size in sizes}
    pngs = {size: png(size, rows) for size, rows in rendered.items()}

    icons = ROOT / "icons"
    (icons / "32x32.png").write_bytes(pngs[32])
    (icons / "128x128.png").write_bytes(pngs[128])
    (icons / "128x128@2x.png").write_bytes(pngs[256])
    (icons / "icon.ico").write_bytes(ico([(s, pngs[s]) for s in (32, 16, 24, 48, 64, 256)]))
    (icons / "icon.icns").write_bytes(
        icns([(b"icp4", pngs[16]), (b"icp5", pngs[32]), (b"icp6", pngs[64]), (b"ic07", pngs[128]),
              (b"ic08", pngs[256]), (b"ic09", pngs[512])]))
    (ROOT / "config" / "window-icon-32.rgba").write_bytes(b"".join(rendered[32]))


if __name__ == "__main__":
    main()
