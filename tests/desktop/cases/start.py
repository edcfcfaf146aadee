"""Start-up: the first page, the folder read once, an unreadable file before the window, the start on a file, no display, quitting."""
import os
import subprocess
import time

from harness import *  # noqa: F401,F403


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
        # strace may fork a short-lived child of its own first, to probe what ptrace can do.
        try:
            kids = Path(f"/proc/{self.proc.pid}/task/{self.proc.pid}/children").read_text().split()
        except OSError:
            kids = []
        program = os.path.realpath(self.s.args.program)
        for kid in kids:
            try:
                if os.path.realpath(f"/proc/{kid}/exe") == program:
                    return True, int(kid)
            except OSError:
                pass
        return False, kids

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
    for display, why in ((None, "neither DISPLAY nor WAYLAND_DISPLAY is set"),
                         (f":{number}", f"cannot connect to DISPLAY=:{number}")):
        env = {k: v for k, v in s.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        if display:
            env["DISPLAY"] = display
        r = subprocess.run([s.args.program, s.tmp], env=env, capture_output=True, timeout=TIMEOUT)
        want = f"orbisa: no display: {why}\n"
        if (r.returncode, r.stderr.decode(errors="replace")) != (1, want):
            raise Failure(f"exit code 1 and {want!r}", f"{r.returncode} and {r.stderr.decode(errors='replace')!r}")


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
