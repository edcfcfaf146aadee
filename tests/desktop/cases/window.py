"""The window and its dialogs: the about box, the splitter, the window manager's view, scale factors, the screen reader, hints."""
import json
import os
import re
import shutil
import subprocess
import sys

from harness import *  # noqa: F401,F403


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
    entry = ROOT / "packaging" / "org.example.orbisa.desktop"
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


LIGHT3D = (0xDF, 0xDF, 0xDF)
BLACK = (0, 0, 0)
# Across a raised cell above its glyph, and down it left of the glyph: the outer and inner light
# edges, the face, the inner shadow and the outer dark edge.
CELL_FRAME = [WHITE, LIGHT3D, FACE, SHADOW, BLACK]


@case
def cell_frames_are_equally_wide_at_scale_factors_of_one_and_a_quarter_and_one_and_three_quarters(s):
    # At these factors the cells stand at device positions of every fraction: each edge of each
    # cell on the screen is still the factor rounded, in device pixels.
    folder = s.glyph_folder("glyphen", 50)
    for scale in (1.25, 1.75):
        s.env["QT_SCALE_FACTOR"] = str(scale)
        try:
            p = s.run(folder)
        finally:
            del s.env["QT_SCALE_FACTOR"]
        wid = p.wait_window("Orbisa")
        unit = round(scale)

        def probe():
            g = s.geometry(wid)
            left, top = g["x"], g["y"] + g["h"] - round(CLIENT_H * scale)  # the client area, in device pixels
            shot = s.shot()
            lines = []  # (what, runs along it, how many whole cells it crosses on the screen)
            for r in range(5):
                y = top + round((16 + 50 * r + 8) * scale)
                xs = range(max(0, left), min(SCREEN_W, left + round(529 * scale)))
                on_screen = sum(1 for c in range(10) if xs.start <= left + (16 + 50 * c) * scale
                                and left + (56 + 50 * c) * scale < xs.stop)
                lines.append((f"row {r + 1}", runs(shot.px(x, y) for x in xs), on_screen))
            for c in range(10):
                x = left + round((16 + 50 * c + 8) * scale)
                if 0 <= x < SCREEN_W:
                    ys = range(max(0, top), min(SCREEN_H, top + round(262 * scale)))  # above the paging buttons
                    lines.append((f"column {c + 1}", runs(shot.px(x, y) for y in ys), 5))
            wrong = []
            for what, line, want in lines:
                frames = [line[i:i + 5] for i in range(len(line) - 4) if [c for c, _ in line[i:i + 5]] == CELL_FRAME]
                widths = [[n for _, n in f[:2] + f[3:]] for f in frames]
                if len(frames) != want or any(w != [unit] * 4 for w in widths):
                    wrong.append(f"{what}: {len(frames)} frames, edges {widths}")
            return not wrong, "; ".join(wrong[:3]) + (f" and {len(wrong) - 3} more" if len(wrong) > 3 else "")

        wait_for(f"at {scale}: every cell on the screen with its four edges {unit} device pixels each, "
                 "along each row and column of cells", probe)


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
