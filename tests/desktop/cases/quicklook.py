"""The quick look: Space over a cell or on the file list's selection, F3; each kind at its own size
against orbisa-picture's rendering of the file; zoom; its errors in its own window; closing."""
import subprocess
from collections import Counter

from harness import *  # noqa: F401,F403

CHECKER = 8  # the view's checkerboard: squares of 8 pixels from the picture's corner, white and grey
CHECKER_GREY = (0xCC, 0xCC, 0xCC)


def quick_look_name(file):
    return f"{file} – Schnellansicht"


def png_rgba(path):
    """(width, height, RGBA bytes) of a PNG file, read by ImageMagick."""
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, check=True, timeout=TIMEOUT)
    w, h = map(int, size.stdout.split())
    data = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], capture_output=True, check=True,
                          timeout=TIMEOUT).stdout
    return w, h, data


def checker(x, y):
    return CHECKER_GREY if (x // CHECKER + y // CHECKER) % 2 else WHITE


def over_checker(w, h, rgba):
    """The picture as the quick look shows it: over its checkerboard. Returns rows of (r, g, b) and
    whether each pixel is opaque."""
    rows, opaque = [], []
    for y in range(h):
        row, solid = [], []
        for x in range(w):
            r, g, b, a = rgba[(y * w + x) * 4:(y * w + x) * 4 + 4]
            bg = checker(x, y)
            row.append(tuple((c * a + k * (255 - a) + 127) // 255 for c, k in zip((r, g, b), bg)))
            solid.append(a == 255)
        rows.append(row)
        opaque.append(solid)
    return rows, opaque


def rendering(s, mode, path, *options):
    """orbisa-picture's rendering of the file over the checkerboard."""
    out = s.tmp / "rendering.png"
    r = subprocess.run([s.args.picture_tool, *options, mode, path, out], env=dict(s.env, QT_QPA_PLATFORM="offscreen"),
                       capture_output=True, timeout=60)
    if r.returncode != 0:
        raise Failure(f"orbisa-picture to draw {path}", r.stderr.decode(errors="replace"))
    return over_checker(*png_rgba(out))


def locate(shot, rect, rows, opaque, tolerance=0):
    """Where in `rect` of the screenshot the picture `rows` shows, each pixel within `tolerance`
    (exact where the picture is opaque); None when it is nowhere."""
    h, w = len(rows), len(rows[0])
    counts = Counter(c for row, solid in zip(rows, opaque) for c, o in zip(row, solid) if o)
    if not counts:
        raise RuntimeError("a picture without an opaque pixel cannot be located")
    anchor_colour = min(counts, key=counts.get)
    ay, ax = next((y, x) for y in range(h) for x in range(w) if opaque[y][x] and rows[y][x] == anchor_colour)
    rx, ry, rw, rh = rect
    needle = bytes(anchor_colour)
    for sy in range(ry + ay, min(ry + rh, shot.h) - (h - 1 - ay)):
        line = shot.data[(sy * shot.w + rx) * 3:(sy * shot.w + rx + rw) * 3]
        at = line.find(needle)
        while at >= 0:
            if at % 3 == 0:
                ox, oy = rx + at // 3 - ax, sy - ay
                if ox >= rx and ox + w <= rx + rw and all(
                        all(abs(a - b) <= (0 if opaque[y][x] else tolerance)
                            for a, b in zip(shot.px(ox + x, oy + y), rows[y][x]))
                        for y in range(h) for x in range(w)):
                    return ox, oy
            at = line.find(needle, at + 1)
    return None


def pick_filter(p, index):
    """Opens the filter box with the mouse and picks entry `index`, from the top of its list."""
    p.click(*FILTER_BOX)
    box = p.wait_popup()
    p.key("Home", *["Down"] * index, "Return")
    p.wait_gone(box)


def window_rect(s, wid):
    g = s.geometry(wid)
    return g["x"], g["y"], g["w"], g["h"]


def open_with_space(p, n, list_spot):
    """Gives the file list the keyboard without a selection (a click below its entries), then
    presses Space with the mouse over cell n."""
    p.click(*list_spot)
    x, y = cell_origin(n)
    p.move(x + 20, y + 20)
    p.key("space")


def wait_shown(p, file, rows, opaque, tolerance=0):
    """Waits for the quick look of `file` to show the picture `rows`; returns the window and where."""
    wid = p.wait_window(quick_look_name(file))

    def probe():
        shot = p.s.shot()
        at = locate(shot, window_rect(p.s, wid), rows, opaque, tolerance)
        return at is not None, at or "not in the window"

    return wid, wait_for(f"{file} in its quick look as orbisa-picture draws it", probe)


# Below the entries of a file list of four files or fewer, in either layout of the list.
LIST_BELOW = (FILE_LIST[0] + 40, FILE_LIST[1] + 74)


@case
def quick_look_shows_each_kind_as_the_file_draws_itself(s):
    specs = ["pattern muster.bmp 150 90", "alpha alpha.bmp 120 60 2040C0", "line linie.wmf",
             "icons symbol.ico 16:4:E02020 32:24:20A020 48:32:2020E0"]
    folder = s.folder("ansicht", specs=specs)
    p = s.run(folder)
    p.main_window()
    for filter_index, file, cell in ((1, "alpha.bmp", 1), (1, "muster.bmp", 2), (3, "linie.wmf", 1), (2, "symbol.ico", 1)):
        if filter_index != 1 or file == "alpha.bmp":
            pick_filter(p, filter_index)
        rows, opaque = rendering(s, "picture", folder / file)
        if file == "symbol.ico":
            # The tool draws an icon as its cell does; the quick look shows every image side by side.
            rows, opaque = icon_strip([(16, (0xE0, 0x20, 0x20)), (32, (0x20, 0xA0, 0x20)), (48, (0x20, 0x20, 0xE0))])
        open_with_space(p, cell, LIST_BELOW)
        wid, _ = wait_shown(p, file, rows, opaque, tolerance=2)
        transient = s.prop(wid, "WM_TRANSIENT_FOR")
        if not transient.endswith(f"window id # {hex(p.wid)}"):
            raise Failure("the quick look transient for the main window", transient)
        state = s.prop(wid, "_NET_WM_STATE")
        if "_NET_WM_STATE_MODAL" in state:
            raise Failure("a quick look that is not modal", state)
        p.key("Escape")
        p.wait_gone(wid)


def icon_strip(images):
    """An icon's images side by side, 8 pixels apart, over the checkerboard: (size, colour) each."""
    h = max(size for size, _ in images)
    w = sum(size for size, _ in images) + 8 * (len(images) - 1)
    rows = [[checker(x, y) for x in range(w)] for y in range(h)]
    opaque = [[False] * w for _ in range(h)]
    x0 = 0
    for size, colour in images:
        for y in range(size):
            for x in range(size):
                rows[y][x0 + x] = colour
                opaque[y][x0 + x] = True
        x0 += size + 8
    return rows, opaque


@case
def quick_look_zooms_a_metafile_played_afresh(s):
    folder = s.folder("zoom", specs=["line linie.wmf"])
    p = s.run(folder)
    p.main_window()
    choose_filter(p, 3)
    rows, opaque = rendering(s, "picture", folder / "linie.wmf")
    open_with_space(p, 1, LIST_BELOW)
    wid, _ = wait_shown(p, "linie.wmf", rows, opaque, tolerance=2)
    red = (0xFF, 0x00, 0x00)

    def across(middle_y):
        """The red run's length and the dark pixels of the row through the quick look's view."""
        shot = s.shot()
        x, y, w, h = window_rect(s, wid)
        line = [shot.px(x + i, middle_y) for i in range(w)]
        runs = [i for i, c in enumerate(line) if c == red]
        dark = [i for i, c in enumerate(line) if sum(c) < 200]
        return len(runs), dark

    for keys, zoom in ((["plus"], 1.5), (["plus"], 2), (["minus", "minus"], 1), (["plus", "plus", "plus"], 3), (["1"], 1)):
        p.key(*keys)

        def probe():
            x, y, w, h = window_rect(s, wid)
            red_run, dark = across(y + (h - 19) // 2)
            ok = red_run == round(24 * zoom) and 1 <= len(dark) <= 3
            return ok, f"a red run of {red_run} and {len(dark)} dark pixels"

        wait_for(f"the red quarter {round(24 * zoom)} pixels wide and the line one to three pixels wide at zoom "
                 f"{zoom}", probe)
    # Back at 1:1, the picture is the file's own rendering again.
    wait_shown(p, "linie.wmf", rows, opaque, tolerance=2)


@case
def quick_look_of_a_glyph_shows_its_images_enlarged(s):
    colours = [(0xE0, 0x30, 0x30), (0x30, 0xA0, 0x30), (0x30, 0x30, 0xE0), (0xA0, 0xA0, 0x30)]
    folder = s.folder("glyph", glyphs=[("vier.bmp", colours)])
    p = s.run(folder)
    p.main_window()
    p.wait_cells([colours[0]], "vier.bmp in cell 1")
    # The bitmap at its size: 64 x 16, opaque (its key is the button's matter).
    rows, opaque = rendering(s, "picture", folder / "vier.bmp")
    open_with_space(p, 1, LIST_BELOW)
    wid, _ = wait_shown(p, "vier.bmp", rows, opaque)
    # Its four images below it, each enlarged 8 times, the key transparent: 128 pixels a side, 8 apart.
    w, h = 4 * 128 + 3 * 8, 128
    strip = [[checker(x, y) for x in range(w)] for y in range(h)]
    solid = [[False] * w for _ in range(h)]
    for k, colour in enumerate(colours):
        for y in range(2 * 8, 14 * 8):
            for x in range(2 * 8, 14 * 8):
                strip[y][k * 136 + x] = colour
                solid[y][k * 136 + x] = True
    wait_shown(p, "vier.bmp", strip, solid)
    p.key("space")
    p.wait_gone(wid)


@case
def quick_look_from_anywhere_with_f3_and_for_text_files(s):
    lines = ["Erste Zeile", "Zweite Zeile", "Dritte Zeile"]
    folder = s.folder("texte", glyphs=[("a.bmp", [glyph_colour(3)])],
                      files={"Liesmich.TXT": "\r\n".join(lines).encode()})
    p = s.run(folder)
    p.main_window()
    p.wait_cells([glyph_colour(3)], "a.bmp in cell 1")
    # F3 with the drive box focused, over the cell: the glyph's quick look.
    p.click(*FILTER_BOX)
    box = p.wait_popup()
    p.key("Escape")
    p.wait_gone(box)
    x, y = cell_origin(1)
    p.move(x + 20, y + 20)
    p.key("F3")
    wid = p.wait_window(quick_look_name("a.bmp"))
    p.key("Escape")
    p.wait_gone(wid)
    # A text file: in the text view's rendering, lines of text in the window.
    choose_filter(p, 4)
    p.click(*file_item(1))
    p.key("space")
    wid = p.wait_window(quick_look_name("Liesmich.TXT"))

    def text_rows():
        shot = s.shot()
        x, y, w, h = window_rect(s, wid)
        rows = [j for j in range(4, 80) if shot.ink_columns(x + 4, y + j, 200, 1)]
        return sum(1 for a, b in zip([-9] + rows, rows) if b - a > 1)

    wait_equal("the three lines of Liesmich.TXT in the quick look", text_rows, 3)
    p.key("space")
    p.wait_gone(wid)


@case
def quick_look_shows_an_unreadable_file_in_its_own_window(s):
    folder = s.folder("kaputt", glyphs=[("a.bmp", [glyph_colour(1)])], files={"b.bmp": b"Das ist kein Bild."})
    p = s.run(folder)
    box = p.wait_window("Orbisa V1.1")  # the first page's own error, at b.bmp
    p.key("Return")
    p.wait_gone(box)
    p.main_window()
    p.wait_cells([glyph_colour(1), FACE], "a.bmp in cell 1, b.bmp's cell empty")
    open_with_space(p, 2, LIST_BELOW)
    wid = p.wait_window(quick_look_name("b.bmp"))

    def message():
        shot = s.shot()
        x, y, w, h = window_rect(s, wid)
        return shot.ink_columns(x, y + (h - 19) // 2 - 10, w, 20)

    ink = wait_for("the message in the quick look's window", lambda: (bool(message()), message() or "no text"))
    if not plausible_width("Bitmap ist ungültig.", ink[-1] - ink[0] + 1):
        raise Failure('"Bitmap ist ungültig." in the quick look', f"a text {ink[-1] - ink[0] + 1} pixels wide")
    if p.window_named("Orbisa V1.1"):
        raise Failure("no error box beside the quick look", "the error box")
    p.key("Escape")
    p.wait_gone(wid)


@case
def quick_look_of_a_huge_bitmap_fits_the_screen_and_shows_it_at_one_to_one(s):
    folder = s.folder("riesig", specs=["pattern klein.bmp 40 30", "huge riesig.bmp"])
    p = s.run(folder)
    p.main_window()
    choose_filter(p, 1)
    # A small file first: the window, centred for it, grows for the huge one and stays on the screen.
    open_with_space(p, 1, LIST_BELOW)
    wid = p.wait_window(quick_look_name("klein.bmp"))
    p.key("Escape")
    p.wait_gone(wid)
    open_with_space(p, 2, LIST_BELOW)
    wid = p.wait_window(quick_look_name("riesig.bmp"))
    def within():
        g = s.geometry(wid)
        return (g["x"] - g["left"] >= 0 and g["y"] - g["top"] >= 0 and g["x"] + g["w"] + g["right"] <= SCREEN_W
                and g["y"] + g["h"] + g["bottom"] <= SCREEN_H), g

    wait_for("the quick look within the screen", within)
    x, y, w, h = window_rect(s, wid)
    # Shrunk: the black top half over the red bottom half, both in view.
    spots = [(x + w // 2, y + (h - 19) // 4), (x + w // 2, y + 3 * (h - 19) // 4)]

    def halves():
        shot = s.shot()
        return [shot.px(*at) for at in spots]

    wait_equal("black above red in the shrunk picture", halves, [(0, 0, 0), (0xFF, 0, 0)])
    # 1:1 around the middle, where the red rows begin: the same rows, large.
    p.key("1")
    wait_equal("black above red at 1:1 around the picture's middle", halves, [(0, 0, 0), (0xFF, 0, 0)])
    p.key("Escape")
    p.wait_gone(wid)
