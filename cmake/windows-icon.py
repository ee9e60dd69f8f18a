#!/usr/bin/env python3
# Draws the viewer's Windows icon, the scene's two walls under its sky, into an .ico with the sizes
# Windows uses (16 to 256 px): below 256 as 32-bit bitmaps with their mask, 256 as a PNG, as Windows
# icons hold them. Python alone, with nothing to install.
#
# Usage: windows-icon.py OUTPUT.ico
import math
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
SKY = (0, 128, 230)  # the viewer's clear colour, (0, 0.5, 0.9)
WALL = 0.6  # the walls' grey
TOWARDS_LIGHT = (0.3713907, 0.7427814, 0.5570860)  # the shaders' light, normalize(2, 4, 3)


def wall_faces():
    """The two walls as the viewer places them: 100 x 12 x 2 boxes either side of the look-at point,
    each face a quad with its outward normal. The floor side is never seen and left out."""
    faces = []
    for near_z in (7.5, -9.5):
        x0, x1, y0, y1, z0, z1 = -50.0, 50.0, 0.0, 12.0, near_z, near_z + 2.0
        faces += [
            ([(x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)], (0, 0, 1)),
            ([(x1, y0, z0), (x0, y0, z0), (x0, y1, z0), (x1, y1, z0)], (0, 0, -1)),
            ([(x1, y0, z1), (x1, y0, z0), (x1, y1, z0), (x1, y1, z1)], (1, 0, 0)),
            ([(x0, y0, z0), (x0, y0, z1), (x0, y1, z1), (x0, y1, z0)], (-1, 0, 0)),
            ([(x0, y1, z1), (x1, y1, z1), (x1, y1, z0), (x0, y1, z0)], (0, 1, 0)),
        ]
    return faces


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def unit(a):
    length = math.sqrt(dot(a, a))
    return (a[0] / length, a[1] / length, a[2] / length)


# Closer in and higher than the viewer's own camera, and off the walls' near ends, so that they fill
# a small square: they run from the lower left into the distance at the upper right.
EYE = (-125.0, 60.0, 45.0)
CENTRE = (6.0, 3.0, 0.0)
FIELD_OF_VIEW = 36.0  # degrees, vertical


def projected_faces():
    """Each face the eye sees, as a polygon in the unit square (y down) with its colour, farthest first."""
    forward = unit(sub(CENTRE, EYE))
    right = unit(cross(forward, (0, 1, 0)))
    up = cross(right, forward)
    focal = 0.5 / math.tan(math.radians(FIELD_OF_VIEW) / 2)
    seen = []
    for corners, normal in wall_faces():
        if dot(normal, sub(EYE, corners[0])) <= 0:
            continue
        polygon = []
        for corner in corners:
            d = sub(corner, EYE)
            depth = dot(d, forward)
            polygon.append((0.5 + focal * dot(d, right) / depth, 0.5 - focal * dot(d, up) / depth))
        distance = sum(dot(sub(c, EYE), forward) for c in corners) / 4
        # Ambient and diffuse, as the shaders light a face.
        light = 0.35 + 0.65 * max(dot(normal, TOWARDS_LIGHT), 0.0)
        grey = round(255 * WALL * light)
        seen.append((distance, polygon, (grey, grey, grey)))
    seen.sort(key=lambda face: -face[0])
    return [(polygon, colour) for _, polygon, colour in seen]


def span(polygon, y):
    """Where the horizontal line at y crosses the convex polygon: (left, right), or None."""
    xs = []
    for (x0, y0), (x1, y1) in zip(polygon, polygon[1:] + polygon[:1]):
        if (y0 <= y < y1) or (y1 <= y < y0):
            xs.append(x0 + (y - y0) * (x1 - x0) / (y1 - y0))
    return (min(xs), max(xs)) if xs else None


def tile_span(y):
    """Where the line at y crosses the icon's tile: the sky as a square with rounded corners."""
    margin, radius = 1 / 32, 0.18
    if not margin <= y <= 1 - margin:
        return None
    corner = max(margin + radius - y, y - (1 - margin - radius), 0.0)
    inset = radius - math.sqrt(max(radius**2 - corner**2, 0.0))
    return (margin + inset, 1 - margin - inset)


def draw(size):
    """RGBA rows of the icon at size x size, each pixel the mean of samples x samples points."""
    samples = max(4, 64 // size)
    faces = projected_faces()
    rows = []
    for py in range(size):
        sums = [[0, 0, 0, 0] for _ in range(size)]
        for sy in range(samples):
            y = (py + (sy + 0.5) / samples) / size
            tile = tile_span(y)
            if tile is None:
                continue
            spans = [(s, colour) for polygon, colour in faces for s in [span(polygon, y)] if s]
            for px in range(size):
                total = sums[px]
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) / size
                    if not tile[0] <= x <= tile[1]:
                        continue
                    colour = SKY
                    for (left, right), face_colour in spans:
                        if left <= x <= right:
                            colour = face_colour
                    total[0] += colour[0]
                    total[1] += colour[1]
                    total[2] += colour[2]
                    total[3] += 1
        row = bytearray()
        for r, g, b, a in sums:
            # Straight alpha, as icons hold it.
            row += bytes((r // a, g // a, b // a, 255 * a // samples**2) if a else (0, 0, 0, 0))
        rows.append(bytes(row))
    return rows


def bitmap(size, rows):
    """An icon image as a 32-bit bottom-up DIB with its 1-bit mask (set where fully transparent)."""
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes(row[i + c] for i in range(0, len(row), 4) for c in (2, 1, 0, 3)) for row in reversed(rows))
    stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(stride)
        for x in range(size):
            if row[4 * x + 3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def icon():
    images = [(size, png(size, rows) if size == 256 else bitmap(size, rows)) for size in SIZES for rows in [draw(size)]]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return directory + b"".join(data for _, data in images)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: windows-icon.py OUTPUT.ico")
    with open(sys.argv[1], "wb") as out:
        out.write(icon())
