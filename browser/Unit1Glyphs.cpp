// The pictures of the paging and exit buttons, drawn in the standard
// 16-colour palette.
#include "browser/Unit1.h"

using namespace vcl;

namespace {

// The standard 16-colour palette.
const uint32_t kPalette[16] = {0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080,
                               0xFF008080, 0xFFC0C0C0, 0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00,
                               0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};
enum { Black = 0, Maroon = 1, Silver = 7, Gray = 8, Yellow = 11, Aqua = 14, White = 15 };

struct Canvas16 {
    int width, height;
    std::vector<uint32_t> pixels;
    Canvas16(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h), kPalette[Silver]) {}
    void set(int x, int y, int colour) { pixels[size_t(y) * size_t(width) + size_t(x)] = kPalette[colour]; }
    void rect(int x1, int y1, int x2, int y2, int colour)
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
        for (int i = 0; i < n; ++i) c.set(left ? tip + (6 - n) + i : tip - (6 - n) - i, row, Black);
    }
    if (bar) c.rect(left ? tip - 1 : tip + 1, 5, left ? tip - 1 : tip + 1, 15, Black);
    button->Glyph()->SetPixels(c.width, c.height, c.pixels);
}

// A closed door, and beside it the same door in grey and white relief.
void door(TSpeedButton* button)
{
    Canvas16 c(32, 16);
    // The door: a dark red leaf in a black frame, a cyan pane, a yellow knob.
    c.rect(4, 1, 11, 14, Black);
    c.rect(5, 2, 10, 13, Maroon);
    c.rect(6, 3, 9, 6, Aqua);
    c.set(9, 9, Yellow);
    c.set(9, 8, Yellow);
    // The disabled look: outline and details in grey with a white edge.
    const int o = 16;
    for (int x = 4; x <= 11; ++x) {
        c.set(o + x, 1, Gray);
        c.set(o + x, 14, Gray);
        if (x + 1 <= 12) c.set(o + x + 1, 15, White);
    }
    for (int y = 1; y <= 14; ++y) {
        c.set(o + 4, y, Gray);
        c.set(o + 11, y, Gray);
        c.set(o + 12, y + 1, White);
    }
    for (int x = 6; x <= 9; ++x) {
        c.set(o + x, 3, Gray);
        c.set(o + x, 6, Gray);
        c.set(o + x + 1, 7, White);
    }
    c.set(o + 6, 4, Gray);
    c.set(o + 6, 5, Gray);
    c.set(o + 9, 4, Gray);
    c.set(o + 9, 5, Gray);
    c.set(o + 9, 8, Gray);
    c.set(o + 10, 9, White);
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
