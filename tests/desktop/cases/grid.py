"""The grid: a cell's double-click, paging and its beeps, the file list's double-click, the context menu's cut."""
import time

from harness import *  # noqa: F401,F403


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
