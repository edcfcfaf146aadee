// Metafile drawing: polygons, lines, arcs, paths and Beziers.
#include "formats/metafile/Metafile.h"
#include "formats/metafile/WmfRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/MetafileBuilder.h"
#include "tests/support/RecordingCanvas.h"

namespace {

using namespace testsupport;
using formats::Brush;
using formats::Pen;
using formats::RectF;

TEST(MetafileDrawing, PolygonsKeepTheFillModeAndTheirFigures)
{
    // A triangle and a square: 3 + 4 = 7 points in two figures, so two moves and two closes in
    // each draw.
    const std::vector<Points> figures = {{{0, 0}, {100, 0}, {100, 100}}, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}};
    // Mode 2 must come out as FillRule::Winding; the WMF frame of 100 units is played into 40
    // pixels.
    auto wmf = WmfBuilder(0, 0, 100, 100, 100).setPolyFillMode(2).polyPolygon(figures).build();
    // The EMF draws the same figures twice, once with the builder's flag set and once without, and
    // each of the two draws must match.
    auto emf = EmfBuilder(0, 0, 2540, 2540).setPolyFillMode(2).polyPolygon(figures, true).polyPolygon(figures).build();
    for (const auto& bytes : {wmf, emf}) {
        auto canvas = played(bytes);
        ASSERT_FALSE(canvas.draws.empty());
        for (const auto& d : canvas.draws) {
            EXPECT_EQ(d.rule, formats::FillRule::Winding);
            EXPECT_EQ(std::count(d.path.verbs.begin(), d.path.verbs.end(), formats::Path::Move), 2);
            EXPECT_EQ(std::count(d.path.verbs.begin(), d.path.verbs.end(), formats::Path::Close), 2);
            EXPECT_EQ(d.path.points.size(), 7u);
        }
    }
}

TEST(MetafileDrawing, LinesRunFromTheCurrentPosition)
{
    // 100 units to 40 pixels: (50, 0)-(50, 100) is the vertical line x = 20 from 0 to 40, so its
    // bounds have no width; the second line starts where the first ended.
    auto canvas = played(WmfBuilder(0, 0, 100, 100, 100).moveTo(50, 0).lineTo(50, 100).lineTo(0, 100).build());
    ASSERT_EQ(canvas.draws.size(), 2u);
    EXPECT_TRUE(nearRect(boundsOf(canvas.draws[0].path), {20, 0, 20, 40}));
    EXPECT_TRUE(nearRect(boundsOf(canvas.draws[1].path), {0, 40, 20, 40}));
    // Lines are stroked only, with a null brush.
    EXPECT_EQ(canvas.draws[0].brush.style, Brush::Null);
}

TEST(MetafileDrawing, ArcsRunCounterClockwiseOnScreen)
{
    // From the right end to the top of a circle, on screen: a quarter
    // through the upper right, whichever way the file's y runs.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Read against the expectations below, the arc words are end y, end x, start y, start x, then
    // the box's bottom, right, top and left: box (0, 0)-(100, 100), from (100, 50) to (50, 0).
    const Case cases[] = {
        {"y down", WmfBuilder(0, 0, 100, 100, 100).record(formats::META_ARC, {0, 50, 50, 100, 100, 100, 0, 0}).build()},
        {"y up", WmfBuilder(0, 0, 100, 100, 100)
                     .setWindowOrg(0, 100)
                     .setWindowExt(100, -100)
                     .record(formats::META_ARC, {100, 50, 50, 100, 100, 100, 0, 0})
                     .build()},
    };
    for (const Case& c : cases) {
        auto canvas = played(c.bytes);
        ASSERT_EQ(canvas.draws.size(), 1u) << c.name;
        const auto& points = canvas.draws[0].path.points;
        ASSERT_GE(points.size(), 4u);
        // The start maps to 0.4 * (100, 50) = (40, 20) in both cases; in the y-up file, with the
        // window origin at y 100 and height -100, y 50 stays at 50 and the end's y 100 becomes the
        // top, 0.
        EXPECT_NEAR(points.front().x, 40, 1e-6) << c.name;
        EXPECT_NEAR(points.front().y, 20, 1e-6) << c.name;
        EXPECT_NEAR(points.back().x, 20, 1e-6) << c.name;
        EXPECT_NEAR(points.back().y, 0, 1e-6) << c.name;
        RectF b = boundsOf(canvas.draws[0].path);
        // Bounds right of x 20 and above y 20 show the arc took the quarter through the upper
        // right, not the other three quarters.
        EXPECT_TRUE(b.left >= 20 - 1e-6 && b.bottom <= 20 + 1e-6) << c.name;
    }
}

TEST(MetafileDrawing, PathBracketCollectsFiguresUntilFilled)
{
    // Brush 1 is green; the closed triangle and the rectangle go into the path bracket instead of
    // being drawn.
    auto emf = EmfBuilder(0, 0, 2540, 2540)
                   .createBrush(1, 0x00FF00)
                   .select(1)
                   .beginPath()
                   .moveTo(0, 0)
                   .lineTo(48, 0)
                   .lineTo(48, 48)
                   .closeFigure()
                   .rectangle(0, 48, 24, 96)
                   .endPath()
                   .fillPath()
                   .strokePath()  // the path is gone after the fill
                   .build();
    auto canvas = played(emf);
    // Only the fill draws: the stroke after it finds no path.
    ASSERT_EQ(canvas.draws.size(), 1u);
    const auto& d = canvas.draws[0];
    // A path fill draws with no pen.
    EXPECT_EQ(d.pen.style, Pen::None);
    EXPECT_EQ(d.brush.color, 0x00FF00u);
    EXPECT_EQ(std::count(d.path.verbs.begin(), d.path.verbs.end(), formats::Path::Close), 2);
    // The triangle reaches x 48 and the rectangle y 96, which map to 20 and 40 pixels.
    EXPECT_TRUE(nearRect(boundsOf(d.path), {0, 0, 20, 40}, 1e-3));
}

TEST(MetafileDrawing, BeziersAndSmallPointsAgree)
{
    // Start, two control points and end; played, point 2 is (96, 96) and point 3 is (96, 0), which
    // are x 40 and y 0 in pixels.
    const Points curve = {{0, 0}, {0, 96}, {96, 96}, {96, 0}};
    for (bool small : {false, true}) {
        auto canvas = played(EmfBuilder(0, 0, 2540, 2540).polyBezier(curve, small).build());
        ASSERT_EQ(canvas.draws.size(), 1u);
        const auto& path = canvas.draws[0].path;
        // One Move and one Cubic, in both the small and the full point forms.
        ASSERT_EQ(path.verbs.size(), 2u);
        EXPECT_EQ(path.verbs[1], formats::Path::Cubic);
        EXPECT_NEAR(path.points[2].x, 40, 1e-6);
        EXPECT_NEAR(path.points[3].y, 0, 1e-6);
    }
}

}  // namespace
