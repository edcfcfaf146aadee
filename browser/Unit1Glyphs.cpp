// The pictures of the paging and exit buttons, drawn in the standard
// 16-colour palette.
#include "browser/Unit1.h"

using namespace vcl;

namespace {

// Pixels in the colours of the standard palette, on light grey.
struct Canvas16 {
    int width, height;
    std::vector<uint32_t> pixels;
    Canvas16(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h), 0xFF000000u | clSilver) {}
    void set(int x, int y, TColor colour) { pixels[size_t(y) * size_t(width) + size_t(x)] = 0xFF000000u | colour; }
    void rect(int x1, int y1, int x2, int y2, TColor colour)
    {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) set(x, y, colour);
    }
};

// A solid black head 6 wide and 11 high in rows 5 to 15, pointing left or
// right, optionally with a bar touching its tip.
void arrow(TSpeedButton* button, bool left, bool bar)
{
    Canvas16 c(20, 20);
    const int tip = left ? (bar ? 8 : 7) : (bar ? 11 : 12);
    for (int d = -5; d <= 5; ++d) {
        const int row = 10 + d;
        const int n = 6 - (d < 0 ? -d : d);  // pixels in this row
        // The row's pixels run from its own start towards the base, 5 columns from the tip.
        for (int i = 0; i < n; ++i) c.set(left ? tip + (6 - n) + i : tip - (6 - n) - i, row, clBlack);
    }
    if (bar) c.rect(left ? tip - 1 : tip + 1, 5, left ? tip - 1 : tip + 1, 15, clBlack);
    button->Glyph()->SetPixels(c.width, c.height, c.pixels);
}

// A closed door, and beside it the same door in grey and white relief.
void door(TSpeedButton* button)
{
    Canvas16 c(32, 16);
    // The door: a dark red leaf in a black frame, a cyan pane, a yellow knob.
    c.rect(4, 1, 11, 14, clBlack);
    c.rect(5, 2, 10, 13, clMaroon);
    c.rect(6, 3, 9, 6, clAqua);
    c.set(9, 9, clYellow);
    c.set(9, 8, clYellow);
    // The disabled look: outline and details in grey with a white edge.
    const int o = 16;
    for (int x = 4; x <= 11; ++x) {
        c.set(o + x, 1, clGray);
        c.set(o + x, 14, clGray);
        if (x + 1 <= 12) c.set(o + x + 1, 15, clWhite);
    }
    for (int y = 1; y <= 14; ++y) {
        c.set(o + 4, y, clGray);
        c.set(o + 11, y, clGray);
        c.set(o + 12, y + 1, clWhite);
    }
    for (int x = 6; x <= 9; ++x) {
        c.set(o + x, 3, clGray);
        c.set(o + x, 6, clGray);
        c.set(o + x + 1, 7, clWhite);
    }
    c.set(o + 6, 4, clGray);
    c.set(o + 6, 5, clGray);
    c.set(o + 9, 4, clGray);
    c.set(o + 9, 5, clGray);
    c.set(o + 9, 8, clGray);
    c.set(o + 10, 9, clWhite);
    button->Glyph()->SetPixels(c.width, c.height, c.pixels);
}

}  // namespace

void TForm1::loadGlyphs()
{
    arrow(sbTop, true, true);
    arrow(sbPrev, true, false);
    arrow(SBNext, false, false);
    arrow(SBEnd, false, true);
    door(SpeedButton3);
}
