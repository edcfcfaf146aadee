"""The first run: the sample folder that scripts/run starts in shows something for every entry of the filter box."""
import subprocess
import sys

from harness import *  # noqa: F401,F403

ERROR_BOX = "Orbisa V1.1"
FILTER_TEXT = (FILTER_BOX[0] - 62, FILTER_BOX[1] - 7, 130, 14)  # the text of the filter box's entry
FIRST_FILE = (FILE_LIST[0] + 6, FILE_LIST[1] + 4, 100, FILE_ITEM_H - 4)  # the file list's first entry, inside its border
CELLS = (16, 16, 490, 240)  # the grid's cells, without the paging buttons below, which a hint may cover


def steady(p, look, what):
    """Waits until look(shot) gives the same for two screenshots in a row; returns it."""
    looks = []

    def probe():
        looks.append(look(p.shot()))
        return len(looks) >= 2 and looks[-1] == looks[-2], f"{len(looks)} looks, still changing"

    wait_for(what, probe)
    return looks[-1]


def no_error_box(p, what):
    if p.window_named(ERROR_BOX):
        raise Failure(f"no error box {what}", "the error box")


def shows_something(p, cell, shot):
    """Whether the cell holds anything but the face colour inside its frame."""
    x, y = cell_origin(cell)
    return any(p.pixel(x + dx, y + dy, shot) != FACE for dx in range(6, 34, 2) for dy in range(6, 34, 2))


def in_text_view(p, shot):
    """Whether the text view is up, white, with ink in its first lines."""
    x, y, w, h = TEXT_VIEW
    # Mostly white: a formatted document's tables and pictures may cover any one spot.
    spots = [(x + 20 + i * (w - 60) // 7, y + 20 + j * (h - 40) // 4) for i in range(8) for j in range(5)]
    white = sum(p.pixel(sx, sy, shot) == WHITE for sx, sy in spots)
    return white * 2 > len(spots) and bool(p.ink((x + 4, y + 4, 200, 60), shot))


def first_file_shown(p, index):
    """Waits for the file double-clicked to show in cell 1 or in the text view; whether in the text view."""
    def probe():
        shot = p.shot()
        text = in_text_view(p, shot)
        return text or shows_something(p, 1, shot), text

    return wait_for(f"entry {index}'s first file shown in cell 1 or in the text view", probe)


def pages_to_the_end(s, p, index):
    """Pages forward until the bell rings at the last page, with no error box on the way."""
    def cells():
        return p.region(CELLS)

    before = cells()
    for _ in range(10):
        bells = s.bell_count()
        p.click(*SB_NEXT)

        def turned():
            no_error_box(p, f"on a later page of entry {index}")
            now = cells()
            return s.bell_count() > bells or now != before, now

        # The cells change when the page turns (or when the one before was still being drawn).
        before = wait_for(f"entry {index}'s next page, or a beep at its last", turned)
        if s.bell_count() > bells:
            return
    raise Failure(f"the last page of entry {index} within ten pages", "no beep")


@case
def sample_folder_shows_something_for_every_filter_entry(s):
    folder = s.tmp / "beispiel"
    subprocess.run([sys.executable, ROOT / "scripts" / "sample-folder.py", folder], check=True, timeout=120)
    if s.program:
        s.program.stop()
    # Started on the folder, as scripts/run starts it.
    p = s.program = Program(s, s.tmp, [s.args.program, folder])
    p.main_window()

    def entry(shot):
        """The filter box's text, and whether the file list shows a first entry."""
        return p.region(FILTER_TEXT, shot), bool(p.ink(FIRST_FILE, shot))

    # The entries the box holds at run time: from the first, one further down at a time, until the
    # text it shows no longer changes.
    texts = []
    shown, listed = steady(p, entry, "the filter box and the file list drawn")
    while True:
        index = len(texts)
        texts.append(shown)
        no_error_box(p, f"for entry {index}")
        if not listed:
            raise Failure(f"a file listed for entry {index} of the filter box", "an empty file list")
        # A double click on the first file shows it: the page starting with it, or the text view.
        p.click(*file_item(1), repeat=2)
        if not first_file_shown(p, index):
            pages_to_the_end(s, p, index)
        no_error_box(p, f"after entry {index}'s files were shown")

        choose_filter(p, 1)
        shown, listed = steady(p, entry, f"the filter box and the file list drawn after entry {index}")
        if shown == texts[-1]:
            break
        if shown in texts:
            raise Failure("each entry of the filter box showing a text of its own", f"entry {index + 1} as an earlier one")
    if len(texts) < 2:
        raise Failure("more than one entry in the filter box", "one")
