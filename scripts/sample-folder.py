#!/usr/bin/env python3
"""Writes a folder with a sample of every kind of file Orbisa shows.

    scripts/sample-folder.py [FOLDER]        (FOLDER is sample/ when not given)

64 button glyphs (1, 2 and 4 images per file); bitmaps at 1, 4 and 8 bits with
a palette, RLE4 and RLE8, 16, 24 and 32 bits, an OS/2 bitmap and one stored top
down; an icon of four images (4 and 8 bits, 32 bits with alpha, PNG); two
Windows metafiles, an enhanced metafile and one of EMF+ records; a plain text
file, a batch file and an RTF document. Only Python's standard library is used.
"""
import functools
import math
import struct
import sys
import zlib
from pathlib import Path

# ---- button glyphs --------------------------------------------------------

KEY = 0xC0C0C0  # the transparent colour of these glyphs
COLOURS = [0xC00000, 0x008000, 0x0000C0, 0xA08000, 0x008080, 0x800080, 0x000000, 0xE06000]


def bmp(path, w, h, pixel):
    """A 24-bit bitmap; pixel(x, y) gives 0xRRGGBB, y from the top."""
    path.write_bytes(dib_file(info_header(w, h, 24), rows(w, h, 24, pixel)))


def shape(kind, x, y):
    cx = cy = 7.5
    if kind == 0:
        return (x - cx) ** 2 + (y - cy) ** 2 < 30
    if kind == 1:
        return 3 <= x <= 12 and 3 <= y <= 12
    if kind == 2:
        return abs(x - cx) + abs(y - cy) < 7
    return x - 2 <= y <= 14 and x >= 1


def glyphs(out):
    for i in range(64):
        images = [1, 2, 4][i % 3]

        def pixel(x, y, i=i):
            image, inside = x // 16, shape(i % 4, x % 16, y)
            if not inside:
                return KEY
            return [COLOURS[i % 8], 0x808080, COLOURS[(i + 3) % 8], COLOURS[(i + 5) % 8]][image]

        bmp(out / ("glyph%02d.bmp" % i), 16 * images, 16, pixel)


# ---- bitmaps --------------------------------------------------------------

def info_header(w, h, bits, compression=0, image_size=0, colours=0):
    return struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, compression, image_size, 2835, 2835, colours, 0)


def dib_file(header, bits, palette=b""):
    offset = 14 + len(header) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(bits), 0, 0, offset) + header + palette + bits


def rows(w, h, bits, value, top_down=False):
    """Uncompressed rows, bottom up unless top_down; value(x, y) is an index or 0xRRGGBB."""
    stride = (w * bits + 31) // 32 * 4
    out = bytearray()
    for y in (range(h) if top_down else range(h - 1, -1, -1)):
        line = bytearray()
        if bits in (1, 4, 8):
            acc, n = 0, 0
            for x in range(w):
                acc = (acc << bits) | value(x, y)
                n += bits
                if n == 8:
                    line.append(acc)
                    acc, n = 0, 0
            if n:
                line.append(acc << (8 - n))
        else:
            for x in range(w):
                c = value(x, y)
                r, g, b = c >> 16, (c >> 8) & 255, c & 255
                if bits == 16:
                    line += struct.pack("<H", (r >> 3) << 10 | (g >> 3) << 5 | b >> 3)
                elif bits == 24:
                    line += bytes([b, g, r])
                else:
                    line += bytes([b, g, r, 0])
        out += line + b"\0" * (stride - len(line))
    return bytes(out)


def scene(x, y, w, h):
    """A landscape as 0xRRGGBB: sky, sun, two hills, a house."""
    u, v = x / w, y / h
    if (u - 0.74) ** 2 + ((v - 0.24) * h / w) ** 2 < 0.012:
        return 0xFFD020
    if 0.18 <= u <= 0.40 and 0.50 <= v <= 0.74:
        if 0.26 <= u <= 0.32 and v >= 0.60:
            return 0x603010
        return 0xC04030
    if 0.14 <= u <= 0.44 and 0.34 <= v < 0.50 and abs(u - 0.29) < (v - 0.34) * 0.15 / 0.16:
        return 0x902020
    hill1 = 0.70 - 0.10 * math.sin(u * 4.0)
    hill2 = 0.80 - 0.06 * math.cos(u * 7.0 + 1.0)
    if v >= hill2:
        return 0x207020
    if v >= hill1:
        return 0x40A040
    t = v / 0.7
    return int(0x40 + 0x60 * t) << 16 | int(0x80 + 0x50 * t) << 8 | 0xF0


VGA = (0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
       0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF)
# The scene's own sixteen: its flat colours and eight shades of the sky.
SCENE16 = (0x000000, 0xFFFFFF, 0xFFD020, 0xC04030, 0x603010, 0x902020, 0x40A040, 0x207020) + tuple(
    scene(0, round(y * 48 / 8 * 0.7 + 1), 64, 48) for y in range(8))
CUBE = tuple(r * 0x330000 + g * 0x3300 + b * 0x33 for r in range(6) for g in range(6) for b in range(6))
CUBE += tuple(0x0A0A0A * i for i in range(1, 26)) + (0,) * (256 - 216 - 25)


@functools.lru_cache(maxsize=None)
def nearest(palette, c):
    r, g, b = c >> 16, (c >> 8) & 255, c & 255
    return min(range(len(palette)), key=lambda i: (r - (palette[i] >> 16)) ** 2 + (g - ((palette[i] >> 8) & 255)) ** 2
               + (b - (palette[i] & 255)) ** 2)


def rgbquads(palette):
    return b"".join(bytes([c & 255, (c >> 8) & 255, c >> 16, 0]) for c in palette)


BAYER = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def luminance(c):
    return (0.299 * (c >> 16) + 0.587 * ((c >> 8) & 255) + 0.114 * (c & 255)) / 255


def rle(index_rows, bits):
    """RLE8 or RLE4 of rows of indices, bottom row first: runs only, each line ended, then the end."""
    out = bytearray()
    for line in index_rows:
        x = 0
        while x < len(line):
            n = 1
            while x + n < len(line) and line[x + n] == line[x] and n < 255:
                n += 1
            out += bytes([n, line[x] if bits == 8 else line[x] << 4 | line[x]])
            x += n
        out += b"\0\0"
    out[-2:] = b"\0\1"
    return bytes(out)


def bitmaps(out):
    w, h = 64, 48
    colour = {(x, y): scene(x, y, w, h) for y in range(h) for x in range(w)}
    mono = [0x102040, 0xF0F0E0]
    out.joinpath("picture-01bit.bmp").write_bytes(dib_file(
        info_header(w, h, 1, colours=2),
        rows(w, h, 1, lambda x, y: int(luminance(colour[x, y]) * 16 > BAYER[y % 4][x % 4] + 4)), rgbquads(mono)))
    four = {p: nearest(SCENE16, c) for p, c in colour.items()}
    out.joinpath("picture-04bit.bmp").write_bytes(dib_file(
        info_header(w, h, 4, colours=16), rows(w, h, 4, lambda x, y: four[x, y]), rgbquads(SCENE16)))
    cube = {p: nearest(CUBE, c) for p, c in colour.items()}
    out.joinpath("picture-08bit.bmp").write_bytes(dib_file(
        info_header(w, h, 8, colours=256), rows(w, h, 8, lambda x, y: cube[x, y]), rgbquads(CUBE)))
    for bits, indices, palette, compression in ((4, four, SCENE16, 2), (8, cube, CUBE, 1)):
        data = rle([[indices[x, y] for x in range(w)] for y in range(h - 1, -1, -1)], bits)
        out.joinpath("picture-%02dbit-rle.bmp" % bits).write_bytes(dib_file(
            info_header(w, h, bits, compression, len(data), len(palette)), data, rgbquads(palette)))
    for bits in (16, 24):
        out.joinpath("picture-%02dbit.bmp" % bits).write_bytes(dib_file(
            info_header(w, h, bits), rows(w, h, bits, lambda x, y: colour[x, y])))
    # 32 bits, rows stored top down (a negative height).
    out.joinpath("picture-32bit-top-down.bmp").write_bytes(dib_file(
        info_header(w, -h, 32), rows(w, h, 32, lambda x, y: colour[x, y], top_down=True)))
    # OS/2's header of 12 bytes, 8 bits with a palette of three-byte entries.
    core = struct.pack("<IHHHH", 12, w, h, 1, 8)
    triples = b"".join(bytes([c & 255, (c >> 8) & 255, c >> 16]) for c in CUBE)
    out.joinpath("picture-os2.bmp").write_bytes(dib_file(core, rows(w, h, 8, lambda x, y: cube[x, y]), triples))


# ---- an icon --------------------------------------------------------------

def png(w, h, rgba):
    """A PNG of 8-bit RGBA; rgba(x, y) gives (r, g, b, a)."""
    raw = b"".join(b"\0" + b"".join(bytes(rgba(x, y)) for x in range(w)) for y in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def segment_distance(u, v, u1, v1, u2, v2):
    du, dv = u2 - u1, v2 - v1
    t = max(0.0, min(1.0, ((u - u1) * du + (v - v1) * dv) / (du * du + dv * dv)))
    return math.hypot(u - u1 - t * du, v - v1 - t * dv)


def badge(x, y, n):
    """A round badge on a transparent ground, as (r, g, b, a): a ring, a face, a check mark."""
    c = (n - 1) / 2
    d = math.hypot(x - c, y - c) / (n / 2)
    if d > 0.97:
        return (0, 0, 0, 0)
    u, v = (x + 0.5) / n, (y + 0.5) / n
    if min(segment_distance(u, v, 0.27, 0.50, 0.43, 0.68), segment_distance(u, v, 0.43, 0.68, 0.74, 0.32)) < 0.065:
        return (255, 255, 255, 255)
    if d > 0.82:
        return (0x10, 0x50, 0x10, 255)
    shade = int(0x30 + 0x60 * (1 - d))
    return (shade // 2, 0x90 + shade // 2, shade // 2, 255)


def icon_image(n, bits):
    """An icon's DIB: the header of twice the height, the colours, the AND mask."""
    palette = VGA if bits == 4 else CUBE
    pixels = {(x, y): badge(x, y, n) for y in range(n) for x in range(n)}

    def rgb(p):
        r, g, b, _ = pixels[p]
        return r << 16 | g << 8 | b

    if bits == 32:
        xor = b"".join(bytes([b, g, r, a]) for y in range(n - 1, -1, -1)
                       for r, g, b, a in (pixels[x, y] for x in range(n)))
        table = b""
    else:
        xor = rows(n, n, bits, lambda x, y: nearest(palette, rgb((x, y))) if pixels[x, y][3] else 0)
        table = rgbquads(palette)
    mask = rows(n, n, 1, lambda x, y: int(pixels[x, y][3] == 0))
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, bits, 0, len(xor) + len(mask), 0, 0,
                         16 if bits == 4 else 256 if bits == 8 else 0, 0)
    return header + table + xor + mask


def icons(out):
    images = [(16, 4, icon_image(16, 4)), (32, 8, icon_image(32, 8)), (48, 32, icon_image(48, 32)),
              (256, 32, png(256, 256, lambda x, y: badge(x, y, 256)))]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    data = b""
    for n, bits, image in images:
        colours = 16 if bits == 4 else 0
        directory += struct.pack("<BBBBHHII", n % 256, n % 256, colours, 0, 1, bits, len(image), offset + len(data))
        data += image
    out.joinpath("badge.ico").write_bytes(directory + data)


# ---- Windows metafiles ----------------------------------------------------

class Wmf:
    """A placeable Windows metafile: records of 16-bit words, objects in a table."""

    def __init__(self, w, h, inch=96):
        self.w, self.h, self.inch = w, h, inch
        self.records, self.objects, self.free = [], 0, []

    def record(self, function, *words, data=b""):
        params = struct.pack("<%dh" % len(words), *words) + data
        if len(params) % 2:
            params += b"\0"
        self.records.append(struct.pack("<IH", 3 + len(params) // 2, function) + params)

    def create(self, function, *words, data=b""):
        self.record(function, *words, data=data)
        index = self.free.pop(0) if self.free else self.objects
        self.objects = max(self.objects, index + 1)
        self.record(0x012D, index)  # META_SELECTOBJECT
        return index

    def delete(self, index):
        self.record(0x01F0, index)  # META_DELETEOBJECT
        self.free.append(index)
        self.free.sort()

    def brush(self, colour, style=0, hatch=0):  # META_CREATEBRUSHINDIRECT
        return self.create(0x02FC, style, data=struct.pack("<Ih", rgb_ref(colour), hatch))

    def pen(self, colour, width=1, style=0):  # META_CREATEPENINDIRECT
        return self.create(0x02FA, style, width, 0, data=struct.pack("<I", rgb_ref(colour)))

    def font(self, height, face, weight=400, italic=0):  # META_CREATEFONTINDIRECT
        return self.create(0x02FB, -height, 0, 0, 0, weight,
                           data=bytes([italic, 0, 0, 0, 0, 0, 0, 0]) + face.encode("latin-1") + b"\0")

    def rectangle(self, l, t, r, b):
        self.record(0x041B, b, r, t, l)

    def ellipse(self, l, t, r, b):
        self.record(0x0418, b, r, t, l)

    def round_rect(self, l, t, r, b, cw, ch):
        self.record(0x061C, ch, cw, b, r, t, l)

    def pie(self, l, t, r, b, x1, y1, x2, y2):
        self.record(0x081A, y2, x2, y1, x1, b, r, t, l)

    def polygon(self, points):
        self.record(0x0324, len(points), *[c for p in points for c in p])

    def polyline(self, points):
        self.record(0x0325, len(points), *[c for p in points for c in p])

    def text(self, x, y, s):
        raw = s.encode("cp1252")
        self.record(0x0521, len(raw), data=raw + b"\0" * (len(raw) % 2) + struct.pack("<hh", y, x))

    def file_bytes(self):
        self.record(0x0000)  # META_EOF
        body = b"".join(self.records)
        header = struct.pack("<HHHIHIH", 1, 9, 0x0300, (18 + len(body)) // 2, self.objects,
                             max(len(r) for r in self.records) // 2, 0)
        head = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, self.w, self.h, self.inch, 0)
        checksum = 0
        for (word,) in struct.iter_unpack("<H", head):
            checksum ^= word
        return head + struct.pack("<H", checksum) + header + body


def rgb_ref(c):
    """0xRRGGBB as a COLORREF (0x00BBGGRR)."""
    return (c & 255) << 16 | c & 0xFF00 | c >> 16


def wmf_landscape():
    m = Wmf(400, 300)
    m.record(0x020B, 0, 0)  # META_SETWINDOWORG
    m.record(0x020C, 300, 400)  # META_SETWINDOWEXT
    m.record(0x0102, 1)  # META_SETBKMODE: transparent
    pen = m.pen(0x000000, style=5)  # PS_NULL
    for i in range(10):  # the sky in bands
        b = m.brush(int(0x40 + 0x0A * i) << 16 | int(0x80 + 0x08 * i) << 8 | 0xF0)
        m.rectangle(0, i * 21, 401, (i + 1) * 21 + 1)
        m.delete(b)
    b = m.brush(0xFFD020)
    m.ellipse(280, 40, 340, 100)
    m.delete(b)
    b = m.brush(0x40A040)
    m.polygon([(0, 210)] + [(x, int(210 - 25 * math.sin(x / 60))) for x in range(0, 401, 20)] + [(400, 300), (0, 300)])
    m.delete(b)
    b = m.brush(0x207020)
    m.polygon([(0, 250)] + [(x, int(245 - 12 * math.cos(x / 35))) for x in range(0, 401, 20)] + [(400, 300), (0, 300)])
    m.delete(b)
    m.delete(pen)
    pen = m.pen(0x301000, 2)
    b = m.brush(0xC04030)
    m.rectangle(70, 150, 160, 225)
    m.delete(b)
    b = m.brush(0x902020)
    m.polygon([(60, 152), (115, 105), (170, 152)])
    m.delete(b)
    b = m.brush(0x603010)
    m.rectangle(103, 180, 127, 225)
    m.delete(b)
    b = m.brush(0xF0F080, style=2, hatch=5)  # a window with cross hatching
    m.rectangle(80, 160, 98, 178)
    m.delete(b)
    m.delete(pen)
    m.record(0x0209, 0x0000, 0x0000)  # META_SETTEXTCOLOR black
    f = m.font(22, "Liberation Sans", weight=700)
    m.text(180, 262, "Landschaft")
    m.delete(f)
    return m.file_bytes()


def wmf_chart():
    m = Wmf(320, 240)
    m.record(0x020B, 0, 0)
    m.record(0x020C, 240, 320)
    m.record(0x0102, 1)
    b = m.brush(0xFFFFFF)
    pen = m.pen(0x404040)
    m.round_rect(4, 4, 316, 236, 24, 24)
    m.delete(b)
    slices = [(0.35, 0xC00000), (0.25, 0x0060C0), (0.22, 0xE0A000), (0.18, 0x008040)]
    cx, cy, r = 100, 120, 80
    start = 0.0
    for share, colour in slices:
        end = start + share * 2 * math.pi
        b = m.brush(colour)
        m.pie(cx - r, cy - r, cx + r, cy + r, int(cx + r * math.cos(start)), int(cy - r * math.sin(start)),
              int(cx + r * math.cos(end)), int(cy - r * math.sin(end)))
        m.delete(b)
        start = end
    m.delete(pen)
    for i, (share, colour) in enumerate(slices):  # a bar for each slice
        b = m.brush(colour)
        pen = m.pen(0x000000)
        m.rectangle(200 + i * 26, 200 - int(share * 400), 220 + i * 26, 200)
        m.delete(pen)
        m.delete(b)
    pen = m.pen(0x000000, 2)
    m.polyline([(192, 40), (192, 200), (306, 200)])
    m.delete(pen)
    f = m.font(14, "Liberation Serif", italic=1)
    m.text(196, 210, "Anteile 2024")
    m.delete(f)
    return m.file_bytes()


# ---- enhanced metafiles ---------------------------------------------------

def emf(records, w, h, handles):
    """An EMF of these records (type, payload) for a picture of w x h pixels at 96 dpi."""
    body = b"".join(struct.pack("<II", t, 8 + len(p)) + p for t, p in records)
    eof = struct.pack("<IIIII", 14, 20, 0, 16, 20)
    size = 88 + len(body) + len(eof)
    mm = (round(w * 2540 / 96), round(h * 2540 / 96))
    header = struct.pack("<II4i4iIIIIHHIIIiiii", 1, 88, 0, 0, w - 1, h - 1, 0, 0, mm[0], mm[1], 0x464D4520, 0x10000,
                         size, len(records) + 2, handles, 0, 0, 0, 0, 1024, 768, 271, 203)
    return header + body + eof


def rect(l, t, r, b):
    return struct.pack("<4i", l, t, r, b)


def emf_shapes():
    w, h = 320, 240
    recs = [(17, struct.pack("<I", 8)),  # EMR_SETMAPMODE: MM_ANISOTROPIC
            (9, struct.pack("<ii", 640, 480)),  # EMR_SETWINDOWEXTEX
            (11, struct.pack("<ii", w, h)),  # EMR_SETVIEWPORTEXTEX
            (18, struct.pack("<I", 1))]  # EMR_SETBKMODE: transparent
    handle = 1

    def brush(colour, style=0, hatch=0):
        nonlocal handle
        recs.append((39, struct.pack("<IIII", handle, style, rgb_ref(colour), hatch)))  # EMR_CREATEBRUSHINDIRECT
        recs.append((37, struct.pack("<I", handle)))  # EMR_SELECTOBJECT
        handle += 1

    def pen(colour, width, style=0):
        nonlocal handle
        recs.append((38, struct.pack("<IIiiI", handle, style, width, 0, rgb_ref(colour))))  # EMR_CREATEPEN
        recs.append((37, struct.pack("<I", handle)))
        handle += 1

    pen(0x202020, 4)
    brush(0xF4F0E0)
    recs.append((44, rect(8, 8, 632, 472) + struct.pack("<ii", 60, 60)))  # EMR_ROUNDRECT
    brush(0x3060C0)
    recs.append((42, rect(40, 40, 280, 280)))  # EMR_ELLIPSE
    brush(0xE04020, style=2, hatch=4)  # HS_CROSS hatching
    recs.append((43, rect(320, 60, 600, 220)))  # EMR_RECTANGLE
    pen(0x006000, 6)
    brush(0x60C060)
    star = [(int(460 + r * math.sin(k * math.pi / 5)), int(350 - r * math.cos(k * math.pi / 5)))
            for k in range(10) for r in [(110, 45)[k % 2]]]
    recs.append((86, rect(350, 240, 570, 460) + struct.pack("<I", len(star))
                 + b"".join(struct.pack("<hh", x, y) for x, y in star)))  # EMR_POLYGON16
    pen(0x800080, 8)
    curve = [(40, 440), (120, 300), (200, 460), (280, 320)]
    recs.append((85, rect(40, 300, 280, 460) + struct.pack("<I", len(curve))
                 + b"".join(struct.pack("<hh", x, y) for x, y in curve)))  # EMR_POLYBEZIER16
    # A font and a line of text.
    face = "Liberation Sans".encode("utf-16-le").ljust(64, b"\0")
    logfont = struct.pack("<iiiiiBBBBBBBB", -40, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0) + face
    recs.append((82, struct.pack("<I", handle) + logfont))  # EMR_EXTCREATEFONTINDIRECTW
    recs.append((37, struct.pack("<I", handle)))
    handle += 1
    recs.append((24, struct.pack("<I", rgb_ref(0x000000))))  # EMR_SETTEXTCOLOR
    text = "Formen".encode("utf-16-le")
    # EMR_EXTTEXTOUTW: bounds, graphics mode, scales, then EMRTEXT; the string after it.
    fixed = rect(0, 0, -1, -1) + struct.pack("<Iff", 1, 1.0, 1.0)
    emrtext = struct.pack("<iiIII", 330, 400, len(text) // 2, 8 + len(fixed) + 40, 0) + rect(0, 0, 0, 0)
    emrtext += struct.pack("<I", 0)  # no spacing array
    recs.append((84, fixed + emrtext + text.ljust((len(text) + 3) // 4 * 4, b"\0")))
    return emf(recs, w, h, handle)


def emf_plus_rings():
    """EMF+ records only, in comments, antialiased: coloured rings and rectangles."""
    w, h = 240, 240
    plus = []

    def record(kind, flags, data):
        plus.append(struct.pack("<HHII", kind, flags, 12 + len(data), len(data)) + data)

    record(0x4001, 0, struct.pack("<IIII", 0xDBC01002, 0, 96, 96))  # EmfPlusHeader, EMF+ only
    record(0x401E, 4 << 1 | 1, b"")  # EmfPlusSetAntiAliasMode: SmoothingModeAntiAlias
    colours = [0xFFC02020, 0xFFE08020, 0xFFE0D020, 0xFF40A040, 0xFF2060C0, 0xFF8040A0]
    record(0x400A, 0x8000, struct.pack("<II4f", 0xFFF8F8F0, 1, 0, 0, w, h))  # EmfPlusFillRects, a solid colour
    for i, colour in enumerate(colours):
        r = 110 - i * 17
        record(0x400E, 0x8000, struct.pack("<I4f", colour, 120 - r, 120 - r, 2 * r, 2 * r))  # EmfPlusFillEllipse
    record(0x400A, 0x8000, struct.pack("<II4f", 0x80FFFFFF, 2, 20, 100, 200, 40) + struct.pack("<4f", 100, 20, 40, 200))
    record(0x4002, 0, b"")  # EmfPlusEndOfFile
    recs = []
    for p in plus:
        data = struct.pack("<I", 0x2B464D45) + p  # "EMF+"
        recs.append((70, struct.pack("<I", len(data)) + data))  # EMR_COMMENT
    return emf(recs, w, h, 1)


def metafiles(out):
    out.joinpath("landscape.wmf").write_bytes(wmf_landscape())
    out.joinpath("chart.wmf").write_bytes(wmf_chart())
    out.joinpath("shapes.emf").write_bytes(emf_shapes())
    out.joinpath("rings-emfplus.emf").write_bytes(emf_plus_rings())


# ---- text files -----------------------------------------------------------

PLAIN = """Liesmich
========

Diese Datei ist ein Beispiel für die Textansicht: Windows-1252, Zeilen mit CR LF.
Umlaute und Zeichen: ä ö ü Ä Ö Ü ß € „Anführungszeichen“ – Gedankenstrich.

Spalten mit Tabulatoren:
Name\tGröße\tArt
glyph00.bmp\t822\tGlyph
badge.ico\t19 KB\tSymbol
landscape.wmf\t2 KB\tMetafile
"""

BATCH = """@echo off
rem Kopiert die Glyphs in einen Sicherungsordner.
set ZIEL=%USERPROFILE%\\Glyphs-Sicherung
if not exist "%ZIEL%" mkdir "%ZIEL%"
copy /y glyph*.bmp "%ZIEL%"
echo Fertig: %ZIEL%
pause
"""


def rtf_ascii(s):
    """Characters beyond ASCII as RTF escapes: of Windows-1252 by its byte, others by \\u."""
    out = []
    for ch in s:
        if ord(ch) < 128:
            out.append(ch)
        elif ch.encode("cp1252", errors="ignore"):
            out.append("\\'%02x" % ch.encode("cp1252")[0])
        else:
            out.append("\\u%d?" % (ord(ch) if ord(ch) < 32768 else ord(ch) - 65536))
    return "".join(out)


def rtf_document():
    picture = png(48, 48, lambda x, y: badge(x, y, 48))
    cell = r"\clbrdrt\brdrs\clbrdrl\brdrs\clbrdrb\brdrs\clbrdrr\brdrs"
    row = r"\trowd\trgaph108" + cell + r"\cellx2400" + cell + r"\cellx4800"
    parts = [
        r"{\rtf1\ansi\ansicpg1252\deff0",
        r"{\fonttbl{\f0\fswiss Liberation Sans;}{\f1\froman Liberation Serif;}{\f2\fmodern Liberation Mono;}"
        r"{\f3\fnil\fcharset2 Symbol;}}",
        r"{\colortbl;\red192\green0\blue0;\red0\green96\blue192;\red0\green128\blue64;\red240\green240\blue200;}",
        r"\pard\sa120\qc\f0\fs28\b Orbisa – Beispieldokument\b0\par",
        r"\pard\sa120\qj\f1\fs20 Ein RTF-Dokument mit {\b fetter}, {\i kursiver}, {\ul unterstrichener}"
        r" und {\strike durchgestrichener} Schrift, in {\cf1 Rot}, {\cf2 Blau} und {\cf3 Grün}; "
        r"{\highlight4 hervorgehoben}, x{\super 2} und H{\sub 2}O, {\scaps Kapitälchen} und {\f2 Schreibmaschine}.\par",
        r"\pard\sa60\fi-360\li720{\pntext\f3\'b7\tab}Eine Aufzählung mit Punkt,\par",
        r"{\pntext\f3\'b7\tab}eingerückt um einen halben Zoll,\par",
        r"{\pntext\f3\'b7\tab}und ein drittes Element.\par",
        r"\pard\sa120\tqr\tldot\tx6000 Inhalt\tab 1\par",
        r"\pard\sa120\tqr\tldot\tx6000 Glyphs und Bitmaps\tab 2\par",
        row.replace(r"\trgaph108", r"\trgaph108\clcbpat4", 1) + r"\pard\intbl\b Art\b0\cell\b Endung\b0\cell\row",
        row + r"\pard\intbl Glyph\cell *.BMP\cell\row",
        row + r"\pard\intbl Metafile\cell *.WMF, *.EMF\cell\row",
        r"\pard\sb120\sa120 Ein Bild im Text: {\pict\pngblip\picw48\pich48\picwgoal720\pichgoal720 " + picture.hex() + r"}\par",
        r"\pard Ende.\par}",
    ]
    return rtf_ascii("\n".join(parts)).encode("ascii")


def texts(out):
    out.joinpath("Liesmich.txt").write_bytes(PLAIN.replace("\n", "\r\n").encode("cp1252"))
    out.joinpath("sichern.bat").write_bytes(BATCH.replace("\n", "\r\n").encode("cp1252"))
    out.joinpath("Beispiel.rtf").write_bytes(rtf_document())


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "sample")
    out.mkdir(parents=True, exist_ok=True)
    glyphs(out)
    bitmaps(out)
    icons(out)
    metafiles(out)
    texts(out)


if __name__ == "__main__":
    main()
