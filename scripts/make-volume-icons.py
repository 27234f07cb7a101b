#!/usr/bin/python3
"""Draws the three volume icons of the web client (128 x 128 RGBA PNGs).

usage: make-volume-icons.py OUTPUT_FOLDER

A white drive with a shaded front, a slot and a status light; the two
variants add a badge for file systems of other desktops (a ring for the
"Apple" variant, a four-pane grid for the "Windows" one). Shapes are drawn
with 4 x 4 supersampling; only the standard library is used.
"""
import struct
import sys
import zlib

SIZE = 128
SAMPLES = 4


def rounded_box(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def disk(x, y, cx, cy, radius):
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def mix(colour, over):
    """Composites an RGBA colour over another (straight alpha, 0..1)."""
    a = over[3] + colour[3] * (1 - over[3])
    if a == 0:
        return (0, 0, 0, 0)
    return tuple((over[i] * over[3] + colour[i] * colour[3] * (1 - over[3])) / a for i in range(3)) + (a,)


def shade(x, y, badge):
    """The colour at a point, as RGBA floats in 0..1."""
    colour = (0, 0, 0, 0)
    # Soft shadow under the body.
    if rounded_box(x, y, 14, 40, 116, 100, 14):
        colour = mix(colour, (0.1, 0.13, 0.2, 0.18))
    # Outline, then the body with a light top-to-bottom gradient.
    if rounded_box(x, y, 10, 34, 118, 96, 13):
        colour = mix(colour, (0.42, 0.47, 0.56, 1))
    if rounded_box(x, y, 12, 36, 116, 94, 11):
        t = (y - 36) / 58
        grey = 0.99 - 0.13 * t
        colour = mix(colour, (grey, grey, min(1, grey + 0.02), 1))
    # The front panel: a darker band with a slot and a light.
    if rounded_box(x, y, 12, 70, 116, 94, 11) and y >= 70:
        colour = mix(colour, (0.80, 0.83, 0.88, 1))
    if y >= 69 and y < 70.5 and 14 <= x <= 114:
        colour = mix(colour, (0.55, 0.6, 0.68, 1))
    if rounded_box(x, y, 24, 80, 72, 84, 2):
        colour = mix(colour, (0.36, 0.4, 0.48, 1))
    if disk(x, y, 100, 82, 4.5):
        colour = mix(colour, (0.18, 0.72, 0.42, 1))
    if disk(x, y, 99, 81, 1.6):
        colour = mix(colour, (0.8, 1, 0.88, 0.8))
    # The variants' badge in the upper right corner.
    if badge and disk(x, y, 100, 30, 22):
        colour = mix(colour, (1, 1, 1, 1))
    if badge and disk(x, y, 100, 30, 19):
        colour = mix(colour, (0.2, 0.33, 0.72, 1) if badge == "grid" else (0.45, 0.3, 0.7, 1))
    if badge == "ring" and disk(x, y, 100, 30, 11) and not disk(x, y, 100, 30, 6):
        colour = mix(colour, (1, 1, 1, 1))
    if badge == "grid":
        for left, top in ((89, 19), (101, 19), (89, 31), (101, 31)):
            if rounded_box(x, y, left, top, left + 10, top + 10, 1.5):
                colour = mix(colour, (1, 1, 1, 1))
    return colour


def render(badge):
    rows = []
    for py in range(SIZE):
        row = bytearray([0])
        for px in range(SIZE):
            total = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    r, g, b, a = shade(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES, badge)
                    total[0] += r * a
                    total[1] += g * a
                    total[2] += b * a
                    total[3] += a
            alpha = total[3] / SAMPLES ** 2
            if alpha > 0:
                rgb = [round(255 * total[i] / total[3]) for i in range(3)]
            else:
                rgb = [0, 0, 0]
            row += bytes(rgb + [round(255 * alpha)])
        rows.append(bytes(row))
    return b"".join(rows)


def png(pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b"")


def main():
    folder = sys.argv[1]
    for name, badge in (("Hard_Disk_White", None), ("Hard_Disk_White_Apple", "ring"),
                        ("Hard_Disk_White_Windows", "grid")):
        with open(f"{folder}/{name}.png", "wb") as out:
            out.write(png(render(badge)))


main()
