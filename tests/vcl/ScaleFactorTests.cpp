// Frame edges at fractional and whole scale factors: every one-pixel edge
// covers at least one device pixel, and at a whole factor exactly that many.
#include "vcl/Buttons.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cmath>

using namespace vcl;

namespace {

// The control painted as a backing store of that ratio would hold it.
QImage paintedAt(TControl& c, qreal ratio)
{
    QImage img(qRound(c.Width() * ratio), qRound(c.Height() * ratio), QImage::Format_RGB32);
    img.setDevicePixelRatio(ratio);
    img.fill(Qt::magenta);
    c.Widget()->render(&img);
    return img;
}

QRgb rgb(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

// How many device rows from the top (or columns from the left, or from the
// bottom or right edge) hold the colour, at the middle of that side.
int depth(const QImage& img, char side, QRgb colour)
{
    const int w = img.width(), h = img.height();
    int n = 0;
    for (;; ++n) {
        QPoint at;
        switch (side) {
        case 't': at = {w / 2, n}; break;
        case 'b': at = {w / 2, h - 1 - n}; break;
        case 'l': at = {n, h / 2}; break;
        default: at = {w - 1 - n, h / 2}; break;
        }
        if (at.x() < 0 || at.y() < 0 || at.x() >= w || at.y() >= h || rgb(img, at.x(), at.y()) != colour) return n;
    }
}

}  // namespace

TEST(ScaleFactor, PanelBevelAndButtonEdgesCoverDevicePixelsAtEveryRatio)
{
    auto rgbOf = [](TColor c) { return ToQColor(c).rgb() & 0xFFFFFF; };
    const QRgb light = rgbOf(clBtnHighlight), shadow = rgbOf(clBtnShadow);
    TPanel panel(nullptr);
    panel.SetBounds(0, 0, 41, 31);
    TBevel bevel(nullptr);
    bevel.SetBounds(0, 0, 37, 27);
    bevel.SetShape(bsBox);
    bevel.SetStyle(bsLowered);
    TSpeedButton button(nullptr);
    button.SetBounds(0, 0, 25, 25);
    struct Case {
        const char* what;
        TControl* control;
        QRgb topLeft, bottomRight;
    };
    const Case cases[] = {{"the panel", &panel, light, shadow},
                          {"the lowered box", &bevel, shadow, light},
                          {"the speed button's outer frame", &button, light, rgbOf(cl3DDkShadow)}};
    for (const qreal ratio : {1.0, 1.25, 1.5, 1.75, 2.0, 3.0}) {
        for (const Case& c : cases) {
            const QImage img = paintedAt(*c.control, ratio);
            const int least = int(std::floor(ratio)), most = int(std::ceil(ratio));
            for (const char side : {'t', 'l', 'b', 'r'}) {
                const QRgb colour = side == 't' || side == 'l' ? c.topLeft : c.bottomRight;
                const int d = depth(img, side, colour);
                EXPECT_GE(d, least) << c.what << " at " << ratio << ", side " << side;
                EXPECT_LE(d, most) << c.what << " at " << ratio << ", side " << side;
            }
        }
    }
}
