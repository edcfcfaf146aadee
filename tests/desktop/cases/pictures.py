"""Picture mode: icons, metafiles and enhanced metafiles in their cells."""

from harness import *  # noqa: F401,F403


@case
def icon_filter_shows_the_icons(s):
    colours = [(0xE0, 0x20, 0x20), (0x20, 0xA0, 0x20), (0x20, 0x20, 0xE0)]
    folder = s.folder("symbole", glyphs=[("a.bmp", [glyph_colour(7)])],
                      icons=[(f"i{k}.ico", c) for k, c in enumerate(colours, 1)])
    p = s.run(folder)
    p.main_window()
    p.wait_cells([glyph_colour(7)], "the glyph a.bmp")
    choose_filter(p, 2)
    p.wait_cells(colours, 'i1.ico to i3.ico in cells 1 to 3 after "Icons (*.ICO)"')
    # Drawn at 32 x 32 from the cell's top-left, not stretched to the cell.
    x, y = cell_origin(1)
    p.wait_pixels("i1.ico at 0 to 31 in cell 1, the panel beyond",
                  [(x, y, colours[0]), (x + 31, y + 31, colours[0]), (x + 33, y + 20, FACE), (x + 20, y + 33, FACE)])


@case
def metafile_filter_stretches_the_pictures_over_their_cells(s):
    red, blue = (0xE0, 0x20, 0x20), (0x20, 0x20, 0xE0)
    # The second file is EMF+ under a WMF name: the reader goes by the content.
    folder = s.folder("metafiles", glyphs=[("a.bmp", [glyph_colour(7)])],
                      specs=[f"wmf m1.wmf {hexrgb(red)}", f"emfplus m2.wmf {hexrgb(blue)} FFFFFF"])
    p = s.run(folder)
    p.main_window()
    p.wait_cells([glyph_colour(7)], "the glyph a.bmp")
    choose_filter(p, 3)
    x1, y1 = cell_origin(1)
    x2, y2 = cell_origin(2)

    def near(c, want, tolerance):
        return all(abs(a - b) <= tolerance for a, b in zip(c, want))

    def probe():
        shot = p.shot()
        # Filled to the cell's edges, and shaded from the middle of the cell to white at its border.
        first = [p.pixel(x, y, shot) for x, y in ((x1 + 1, y1 + 1), (x1 + 38, y1 + 38), (x1 + 20, y1 + 20))]
        middle, rim = p.pixel(x2 + 20, y2 + 20, shot), p.pixel(x2 + 20, y2 + 1, shot)
        ok = all(c == red for c in first) and near(middle, blue, 24) and near(rim, WHITE, 40)
        return ok, f"cell 1 {[hexrgb(c) for c in first]}, cell 2 middle {hexrgb(middle)} and top {hexrgb(rim)}"

    wait_for('m1.wmf and m2.wmf stretched over cells 1 and 2 after "Windows-Metafiles (*.WMF)"', probe)


@case
def enhanced_metafile_filter_shows_the_emf_files(s):
    green, red = (0x20, 0xA0, 0x20), (0xE0, 0x20, 0x20)
    folder = s.folder("emf", glyphs=[("a.bmp", [glyph_colour(7)])],
                      specs=[f"emf e1.emf {hexrgb(green)}", f"wmf m1.wmf {hexrgb(red)}"])
    p = s.run(folder)
    p.main_window()
    p.wait_cells([glyph_colour(7)], "the glyph a.bmp")
    choose_filter(p, 6)
    # Only the .emf file, stretched over the cell: its left half green; the panel shows beside it.
    x, y = cell_origin(1)
    x2, y2 = cell_origin(2)
    p.wait_pixels('e1.emf over cell 1 and no second cell after "Erweiterte Metafiles (*.EMF)"',
                  [(x + 2, y + 2, green), (x + 2, y + 36, green), (x + 17, y + 20, green),
                   (x + 36, y + 20, FACE), (x2 + 20, y2 + 20, FACE)])
