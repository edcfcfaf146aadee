"""What the desktop cases share: the X server of the suite's own (Session), one run of the program
(Program), screenshots (Shot), waits bounded by a timeout, the fixtures' colours and the places in the
main window, and the registry of cases that desktop.py runs.
"""
import ctypes
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]  # the repository
SCREEN_W, SCREEN_H = 1024, 768
CLIENT_W, CLIENT_H = 709, 325
TIMEOUT = 10.0  # seconds for any one event

FACE = (0xC0, 0xC0, 0xC0)
WHITE = (0xFF, 0xFF, 0xFF)
SHADOW = (0x80, 0x80, 0x80)
KEY = "FF00FF"  # the transparent colour of the fixture glyphs

# Places in the main window's client area.
SB_NEXT = (356, 284)  # the middles of SBNext and of the exit button
EXIT_BUTTON = (500, 284)
FILE_LIST = (536, 186)  # top-left of the file list after the start-up layout
FILE_ITEM_H = 16
FILTER_BOX = (600, 291)
SPLITTER_X = 618  # a column through the folder list, the splitter and the file list
STATUS_PANEL0 = (2, 308, 296, 16)
LABEL1 = (16, 278, 100, 17)
TEXT_VIEW = (10, 7, 510, 260)
GRID = (0, 0, 529, 306)  # Panel1: the grid, the paging buttons, the count

# glibc's prctl: a child gets SIGKILL when the suite dies, even by SIGKILL.
_libc = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def _die_with_suite():
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class Failure(Exception):
    def __init__(self, expected, seen):
        super().__init__(f"expected {expected}; seen {seen}")


def wait_for(expected, probe, timeout=TIMEOUT):
    """Polls probe() -> (ok, seen) until ok; returns seen, or fails with the last one."""
    end = time.monotonic() + timeout
    while True:
        ok, seen = probe()
        if ok:
            return seen
        if time.monotonic() > end:
            raise Failure(expected, seen)
        time.sleep(0.03)


def wait_equal(expected, probe, want, timeout=TIMEOUT):
    """Polls probe() until it returns want; fails with the last value it returned."""
    def check():
        seen = probe()
        return seen == want, "nothing" if seen is None else repr(seen)

    return wait_for(expected, check, timeout)


def cell_origin(n):
    """Top-left of cell n (1 to 50) in the client area."""
    r, c = divmod(n - 1, 10)
    return 16 + c * 50, 16 + r * 50


def glyph_colour(i):
    """The distinct colour of fixture glyph i (1 to 120): never the face, the key, black or white."""
    r = 0x20 + (i % 5) * 0x30
    g = 0x20 + ((i // 5) % 6) * 0x28
    b = 0x20 + (i // 30) * 0x30
    return r, g, b


def hexrgb(c):
    return "%02X%02X%02X" % c


class Shot:
    """A screenshot of the whole screen, 8 bits a channel."""

    def __init__(self, ppm):
        m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
        if not m or m.group(3) != b"255":
            raise RuntimeError("unexpected screenshot format")
        self.w, self.h = int(m.group(1)), int(m.group(2))
        self.data = ppm[m.end():]

    def px(self, x, y):
        i = (y * self.w + x) * 3
        return tuple(self.data[i:i + 3])

    def region(self, x, y, w, h):
        return b"".join(self.data[((y + j) * self.w + x) * 3:((y + j) * self.w + x + w) * 3] for j in range(h))

    def ink_columns(self, x, y, w, h):
        """The columns of a rectangle that hold dark (text) pixels."""
        return [i for i in range(w) if any(sum(self.px(x + i, y + j)) < 200 for j in range(h))]


class Program:
    """One run of the program in a folder."""

    def __init__(self, session, folder, command=None):
        self.s = session
        self.log = open(session.log, "ab")
        self.proc = session.spawn(command or [session.args.program], cwd=folder, stdout=self.log,
                                  stderr=subprocess.STDOUT)
        self.wid = None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(TIMEOUT)
        self.log.close()

    def windows(self):
        """The program's mapped windows: (id, name, pid)."""
        return [w for w in self.s.windows() if w[2] == self.proc.pid]

    def window_named(self, name):
        ids = [w for w, n, _ in self.windows() if n == name]
        return ids[0] if ids else None

    def wait_window(self, name, timeout=TIMEOUT):
        return wait_for(f'a mapped window named "{name}"',
                        lambda: (self.window_named(name) is not None, self.window_named(name) or self.windows()),
                        timeout)

    def wait_popup(self):
        """Waits for a menu or list window of the program to map; returns its id."""
        def probe():
            ids = [w for w, _, _ in self.windows() if w != self.wid]
            return bool(ids), ids[0] if ids else self.windows()

        return wait_for("a menu window", probe)

    def wait_gone(self, wid):
        return wait_for(f"window {wid} unmapped",
                        lambda: (wid not in [w for w, _, _ in self.windows()], self.windows()))

    def wait_centred(self, wid):
        """Waits for the window's frame (none on a bare server) to be centred on the screen."""
        def probe():
            g = self.s.geometry(wid)
            w, h = g["w"] + g["left"] + g["right"], g["h"] + g["top"] + g["bottom"]
            want, seen = ((SCREEN_W - w) // 2, (SCREEN_H - h) // 2), (g["x"] - g["left"], g["y"] - g["top"])
            return abs(seen[0] - want[0]) <= 1 and abs(seen[1] - want[1]) <= 1, f"the {w} x {h} frame at {seen}"

        wait_for(f"window {wid} centred on the screen", probe)

    def main_window(self):
        """Waits for the main window, placed and painted; returns its id."""
        self.wid = self.wait_window("Orbisa")
        self.wait_centred(self.wid)
        wait_for("the main window painted (the face colour inside the frame)",
                 lambda: (self.pixel(12, 12) == FACE, self.pixel(12, 12)))
        return self.wid

    def origin(self):
        """The client area's top-left on the screen: below the menu bar."""
        g = self.s.geometry(self.wid)
        return g["x"], g["y"] + g["h"] - CLIENT_H

    def shot(self):
        """A screenshot that knows where the client area lies in it."""
        shot = self.s.shot()
        shot.origin = self.origin()
        return shot

    def pixel(self, x, y, shot=None):
        shot = shot or self.shot()
        return shot.px(shot.origin[0] + x, shot.origin[1] + y)

    def region(self, rect, shot=None):
        shot = shot or self.shot()
        x, y, w, h = rect
        return shot.region(shot.origin[0] + x, shot.origin[1] + y, w, h)

    def ink(self, rect, shot=None):
        shot = shot or self.shot()
        x, y, w, h = rect
        return shot.ink_columns(shot.origin[0] + x, shot.origin[1] + y, w, h)

    def move(self, x, y):
        ox, oy = self.origin()
        self.s.xdotool("mousemove", ox + x, oy + y)

    def click(self, x, y, button=1, repeat=1):
        self.move(x, y)
        self.s.xdotool("click", "--repeat", repeat, "--delay", 80, button)

    def drag(self, x, y, to_y):
        """Left button down at (x, y), moved in steps to (x, to_y), released there."""
        ox, oy = self.origin()
        self.s.xdotool("mousemove", ox + x, oy + y, "mousedown", 1)
        step = 20 if to_y > y else -20
        for yy in list(range(y + step, to_y, step)) + [to_y]:
            self.s.xdotool("mousemove", ox + x, oy + yy)
        self.s.xdotool("mouseup", 1)

    def focus(self):
        """A click on an empty spot of the window, which gets it the keyboard on a bare server too."""
        self.click(200, 290)

    def key(self, *keys):
        for k in keys:
            self.s.xdotool("key", k)

    def exit_code(self, after):
        try:
            return self.proc.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program to end after {after}", "it still runs") from None

    def wait_pixels(self, what, expected):
        """Waits until each (x, y, colour) of the client area shows its colour."""
        def probe():
            shot = self.shot()
            seen = [(x, y, self.pixel(x, y, shot)) for x, y, _ in expected]
            wrong = [f"{hexrgb(c)} at ({x}, {y}) of the client area" for (x, y, c), (_, _, e) in zip(seen, expected) if c != e]
            return not wrong, ", ".join(wrong)

        wait_for(what, probe)

    # What the grid shows.
    def cell_colours(self, shot=None):
        """The colour at the centre of each of the 50 cells."""
        shot = shot or self.shot()
        return [self.pixel(x + 20, y + 20, shot) for x, y in map(cell_origin, range(1, 51))]

    def wait_cells(self, expected, what):
        """Waits until the cell centres show the expected colours (FACE for an empty or hidden cell)."""
        expected = list(expected) + [FACE] * (50 - len(expected))

        def probe():
            seen = self.cell_colours()
            wrong = [f"cell {n}: {hexrgb(c)} not {hexrgb(e)}" for n, (c, e) in enumerate(zip(seen, expected), 1) if c != e]
            return not wrong, "; ".join(wrong[:4]) + (f" and {len(wrong) - 4} more" if len(wrong) > 4 else "")

        wait_for(what, probe)


class Session:
    """An X server of the suite's own, a window manager if asked for, and the bell watcher."""

    def __init__(self, args):
        self.args = args
        self.out = Path(args.out)
        self.out.mkdir(parents=True, exist_ok=True)
        # Under /tmp whatever TMPDIR says: the status bar shows these paths, and must not clip them.
        self.tmp = Path(tempfile.mkdtemp(prefix="orbisa-desktop-", dir="/tmp"))
        self.children = []
        self.program = None
        self.log = self.out / "program.log"  # what the program runs of this session printed
        self.log.write_bytes(b"")
        self.env = dict(os.environ, QT_QPA_PLATFORM="xcb",
                        XDG_RUNTIME_DIR=str(self.tmp / "run"), XDG_CONFIG_HOME=str(self.tmp / "config"),
                        XDG_CACHE_HOME=str(self.tmp / "cache"))
        (self.tmp / "run").mkdir(mode=0o700)

    def spawn(self, cmd, **kw):
        p = subprocess.Popen([str(c) for c in cmd], env=self.env, preexec_fn=_die_with_suite, **kw)
        self.children.append(p)
        return p

    def start(self):
        r, w = os.pipe()
        self.spawn(["Xvfb", "-displayfd", w, "-screen", "0", f"{SCREEN_W}x{SCREEN_H}x24", "-nolisten", "tcp",
                    "-noreset"], pass_fds=(w,), stderr=open(self.out / "xvfb.log", "wb"))
        os.close(w)
        number = self._read_line(r, "Xvfb to report its display number")
        os.close(r)
        self.env["DISPLAY"] = ":" + number
        # A German keyboard, as the program's users have: "Ü" of "&Über..." gets a key of its own
        # (xdotool would otherwise remap a key for it and race the program reading the map).
        self.x("setxkbmap", "-layout", "de")
        if self.args.wm == "openbox":
            self.spawn(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=open(self.out / "openbox.log", "wb"))
            wait_for("openbox managing the screen (_NET_SUPPORTING_WM_CHECK on the root)",
                     lambda: ("window id" in self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False), "none"))
        self.bell = self.spawn([self.args.xclient, "bell"], stdout=subprocess.PIPE)
        if self._read_line(self.bell.stdout.fileno(), "the bell watcher to start") != "ready":
            raise RuntimeError("the bell watcher did not start")
        os.set_blocking(self.bell.stdout.fileno(), False)
        self.bell_output = b""

    def _read_line(self, fd, what):
        data = b""
        end = time.monotonic() + TIMEOUT
        while not data.endswith(b"\n"):
            if not select.select([fd], [], [], max(0.0, end - time.monotonic()))[0]:
                raise Failure(what, "nothing")
            chunk = os.read(fd, 64)
            if not chunk:
                raise Failure(what, "end of output")
            data += chunk
        return data.decode().strip()

    def bell_count(self):
        """How often the bell has rung since the watcher started."""
        try:
            self.bell_output += os.read(self.bell.stdout.fileno(), 4096)
        except BlockingIOError:
            pass
        return self.bell_output.count(b"bell\n")

    def stop(self):
        for p in reversed(self.children):
            if p.poll() is None:
                p.terminate()
        for p in reversed(self.children):
            try:
                p.wait(3)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)

    # X clients.
    def x(self, *cmd, check=True):
        r = subprocess.run([str(c) for c in cmd], env=self.env, capture_output=True, timeout=TIMEOUT)
        if check and r.returncode != 0:
            raise RuntimeError(f"{cmd[0]} failed: {r.stderr.decode(errors='replace').strip()}")
        return r.stdout.decode(errors="replace")

    def xdotool(self, *args):
        self.x("xdotool", *args)

    def windows(self):
        """Mapped windows of the program's class: (id, name, pid)."""
        out = []
        for wid in self.x("xdotool", "search", "--onlyvisible", "--class", "^orbisa$", check=False).split():
            props = self.x("xprop", "-id", wid, "_NET_WM_NAME", "_NET_WM_PID", check=False)
            name = re.search(r'_NET_WM_NAME\(UTF8_STRING\) = "(.*)"', props)
            pid = re.search(r"_NET_WM_PID\(CARDINAL\) = (\d+)", props)
            out.append((int(wid), name.group(1) if name else "", int(pid.group(1)) if pid else 0))
        return out

    def geometry(self, wid):
        info = self.x("xwininfo", "-id", wid)
        g = {k: int(re.search(pattern + r":\s+(-?\d+)", info).group(1))
             for k, pattern in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                                ("w", "Width"), ("h", "Height"))}
        extents = re.search(r"= (\d+), (\d+), (\d+), (\d+)", self.x("xprop", "-id", wid, "_NET_FRAME_EXTENTS"))
        g["left"], g["right"], g["top"], g["bottom"] = map(int, extents.groups()) if extents else (0, 0, 0, 0)
        return g

    def prop(self, wid, name):
        return self.x("xprop", "-id", wid, name).strip()

    def shot(self):
        return Shot(subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", "ppm:-"], env=self.env,
                                   capture_output=True, check=True, timeout=TIMEOUT).stdout)

    def clipboard(self):
        """The clipboard's text as another program reads it; None while it holds none."""
        r = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.env, capture_output=True,
                           timeout=TIMEOUT)
        return r.stdout.decode("utf-8", errors="replace") if r.returncode == 0 else None

    # Fixtures.
    def folder(self, name, glyphs=(), icons=(), files=None, specs=()):
        """A fresh folder: glyphs are (file, [colours]), icons (file, colour); files name raw bytes;
        specs are further lines for the fixture tool."""
        path = Path(tempfile.mkdtemp(prefix=name + "-", dir=self.tmp))
        specs = [f"glyph {f} {KEY} {' '.join(map(hexrgb, cs))}" for f, cs in glyphs] + list(specs)
        specs += [f"icon {f} 32 {hexrgb(c)}" for f, c in icons]
        subprocess.run([self.args.fixture, path], input="\n".join(specs).encode(), check=True, timeout=TIMEOUT)
        for f, data in (files or {}).items():
            (path / f).write_bytes(data)
        return path

    def glyph_folder(self, name, n):
        return self.folder(name, glyphs=[(f"g{i:03}.bmp", [glyph_colour(i)]) for i in range(1, n + 1)])

    def run(self, folder):
        if self.program:
            self.program.stop()
        self.program = Program(self, folder)
        return self.program


CASES = []


def case(fn):
    CASES.append(fn)
    return fn


def page(first, last):
    return [glyph_colour(i) for i in range(first, last + 1)]


def text_width(ink):
    return ink[-1] - ink[0] + 1 if ink else 0


def plausible_width(text, width):
    """Whether a line of text in the window's 8-point font could be this wide. Not OCR, but an
    empty or clipped text, or one of a quite different length, fails."""
    return 3.5 * len(text) <= width <= 8 * len(text)


def file_item(k):
    """The middle of the k-th visible entry (from 1) of the file list."""
    return FILE_LIST[0] + 40, FILE_LIST[1] + 2 + (k - 1) * FILE_ITEM_H + FILE_ITEM_H // 2


def choose_filter(p, index):
    """Opens the filter box with the mouse and picks entry `index` with the keys."""
    p.click(*FILTER_BOX)
    box = p.wait_popup()
    p.key(*["Down"] * index, "Return")
    p.wait_gone(box)


def text_view_lines(p):
    """The lines of text in a white text view over the grid, None without the view."""
    x, y, w, h = TEXT_VIEW
    shot = p.shot()
    if p.pixel(x + w // 2, y + h // 2, shot) != WHITE:
        return None
    rows = [j for j in range(4, 120) if p.ink((x + 4, y + j, 200, 1), shot)]
    return sum(1 for a, b in zip([-9] + rows, rows) if b - a > 1)


def copy_text(p, key, at=(200, 150)):
    """Copies from the text view with its context menu: "g" for
    "&Gesamten Text in Zwischenablage einfügen", "m" for "&Markierten Text ..."."""
    p.click(TEXT_VIEW[0] + at[0], TEXT_VIEW[1] + at[1], button=3)
    menu = p.wait_popup()
    p.key(key)
    p.wait_gone(menu)


def clipboard_text(s):
    """The clipboard's text with line feeds, without the last line end."""
    text = s.clipboard()
    return text and text.replace("\r\n", "\n").rstrip("\n")
