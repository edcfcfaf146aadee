#!/usr/bin/env python3
"""Every bitmap, icon and metafile of tests/data/corpus drawn by orbisa-picture, against a reference
made without our code.

corpus.py --picture ORBISA-PICTURE --data tests/data/corpus

- A bitmap against Pillow's reading of the same file, pixel for pixel.
- An icon against the image Pillow reads from it that the icon reader chooses (the one nearest the
  standard size, the larger, the deeper), replicated to the standard size as icons are stretched.
- A metafile written by Inkscape against Inkscape's rendering of the SVG it was written from
  (refs/NAME.png), the metafile played into a cell of 128 pixels; one written by LibreOffice against
  LibreOffice's own rendering of that metafile (refs/libreoffice/, on white at the metafile's own
  size, as is ours then), since it writes some drawings lossily (a gradient under a clip path
  becomes bands over the whole figure). Each is
  cut to the bounding box of what it inks (the frame a program writes around a drawing is its own)
  and shrunk to at most 32 x 32: anti-aliasing may differ, shapes, places and colours may not.
- A file that neither can read, or that the reference cannot, is judged by expected.tsv: each row is
  a file, what becomes of it (refused with the error message given, drawn against a reference PNG
  under refs/, or wrong, with why) and a reason. A file whose outcome differs from its row, or from
  a match without one, fails the run.
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile
from pathlib import Path

from PIL import Image, ImageChops

STANDARD_ICON = 32
EXTENSIONS = {".bmp", ".ico", ".emf", ".wmf"}


def premultiplied(data):
    """RGBA bytes as what shows over any background: each colour times its alpha."""
    out = bytearray(len(data))
    for i in range(0, len(data), 4):
        a = data[i + 3]
        out[i:i + 3] = bytes(c * a // 255 for c in data[i:i + 3])
        out[i + 3] = a
    return bytes(out)


def pixels_apart(a, b, tolerance):
    """How many pixels of two RGBA images of one size differ by more than tolerance in a channel."""
    pa, pb = premultiplied(a.tobytes()), premultiplied(b.tobytes())
    return sum(1 for i in range(0, len(pa), 4)
               if max(abs(pa[i + k] - pb[i + k]) for k in range(4)) > tolerance)


FACE = (0xC0, 0xC0, 0xC0, 0xFF)  # the grid's face, under what a cell leaves transparent
METAFILE_CELL = 128


WHITE = (0xFF, 0xFF, 0xFF, 0xFF)


def inked(image, size, background):
    """What a drawing inks on the background, cut to its bounding box and shrunk to size."""
    under = Image.new("RGBA", image.size, background)
    under.alpha_composite(image.convert("RGBA"))
    ink = ImageChops.difference(under.convert("RGB"), Image.new("RGB", image.size, background[:3])).convert("L")
    box = ink.point(lambda d: 255 if d > 24 else 0).getbbox() or (0, 0, *image.size)
    return under.crop(box).resize(size, Image.BOX)


def played_by_libreoffice(path):
    """LibreOffice's files are held against its own rendering of them."""
    return path.parent.name == "libreoffice"


def icon_reference(path):
    icon = Image.open(path)
    entries = [(e["width"], e["height"], e["bpp"]) for e in icon.ico.entry]
    best = min(range(len(entries)), key=lambda i: (abs(entries[i][0] - STANDARD_ICON) + abs(entries[i][1] - STANDARD_ICON),
                                                    -entries[i][0] * entries[i][1], -entries[i][2]))
    image = icon.ico.frame(best).convert("RGBA")
    return image.resize((STANDARD_ICON, STANDARD_ICON), Image.NEAREST)


def compare(kind, ours, reference, background=FACE):
    """None when ours shows what the reference shows, else what differs."""
    if kind == "metafile":
        size = (min(32, reference.size[0]), min(32, reference.size[1]))
        area = size[0] * size[1]
        apart = pixels_apart(inked(ours, size, background), inked(reference, size, background), 64)
        return None if apart <= 0.03 * area else f"{apart} of {area} shrunk pixels apart"
    if ours.size != reference.size:
        return f"{ours.size[0]} x {ours.size[1]} where the reference is {reference.size[0]} x {reference.size[1]}"
    apart = pixels_apart(ours, reference.convert("RGBA"), 2)
    return None if apart == 0 else f"{apart} of {ours.size[0] * ours.size[1]} pixels apart"


def reference_of(path, data):
    """The independent rendering of a file, or None where there is none."""
    suffix = path.suffix.lower()
    try:
        if suffix == ".bmp":
            image = Image.open(path)
            image.load()
            return image.convert("RGBA")
        if suffix == ".ico":
            return icon_reference(path)
    except Exception:  # noqa: BLE001 -- any failure of the reference's reader means no reference
        return None
    if played_by_libreoffice(path):
        ref = data / "metafiles" / "refs" / "libreoffice" / (path.name + ".png")
    else:
        ref = data / "metafiles" / "refs" / (path.stem + ".png")
    return Image.open(ref).convert("RGBA") if ref.exists() else None


def draw(program, path, out):
    """Ours: (image, None) or (None, the message the error box would show). A metafile is played into a
    cell of 128 pixels, as sharp as the program draws it at that size."""
    if out.exists():
        out.unlink()
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    metafile = path.suffix.lower() in (".emf", ".wmf")
    cell = ["--cell", str(METAFILE_CELL)] if metafile and not played_by_libreoffice(path) else []
    r = subprocess.run([program, *cell, "picture", str(path), str(out)], env=env, capture_output=True, timeout=60)
    if r.returncode == 0:
        return Image.open(out).convert("RGBA"), None
    lines = [line for line in r.stderr.decode("utf-8", "replace").splitlines() if not line.startswith("QStandardPaths")]
    return None, lines[-1].strip() if lines else f"exit code {r.returncode}"


def read_expected(data):
    rows = {}
    for line in (data / "expected.tsv").read_text(encoding="utf-8").splitlines():
        if line.strip() and not line.startswith("#"):
            name, outcome, detail, reason = (line.split("\t") + ["", "", ""])[:4]
            rows[name] = (outcome, detail, reason)
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--picture", required=True)
    ap.add_argument("--data", required=True)
    args = ap.parse_args()
    data = Path(args.data)
    expected = read_expected(data)
    files = sorted(p for p in data.rglob("*") if p.suffix.lower() in EXTENSIONS and p.is_file())
    counts = {"matched": 0, "drawn against their suite's reference": 0, "refused": 0, "wrong": 0}
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        # A process a file, as many at once as there are cores.
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
            drawn = list(pool.map(lambda iv: draw(args.picture, iv[1], Path(tmp) / f"{iv[0]}.png"), enumerate(files)))
        for path, (ours, error) in zip(files, drawn):
            name = str(path.relative_to(data))
            kind = "metafile" if path.suffix.lower() in (".emf", ".wmf") else "picture"
            outcome, detail, _ = expected.get(name, ("match", "", ""))
            if outcome == "refused":
                if error != detail:
                    failures.append(f"{name}: refused with \"{detail}\" expected; seen {error or 'drawn'}")
                counts["refused"] += 1
                continue
            if error:
                failures.append(f"{name}: drawn expected; refused with \"{error}\"")
                continue
            if outcome == "drawn":
                reference = Image.open(data / detail).convert("RGBA")
                counts["drawn against their suite's reference"] += 1
            else:
                reference = reference_of(path, data)
                if reference is None:
                    failures.append(f"{name}: no reference to compare with, and no row in expected.tsv")
                    continue
            differs = compare(kind, ours, reference, WHITE if played_by_libreoffice(path) else FACE)
            if outcome == "wrong":
                # A known fault stays listed only while it is one.
                if differs is None:
                    failures.append(f"{name}: listed as wrong but matches its reference now")
                counts["wrong"] += 1
            elif differs:
                failures.append(f"{name}: {differs}")
            elif outcome == "match":
                counts["matched"] += 1
    unknown = sorted(set(expected) - {str(p.relative_to(data)) for p in files})
    failures += [f"{name}: in expected.tsv but not in the corpus" for name in unknown]
    print(f"{len(files)} files: " + ", ".join(f"{n} {what}" for what, n in counts.items()))
    for f in failures:
        print("FAIL " + f)
    print(f"{len(files) - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
