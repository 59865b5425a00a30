#!/usr/bin/env python3
"""Compiles the program's Windows resources with windres and checks what the .res holds:
the icon group 32512 with six 32-bit PNG images (32, 16, 24, 48, 64, 256 px, in that order),
the version block with the version of the VERSION file, and a manifest whose only content is
the Common Controls 6 dependency.

usage: check_windows_resources.py WINDRES RC_FILE VERSION_FILE OUT_DIR INCLUDE_DIR...
(INCLUDE_DIR: where the files the resources name are found)
"""

import pathlib
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def read_id(data, offset):
    """A resource type or name: 0xFFFF and a number, or a NUL-terminated UTF-16 text."""
    (first,) = struct.unpack_from("<H", data, offset)
    if first == 0xFFFF:
        return struct.unpack_from("<H", data, offset + 2)[0], offset + 4
    end = offset
    while struct.unpack_from("<H", data, end)[0] != 0:
        end += 2
    return data[offset:end].decode("utf-16-le"), end + 2


def resources(data):
    offset = 0
    while offset < len(data):
        data_size, header_size = struct.unpack_from("<II", data, offset)
        kind, after = read_id(data, offset + 8)
        name, _ = read_id(data, after)
        body = data[offset + header_size: offset + header_size + data_size]
        if data_size or kind:
            yield kind, name, body
        offset += header_size + data_size
        offset = (offset + 3) & ~3


def version_nodes(data, offset, end):
    """The children of a VS_VERSIONINFO node: (key, value bytes, text?, children)."""
    nodes = []
    while offset < end:
        length, value_length, is_text = struct.unpack_from("<HHH", data, offset)
        key_end = offset + 6
        while struct.unpack_from("<H", data, key_end)[0] != 0:
            key_end += 2
        key = data[offset + 6:key_end].decode("utf-16-le")
        value_start = (key_end + 2 + 3) & ~3
        value_bytes = value_length * 2 if is_text else value_length
        value = data[value_start:value_start + value_bytes]
        children_start = (value_start + value_bytes + 3) & ~3
        nodes.append((key, value, is_text, version_nodes(data, children_start, offset + length)))
        offset = (offset + length + 3) & ~3
    return nodes


def version_strings(block):
    """({table: {key: text}}, translation bytes) of a version resource."""
    (root,) = version_nodes(block, 0, len(block))
    strings, translation = {}, None
    for key, _, _, children in root[3]:
        if key == "StringFileInfo":
            for table, _, _, entries in children:
                strings[table] = {name: value.decode("utf-16-le").rstrip("\0") for name, value, _, _ in entries}
        elif key == "VarFileInfo":
            for name, value, _, _ in children:
                if name == "Translation":
                    translation = value
    return strings, translation


def main():
    windres, rc_file, version_file, out_dir, *include_dirs = sys.argv[1:]
    rc = pathlib.Path(rc_file)
    res = pathlib.Path(out_dir) / "quorvane.res"
    version_text = pathlib.Path(version_file).read_text(encoding="utf-8").strip()
    major, minor, patch = (int(number) for number in version_text.split("."))
    includes = [argument for folder in include_dirs for argument in ("-I", folder)]
    # The host's preprocessor: the file uses no Windows header, so no cross compiler is needed.
    subprocess.run([windres, "--preprocessor=cpp", *includes,
                    "-i", str(rc), "-O", "res", "-o", str(res)], check=True)
    table = {(kind, name): body for kind, name, body in resources(res.read_bytes())}

    group = table.get((RT_GROUP_ICON, 32512))
    check(group is not None, "no icon group 32512")
    if group:
        reserved, kind, count = struct.unpack_from("<HHH", group, 0)
        check((reserved, kind, count) == (0, 1, 6), f"icon group header {reserved, kind, count}")
        sides = []
        for i in range(count):
            width, height, colors, _, planes, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            side = width or 256
            sides.append(side)
            check(width == height, f"image {i} is not square")
            check(bits == 32 and planes == 1, f"image {i}: {bits} bits, {planes} planes")
            image = table.get((RT_ICON, icon_id), b"")
            check(len(image) == size, f"image {i}: {len(image)} bytes, the group says {size}")
            check(image[:8] == b"\x89PNG\r\n\x1a\n", f"image {i} is not a PNG")
            if image[:8] == b"\x89PNG\r\n\x1a\n":
                png_width, png_height, depth, color_type = struct.unpack_from(">IIBB", image, 16)
                check((png_width, png_height) == (side, side), f"image {i}: PNG of {png_width}x{png_height}")
                check((depth, color_type) == (8, 6), f"image {i}: not 8-bit RGBA (depth {depth}, type {color_type})")
        check(sides == [32, 16, 24, 48, 64, 256], f"icon sizes {sides}")

    version = table.get((RT_VERSION, 1))
    check(version is not None, "no version block")
    if version:
        fixed = version.find(struct.pack("<I", 0xFEEF04BD))
        check(fixed >= 0, "no fixed file information")
        (_, _, file_ms, file_ls, product_ms, product_ls, _, _, file_os, file_type, _, _, _) = struct.unpack_from(
            "<13I", version, fixed)
        most, least = major << 16 | minor, patch << 16
        check((file_ms, file_ls, product_ms, product_ls) == (most, least, most, least),
              f"file or product version {file_ms:#x} {file_ls:#x} {product_ms:#x} {product_ls:#x}"
              f" is not {version_text}.0")
        check(file_os == 0x40004, f"operating system {file_os:#x}")
        check(file_type == 1, f"file type {file_type}")
        strings, translation = version_strings(version)
        check(list(strings) == ["000004b0"], f"string tables {list(strings)}: want one for language 0, code page 1200")
        check(strings.get("000004b0") == {"CompanyName": "kelvora", "FileDescription": "Quorvane",
                                          "FileVersion": version_text, "ProductName": "Quorvane",
                                          "ProductVersion": version_text}, f"strings {strings}")
        check(translation == struct.pack("<HH", 0, 1200), f"translation {translation!r}")

    manifest = table.get((RT_MANIFEST, 1))
    check(manifest is not None, "no manifest with id 1")
    if manifest:
        ns = {"asm": "urn:schemas-microsoft-com:asm.v1"}
        root = ET.fromstring(manifest)
        check([child.tag for child in root] == ["{urn:schemas-microsoft-com:asm.v1}dependency"],
              f"the manifest holds more than one dependency: {[child.tag for child in root]}")
        identity = root.find("asm:dependency/asm:dependentAssembly/asm:assemblyIdentity", ns)
        check(identity is not None and identity.attrib == {
            "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
            "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"},
            f"dependency {identity.attrib if identity is not None else None}")

    for failure in failures:
        print("FAIL:", failure)
    print("windows resources:", "ok" if not failures else f"{len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
