"""Text mode: the text view of plain text and RTF, its copies."""

import os
import time

from harness import *  # noqa: F401,F403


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


def big_text_folder(s, name, size):
    """A folder with one sparse text file of `size` bytes: 100 lines, a hole of NULs
    (one line shown as boxes), then 50 lines and the last line with no line end."""
    folder = s.folder(name)
    with open(folder / "gross.txt", "wb") as f:
        f.write(b"".join(b"Zeile %d am Anfang\r\n" % i for i in range(1, 101)))
        f.truncate(size)
        f.seek(0, os.SEEK_END)
        f.write(b"\r\n" + b"".join(b"Zeile %d am Ende\r\n" % i for i in range(1, 51)) + b"letzte Zeile")
    return folder


@case
def text_view_shows_a_file_larger_than_256_mib_to_its_last_line(s):
    p = s.run(big_text_folder(s, "gross", 300 << 20))
    p.main_window()
    choose_filter(p, 4)
    p.wait_cells([], 'no cells after "Textdateien (*.TXT)"')
    p.click(*file_item(1), repeat=2)
    wait_for("the first lines of the file shown", lambda: ((text_view_lines(p) or 0) >= 8, text_view_lines(p)))
    x, y, w, h = TEXT_VIEW
    p.click(x + 100, y + 50)  # the caret into the view

    # The rest is indexed while the view is shown: Ctrl+End reaches the file's
    # end once the index does. What stands before the caret there is copied
    # (twelve characters, not the line of NULs the index may still be in).
    def end_copied():
        p.key("ctrl+End", *["shift+Left"] * 12)
        copy_text(p, "m", at=(200, 100))  # "&Markierten Text in Zwischenablage einfügen"
        text = clipboard_text(s)
        return text == "letzte Zeile", text

    wait_for("the file's last twelve characters before the caret at its end", end_copied, timeout=60)
    p.key("ctrl+End", "shift+Home")
    copy_text(p, "m", at=(200, 100))
    wait_equal("the last line, selected from its end to its start", lambda: clipboard_text(s), "letzte Zeile")
    p.key("Up", "End", "shift+Home")
    copy_text(p, "m", at=(200, 100))
    wait_equal("the line before it", lambda: clipboard_text(s), "Zeile 50 am Ende")


@case
def quitting_while_a_huge_text_file_is_indexed_ends_the_process_at_once(s):
    p = s.run(big_text_folder(s, "riesig", 10 << 30))
    p.main_window()
    choose_filter(p, 4)
    p.wait_cells([], 'no cells after "Textdateien (*.TXT)"')
    p.click(*file_item(1), repeat=2)
    wait_for("the first lines of the 10 GB file shown", lambda: ((text_view_lines(p) or 0) >= 8, text_view_lines(p)))
    p.focus()
    p.key("alt+d", "b")  # "&Datei", "&Beenden"
    asked = time.monotonic()
    code = p.exit_code("Alt+D, B while the file is indexed")
    if code != 0:
        raise Failure("exit code 0", code)
    took = time.monotonic() - asked
    if took > 1.0:
        raise Failure("the process to end within 1 s of Alt+D, B", f"it took {took:.2f} s")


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
