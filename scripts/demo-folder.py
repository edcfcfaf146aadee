#!/usr/bin/env python3
"""Writes a folder of sample button glyphs (1, 2 and 4 images per file)."""
import struct
import sys
from pathlib import Path

KEY = 0xC0C0C0  # the transparent colour of these glyphs
COLOURS = [0xC00000, 0x008000, 0x0000C0, 0xA08000, 0x008080, 0x800080, 0x000000, 0xE06000]


def bmp(path, w, h, pixel):
    row = (w * 3 + 3) & ~3
    data = bytearray()
    for y in range(h - 1, -1, -1):
        line = bytearray()
        for x in range(w):
            c = pixel(x, y)
            line += bytes([c & 255, (c >> 8) & 255, (c >> 16) & 255])
        data += line + b"\0" * (row - w * 3)
    header = b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    path.write_bytes(header + info + data)


def shape(kind, x, y):
    cx = cy = 7.5
    if kind == 0:
        return (x - cx) ** 2 + (y - cy) ** 2 < 30
    if kind == 1:
        return 3 <= x <= 12 and 3 <= y <= 12
    if kind == 2:
        return abs(x - cx) + abs(y - cy) < 7
    return x - 2 <= y <= 14 and x >= 1


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "demo")
    out.mkdir(parents=True, exist_ok=True)
    for i in range(64):
        images = [1, 2, 4][i % 3]

        def pixel(x, y, i=i):
            image, inside = x // 16, shape(i % 4, x % 16, y)
            if not inside:
                return KEY
            return [COLOURS[i % 8], 0x808080, COLOURS[(i + 3) % 8], COLOURS[(i + 5) % 8]][image]

        bmp(out / ("glyph%02d.bmp" % i), 16 * images, 16, pixel)


if __name__ == "__main__":
    main()
