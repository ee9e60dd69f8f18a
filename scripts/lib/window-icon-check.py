#!/usr/bin/env python3
# Checks that the icons an X window carries in _NET_WM_ICON are those of an .ico, pixel for pixel:
# each one the same as the .ico's image of its size. wine puts a Windows window's icons there.
#
# Usage: xprop -id WINDOW -notype 32c _NET_WM_ICON | window-icon-check.py ICON.ico
#   Prints the sizes checked; exits 1, saying which pixel differs, if any does.
import re
import struct
import sys
import zlib


def png_pixels(data):
    """The RGBA rows of an 8-bit RGBA PNG without interlacing, as the .ico's 256 px image is."""
    width, height, depth, kind, _, _, interlace = struct.unpack(">IIBBBBB", data[16:29])
    assert (depth, kind, interlace) == (8, 6, 0), "not an 8-bit RGBA PNG"
    compressed, at = b"", 8
    while at < len(data):
        length, chunk = struct.unpack(">I4s", data[at : at + 8])
        if chunk == b"IDAT":
            compressed += data[at + 8 : at + 8 + length]
        at += 12 + length
    raw, stride, rows, previous = zlib.decompress(compressed), 4 * width, [], bytearray(4 * width)
    for y in range(height):
        line = raw[y * (stride + 1) : (y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(stride):
            left = row[x - 4] if x >= 4 else 0
            up, up_left = previous[x], previous[x - 4] if x >= 4 else 0
            if kind == 1:
                row[x] = (row[x] + left) & 255
            elif kind == 2:
                row[x] = (row[x] + up) & 255
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - up_left
                nearest = min((abs(p - left), 0, left), (abs(p - up), 1, up), (abs(p - up_left), 2, up_left))[2]
                row[x] = (row[x] + nearest) & 255
        rows.append(bytes(row))
        previous = row
    return width, height, rows


def ico_images(path):
    """{size: [ARGB of each pixel, row by row from the top]} of an .ico of 32-bit images."""
    data = open(path, "rb").read()
    images = {}
    for i in range(struct.unpack("<H", data[4:6])[0]):
        _, _, _, _, _, _, length, offset = struct.unpack("<BBBBHHII", data[6 + 16 * i : 22 + 16 * i])
        image = data[offset : offset + length]
        if image.startswith(b"\x89PNG"):
            width, height, rows = png_pixels(image)
            pixels = [r << 16 | g << 8 | b | a << 24 for row in rows for r, g, b, a in zip(*[iter(row)] * 4)]
        else:
            width, doubled, _, bits = struct.unpack("<iiHH", image[4:16])
            assert bits == 32, "not a 32-bit image"
            height, start = doubled // 2, struct.unpack("<I", image[:4])[0]
            rows = [image[start + 4 * width * y : start + 4 * width * (y + 1)] for y in reversed(range(height))]
            pixels = [r << 16 | g << 8 | b | a << 24 for row in rows for b, g, r, a in zip(*[iter(row)] * 4)]
        images[width] = pixels
    return images


def main():
    expected = ico_images(sys.argv[1])
    numbers = [int(n) for n in re.findall(r"\d+", sys.stdin.read().partition("=")[2])]
    if not numbers:
        sys.exit("the window has no _NET_WM_ICON")
    at, checked = 0, []
    while at < len(numbers):
        width, height = numbers[at : at + 2]
        pixels = numbers[at + 2 : at + 2 + width * height]
        at += 2 + width * height
        if width != height or width not in expected:
            sys.exit(f"the window's {width} x {height} icon is no size of {sys.argv[1]}")
        for i, (seen, drawn) in enumerate(zip(pixels, expected[width])):
            if seen != drawn:
                sys.exit(f"the window's {width} px icon differs from {sys.argv[1]}'s at ({i % width}, {i // width}): "
                         f"ARGB {seen:08x}, not {drawn:08x}")
        checked.append(f"{width} px")
    print("the window's icons are the .ico's, pixel for pixel:", ", ".join(checked))


if __name__ == "__main__":
    main()
