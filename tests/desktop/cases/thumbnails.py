"""Metafile thumbnails in a file manager: the freedesktop thumbnail service (tumbler, on a session bus of
the case's own) runs orbisa-picture through the package's thumbnailer entry."""
import hashlib
import os
import re
import shutil
import struct
import subprocess
import urllib.parse
import zlib
from pathlib import Path

from harness import *  # noqa: F401,F403

TUMBLERD = "/usr/lib/x86_64-linux-gnu/tumbler-1/tumblerd"
SERVICE = "org.freedesktop.thumbnails.Thumbnailer1"
PATH = "/org/freedesktop/thumbnails/Thumbnailer1"


def halves_wmf(width_in, height_in):
    """A placeable Windows metafile of the given inches: red on its left half, blue on its right."""
    right, bottom = 1440 * width_in, 1440 * height_in

    def record(function, *params):
        return struct.pack("<IH", 3 + len(params), function) + struct.pack(f"<{len(params)}H", *params)

    def brush(colour):  # BS_SOLID, COLORREF 0x00BBGGRR, no hatch
        return record(0x02FC, 0, colour & 0xFFFF, colour >> 16, 0)

    body = (record(0x020C, bottom, right)  # META_SETWINDOWEXT: y, x
            + brush(0x0000FF) + brush(0xFF0000)
            + record(0x02FA, 5, 0, 0, 0, 0)  # META_CREATEPENINDIRECT: PS_NULL
            + record(0x012D, 2) + record(0x012D, 0)  # META_SELECTOBJECT
            + record(0x041B, bottom, right // 2, 0, 0)  # META_RECTANGLE: bottom, right, top, left
            + record(0x012D, 1) + record(0x041B, bottom, right, 0, right // 2)
            + record(0x0000))  # META_EOF
    words = (18 + len(body)) // 2
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, words, 3, 6, 0)
    placeable = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, right, bottom, 1440, 0)
    checksum = 0
    for (w,) in struct.iter_unpack("<H", placeable):
        checksum ^= w
    return placeable + struct.pack("<H", checksum) + header + body


def png_info(data):
    """Width, height, the text chunks and the RGBA rows of an 8-bit RGBA or RGB PNG without interlace."""
    pos, text, idat, width, height, kind = 8, {}, b"", 0, 0, 0
    while pos < len(data):
        length, tag = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        if tag == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", chunk[:10])
            if depth != 8 or kind not in (2, 6):
                raise Failure("an 8-bit RGB or RGBA thumbnail", f"depth {depth}, colour type {kind}")
        elif tag == b"tEXt":
            key, _, value = chunk.partition(b"\0")
            text[key.decode("latin-1")] = value.decode("latin-1")
        elif tag == b"IDAT":
            idat += chunk
        pos += 12 + length
    step = 4 if kind == 6 else 3
    raw, rows, prev = zlib.decompress(idat), [], bytearray(width * step)
    stride = width * step
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b, c = prev[i], prev[i - step] if i >= step else 0
            if f == 1:
                line[i] = (line[i] + a) & 0xFF
            elif f == 2:
                line[i] = (line[i] + b) & 0xFF
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        prev = line
    return width, height, text, [[tuple(r[x * step:x * step + 3]) for x in range(width)] for r in rows]


@case
def file_manager_thumbnail_service_draws_metafiles(s):
    if not all(shutil.which(t) for t in ("dbus-daemon", "dbus-monitor", "gdbus")) or not os.access(TUMBLERD, os.X_OK):
        raise Failure("dbus-daemon, dbus-monitor, gdbus and tumbler (scripts/deps installs them)", "some missing")
    picture = Path(s.args.program).with_name("orbisa-picture")
    # The thumbnailer entry the package installs, its command the built one.
    data = s.tmp / "thumbnail-data"
    (data / "thumbnailers").mkdir(parents=True, exist_ok=True)
    entry = (Path(__file__).resolve().parents[3] / "packaging" / "orbisa.thumbnailer").read_text()
    entry = entry.replace("TryExec=orbisa-picture", f"TryExec={picture}").replace("Exec=orbisa-picture",
                                                                                 f"Exec={picture}")
    (data / "thumbnailers" / "orbisa.thumbnailer").write_text(entry)
    # The service with its desktop-entry plugin alone, so that no other plugin of the machine's takes
    # the metafiles. (It still loads them all as it starts: under load that takes some 15 s.)
    config = s.tmp / "thumbnail-config"
    (config / "tumbler").mkdir(parents=True, exist_ok=True)
    others = ["JPEG", "Raw", "Pixbuf", "Cover", "Ffmpeg", "Gst", "Font", "Poppler", "Odf", "Epub"]
    (config / "tumbler" / "tumbler.rc").write_text(
        "".join(f"[{name}Thumbnailer]\nDisabled=true\n\n" for name in others) + "[DesktopThumbnailer]\nDisabled=false\n")
    cache = s.tmp / "thumbnail-cache"
    folder = s.folder("vorschau")
    wmf = folder / "halb und halb.wmf"
    wmf.write_bytes(halves_wmf(2, 1))
    os.utime(wmf, (1234567890, 1234567890))
    uri = "file://" + urllib.parse.quote(str(wmf))

    saved = dict(s.env)
    try:
        bus = s.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                      stderr=subprocess.DEVNULL)
        s.env["DBUS_SESSION_BUS_ADDRESS"] = s._read_line(bus.stdout.fileno(), "the session bus's address")
        s.env.update(XDG_DATA_DIRS=f"{data}:/usr/local/share:/usr/share", XDG_CACHE_HOME=str(cache),
                     XDG_CONFIG_HOME=str(config))
        s.env.pop("DISPLAY", None)  # a thumbnail needs none
        s.spawn([TUMBLERD], stdout=subprocess.DEVNULL, stderr=open(s.out / "tumblerd.log", "wb"))
        wait_for(f"{SERVICE} on the session bus", lambda: (subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
             "--method", "org.freedesktop.DBus.NameHasOwner", SERVICE], env=s.env, capture_output=True,
            text=True).stdout.startswith("(true,"), "not there"), timeout=3 * TIMEOUT)
        log = open(s.tmp / "thumbnail-signals.log", "wb")
        # The service signals only to the caller: a monitor of the bus sees them.
        s.spawn(["dbus-monitor", "--session", f"type='signal',interface='{SERVICE}'"], stdout=log,
                stderr=subprocess.DEVNULL)
        wait_for("dbus-monitor watching", lambda: (b"NameAcquired" in (s.tmp / "thumbnail-signals.log").read_bytes()
                                                    or (s.tmp / "thumbnail-signals.log").stat().st_size > 0, "nothing"))
        queued = subprocess.run(["gdbus", "call", "--session", "--dest", SERVICE, "--object-path", PATH, "--method",
                                 f"{SERVICE}.Queue", f"['{uri}']", "['image/wmf']", "normal", "default", "0"],
                                env=s.env, capture_output=True, text=True, timeout=TIMEOUT)
        if queued.returncode != 0:
            raise Failure(f"Queue of {uri} accepted", queued.stderr.strip())
        thumb = cache / "thumbnails" / "normal" / (hashlib.md5(uri.encode()).hexdigest() + ".png")

        def made():
            signals = (s.tmp / "thumbnail-signals.log").read_text(errors="replace")
            if "member=Error" in signals:
                raise Failure(f"a thumbnail of {wmf.name}", "the service's Error signal: " + signals.strip()[-300:])
            return thumb.exists() and "member=Ready" in signals, signals.strip()[-200:] or "no signal yet"

        wait_for(f"the Ready signal and {thumb}", made, timeout=3 * TIMEOUT)
    finally:
        s.env.clear()
        s.env.update(saved)
    width, height, text, rows = png_info(thumb.read_bytes())
    if (width, height) != (128, 64):
        raise Failure("a normal thumbnail of 128 x 64 pixels for a picture of 2 x 1 inches", f"{width} x {height}")
    # The service writes the time of change with a fraction of a second.
    mtime = text.get("Thumb::MTime", "")
    if text.get("Thumb::URI") != uri or not re.fullmatch(r"1234567890(\.0*)?", mtime):
        raise Failure(f"the thumbnail's keys Thumb::URI {uri}, Thumb::MTime 1234567890",
                      {k: text.get(k) for k in ("Thumb::URI", "Thumb::MTime")})
    left, right = rows[32][32], rows[32][96]
    if left != (255, 0, 0) or right != (0, 0, 255):
        raise Failure("red on the left half, blue on the right", f"{hexrgb(left)} and {hexrgb(right)}")
