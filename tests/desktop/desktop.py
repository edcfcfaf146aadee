#!/usr/bin/env python3
"""The built program on an X server of the suite's own, driven as a user would.

desktop.py --wm bare|openbox --program ORBISA --fixture TOOL --xclient TOOL --out DIR [CASE...]

Each case starts the program in a folder it makes, drives it with xdotool and
reads what another program of the user's would: window names and geometry
from the X server, pixels from screenshots, text from the clipboard, the bell
from XKB. Every wait is for an event, bounded by a timeout. A failing case
prints what it expected, what it saw, and a screenshot taken at that moment.
Children are killed when the suite ends, however it ends.
"""
import argparse
import ctypes
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
from pathlib import Path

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


# ---- Cases ----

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


@case
def start_shows_the_window_and_the_first_page(s):
    p = s.run(s.folder("leer"))
    p.main_window()
    p.wait_cells([], "an empty folder: every cell hidden")
    zero_label = wait_for("the count label", lambda: (bool(p.ink(LABEL1)), p.ink(LABEL1)))

    folder = s.glyph_folder("glyphen", 120)
    p = s.run(folder)
    wid = p.main_window()
    p.wait_cells(page(1, 50), "cells 1 to 50 showing g001.bmp to g050.bmp")
    shot = p.shot()

    for prop, want in (("WM_NAME", '"Orbisa"'), ("_NET_WM_NAME", '"Orbisa"'), ("_NET_WM_ICON_NAME", '"Orbisa V1.1"')):
        seen = s.prop(wid, prop)
        if not seen.endswith(" = " + want):
            raise Failure(f"{prop} = {want}", seen)

    g = s.geometry(wid)
    if g["w"] != CLIENT_W or not 15 <= g["h"] - CLIENT_H <= 40:
        raise Failure(f"a window {CLIENT_W} wide and {CLIENT_H} high below a menu bar", f"{g['w']} x {g['h']}")
    hints = s.prop(wid, "WM_NORMAL_HINTS")
    for kind in ("minimum", "maximum"):
        if f"program specified {kind} size: {g['w']} by {g['h']}" not in hints:
            raise Failure(f"a fixed size: {kind} {g['w']} by {g['h']}", hints)
    p.wait_centred(wid)

    # Cell 1's square exactly where the glyph lies centred on the raised button.
    x, y = cell_origin(1)
    square = [(14, 14, glyph_colour(1)), (25, 25, glyph_colour(1)), (13, 20, FACE), (26, 20, FACE),
              (20, 13, FACE), (20, 26, FACE), (0, 0, WHITE)]
    p.wait_pixels("the square of g001.bmp at 14 to 25 in cell 1, the button's light edge at 0",
                  [(x + dx, y + dy, c) for dx, dy, c in square])

    # Panel 0 holds the folder's path.
    width = text_width(p.ink(STATUS_PANEL0, shot))
    if not plausible_width(str(folder), width):
        raise Failure(f"the path {folder} in status panel 0", f"a text {width} pixels wide")
    # "120 Einträge" is "0 Einträge" with two more digits in front.
    grown = text_width(p.ink(LABEL1, shot)) - text_width(zero_label)
    if not 9 <= grown <= 16:
        raise Failure('the count label two digits wider than "0 Einträge"', f"{grown} pixels wider")


class ProgramTraced(Program):
    """One run of the program under strace, which writes its folder reads to `trace`."""

    def __init__(self, session, folder, trace):
        super().__init__(session, folder, ["strace", "-f", "-qq", "-y", "-e", "trace=getdents64,getdents", "-o",
                                           str(trace), session.args.program])
        self.traced = wait_for("the program started under strace", self._tracee)

    def _tracee(self):
        try:
            kids = Path(f"/proc/{self.proc.pid}/task/{self.proc.pid}/children").read_text().split()
        except OSError:
            kids = []
        return bool(kids), int(kids[0]) if kids else None

    def windows(self):
        return [w for w in self.s.windows() if w[2] == self.traced]


def folder_reads(trace, folder):
    """The getdents calls on `folder` in an strace output."""
    tag = f"<{os.path.realpath(folder)}>"
    return sum(1 for line in Path(trace).read_text().splitlines() if "getdents" in line and tag in line)


@case
def start_lists_its_folder_once_for_both_lists(s):
    folder = s.glyph_folder("einmal", 3)
    ls_trace, trace = s.tmp / "ls.strace", s.tmp / "orbisa.strace"
    subprocess.run(["strace", "-qq", "-y", "-e", "trace=getdents64,getdents", "-o", str(ls_trace), "ls", str(folder)],
                   stdout=subprocess.DEVNULL, check=True, timeout=TIMEOUT)
    if s.program:
        s.program.stop()
    p = s.program = ProgramTraced(s, folder, trace)
    p.main_window()
    p.wait_cells(page(1, 3), "cells 1 to 3 filled")
    ours, theirs = folder_reads(trace, folder), folder_reads(ls_trace, folder)
    if theirs == 0 or ours != theirs:
        raise Failure(f"the folder read as often as ls reads it ({theirs} getdents calls)", f"{ours} calls")


@case
def double_click_on_a_cell_copies_its_name(s):
    p = s.run(s.glyph_folder("glyphen", 3))
    p.main_window()
    p.wait_cells(page(1, 3), "cells 1 to 3 filled")
    path_panel = p.region(STATUS_PANEL0)
    x, y = cell_origin(2)
    p.click(x + 20, y + 20, repeat=2)
    wait_equal('"g002.bmp" on the clipboard', s.clipboard, "g002.bmp")
    time.sleep(2)  # the copy has to outlive its event
    if s.clipboard() != "g002.bmp":
        raise Failure('"g002.bmp" still on the clipboard 2 s later', repr(s.clipboard()))
    message = "Name wurde in das Clipboard übertragen..."
    width = text_width(p.ink(STATUS_PANEL0))
    if p.region(STATUS_PANEL0) == path_panel or not plausible_width(message, width):
        raise Failure(f'status panel 0 showing "{message}"', f"a text {width} pixels wide"
                      + (", the path still" if p.region(STATUS_PANEL0) == path_panel else ""))
    x, y = cell_origin(1)
    p.move(x + 20, y + 20)
    wait_for("the folder path back in status panel 0 after a hover",
             lambda: (p.region(STATUS_PANEL0) == path_panel, "another text"))


@case
def next_pages_forward_and_beeps_at_the_end(s):
    p = s.run(s.glyph_folder("glyphen", 120))
    p.main_window()
    p.wait_cells(page(1, 50), "the first page")
    bells = s.bell_count()
    p.click(*SB_NEXT)
    p.wait_cells(page(51, 100), "entries 51 to 100 after Next")
    p.click(*SB_NEXT)
    p.wait_cells(page(101, 120), "entries 101 to 120 after Next")
    if s.bell_count() != bells:
        raise Failure("no bell while Next finds entries", f"{s.bell_count() - bells} bells")
    before = p.region(GRID)
    p.click(*SB_NEXT)
    wait_for("a bell from Next on the last page", lambda: (s.bell_count() > bells, "no bell"))
    # Once a context menu opened beside the grid has come and gone, the
    # program has handled the click and painted whatever it changed.
    p.click(640, 315, button=3)
    menu = p.wait_popup()
    p.key("Escape")
    p.wait_gone(menu)
    if p.region(GRID) != before:
        raise Failure("the grid unchanged by Next on the last page", "a change")
    if s.bell_count() != bells + 1:
        raise Failure("one bell", f"{s.bell_count() - bells}")


@case
def double_click_in_the_file_list_starts_the_page_there(s):
    p = s.run(s.glyph_folder("glyphen", 120))
    p.main_window()
    p.wait_cells(page(1, 50), "the first page")
    p.click(*file_item(3), repeat=2)
    p.wait_cells(page(3, 52), "entries 3 to 52 after a double click on g003.bmp")


@case
def context_menu_cuts_a_glyph(s):
    left, right = (0xE0, 0x50, 0x20), (0x20, 0x50, 0xE0)
    p = s.run(s.folder("zwei", glyphs=[("zwei.bmp", [left, right])]))
    p.main_window()
    x, y = cell_origin(1)
    # Two images: the left one alone, centred.
    p.wait_pixels("the left image of zwei.bmp alone in cell 1", [(x + 20, y + 20, left), (x + 30, y + 20, FACE)])
    p.move(x + 20, y + 20)
    p.click(x + 20, y + 20, button=3)
    menu = p.wait_popup()
    p.key("Down", "Down", "Return")  # past "Glyph-Nummer" and the line to "1. Glyph"
    p.wait_gone(menu)
    p.wait_pixels('the whole bitmap in cell 1 after "1. Glyph"', [(x + 10, y + 20, left), (x + 28, y + 20, right)])


@case
def icon_filter_shows_the_icons(s):
    colours = [(0xE0, 0x20, 0x20), (0x20, 0xA0, 0x20), (0x20, 0x20, 0xE0)]
    folder = s.folder("symbole", glyphs=[("a.bmp", [glyph_colour(7)])],
                      icons=[(f"i{k}.ico", c) for k, c in enumerate(colours, 1)])
    p = s.run(folder)
    p.main_window()
    p.wait_cells([glyph_colour(7)], "the glyph a.bmp")
    choose_filter(p, 2)
    p.wait_cells(colours, 'i1.ico to i3.ico in cells 1 to 3 after "Icons (*.ICO)"')
    # Drawn at 32 x 32 from the cell's top-left, not stretched to the cell.
    x, y = cell_origin(1)
    p.wait_pixels("i1.ico at 0 to 31 in cell 1, the panel beyond",
                  [(x, y, colours[0]), (x + 31, y + 31, colours[0]), (x + 33, y + 20, FACE), (x + 20, y + 33, FACE)])


@case
def metafile_filter_stretches_the_pictures_over_their_cells(s):
    red, blue = (0xE0, 0x20, 0x20), (0x20, 0x20, 0xE0)
    # The second file is EMF+ under a WMF name: the reader goes by the content.
    folder = s.folder("metafiles", glyphs=[("a.bmp", [glyph_colour(7)])],
                      specs=[f"wmf m1.wmf {hexrgb(red)}", f"emfplus m2.wmf {hexrgb(blue)} FFFFFF"])
    p = s.run(folder)
    p.main_window()
    p.wait_cells([glyph_colour(7)], "the glyph a.bmp")
    choose_filter(p, 3)
    x1, y1 = cell_origin(1)
    x2, y2 = cell_origin(2)

    def near(c, want, tolerance):
        return all(abs(a - b) <= tolerance for a, b in zip(c, want))

    def probe():
        shot = p.shot()
        # Filled to the cell's edges, and shaded from the middle of the cell to white at its border.
        first = [p.pixel(x, y, shot) for x, y in ((x1 + 1, y1 + 1), (x1 + 38, y1 + 38), (x1 + 20, y1 + 20))]
        middle, rim = p.pixel(x2 + 20, y2 + 20, shot), p.pixel(x2 + 20, y2 + 1, shot)
        ok = all(c == red for c in first) and near(middle, blue, 24) and near(rim, WHITE, 40)
        return ok, f"cell 1 {[hexrgb(c) for c in first]}, cell 2 middle {hexrgb(middle)} and top {hexrgb(rim)}"

    wait_for('m1.wmf and m2.wmf stretched over cells 1 and 2 after "Windows-Metafiles (*.WMF)"', probe)


@case
def enhanced_metafile_filter_shows_the_emf_files(s):
    green, red = (0x20, 0xA0, 0x20), (0xE0, 0x20, 0x20)
    folder = s.folder("emf", glyphs=[("a.bmp", [glyph_colour(7)])],
                      specs=[f"emf e1.emf {hexrgb(green)}", f"wmf m1.wmf {hexrgb(red)}"])
    p = s.run(folder)
    p.main_window()
    p.wait_cells([glyph_colour(7)], "the glyph a.bmp")
    choose_filter(p, 6)
    # Only the .emf file, stretched over the cell: its left half green; the panel shows beside it.
    x, y = cell_origin(1)
    x2, y2 = cell_origin(2)
    p.wait_pixels('e1.emf over cell 1 and no second cell after "Erweiterte Metafiles (*.EMF)"',
                  [(x + 2, y + 2, green), (x + 2, y + 36, green), (x + 17, y + 20, green),
                   (x + 36, y + 20, FACE), (x2 + 20, y2 + 20, FACE)])


@case
def text_filter_shows_a_file_and_copies_its_text(s):
    lines = ["Erste Zeile", "Zweite Zeile mit ä", "Dritte Zeile"]
    data = (lines[0] + "\r\n" + lines[1] + "\n" + lines[2] + "\r").encode("cp1252")
    p = s.run(s.folder("texte", glyphs=[("a.bmp", [glyph_colour(7)])], files={"liesmich.txt": data}))
    p.main_window()
    p.wait_cells([glyph_colour(7)], "the glyph a.bmp")
    choose_filter(p, 4)
    p.wait_cells([], 'no cells after "Textdateien (*.TXT)"')
    p.click(*file_item(1), repeat=2)
    wait_equal("the text view over the grid showing liesmich.txt in 3 lines", lambda: text_view_lines(p), 3)
    copy_text(p, "g")
    wait_equal("the text's lines on the clipboard", lambda: (clipboard_text(s) or "").split("\n"), lines)


@case
def text_view_reaches_the_last_line_of_a_long_file_and_shows_utf8(s):
    long_lines = [f"Zeile {i}" for i in range(1, 50001)] + ["letzte Zeile"]
    utf8 = "Grüße aus Köln – 5 €"
    p = s.run(s.folder("lang", files={"a-lang.txt": "\r\n".join(long_lines).encode(),
                                      "b-utf8.txt": (utf8 + "\n").encode("utf-8")}))
    p.main_window()
    choose_filter(p, 4)
    p.wait_cells([], 'no cells after "Textdateien (*.TXT)"')
    x, y, w, h = TEXT_VIEW

    def shown():
        return p.pixel(x + w // 2, y + h // 2) == WHITE

    p.click(*file_item(1), repeat=2)
    wait_for("the text view over the grid", lambda: (shown(), "no white view"))
    top = p.region((x + 4, y + 4, 200, 60))
    p.click(x + 100, y + 50)  # the caret into the view
    p.key("ctrl+End", "shift+Home")

    def last_line_shown():
        shot = p.shot()
        if p.region((x + 4, y + 4, 200, 60), shot) == top:
            return False, "the view still at the top"
        # The lowest line with ink: the last, in the view's lower part.
        rows = [j for j in range(4, h - 20) if p.ink((x + 4, y + j, 200, 1), shot)]
        if not rows or rows[-1] < h // 2:
            return False, f"ink rows {rows[:3]}..{rows[-3:]}"
        return True, ""

    wait_for("the view scrolled to the last line", last_line_shown)
    copy_text(p, "m", at=(200, 100))  # "&Markierten Text in Zwischenablage einfügen"
    wait_equal("the last line, selected from its end to its start, on the clipboard", lambda: clipboard_text(s), "letzte Zeile")

    p.click(*file_item(2), repeat=2)
    copy_text(p, "g", at=(200, 100))
    wait_equal("the UTF-8 file's text on the clipboard", lambda: clipboard_text(s), utf8)
    ink = p.ink((x + 4, y + 4, w - 30, 14))
    if not plausible_width(utf8, text_width(ink)):
        raise Failure(f"one line of {len(utf8)} characters", f"a text {text_width(ink)} pixels wide")


@case
def rtf_document_shows_tabs_bullets_cells_and_footnotes_as_laid_out(s):
    rtf = (rb"{\rtf1\ansi\deff0{\fonttbl{\f0 Arial;}{\f1 Symbol;}}{\colortbl;\red32\green128\blue224;}"
           rb"\pard\tqr\tldot\tx4000 Kapitel\tab 7\par"
           rb"\pard{\pntext\f1\'B7\tab}{\*\pn\pnlvlblt\pnf1{\pntxtb\'B7}}\fi-360\li360 Punkt eins\par"
           rb"\pard Sichtbar{\v geheim} weiter{\super\chftn}{\footnote\pard{\super\chftn} Die Fu\'dfnote.}\par"
           rb"\trowd\clcbpat1\cellx3000\cellx5000 Blau\cell Wei\'df\cell\row\pard Ende\par}")
    p = s.run(s.folder("rtf", files={"bericht.txt": rtf}))
    p.main_window()
    choose_filter(p, 4)
    p.wait_cells([], 'no cells after "Textdateien (*.TXT)"')
    p.click(*file_item(1), repeat=2)
    x, y, w, h = TEXT_VIEW
    blue = (32, 128, 224)

    def shaded():
        shot = p.shot()
        ox, oy = shot.origin
        found = [(i, j) for j in range(0, 140, 2) for i in range(0, 300, 4)
                 if shot.px(ox + x + i, oy + y + j) == blue]
        return bool(found), "no pixel of the cell's shading"

    wait_for("the first cell shaded in the document's blue", shaded)
    # The right tab at 4,000 twips (267 pixels from the text's left): the 7 ends there, and the
    # dot leader fills the gap after "Kapitel".
    ink = p.ink((x + 4, y + 4, 400, 18))
    if not ink or not 255 <= ink[-1] <= 280:
        raise Failure("the first line's ink ending at the right tab, 255 to 280 pixels in", ink[-3:])
    gap = [i for i in ink if 90 <= i <= 230]
    if len(gap) < 20:
        raise Failure("a dot leader between the word and the number", f"{len(gap)} ink columns there")
    copy_text(p, "g")
    # The bullet as U+2022, the hidden text left out, the footnote at the end.
    wait_equal("the document's text on the clipboard", lambda: clipboard_text(s),
               "Kapitel\t7\n\u2022\tPunkt eins\nSichtbar weiter1\nBlau\nWei\u00df\nEnde\n1 Die Fu\u00dfnote.")


@case
def unreadable_bitmap_shows_the_error_box_before_the_window(s):
    first, third = glyph_colour(1), glyph_colour(3)
    folder = s.folder("kaputt", glyphs=[("a.bmp", [first]), ("c.bmp", [third])],
                      files={"b.bmp": b"Das ist kein Bild.\r\n"})
    p = s.run(folder)
    box = p.wait_window("Orbisa V1.1")
    if p.window_named("Orbisa"):
        raise Failure("no main window while the error box is up", "the main window mapped")
    p.key("Return")
    p.wait_gone(box)
    p.main_window()
    # a.bmp shown; b.bmp's cell visible and empty; c.bmp's cell hidden.
    p.wait_cells([first], "a.bmp in cell 1, nothing after it")
    p.wait_pixels("the light edge of cell 2's button, none of cell 3's",
                  [(*cell_origin(2), WHITE), (*cell_origin(3), FACE)])


@case
def about_box_is_modal(s):
    p = s.run(s.glyph_folder("glyphen", 120))
    p.main_window()
    p.wait_cells(page(1, 50), "the first page")
    p.focus()
    p.key("alt+h", "udiaeresis")  # "&Hilfe", "&Über..."
    box = p.wait_window("Über...")
    p.wait_centred(box)
    p.click(*SB_NEXT)
    g = s.geometry(box)
    s.xdotool("mousemove", g["x"] + 155 + 43, g["y"] + 153 + 12, "click", 1)  # the middle of OK, 86 x 25 at 155, 153
    p.wait_gone(box)
    if p.cell_colours() != page(1, 50):
        raise Failure("the first page still: the click while the about box was up did nothing", "another page")
    p.click(*SB_NEXT)
    p.wait_cells(page(51, 100), "entries 51 to 100 after Next with the about box closed")


class ProgramOn(Program):
    """One run of the program started on operands, as the desktop entry starts it on a file."""

    def __init__(self, session, operands):
        super().__init__(session, session.tmp, [session.args.program, *operands])


def run_on(s, *operands):
    if s.program:
        s.program.stop()
    s.program = ProgramOn(s, operands)
    return s.program


def selected_rows(p):
    """The rows of the file list's visible part that show the selection's colour."""
    shot = p.shot()
    x, y = FILE_LIST[0] + 120, FILE_LIST[1]  # right of the names, left of the scroll bar
    return [j for j in range(0, 92) if p.pixel(x, y + j, shot) == (0x00, 0x00, 0x80)]


@case
def started_on_a_glyph_file_the_page_starts_at_it_and_the_file_is_selected(s):
    folder = s.glyph_folder("glyphen", 120)
    p = run_on(s, folder / "g060.bmp")
    p.main_window()
    p.wait_cells(page(60, 109), "entries 60 to 109 when started on g060.bmp")
    rows = wait_for("one entry of the file list selected", lambda: (
        len(selected_rows(p)) in range(FILE_ITEM_H - 2, FILE_ITEM_H + 1), selected_rows(p)))
    # The selected entry is g060.bmp: double-clicked after a Next it brings its page back.
    p.click(*SB_NEXT)
    p.wait_cells(page(110, 120), "entries 110 to 120 after Next")
    p.click(FILE_LIST[0] + 40, FILE_LIST[1] + (rows[0] + rows[-1]) // 2, repeat=2)
    p.wait_cells(page(60, 109), "entries 60 to 109 after a double click on the selected entry")


@case
def started_on_a_text_file_the_text_view_shows_it(s):
    lines = ["Erste Zeile", "Zweite Zeile", "Dritte Zeile"]
    folder = s.folder("texte", glyphs=[("a.bmp", [glyph_colour(7)])],
                      files={"Liesmich.TXT": "\r\n".join(lines).encode(), "b.txt": b"andere Datei\r\n"})
    p = run_on(s, folder / "Liesmich.TXT")
    # The text view covers where main_window looks for the face colour.
    p.wid = p.wait_window("Orbisa")
    p.wait_centred(p.wid)
    wait_equal("the text view over the grid showing Liesmich.TXT in 3 lines", lambda: text_view_lines(p), 3)
    copy_text(p, "g")
    wait_equal("the lines of Liesmich.TXT on the clipboard", lambda: (clipboard_text(s) or "").split("\n"), lines)


@case
def without_a_display_the_program_ends_with_one_line_and_exit_code_1(s):
    # The suite's own display taken away, and one named that no server serves.
    number = next(n for n in range(90, 200) if not os.path.exists(f"/tmp/.X11-unix/X{n}"))
    for display, why in ((None, "DISPLAY und WAYLAND_DISPLAY sind nicht gesetzt"),
                         (f":{number}", f"keine Verbindung zu DISPLAY=:{number}")):
        env = {k: v for k, v in s.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        if display:
            env["DISPLAY"] = display
        r = subprocess.run([s.args.program, s.tmp], env=env, capture_output=True, timeout=TIMEOUT)
        want = f"orbisa: keine Anzeige: {why}\n"
        if (r.returncode, r.stderr.decode(errors="replace")) != (1, want):
            raise Failure(f"exit code 1 and {want!r}", f"{r.returncode} and {r.stderr.decode(errors='replace')!r}")


def splitter_rows(p):
    """Where the splitter lies: the rows of its bevel in a column of the side panel."""
    shot = p.shot()
    col = [p.pixel(SPLITTER_X, y, shot) for y in range(CLIENT_H - 19)]
    # The folder panel's shadow, the splitter's light, face and shadow, the file panel's light.
    bevel = [SHADOW, WHITE, FACE, SHADOW, WHITE]
    return [y for y in range(1, len(col) - 3) if col[y - 1:y + 4] == bevel]


@case
def splitter_stops_at_its_limits(s):
    p = s.run(s.glyph_folder("glyphen", 3))
    p.main_window()
    # The folder part is 176 high at start, 100 at least and 250 at most
    # after a drag; the splitter lies below it.
    wait_equal("the splitter below a folder part of 176", lambda: splitter_rows(p), [177])
    for start, to, height in ((178, 20, 100), (102, 300, 250)):
        p.drag(SPLITTER_X, start, to)
        wait_equal(f"the splitter below a folder part of {height} after a drag to {to}",
                   lambda: splitter_rows(p), [height + 1])
        # The file list fits the part below: its frame starts 6 below the panel's top.
        top = height + 4 + 6
        p.wait_pixels(f"the file list's frame from row {top}", [(SPLITTER_X, top - 1, FACE), (SPLITTER_X, top, SHADOW)])


MWM_FUNC_MINIMIZE, MWM_FUNC_MAXIMIZE = 0x8, 0x10


def window_prop(s, wid, name):
    """The value of a window property as xprop prints it, None when the window has none."""
    out = s.x("xprop", "-id", wid, name, check=False).strip()
    m = re.match(re.escape(name) + r"\([^)]*\)(?: = |: )(.*)", out, re.S)
    return m.group(1).strip() if m else None


def window_of(s, wid, name):
    """The window a WINDOW property points to."""
    m = re.search(r"window id # (0x[0-9a-f]+)", window_prop(s, wid, name) or "")
    return int(m.group(1), 16) if m else None


def motif_functions(s, wid):
    """The functions _MOTIF_WM_HINTS asks for, None when it restricts none."""
    words = [int(w, 16) for w in (window_prop(s, wid, "_MOTIF_WM_HINTS") or "").split(", ") if w]
    return words[1] if words and words[0] & 1 else None


def check_dialog_hints(s, box, owner, what):
    """A dialog transient for its owner that asks for neither a minimise nor a maximise button."""
    if window_of(s, box, "WM_TRANSIENT_FOR") != owner:
        raise Failure(f"{what} transient for {owner:#x}", window_prop(s, box, "WM_TRANSIENT_FOR"))
    functions = motif_functions(s, box)
    if functions is None or functions & (MWM_FUNC_MINIMIZE | MWM_FUNC_MAXIMIZE):
        raise Failure(f"{what}'s _MOTIF_WM_HINTS without minimise and maximise",
                      window_prop(s, box, "_MOTIF_WM_HINTS"))


def wm_state(s, wid):
    m = re.search(r"window state: (\w+)", s.x("xprop", "-id", wid, "WM_STATE", check=False))
    return m.group(1) if m else "none"


@case
def dialogs_stand_over_the_main_window_and_the_task_bar_shows_the_title(s):
    # Before the main window is on screen, the error box stands over the whole program, its client leader.
    p = s.run(s.folder("kaputt", files={"a.bmp": b"kein Bild"}))
    error_box = p.wait_window("Orbisa V1.1")
    check_dialog_hints(s, error_box, window_of(s, error_box, "WM_CLIENT_LEADER"), "the error box at start-up")
    p.key("Return")
    p.wait_gone(error_box)
    p.main_window()

    # Entry 51 is no bitmap: Next shows the error box over the main window.
    folder = s.folder("kaputt", glyphs=[(f"g{i:03}.bmp", [glyph_colour(i)]) for i in range(1, 51)],
                      files={"g051.bmp": b"kein Bild"})
    p = s.run(folder)
    wid = p.main_window()
    p.click(*SB_NEXT)
    error_box = p.wait_window("Orbisa V1.1")
    check_dialog_hints(s, error_box, wid, "the error box of Next")
    p.key("Return")
    p.wait_gone(error_box)

    # The main window: a minimise button but no maximise button, which openbox honours.
    functions = motif_functions(s, wid)
    if functions is None or functions & MWM_FUNC_MAXIMIZE or not functions & MWM_FUNC_MINIMIZE:
        raise Failure("the main window's _MOTIF_WM_HINTS with minimise and without maximise",
                      window_prop(s, wid, "_MOTIF_WM_HINTS"))
    if s.args.wm == "openbox":
        actions = window_prop(s, wid, "_NET_WM_ALLOWED_ACTIONS") or ""
        if "MAXIMIZE" in actions or "_NET_WM_ACTION_MINIMIZE" not in actions:
            raise Failure("openbox allowing the main window to minimise, not to maximise", actions)

    # Task bars: the client leader is named after the application's title; the class is the desktop entry's.
    leader = window_of(s, wid, "WM_CLIENT_LEADER")
    if leader is None or window_prop(s, leader, "_NET_WM_NAME") != '"Orbisa V1.1"':
        raise Failure('the client leader named "Orbisa V1.1"', leader and window_prop(s, leader, "_NET_WM_NAME"))
    entry = Path(__file__).resolve().parents[2] / "packaging" / "org.example.orbisa.desktop"
    wm_class = re.search(r"^StartupWMClass=(.*)$", entry.read_text(), re.M).group(1)
    seen = window_prop(s, wid, "WM_CLASS")
    if not seen or seen.split(", ")[-1] != f'"{wm_class}"':
        raise Failure(f"WM_CLASS of class {wm_class}, the desktop entry's StartupWMClass", seen)

    p.focus()
    p.key("alt+h", "udiaeresis")  # "&Hilfe", "&Über..."
    box = p.wait_window("Über...")
    check_dialog_hints(s, box, wid, "the about box")
    if s.args.wm != "openbox":
        return
    # Minimising the about box takes the main window with it, and both come back together.
    s.xdotool("windowminimize", box)
    wait_equal("the about box and the main window minimised together", lambda: (wm_state(s, box), wm_state(s, wid)),
               ("Iconic", "Iconic"))
    s.xdotool("windowactivate", wid)
    wait_equal("both back after the main window is activated", lambda: (wm_state(s, box), wm_state(s, wid)),
               ("Normal", "Normal"))
    p.wait_window("Über...")
    g = s.geometry(box)
    s.xdotool("mousemove", g["x"] + 155 + 43, g["y"] + 153 + 12, "click", 1)  # the middle of OK
    p.wait_gone(box)
    p.key("alt+d", "b")  # the main window takes the keyboard again: "&Datei", "&Beenden"
    code = p.exit_code("Alt+D, B after the about box came back")
    if code != 0:
        raise Failure("exit code 0", code)


def runs(colours):
    """A column's colours as runs: [colour, length]."""
    out = []
    for c in colours:
        if out and out[-1][0] == c:
            out[-1][1] += 1
        else:
            out.append([c, 1])
    return out


@case
def frame_edges_stay_at_scale_factors_of_one_and_a_half_and_two(s):
    # A column through the empty grid: Panel1's light top edge, Bevel1's
    # shadow top and light bottom edges, Panel1's shadow bottom edge, the face between.
    x_logical = 200
    faces = (7, 258, 37)
    for scale in (1.5, 2.0):
        s.env["QT_SCALE_FACTOR"] = str(scale)
        try:
            p = s.run(s.folder("leer"))
        finally:
            del s.env["QT_SCALE_FACTOR"]
        wid = p.wait_window("Orbisa")
        edge = (int(scale), int(scale) + (scale % 1 > 0))  # one pixel: the factor rounded down or up, in device pixels

        def probe():
            g = s.geometry(wid)
            x = g["x"] + round(x_logical * scale)
            if not 0 <= x < SCREEN_W or g["y"] < 0:
                return False, f"the window at {g['x']}, {g['y']}"
            shot = s.shot()
            column = runs(shot.px(x, y) for y in range(g["y"], min(g["y"] + g["h"], SCREEN_H)))
            want = [WHITE, FACE, SHADOW, FACE, WHITE, FACE, SHADOW]
            for i in range(len(column) - len(want) + 1):
                seen = column[i:i + len(want)]
                if [c for c, _ in seen] != want:
                    continue
                edges_ok = all(edge[0] <= n <= edge[1] for _, n in seen[0::2])
                faces_ok = all(abs(n - f * scale) <= 2 for (_, n), f in zip(seen[1::2], faces))
                if edges_ok and faces_ok:
                    return True, ""
                return False, f"edges and faces of {[n for _, n in seen]} device pixels"
            return False, "runs " + ", ".join(f"{hexrgb(c)} x {n}" for c, n in column[:12])

        wait_for(f"at {scale}: Panel1's and Bevel1's edges each {edge[0]} to {edge[1]} device pixels, "
                 f"the face between them {[f * scale for f in faces]}", probe)


# Walks the accessible tree of the application with the given process id:
# prints one JSON list of [depth, role, name, showing].
ATSPI_WALK = r"""
import json, sys
import pyatspi
out = []
def walk(a, depth):
    if a is None or depth > 12:
        return
    out.append([depth, a.getRoleName(), a.name, a.getState().contains(pyatspi.STATE_SHOWING)])
    for i in range(a.childCount):
        walk(a.getChildAtIndex(i), depth + 1)
for app in pyatspi.Registry.getDesktop(0):
    if app is not None and app.get_process_id() == int(sys.argv[1]):
        walk(app, 0)
print(json.dumps(out))
"""
ATSPI_PYTHON = "/usr/bin/python3"  # the interpreter Debian's python3-pyatspi is installed for


@case
def screen_reader_meets_named_cells_buttons_and_text_view(s):
    launcher = "/usr/libexec/at-spi-bus-launcher"
    if not (shutil.which("dbus-daemon") and os.access(launcher, os.X_OK)) or subprocess.run(
            [ATSPI_PYTHON, "-c", "import pyatspi"], capture_output=True).returncode != 0:
        raise Failure("dbus-daemon, at-spi2-core and python3-pyatspi (scripts/deps installs them)", "some missing")
    # A session bus of the case's own, the accessibility bus on it, and the program talking to it.
    bus = s.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                  stderr=subprocess.DEVNULL)
    saved = dict(s.env)
    s.env["DBUS_SESSION_BUS_ADDRESS"] = s._read_line(bus.stdout.fileno(), "the session bus's address")
    try:
        s.spawn([launcher, "--launch-immediately"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        s.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        colours = [(0xE0, 0x20, 0x20), (0x20, 0xA0, 0x20)]
        folder = s.folder("zugang", glyphs=[(f"g{i}.bmp", [glyph_colour(i)]) for i in (1, 2, 3)],
                          icons=[(f"i{k}.ico", c) for k, c in enumerate(colours, 1)],
                          files={"liesmich.txt": b"Erste Zeile\r\nZweite Zeile\r\n"})
        p = s.run(folder)
        walk_env = dict(s.env)
    finally:
        s.env.clear()
        s.env.update(saved)
    p.main_window()
    p.wait_cells(page(1, 3), "g1.bmp to g3.bmp in cells 1 to 3")

    def tree():
        r = subprocess.run([ATSPI_PYTHON, "-c", ATSPI_WALK, str(p.proc.pid)], env=walk_env, capture_output=True,
                           timeout=TIMEOUT)
        return json.loads(r.stdout) if r.returncode == 0 and r.stdout.strip() else []

    def shown(nodes, roles):
        return sorted(name for _, role, name, showing in nodes if showing and role in roles)

    buttons = ["Anfang", "Letzten 50  Glyphs", "Nächsten 50 Glyphs", "Programm-Ende...", "Vorherige 50 Glyphs"]

    def meets(what, roles, want):
        """Waits until the showing nodes of those roles are exactly the names wanted."""
        def probe():
            nodes = tree()
            seen = shown(nodes, roles)
            return seen == sorted(want), f"{seen}" if nodes else "no accessible tree of the program"

        wait_for(what, probe)

    meets("the five buttons by their hints and cells 1 to 3 by their files, no hidden cell",
          {"push button"}, buttons + ["g1.bmp", "g2.bmp", "g3.bmp"])
    meets("no picture in glyph mode", {"image"}, [])
    choose_filter(p, 2)
    p.wait_cells(colours, "i1.ico and i2.ico in cells 1 and 2")
    meets("the icons as pictures named by their files", {"image"}, ["i1.ico", "i2.ico"])
    meets("in picture mode, the buttons alone", {"push button"}, buttons)
    choose_filter(p, 2)  # two entries further down
    p.wait_cells([], 'no cells after "Textdateien (*.TXT)"')
    p.click(*file_item(1), repeat=2)
    meets("the text view named by what it shows", {"document frame"}, ["Erste Zeile"])
    meets("in text mode no cells", {"image", "push button"}, buttons)


def ink_box(shot, x, y, w, h):
    """Width and height of the dark pixels (text) in a rectangle of the screen."""
    cols = shot.ink_columns(x, y, w, h)
    rows = [j for j in range(h) if any(sum(shot.px(x + i, y + j)) < 200 for i in range(w))]
    return (cols[-1] - cols[0] + 1, rows[-1] - rows[0] + 1) if cols else (0, 0)


@case
def hint_shows_the_windows_face(s):
    p = s.run(s.glyph_folder("glyphen", 3))
    p.main_window()
    p.wait_cells(page(1, 3), "cells 1 to 3 filled")
    # The file list shows "g002.bmp" in the window's face; so must the hint of cell 2.
    ox, oy = p.origin()
    x, y = file_item(2)
    listed = ink_box(p.shot(), ox + FILE_LIST[0] + 4, oy + y - 7, 130, 14)  # inside the frame: the item alone
    cx, cy = cell_origin(2)
    p.move(cx + 20, cy + 20)
    hint = p.wait_popup()

    texts = []  # the text's sizes while the hint was up; it closes after 2.5 s

    def probe():
        g = s.geometry(hint)
        seen = ink_box(s.shot(), g["x"] + 2, g["y"] + 2, g["w"] - 4, g["h"] - 4)
        if seen != (0, 0):
            texts.append(seen)
        return seen == listed, f"the hint's text {texts[-1][0]} x {texts[-1][1]}" if texts else "no text in the hint"

    wait_for(f'the hint "g002.bmp" as wide and high as in the file list, {listed[0]} x {listed[1]}', probe)


@case
def quitting_ends_with_exit_code_0(s):
    def close_box(p):
        g = s.geometry(p.wid)
        if not g["top"]:  # no frame: send what a window manager's close box sends
            s.x(s.args.xclient, "close", p.wid)
            return
        # The title bar's last square is the close button.
        right, top = g["x"] + g["w"] + g["right"] - 1, g["y"] - g["top"]
        s.xdotool("mousemove", right - g["top"] // 2 - 1, top + g["top"] // 2, "click", 1)

    ways = (("Alt+D, B", lambda p: (p.focus(), p.key("alt+d", "b"))),
            ("the exit button", lambda p: p.click(*EXIT_BUTTON)),
            ("the close box", close_box))
    for way, act in ways:
        p = s.run(s.glyph_folder("glyphen", 3))
        p.main_window()
        p.wait_cells(page(1, 3), "cells 1 to 3 filled")
        act(p)
        asked = time.monotonic()
        code = p.exit_code(way)
        if code != 0:
            raise Failure(f"exit code 0 after {way}", code)
        # It takes some 20 ms; a second leaves room for a loaded machine.
        took = time.monotonic() - asked
        if took > 1.0:
            raise Failure(f"the process to end within 1 s after {way}", f"it took {took:.2f} s")


def run_cases(s, selected):
    failed = []
    for fn in CASES:
        name = fn.__name__
        if selected and not any(k in name for k in selected):
            continue
        t0 = time.monotonic()
        try:
            fn(s)
            print(f"PASS {name} ({time.monotonic() - t0:.1f} s)", flush=True)
        except Exception as e:
            shot = s.out / f"{name}.png"
            subprocess.run(["import", "-silent", "-window", "root", shot], env=s.env, timeout=TIMEOUT, check=False)
            detail = str(e) if isinstance(e, Failure) else traceback.format_exc().strip()
            print(f"FAIL {name} ({time.monotonic() - t0:.1f} s): {detail}\n     screenshot: {shot}", flush=True)
            failed.append(name)
        finally:
            if s.program:
                s.program.stop()
                s.program = None
    return failed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--wm", choices=("bare", "openbox"), default="bare")
    ap.add_argument("--program", required=True)
    ap.add_argument("--fixture", required=True)
    ap.add_argument("--xclient", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("cases", nargs="*", help="run only the cases whose names contain one of these")
    args = ap.parse_args()
    for tool in ("program", "fixture", "xclient", "out"):
        setattr(args, tool, os.path.abspath(getattr(args, tool)))

    tools = ["Xvfb", "setxkbmap", "xdotool", "xprop", "xwininfo", "xclip", "import"] + ["openbox"] * (args.wm == "openbox")
    missing = [t for t in tools if not shutil.which(t)]
    if missing:
        print(f"{args.wm}: missing {', '.join(missing)}; scripts/deps installs them", file=sys.stderr)
        return 1

    def end(signum, _frame):
        print(f"{args.wm}: stopped by signal {signum}", file=sys.stderr, flush=True)
        raise SystemExit(128 + signum)

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, end)
    t0 = time.monotonic()
    s = Session(args)
    try:
        s.start()
        failed = run_cases(s, args.cases)
    finally:
        s.stop()
    print(f"{args.wm}: {'all passed' if not failed else 'failed: ' + ', '.join(failed)} "
          f"in {time.monotonic() - t0:.1f} s" + (f"; the program's output is in {s.log}" if failed else ""), flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
