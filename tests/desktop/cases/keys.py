"""The keyboard beyond the buttons and menus, sent with XTest: Ctrl with the page keys from any control,
Return in the file list, the context-menu key and Shift+F10, F5, and the keys in `orbisa --help`."""
import subprocess
import time

from harness import *  # noqa: F401,F403


@case
def ctrl_with_the_page_keys_pages_as_the_buttons_do(s):
    p = s.run(s.glyph_folder("glyphen", 120))
    p.main_window()
    p.wait_cells(page(1, 50), "the first page")
    steps = (("ctrl+Next", page(51, 100), 0), ("ctrl+Next", page(101, 120), 0), ("ctrl+Next", page(101, 120), 1),
             ("ctrl+Prior", page(51, 100), 1), ("ctrl+Home", page(1, 50), 1), ("ctrl+Prior", page(1, 50), 2),
             ("ctrl+End", page(71, 120), 2), ("ctrl+Prior", page(21, 70), 2))
    # From an empty spot of the window, then with the file list's entry 5 selected and focused.
    for focus in (lambda: p.focus(), lambda: p.click(*file_item(5))):
        p.click(296 + 12, 284)  # sbTop
        p.wait_cells(page(1, 50), "the first page after Top")
        focus()
        before = s.bell_count()
        for key, expected, bells in steps:
            p.key(key)
            p.wait_cells(expected, f"the page after {key}")
            wait_for(f"{bells} bells by now", lambda: (s.bell_count() - before == bells, s.bell_count() - before))


@case
def in_text_mode_the_text_view_keeps_ctrl_home_and_ctrl_end(s):
    text = "\r\n".join(f"Zeile {i}" for i in range(1, 300)).encode()
    p = s.run(s.folder("text", glyphs=[("a.bmp", [glyph_colour(1)])], files={"lang.txt": text}))
    p.main_window()
    choose_filter(p, 4)
    p.click(*file_item(1), repeat=2)
    wait_for("the text view showing lang.txt", lambda: (text_view_lines(p) is not None, "no text view"))
    x, y, w, h = TEXT_VIEW
    p.click(x + 100, y + 40)
    p.key("ctrl+Home")  # the caret at the start, where the last Ctrl+Home leaves it too
    time.sleep(0.3)
    top = p.region((x + 4, y + 4, 200, 60))
    bells = s.bell_count()
    p.key("ctrl+End")
    wait_for("the view at its end after Ctrl+End", lambda: (p.region((x + 4, y + 4, 200, 60)) != top, "the top still"))
    p.key("ctrl+Home")
    wait_for("the view at its top after Ctrl+Home", lambda: (p.region((x + 4, y + 4, 200, 60)) == top, "not the top"))
    p.key("ctrl+Next")
    if s.bell_count() != bells:
        raise Failure("no bell from the disabled paging keys", f"{s.bell_count() - bells} bells")


@case
def return_in_the_file_list_starts_the_page_there(s):
    p = s.run(s.glyph_folder("glyphen", 120))
    p.main_window()
    p.wait_cells(page(1, 50), "the first page")
    p.click(*file_item(3))
    p.key("Down", "Down", "Return")
    p.wait_cells(page(5, 54), "entries 5 to 54 after Return on g005.bmp")


@case
def the_context_menu_key_and_shift_f10_open_the_focused_controls_menu(s):
    left, right = (0xE0, 0x50, 0x20), (0x20, 0x50, 0xE0)
    p = s.run(s.folder("menue", glyphs=[("zwei.bmp", [left, right])], files={"a.txt": b"Ein Text"}))
    p.main_window()
    x, y = cell_origin(1)
    p.wait_pixels("the left image of zwei.bmp alone in cell 1", [(x + 20, y + 20, left), (x + 30, y + 20, FACE)])
    p.move(x + 20, y + 20)  # the hovered cell the window's menu acts on
    p.click(*file_item(1))
    p.key("Menu")
    menu = p.wait_popup()
    p.key("Down", "Down", "Return")  # past "Glyph-Nummer" and the line to "1. Glyph"
    p.wait_gone(menu)
    p.wait_pixels('the whole bitmap in cell 1 after "1. Glyph" from the context-menu key',
                  [(x + 10, y + 20, left), (x + 28, y + 20, right)])
    # In the text view, Shift+F10 opens the view's own menu: "&Gesamten Text in Zwischenablage einfügen".
    choose_filter(p, 4)
    p.click(*file_item(1), repeat=2)
    wait_for("the text view showing a.txt", lambda: (text_view_lines(p) is not None, "no text view"))
    p.click(TEXT_VIEW[0] + 100, TEXT_VIEW[1] + 100)
    p.key("shift+F10")
    menu = p.wait_popup()
    p.key("g")
    p.wait_gone(menu)
    wait_equal("the text on the clipboard from the view's menu", lambda: clipboard_text(s), "Ein Text")


@case
def f5_shows_the_files_that_appeared_and_drops_those_that_vanished(s):
    folder = s.glyph_folder("f5", 3)
    p = s.run(folder)
    p.main_window()
    p.wait_cells(page(1, 3), "cells 1 to 3")
    zero = text_width(p.ink(LABEL1))
    subprocess.run([s.args.fixture, folder], input=f"glyph g000.bmp {KEY} {hexrgb(glyph_colour(9))}".encode(),
                   check=True, timeout=TIMEOUT)
    (folder / "g002.bmp").unlink()
    for i in range(10, 20):
        subprocess.run([s.args.fixture, folder], input=f"glyph g{i:03}.bmp {KEY} {hexrgb(glyph_colour(i))}".encode(),
                       check=True, timeout=TIMEOUT)
    p.focus()
    p.key("F5")
    p.wait_cells([glyph_colour(9), glyph_colour(1), glyph_colour(3)] + page(10, 19),
                 "g000.bmp first, g002.bmp gone, g010.bmp to g019.bmp after F5")
    # "12 Einträge" is "3 Einträge" with one more digit.
    wait_for("the count one digit wider", lambda: (4 <= text_width(p.ink(LABEL1)) - zero <= 8,
                                                   text_width(p.ink(LABEL1)) - zero))


@case
def help_names_the_keys(s):
    r = subprocess.run([s.args.program, "--help"], capture_output=True, timeout=TIMEOUT)
    out = r.stdout.decode()
    for key in ("Ctrl+PageUp", "Ctrl+PageDown", "Ctrl+Home", "Ctrl+End", "Return", "Space", "F3", "F5", "Shift+F10"):
        if key not in out:
            raise Failure(f"{key} in orbisa --help", out)
