"""Dragging a filled cell out: its file as a file manager takes it (text/uri-list and the path as text),
read back by a drop target of its own; a click stays a click; a drop on the window does nothing."""
import select
import subprocess
import time
import urllib.parse

from harness import *  # noqa: F401,F403

TARGET = (40, 640, 940, 110)  # below the main window, framed or not


class DropTarget:
    """desktop_droptarget: a window that takes drops and prints what they hold."""

    def __init__(self, s):
        self.s = s
        self.proc = s.spawn([s.args.droptarget, *TARGET], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.out = b""
        self.read_until(b"ready\n", "the drop target to show")

    def read_until(self, end, what):
        deadline = time.monotonic() + TIMEOUT
        while end not in self.out:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.proc.stdout], [], [], left)[0]:
                raise Failure(what, self.out.decode(errors="replace") or "nothing")
            chunk = self.proc.stdout.read1(4096)
            if not chunk:
                raise Failure(what, "the drop target ended")
            self.out += chunk

    def drop(self):
        """The formats of the next drop: {format: bytes}."""
        self.read_until(b"dropped\n", "a drop on the drop target")
        text, _, self.out = self.out.partition(b"dropped\n")
        formats = {}
        for line in text.decode().splitlines():
            if line.startswith("format "):
                _, name, data = (line.split(" ", 2) + [""])[:3]
                formats[name] = bytes.fromhex(data)
        return formats

    def stop(self):
        self.proc.kill()
        self.proc.wait(TIMEOUT)


def drag_to(p, x, y, to):
    """Left button down on the client area's (x, y), moved in steps to the screen's `to`, released."""
    ox, oy = p.origin()
    p.s.xdotool("mousemove", ox + x, oy + y, "mousedown", 1)
    sx, sy = ox + x, oy + y
    for k in range(1, 13):
        p.s.xdotool("mousemove", sx + (to[0] - sx) * k // 12, sy + (to[1] - sy) * k // 12)
        time.sleep(0.03)
    time.sleep(0.2)
    p.s.xdotool("mouseup", 1)


@case
def dragging_a_cell_out_drags_its_file(s):
    folder = s.folder("ziehen", glyphs=[("a.bmp", [glyph_colour(1)]), ("zwei+drei.bmp", [glyph_colour(2)])])
    p = s.run(folder)
    p.main_window()
    p.wait_cells([glyph_colour(1), glyph_colour(2)], "cells 1 and 2")
    target = DropTarget(s)
    try:
        x, y = cell_origin(2)
        drag_to(p, x + 20, y + 20, (TARGET[0] + TARGET[2] // 2, TARGET[1] + TARGET[3] // 2))
        formats = target.drop()
        path = str(folder / "zwei+drei.bmp")
        uri = "file://" + urllib.parse.quote(path)
        if formats.get("text/uri-list", b"").decode().strip() != uri:
            raise Failure(f"text/uri-list {uri}", formats)
        if formats.get("text/plain", b"").decode() != path:
            raise Failure(f"text/plain {path}", formats)
        # The press that began the drag was no click: cell 2 is up, its face not checkered.
        x, y = cell_origin(2)
        p.wait_pixels("cell 2 up after the drag", [(x + 3, y + 3, FACE), (x + 4, y + 3, FACE)])
        # A press and release without a move is the click: the cell goes down.
        p.click(x + 20, y + 20)
        wait_for("cell 2 down after a click (its face checkered)",
                 lambda: (p.pixel(x + 3, y + 3) != p.pixel(x + 4, y + 3), p.pixel(x + 3, y + 3)))
    finally:
        target.stop()


@case
def a_cell_dropped_on_the_window_does_nothing(s):
    p = s.run(s.glyph_folder("glyphen", 60))
    p.main_window()
    p.wait_cells(page(1, 50), "the first page")
    before = p.region(GRID)
    x, y = cell_origin(3)
    ox, oy = p.origin()
    for to in ((ox + cell_origin(30)[0] + 20, oy + cell_origin(30)[1] + 20), (ox + FILE_LIST[0] + 40, oy + FILE_LIST[1] + 40)):
        drag_to(p, x + 20, y + 20, to)
        time.sleep(0.3)
    p.move(640, 315)
    wait_for("the grid as it was", lambda: (p.region(GRID) == before, "a change"))
    if p.window_named("Orbisa V1.1"):
        raise Failure("no error box", "an error box")
    if p.proc.poll() is not None:
        raise Failure("the program still running", f"it ended with {p.proc.returncode}")
