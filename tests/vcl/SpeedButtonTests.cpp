/*
 * Tests how a speed button picks, frames and shifts the images cut from its glyph strip for the
 * up, held, down and disabled states, and how buttons that share a group index keep at most one
 * down. The helpers build a strip of coloured squares on the key colour, lay buttons out on a
 * panel, send synthesised left-button mouse events straight to a button's widget, and read pixels
 * from a grab of that widget. Each test builds its own Buttons, so no state carries from one test
 * to the next.
 */
#include "vcl/Buttons.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"

#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

using namespace vcl;

namespace {

const QRgb kKey = 0xFF00FF;  // the transparent colour of these glyphs

// A glyph of `images` 16 x 16 images side by side, image i a filled 8 x 8
// square of colours[i] at (4,4) on the key colour.
QImage strip(const std::vector<QRgb>& colours)
{
    // Each image is 16 columns wide, so four colours give a 64 x 16 strip.
    QImage img(16 * int(colours.size()), 16, QImage::Format_RGB32);
    img.fill(kKey);
    for (size_t i = 0; i < colours.size(); ++i)
        for (int y = 4; y < 12; ++y)
            for (int x = 4; x < 12; ++x) img.setPixel(int(i) * 16 + x, y, 0xFF000000 | colours[i]);
    return img;
}

// The panel is declared before the vector, so the buttons are destroyed first and their parent is
// still alive when they go.
struct Buttons {
    TPanel panel{nullptr};
    std::vector<std::unique_ptr<TSpeedButton>> buttons;
    explicit Buttons(int n, int size = 40)
    {
        panel.SetBounds(0, 0, 300, 60);
        for (int i = 0; i < n; ++i) {
            auto b = std::make_unique<TSpeedButton>(nullptr);
            b->SetParent(&panel);
            // Buttons sit 50 pixels apart from x = 10, so three 40-pixel buttons end at 150,
            // inside the 300-pixel panel.
            b->SetBounds(10 + i * 50, 10, size, size);
            // Every button starts in group 1, so putting one down releases the others.
            b->SetGroupIndex(1);
            buttons.push_back(std::move(b));
        }
    }
    TSpeedButton& operator[](int i) { return *buttons[size_t(i)]; }
};

void mouse(TSpeedButton& b, QEvent::Type type, QPoint at = QPoint(5, 5))
{
    QWidget* w = b.Widget();
    // Every event but a release reports the left button as held.
    const bool down = type != QEvent::MouseButtonRelease;
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

QRgb at(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

// Where the centre of the glyph's square lands on a 40 x 40 button.
QRgb centre(TSpeedButton& b) { return at(b.Widget()->grab().toImage(), 20, 20); }

}  // namespace

TEST(SpeedButton, ShowsTheImageOfItsStateWithTheKeyColourTransparent)
{
    Buttons g(1);
    TSpeedButton& b = g[0];
    const std::vector<QRgb> colours = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000};
    b.Glyph()->SetImage(strip(colours));
    b.SetNumGlyphs(4);

    QImage up = b.Widget()->grab().toImage();
    EXPECT_EQ(at(up, 20, 20), 0xFF0000u) << "up: the first image";
    EXPECT_EQ(at(up, 13, 13), clBtnFace) << "the key colour shows the face";
    // On a 40-pixel button the 16-pixel image starts at (40 - 16) / 2 = 12, and its square is 4
    // pixels in from that edge.
    EXPECT_EQ(at(up, 16, 16), 0xFF0000u) << "centred: the square spans 16 to 23";
    EXPECT_EQ(at(up, 24, 24), clBtnFace);
    EXPECT_EQ(at(up, 0, 0), clBtnHighlight) << "raised frame";
    EXPECT_EQ(at(up, 39, 39), cl3DDkShadow);

    mouse(b, QEvent::MouseButtonPress);
    EXPECT_EQ(centre(b), 0x0000FFu) << "held: the third image";
    QImage held = b.Widget()->grab().toImage();
    EXPECT_EQ(at(held, 0, 0), clBtnShadow) << "pushed frame";
    // Pushed, the square moves from 16..23 to 17..24, so (24,24) turns blue and (16,16) shows the
    // face.
    EXPECT_EQ(at(held, 24, 24), 0x0000FFu) << "moved one pixel right and down";
    EXPECT_EQ(at(held, 16, 16), clBtnFace);

    mouse(b, QEvent::MouseButtonRelease);
    // The checks on the down image only make sense if the release left the button down.
    ASSERT_TRUE(b.Down());
    QImage down = b.Widget()->grab().toImage();
    EXPECT_EQ(at(down, 20, 20), 0x000000u) << "down: the fourth image";
    // The face of a cell that stays down is a checkerboard of face and highlight.
    EXPECT_NE(at(down, 5, 5), at(down, 6, 5));
    EXPECT_EQ(at(down, 5, 5), at(down, 6, 6));
    for (QRgb p : {at(down, 5, 5), at(down, 6, 5)}) EXPECT_TRUE(p == clBtnFace || p == clBtnHighlight);

    b.SetEnabled(false);
    // The button is still down here, so the disabled image takes precedence over the down one.
    EXPECT_EQ(centre(b), 0x00FF00u) << "disabled: the second image";
}

TEST(SpeedButton, FewerImagesFallBackToTheFirst)
{
    struct Case {
        int images;
        QRgb held, down;
    };
    // With one or two images, both held and down fall back to the first image; with three, held
    // uses the third image and down, having no fourth, uses the first.
    const Case cases[] = {{1, 0xFF0000, 0xFF0000}, {2, 0xFF0000, 0xFF0000}, {3, 0x0000FF, 0xFF0000}};
    const std::vector<QRgb> all = {0xFF0000, 0x00FF00, 0x0000FF};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.images);
        Buttons g(1);
        TSpeedButton& b = g[0];
        b.Glyph()->SetImage(strip(std::vector<QRgb>(all.begin(), all.begin() + c.images)));
        b.SetNumGlyphs(c.images);
        mouse(b, QEvent::MouseButtonPress);
        EXPECT_EQ(centre(b), c.held);
        mouse(b, QEvent::MouseButtonRelease);
        // (21,21) falls inside the square whether it sits at 16..23 or is shifted to 17..24.
        EXPECT_EQ(at(b.Widget()->grab().toImage(), 21, 21), c.down);
    }
}

TEST(SpeedButton, CutsByWidthAndIgnoresColumnsLeftOver)
{
    Buttons g(1);
    TSpeedButton& b = g[0];
    QImage img = strip({0xFF0000, 0x00FF00});
    // 33 / 2 = 16 columns per image; the odd last column is dropped.
    b.Glyph()->SetImage(img.copy(0, 0, 33, 16));  // one column over two images
    b.SetNumGlyphs(2);
    EXPECT_EQ(b.CurrentImage().width(), 16);
    b.SetNumGlyphs(9);
    EXPECT_EQ(b.NumGlyphs(), 4) << "more than four counts as four";
    // 33 / 4 = 8 columns per image.
    EXPECT_EQ(b.CurrentImage().width(), 8);
    b.Glyph()->SetImage(QImage(3, 16, QImage::Format_RGB32));
    // 3 / 4 = 0 columns per image.
    EXPECT_TRUE(b.CurrentImage().isNull()) << "images under a pixel wide: only the face";
    b.SetGlyph(nullptr);
    EXPECT_TRUE(b.Glyph()->Empty());
    EXPECT_EQ(b.NumGlyphs(), 4) << "emptying the glyph keeps the number of images";
}

TEST(SpeedButton, GroupKeepsOneDownAndDoubleClicksReachOnlyADownButton)
{
    Buttons g(3);
    int doubles = 0;
    for (int i = 0; i < 3; ++i) g[i].OnDblClick = [&](TObject*) { ++doubles; };
    mouse(g[0], QEvent::MouseButtonPress);
    mouse(g[0], QEvent::MouseButtonRelease);
    // Only the first click puts the button down; the double click then reaches a button that is
    // already down.
    mouse(g[0], QEvent::MouseButtonDblClick);
    mouse(g[0], QEvent::MouseButtonRelease);
    EXPECT_EQ(doubles, 1) << "the first click put it down";
    EXPECT_TRUE(g[0].Down());

    g[1].SetGroupIndex(0);  // a plain button never stays down
    mouse(g[1], QEvent::MouseButtonDblClick);
    mouse(g[1], QEvent::MouseButtonRelease);
    EXPECT_EQ(doubles, 1);
    EXPECT_FALSE(g[1].Down());
    EXPECT_TRUE(g[0].Down());

    // Putting the third button down releases the first, which shares its group.
    g[2].SetDown(true);
    EXPECT_FALSE(g[0].Down());
    g[2].SetDown(false);
    EXPECT_TRUE(g[2].Down()) << "AllowAllUp false: it stays down";
    g[2].SetAllowAllUp(true);
    mouse(g[2], QEvent::MouseButtonPress);
    mouse(g[2], QEvent::MouseButtonRelease);
    EXPECT_FALSE(g[2].Down());
}
