"""`orbisa FILE`: only the page from the file on is filled, so an unreadable file before it is never
reported and no error shows twice; the count shows; an RTF file by its name opens in the text view."""
import time

from harness import *  # noqa: F401,F403


def start_on(s, path):
    if s.program:
        s.program.stop()
    s.program = Program(s, s.tmp, [s.args.program, path])
    return s.program


@case
def started_on_a_file_an_unreadable_file_of_the_first_page_is_not_reported(s):
    folder = s.folder("anfang", glyphs=[(f"g{i:03}.bmp", [glyph_colour(i)]) for i in range(1, 61)],
                      files={"a.bmp": b"kein Bild"})
    p = start_on(s, folder / "g055.bmp")
    p.main_window()
    p.wait_cells(page(55, 60), "entries g055.bmp to g060.bmp")
    if p.window_named("Orbisa V1.1"):
        raise Failure("no error box: a.bmp is not on the page", "the error box")
    # "61 Einträge": two digits, where "0 Einträge" has one.
    p2 = s.run(s.folder("leer"))
    p2.main_window()
    zero = text_width(p2.ink(LABEL1))
    p = start_on(s, folder / "g055.bmp")
    p.main_window()
    p.wait_cells(page(55, 60), "entries g055.bmp to g060.bmp")
    grown = text_width(p.ink(LABEL1)) - zero
    if not 4 <= grown <= 8:
        raise Failure('the count label one digit wider than "0 Einträge"', f"{grown} pixels wider")


@case
def started_on_an_unreadable_file_its_error_shows_once(s):
    folder = s.folder("einmal", glyphs=[("c.bmp", [glyph_colour(3)])], files={"b.bmp": b"kein Bild"})
    p = start_on(s, folder / "b.bmp")
    box = p.wait_window("Orbisa V1.1")
    p.key("Return")
    p.wait_gone(box)
    p.main_window()
    # b.bmp's cell visible and empty, c.bmp's hidden: the page from b.bmp on, failed at b.bmp.
    p.wait_pixels("the light edge of cell 1's button, none of cell 2's",
                  [(*cell_origin(1), WHITE), (*cell_origin(2), FACE)])
    time.sleep(1)
    if p.window_named("Orbisa V1.1"):
        raise Failure("the error shown once", "a second error box")


@case
def rtf_files_by_their_name_in_the_eighth_filter_entry_and_on_the_command_line(s):
    rtf = rb"{\rtf1\ansi {\b Fett} und normal\par Zweite Zeile\par}"
    folder = s.folder("rtf", glyphs=[("a.bmp", [glyph_colour(2)])], files={"Brief.rtf": rtf, "b.txt": b"kein RTF"})
    p = s.run(folder)
    p.main_window()
    choose_filter(p, 7)
    p.click(*file_item(1), repeat=2)
    wait_equal("Brief.rtf in the text view, 2 lines", lambda: text_view_lines(p), 2)
    copy_text(p, "g")
    wait_equal("its text on the clipboard", lambda: (clipboard_text(s) or "").split("\n"), ["Fett und normal", "Zweite Zeile"])
    p = start_on(s, folder / "Brief.rtf")
    p.wid = p.wait_window("Orbisa")
    p.wait_centred(p.wid)
    wait_equal("orbisa Brief.rtf: the text view showing it, 2 lines", lambda: text_view_lines(p), 2)
