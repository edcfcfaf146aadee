#!/usr/bin/env python3
"""Paging as a user pages: in a folder of 300 bitmaps of 1024 x 1024 (in the
page cache), the time from a click on the next-page button to the next page
fully drawn (the window's pixels no longer change), against `nsxiv -t`
scrolling its thumbnails down one screen (Ctrl-j) on the same folder, each
on an X server of its own. nsxiv keeps no thumbnail cache here (its cache
folder cannot be made), so that both decode every picture they show. A page
of Orbisa holds 50 pictures, a screen of nsxiv in a window of 1024 x 768 35:
the ratio is given a page and a picture.

    bench/paging.py [build/orbisa] [--pages N]
"""
import argparse
import ctypes
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from startup import frame, start_xvfb, window_of, write_bmp  # noqa: E402

class FakeInput:
    """Input through the X server's XTest extension, sent at once: the time a page takes
    is then counted from the moment its click or key went out, whatever a tool would add."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for name in ("XFlush", "XCloseDisplay"):
            getattr(self.x11, name).argtypes = [ctypes.c_void_p]
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.d = self.x11.XOpenDisplay(display.encode())
        if not self.d:
            sys.exit(f"cannot open display {display}")

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.d, 0, x, y, 0)
        self.x11.XFlush(self.d)

    def click(self):
        self.xtst.XTestFakeButtonEvent(self.d, 1, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.d, 1, 0, 0)
        self.x11.XFlush(self.d)

    def key(self, *names):
        codes = [self.x11.XKeysymToKeycode(self.d, self.x11.XStringToKeysym(n.encode())) for n in names]
        for c in codes:
            self.xtst.XTestFakeKeyEvent(self.d, c, 1, 0)
        for c in reversed(codes):
            self.xtst.XTestFakeKeyEvent(self.d, c, 0, 0)
        self.x11.XFlush(self.d)

    def close(self):
        self.x11.XCloseDisplay(self.d)


CLIENT_H = 325  # the main window's client area, below its menu bar
SB_NEXT = (356, 284)  # the next-page button in the client area
ORBISA_PAGE, NSXIV_SCREEN = 50, 35


def settled(window, env, since, before, timeout=30.0):
    """The time of the window's last change after `since` from the frame `before`, once it
    has changed and then stayed the same for four looks in a row."""
    changed, last, stable = None, before, 0
    end = since + timeout
    while time.monotonic() < end:
        current = frame(window, env)
        if current != last:
            changed, last, stable = time.monotonic(), current, 0
        elif changed is not None:
            stable += 1
            if stable >= 4:
                return changed
        time.sleep(0.01)
    return None


def drawn(window, env, timeout=30.0):
    """Whether the window's pixels stay the same for four looks in a row."""
    last, stable = None, 0
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        current = frame(window, env)
        stable = stable + 1 if current and current == last else 0
        if stable >= 4:
            return True
        last = current
        time.sleep(0.05)
    return False


def run(command, folder, ready, turn, pages, env_extra):
    """Starts `command` on an X server of its own, waits for its window drawn, has
    ready(window, env, input) place the mouse or the focus, then times `pages` turns."""
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, **env_extra)
    env.pop("QT_QPA_PLATFORM", None)
    fake = None
    try:
        program = subprocess.Popen(command, cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = None
        start = time.monotonic()
        while not window and time.monotonic() - start < 30:
            window = window_of(program.pid, env)
            time.sleep(0.05)
        if not window or not drawn(window, env):
            sys.exit(f"{command[0]}: no window drawn")
        fake = FakeInput(display)
        ready(window, env, fake)
        if not drawn(window, env):
            sys.exit(f"{command[0]}: the window did not settle")
        times = []
        for _ in range(pages):
            before = frame(window, env)
            asked = time.monotonic()
            turn(fake)
            done = settled(window, env, asked, before)
            if done is None:
                sys.exit(f"{command[0]}: the page did not change")
            times.append(done - asked)
        program.kill()
        program.wait()
        return times
    finally:
        if fake:
            fake.close()
        xvfb.kill()
        xvfb.wait()


def orbisa_ready(window, env, fake):
    """The mouse over the next-page button."""
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=env, capture_output=True,
                              text=True).stdout
    g = dict(line.split("=") for line in geometry.split())
    fake.move(int(g["X"]) + SB_NEXT[0], int(g["Y"]) + int(g["HEIGHT"]) - CLIENT_H + SB_NEXT[1])


def nsxiv_ready(window, env, fake):
    subprocess.run(["xdotool", "windowfocus", window], env=env, check=True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("program", nargs="?", default=os.path.join(here, "..", "build", "orbisa"))
    parser.add_argument("--pages", type=int, default=5)
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool", "xwd", "nsxiv"):
        if not shutil.which(tool):
            sys.exit(f"paging.py needs {tool} (scripts/deps xvfb xdotool x11-apps nsxiv)")
    folder = tempfile.mkdtemp()
    try:
        for i in range(300):
            write_bmp(os.path.join(folder, f"bild{i:03d}.bmp"), 1024, i)
        pictures = sorted(os.listdir(folder))
        for name in pictures:  # into the page cache
            with open(os.path.join(folder, name), "rb") as f:
                f.read()
        rounds = {"orbisa": [], "nsxiv -t": []}
        for _ in range(3):
            rounds["orbisa"] += run([os.path.abspath(args.program)], folder, orbisa_ready, FakeInput.click,
                                    args.pages, {})
            rounds["nsxiv -t"] += run(["nsxiv", "-t", "-g", "1024x768"] + pictures, folder, nsxiv_ready,
                                      lambda fake: fake.key("Control_L", "j"), args.pages,
                                      {"XDG_CACHE_HOME": "/proc/orbisa-no-cache"})
        ours, theirs = rounds["orbisa"], rounds["nsxiv -t"]
        print(f"orbisa, a page of {ORBISA_PAGE}:      {min(ours):.3f} to {max(ours):.3f} s, median "
              f"{statistics.median(ours):.3f} s")
        print(f"nsxiv -t, a screen of {NSXIV_SCREEN}:   {min(theirs):.3f} to {max(theirs):.3f} s, median "
              f"{statistics.median(theirs):.3f} s")
        page = statistics.median(ours) / statistics.median(theirs)
        picture = page * NSXIV_SCREEN / ORBISA_PAGE
        print(f"orbisa / nsxiv (medians): {page:.2f} a page, {picture:.2f} a picture")
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
