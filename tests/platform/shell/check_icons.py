#!/usr/bin/env python3
"""Checks the icon files against each other: the sizes each file promises, and that the
window icon built into the program has exactly the pixels of icons/32x32.png and of the
32 px image of icons/icon.ico.

usage: check_icons.py REPOSITORY_ROOT
"""

import pathlib
import struct
import sys
import zlib

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def png_pixels(data):
    """(width, height, RGBA rows) of an 8-bit RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    offset, idat, header = 8, b"", None
    while offset < len(data):
        (length,) = struct.unpack_from(">I", data, offset)
        kind = data[offset + 4: offset + 8]
        body = data[offset + 8: offset + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        offset += 12 + length
    width, height, depth, color_type = header[:4]
    assert (depth, color_type) == (8, 6), "not 8-bit RGBA"
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1: (y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - 4] if x >= 4 else 0
            up = previous[x]
            corner = previous[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, b"".join(rows)


def ico_images(data):
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    assert kind == 1, "not an icon file"
    images = []
    for i in range(count):
        width, _, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append((width or 256, data[offset: offset + size]))
    return images


def icns_images(data):
    assert data[:4] == b"icns", "not an icns file"
    (total,) = struct.unpack_from(">I", data, 4)
    check(total == len(data), f"icns length {total}, file {len(data)}")
    offset, images = 8, {}
    while offset < len(data):
        kind = data[offset: offset + 4].decode()
        (length,) = struct.unpack_from(">I", data, offset + 4)
        images[kind] = data[offset + 8: offset + length]
        offset += length
    return images


def main():
    root = pathlib.Path(sys.argv[1])
    icons = root / "icons"
    for name, side in [("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256)]:
        width, height, _ = png_pixels((icons / name).read_bytes())
        check((width, height) == (side, side), f"{name} is {width}x{height}")

    ico = ico_images((icons / "icon.ico").read_bytes())
    check([side for side, _ in ico] == [32, 16, 24, 48, 64, 256], f"icon.ico sizes {[s for s, _ in ico]}")
    for side, image in ico:
        check(png_pixels(image)[:2] == (side, side), f"icon.ico image of {side} px has another size")

    icns = icns_images((icons / "icon.icns").read_bytes())
    for kind, side in [("icp4", 16), ("icp5", 32), ("icp6", 64), ("ic07", 128), ("ic08", 256), ("ic09", 512)]:
        check(kind in icns, f"icon.icns has no {kind}")
        if kind in icns:
            check(png_pixels(icns[kind])[:2] == (side, side), f"icon.icns {kind} is not {side} px")

    window_icon = (root / "config" / "window-icon-32.rgba").read_bytes()
    check(len(window_icon) == 4096, f"window icon has {len(window_icon)} bytes")
    check(png_pixels((icons / "32x32.png").read_bytes())[2] == window_icon,
          "the window icon's pixels differ from icons/32x32.png")
    check(png_pixels(ico[0][1])[2] == window_icon, "the window icon's pixels differ from the 32 px image of icon.ico")

    for failure in failures:
        print("FAIL:", failure)
    print("icons:", "ok" if not failures else f"{len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
