// Frame edges at fractional and whole scale factors: every one-pixel edge
// covers at least one device pixel, and at a whole factor exactly that many;
// the edges of controls side by side are equally wide.
#include "vcl/Buttons.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"

#include <QImage>
#include <QString>
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

namespace {

// The runs of colour along a device row (or column) of the image: colour, length.
std::vector<std::pair<QRgb, int>> runs(const QImage& img, bool row, int at, int from, int to)
{
    std::vector<std::pair<QRgb, int>> out;
    for (int i = from; i < to; ++i) {
        const QRgb c = row ? rgb(img, i, at) : rgb(img, at, i);
        if (!out.empty() && out.back().first == c)
            ++out.back().second;
        else
            out.emplace_back(c, 1);
    }
    return out;
}

std::string describe(const std::vector<std::pair<QRgb, int>>& rs)
{
    std::string s;
    for (const auto& [c, n] : rs) s += QString::asprintf("%06X x %d, ", c, n).toStdString();
    return s;
}

}  // namespace

// Controls side by side at fractional device positions, as the grid's cells
// and the status bar's parts stand: every frame line of each is as wide as
// every other one, the scale factor rounded, the lines of a frame side by side.
TEST(ScaleFactor, FrameLinesOfNeighbouringControlsAreEquallyWide)
{
    auto rgbOf = [](TColor c) { return ToQColor(c).rgb() & 0xFFFFFF; };
    const QRgb face = rgbOf(clBtnFace), light = rgbOf(clBtnHighlight), shadow = rgbOf(clBtnShadow);
    const QRgb button[] = {face, light, rgbOf(cl3DLight), face, shadow, rgbOf(cl3DDkShadow), face};
    TPanel grid(nullptr);
    grid.SetBounds(0, 0, 529, 120);
    std::vector<std::unique_ptr<TSpeedButton>> cells;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 10; ++c) {
            cells.push_back(std::make_unique<TSpeedButton>(nullptr));
            cells.back()->SetParent(&grid);
            cells.back()->SetBounds(16 + 50 * c, 16 + 50 * r, 40, 40);
        }
    TPanel form(nullptr);  // the bar at its bottom, inside the panel's edge of one pixel
    form.SetBounds(0, 0, 711, 21);
    TStatusBar bar(nullptr);
    bar.SetParent(&form);
    bar.SetBounds(0, 0, 709, 19);
    bar.AddPanel("", 299);
    bar.AddPanel("", 137);
    bar.AddPanel("", 50);
    // Each part of the bar: its sunken box, then the gap of two pixels before the next.
    std::vector<QRgb> parts;
    for (int i = 0; i < bar.PanelCount(); ++i) parts.insert(parts.end(), {shadow, face, light, face});

    for (const qreal ratio : {1.25, 1.5, 1.75, 2.0, 3.0}) {
        const int unit = std::max(1, qRound(ratio));
        auto device = [&](int logical) { return qRound(logical * ratio); };
        // Runs that must match the colours given, the lines among them `unit` long.
        auto check = [&](const std::string& what, const std::vector<std::pair<QRgb, int>>& seen,
                         const std::vector<QRgb>& want) {
            bool ok = seen.size() == want.size();
            for (size_t i = 0; ok && i < want.size(); ++i)
                ok = seen[i].first == want[i] && (want[i] == face || seen[i].second == unit);
            EXPECT_TRUE(ok) << what << " at " << ratio << ": runs " << describe(seen) << "each line " << unit
                            << " device pixels";
        };
        const QImage img = paintedAt(grid, ratio);
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 10; ++c) {
                const int left = 16 + 50 * c, top = 16 + 50 * r;
                const std::string cell = "cell " + std::to_string(r * 10 + c + 1);
                check(cell + " across", runs(img, true, device(top + 20), device(left - 4), device(left + 44)),
                      {std::begin(button), std::end(button)});
                check(cell + " down", runs(img, false, device(left + 20), device(top - 4), device(top + 44)),
                      {std::begin(button), std::end(button)});
            }
        ASSERT_EQ(bar.Width(), 709);
        const QImage status = paintedAt(form, ratio);
        check("the status bar's parts", runs(status, true, device(10), device(1), device(710)), parts);
    }
}
