#!/usr/bin/env python3
"""Prints what Windows reads of a program before running it, from its resources as icoutils' wrestool
extracts them: the application manifest's settings and the version resource, one line each, in an
order that does not depend on how the file was made, for scripts/windows-check.sh to compare.

Usage: windows-resources.py EXE
"""

import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
# The windowsSettings each manifest schema adds, by the element's name.
SETTINGS = ("dpiAware", "dpiAwareness", "activeCodePage", "longPathAware")


def resource(exe, kind):
    """The raw bytes of the exe's one resource of that type, or None."""
    extracted = subprocess.run(["wrestool", "-x", "--raw", f"--type={kind}", exe], capture_output=True, check=True)
    return extracted.stdout or None


def manifest_lines(text):
    root = ElementTree.fromstring(text)
    lines = []
    for settings in root.iter(f"{ASM_V3}windowsSettings"):
        for setting in settings:
            name = setting.tag.split("}")[-1]
            if name in SETTINGS:
                lines.append(f"manifest {name}: {setting.text.strip()}")
    for identity in root.iter(f"{ASM_V1}dependentAssembly"):
        for assembly in identity.iter(f"{ASM_V1}assemblyIdentity"):
            lines.append(f"manifest dependency: {assembly.get('name')} {assembly.get('version')}")
    for system in root.iter(f"{COMPATIBILITY}supportedOS"):
        lines.append(f"manifest supportedOS: {system.get('Id').lower()}")
    for level in root.iter(f"{ASM_V3}requestedExecutionLevel"):
        lines.append(f"manifest requestedExecutionLevel: {level.get('level')}")
    return sorted(lines)


def align(offset):
    return (offset + 3) & ~3


def version_node(data, at):
    """One node of VS_VERSIONINFO: (key, value bytes, is text, children), and where it ends."""
    length, value_length, text = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = align(key_end + 2)
    value = data[value_at:value_at + (value_length * 2 if text else value_length)]
    children = []
    child_at = align(value_at + len(value))
    while child_at < end:
        child, child_end = version_node(data, child_at)
        children.append(child)
        child_at = align(child_end)
    return (key, value, text, children), end


def version_lines(data):
    (key, fixed, _, children), _ = version_node(data, 0)
    assert key == "VS_VERSION_INFO", key
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    assert signature == 0xFEEF04BD, hex(signature)

    def quad(ms, ls):
        return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"

    lines = [f"version fixed FileVersion: {quad(file_ms, file_ls)}",
             f"version fixed ProductVersion: {quad(product_ms, product_ls)}"]
    for block, _, _, tables in children:
        if block == "StringFileInfo":
            for table, _, _, strings in tables:
                for name, value, _, _ in strings:
                    lines.append(f"version {table.lower()} {name}: {value.decode('utf-16-le').rstrip(chr(0))}")
        elif block == "VarFileInfo":
            for name, value, _, _ in tables:
                pairs = struct.unpack(f"<{len(value) // 2}H", value)
                lines.append(f"version {name}: " + " ".join(f"{number:04x}" for number in pairs))
    return sorted(lines)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    exe = sys.argv[1]
    manifest = resource(exe, 24)
    version = resource(exe, 16)
    lines = (manifest_lines(manifest) if manifest else ["no manifest"]) + \
        (version_lines(version) if version else ["no version resource"])
    print("\n".join(lines))


if __name__ == "__main__":
    main()
