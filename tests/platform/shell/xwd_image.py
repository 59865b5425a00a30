"""Reads an X window dump (xwd, 24/32-bit ZPixmap) and writes it as a PNG: enough to keep
a screenshot of the program's window and to tell whether it shows anything."""

import struct
import zlib


def read_xwd(data):
    """(width, height, RGB rows) of a TrueColor dump of 24 or 32 bits per pixel."""
    fields = struct.unpack_from(">25I", data, 0)
    header_size, _, pixmap_format, _, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14:17]
    colors = fields[19]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise ValueError(f"unsupported dump: format {pixmap_format}, {bits_per_pixel} bits per pixel")
    offset = header_size + 12 * colors
    step = bits_per_pixel // 8
    order = "<" if byte_order == 0 else ">"

    def channel(pixel, mask):
        shift = (mask & -mask).bit_length() - 1
        return (pixel & mask) >> shift

    rows = []
    for y in range(height):
        line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * step]
        row = bytearray()
        for x in range(0, width * step, step):
            chunk = line[x:x + step] + (b"\0" if step == 3 else b"")
            (pixel,) = struct.unpack(order + "I", chunk)
            row += bytes((channel(pixel, red_mask), channel(pixel, green_mask), channel(pixel, blue_mask)))
        rows.append(bytes(row))
    return width, height, rows


def crop(rows, x, y, width, height):
    return [row[x * 3:(x + width) * 3] for row in rows[y:y + height]]


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    raw = b"".join(b"\0" + row for row in rows)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def distinct_colors(rows, limit=10000):
    seen = set()
    for row in rows:
        for i in range(0, len(row), 3):
            seen.add(row[i:i + 3])
            if len(seen) >= limit:
                return len(seen)
    return len(seen)
