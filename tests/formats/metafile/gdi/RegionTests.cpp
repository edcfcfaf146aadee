/*
 * Checks Region, a set of integer pixels kept as rectangles, against pixel-by-pixel rules:
 * combining two regions by and, or, xor and diff, building one from rectangles or from a path
 * under a fill rule and bounds, the rectangle shortcut for paths, the cap on rectangle count, and
 * translation. The helpers contains, banded and holds judge every result the same way. Each pixel
 * of a 50 by 50 window from -5 to 44 must match the expected rule, and the rectangles must also be
 * in banded form. Builders take a last argument capping the rectangles, and give an empty result
 * over it, so each test asserts before dereferencing.
 */
#include "formats/metafile/gdi/Region.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using formats::FillRule;
using formats::IntRect;
using formats::Path;
using formats::Region;

// Scans every rectangle; a pixel is inside when it lies in one of them, with left and top included
// and right and bottom excluded.
bool contains(const Region& r, int x, int y)
{
    for (size_t i = 0; i < r.size(); ++i) {
        IntRect b = r.rect(i);
        if (x >= b.left && x < b.right && y >= b.top && y < b.bottom) return true;
    }
    return false;
}

// The form the canvas relies on: bands top to bottom, spans left to right
// that neither overlap nor touch, no two meeting bands alike.
::testing::AssertionResult banded(const Region& r)
{
    // Index of the first rectangle of the current band, used to compare a new band with the one
    // above it.
    size_t band = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        IntRect a = r.rect(i);
        if (a.empty()) return ::testing::AssertionFailure() << "empty rectangle " << i;
        if (i == 0) continue;
        IntRect p = r.rect(i - 1);
        // Same top means same band: the spans must share the bottom and start strictly right of
        // the previous span, since a left equal to the previous right would be two touching spans
        // left unmerged.
        if (a.top == p.top) {
            if (a.bottom != p.bottom || a.left <= p.right)
                return ::testing::AssertionFailure() << "spans " << i - 1 << " and " << i << " overlap or touch";
            continue;
        }
        // A new band must start at or below the previous band's bottom.
        if (a.top < p.bottom) return ::testing::AssertionFailure() << "bands overlap at " << i;
        // A new band: it must differ from the one it meets.
        size_t previous = band;
        band = i;
        size_t next = i;
        while (next < r.size() && r.rect(next).top == a.top) ++next;
        // Only bands that meet exactly and hold equal span counts can repeat: a band 0..5 and a
        // band 5..8, each spanning x 0..10, should have been one band 0..8.
        if (a.top == p.bottom && next - i == i - previous) {
            bool same = true;
            for (size_t k = 0; k < next - i && same; ++k)
                same = r.rect(previous + k).left == r.rect(i + k).left && r.rect(previous + k).right == r.rect(i + k).right;
            if (same) return ::testing::AssertionFailure() << "band at " << i << " repeats the one above";
        }
    }
    return ::testing::AssertionSuccess();
}

// Every pixel of the window agrees with `inside`.
::testing::AssertionResult holds(const Region& r, const std::function<bool(int, int)>& inside)
{
    // The window runs from -5 to 44 on both axes, so it covers every shape in these tests plus a
    // margin where any stray pixel would show up.
    for (int y = -5; y < 45; ++y)
        for (int x = -5; x < 45; ++x)
            if (contains(r, x, y) != inside(x, y))
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << (inside(x, y) ? " missing" : " extra");
    // Pixel agreement alone allows touching or repeated rectangles, so the banded form is checked
    // as well.
    return banded(r);
}

bool inRect(int x, int y, IntRect r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

TEST(Region, CombinationsHoldExactlyTheirPixels)
{
    const IntRect a{0, 0, 20, 20}, b{10, 10, 30, 30};
    struct Case {
        const char* name;
        Region::Op op;
        std::function<bool(bool, bool)> rule;
    };
    const Case cases[] = {
        {"and", Region::Op::And, [](bool p, bool q) { return p && q; }},
        {"or", Region::Op::Or, [](bool p, bool q) { return p || q; }},
        {"xor", Region::Op::Xor, [](bool p, bool q) { return p != q; }},
        {"diff", Region::Op::Diff, [](bool p, bool q) { return p && !q; }},
    };
    // Operands of one rectangle, and of two bands with a gap between them.
    Region comb = *Region::fromRects(std::vector<IntRect>{{0, 0, 40, 5}, {0, 8, 40, 12}, {5, 0, 8, 40}}, 100);
    for (const Case& c : cases) {
        // Each op is also tried on single rectangles overlapping in 10..20 on both axes, which
        // gives its simplest case.
        auto r = Region::combine(Region(a), Region(b), c.op, 100);
        ASSERT_TRUE(r) << c.name;
        EXPECT_TRUE(holds(*r, [&](int x, int y) { return c.rule(inRect(x, y, a), inRect(x, y, b)); })) << c.name;
        auto s = Region::combine(comb, Region(b), c.op, 100);
        ASSERT_TRUE(s) << c.name;
        EXPECT_TRUE(holds(*s, [&](int x, int y) { return c.rule(contains(comb, x, y), inRect(x, y, b)); })) << c.name;
    }
}

TEST(Region, UnionOfOverlappingRectanglesIsBanded)
{
    // The list contains a duplicate and overlapping rectangles; the union must hold exactly their
    // pixels and still be banded.
    const std::vector<IntRect> rects = {{0, 0, 10, 10}, {5, 5, 15, 15}, {20, 0, 25, 40}, {0, 0, 10, 10}, {9, 30, 21, 31}};
    auto r = Region::fromRects(rects, 100);
    ASSERT_TRUE(r);
    EXPECT_TRUE(holds(*r, [&](int x, int y) {
        for (const IntRect& k : rects)
            if (inRect(x, y, k)) return true;
        return false;
    }));
    IntRect b = r->bounds();
    EXPECT_EQ(b.left, 0);
    EXPECT_EQ(b.top, 0);
    EXPECT_EQ(b.right, 25);
    EXPECT_EQ(b.bottom, 40);
}

TEST(Region, PathsTakeThePixelsWhoseCentresTheyCover)
{
    auto square = [](Path& p, double l, double t, double r, double b) {
        p.moveTo({l, t});
        p.lineTo({r, t});
        p.lineTo({r, b});
        p.lineTo({l, b});
    };
    // Two overlapping squares drawn the same way round: the overlap is in by
    // the winding rule and out by the alternate one.
    Path twice;
    // The first square is closed explicitly and the second left open, so both ways of ending a
    // figure are exercised.
    square(twice, 0, 0, 20, 20);
    twice.close();
    square(twice, 10, 10, 30, 30);  // left open: closed all the same
    // A triangle with its right angle at the top left.
    Path triangle;
    triangle.moveTo({0, 0});
    triangle.lineTo({40, 0});
    triangle.lineTo({0, 40});
    // A circle of radius 10 about (20, 20) from four cubic quarters.
    Path circle;
    // The usual factor for approximating a quarter circle with one cubic, scaled to radius 10.
    const double k = 10 * 0.5522847498;
    circle.moveTo({30, 20});
    circle.cubicTo({30, 20 + k}, {20 + k, 30}, {20, 30});
    circle.cubicTo({20 - k, 30}, {10, 20 + k}, {10, 20});
    circle.cubicTo({10, 20 - k}, {20 - k, 10}, {20, 10});
    circle.cubicTo({20 + k, 10}, {30, 20 - k}, {30, 20});
    circle.close();

    const IntRect a{0, 0, 20, 20}, b{10, 10, 30, 30};
    struct Case {
        const char* name;
        const Path& path;
        FillRule rule;
        std::function<bool(int, int)> inside;
    };
    const Case cases[] = {
        {"winding", twice, FillRule::Winding, [&](int x, int y) { return inRect(x, y, a) || inRect(x, y, b); }},
        {"alternate", twice, FillRule::Alternate, [&](int x, int y) { return inRect(x, y, a) != inRect(x, y, b); }},
        {"triangle", triangle, FillRule::Alternate,
         [](int x, int y) { return x >= 0 && y >= 0 && x + 0.5 + y + 0.5 < 40; }},
    };
    for (const Case& c : cases) {
        // Bounds from -5 to 45 match the window, so the bounds do not clip these shapes; the cap
        // of 1000 is far above what they need.
        auto r = Region::fromPath(c.path, c.rule, {-5, -5, 45, 45}, 1000);
        ASSERT_TRUE(r) << c.name;
        EXPECT_TRUE(holds(*r, c.inside)) << c.name;
    }
    // Curves: only the pixels whose centres lie within a few hundredths of
    // the circle may go either way.
    auto round = Region::fromPath(circle, FillRule::Winding, {-5, -5, 45, 45}, 1000);
    ASSERT_TRUE(round);
    EXPECT_TRUE(banded(*round));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            // d is the squared distance from the pixel centre to the circle's centre. Only pixels
            // with d between 99 and 101, close to the radius squared of 100, are left unchecked.
            double dx = x + 0.5 - 20, dy = y + 0.5 - 20, d = dx * dx + dy * dy;
            if (d < 99) {
                EXPECT_TRUE(contains(*round, x, y)) << x << "," << y;
            } else if (d > 101) {
                EXPECT_FALSE(contains(*round, x, y)) << x << "," << y;
            }
        }
    // Nothing outside the bounds.
    auto cut = Region::fromPath(twice, FillRule::Winding, {5, 5, 12, 40}, 1000);
    ASSERT_TRUE(cut);
    EXPECT_TRUE(holds(*cut, [&](int x, int y) {
        return inRect(x, y, {5, 5, 12, 40}) && (inRect(x, y, a) || inRect(x, y, b));
    }));
}

TEST(Region, ARectangleTakesThePixelsItsRowsWouldGive)
{
    // A rectangle's pixels are found at once; the same outline with a fifth
    // point on its first side is scanned row by row. Both give the same.
    struct Case {
        const char* name;
        std::vector<formats::PointF> corners;  // four, in drawing order
    };
    // For fractions, pixel centres decide: a top of 0.6 lies past the centre 0.5, and a bottom of
    // 7.49 stops short of 7.5, so only rows 1 to 6 are in. The narrow case, 4.6..5.4, holds no
    // centre at all, so both regions are empty.
    const Case cases[] = {
        {"whole pixels, clockwise", {{2, 3}, {12, 3}, {12, 9}, {2, 9}}},
        {"fractions either side of the centres", {{0.4, 0.6}, {10.5, 0.6}, {10.5, 7.49}, {0.4, 7.49}}},
        {"counter-clockwise from the bottom right", {{20.7, 30.2}, {20.7, 1.1}, {3.3, 1.1}, {3.3, 30.2}}},
        {"beyond the bounds on every side", {{-100, -50}, {-100, 90}, {300, 90}, {300, -50}}},
        {"narrower than a pixel's centres", {{4.6, 2}, {5.4, 2}, {5.4, 20}, {4.6, 20}}},
        {"outside the bounds", {{50, 50}, {60, 50}, {60, 60}, {50, 60}}},
    };
    const IntRect bounds{-5, -5, 45, 45};
    for (const Case& c : cases) {
        Path quick, scanned;
        const auto& p = c.corners;
        quick.moveTo(p[0]);
        scanned.moveTo(p[0]);
        // Inserting the midpoint of the first side gives a five-point outline that isRectangle
        // rejects, forcing the row-by-row scan for the same shape.
        scanned.lineTo({(p[0].x + p[1].x) / 2, (p[0].y + p[1].y) / 2});
        for (size_t k = 1; k < 4; ++k) {
            quick.lineTo(p[k]);
            scanned.lineTo(p[k]);
        }
        quick.close();
        ASSERT_TRUE(Region::isRectangle(quick)) << c.name;
        ASSERT_FALSE(Region::isRectangle(scanned)) << c.name;
        for (FillRule rule : {FillRule::Alternate, FillRule::Winding}) {
            auto a = Region::fromPath(quick, rule, bounds, 100), b = Region::fromPath(scanned, rule, bounds, 100);
            ASSERT_TRUE(a && b) << c.name;
            EXPECT_TRUE(holds(*a, [&](int x, int y) { return contains(*b, x, y); })) << c.name;
            // Equal sizes show that both paths split the pixels into the same number of
            // rectangles, not just the same pixels.
            EXPECT_EQ(a->size(), b->size()) << c.name;
        }
    }
    // Not rectangles: a slanted side, a lone figure of three sides, two figures.
    Path slanted, threeSides, twoFigures;
    slanted.moveTo({0, 0});
    slanted.lineTo({10, 0});
    slanted.lineTo({12, 10});
    slanted.lineTo({0, 10});
    threeSides.moveTo({0, 0});
    threeSides.lineTo({10, 0});
    threeSides.lineTo({10, 10});
    twoFigures.moveTo({0, 0});
    twoFigures.lineTo({10, 0});
    twoFigures.moveTo({10, 10});
    twoFigures.lineTo({0, 10});
    // Each fails in a different way: a slanted side, a figure with only three points, and two
    // figures of two points each.
    for (const Path* p : {&slanted, &threeSides, &twoFigures}) EXPECT_FALSE(Region::isRectangle(*p));
}

TEST(Region, TooManyRectanglesIsRefusedAndMovingCopiesNothing)
{
    // A comb of 50 teeth: 50 rectangles in one band.
    std::vector<IntRect> teeth;
    // Teeth one pixel wide, with one-pixel gaps, can neither touch nor merge, so they stay 50
    // rectangles in one band.
    for (int i = 0; i < 50; ++i) teeth.push_back({2 * i, 0, 2 * i + 1, 10});
    EXPECT_FALSE(Region::fromRects(teeth, 49));
    auto comb = Region::fromRects(teeth, 50);
    ASSERT_TRUE(comb);
    EXPECT_EQ(comb->size(), 50u);
    // Or-ing a bar at y 5..20 leaves rows 0..5 with 50 teeth and merges rows 5..20 into one full
    // span, which makes 51 rectangles, one over the cap.
    EXPECT_FALSE(Region::combine(*comb, Region({0, 5, 100, 20}), Region::Op::Or, 50)) << "51 rectangles";

    // Shifting by (7, -3) must move every rectangle: the first tooth's left 0 becomes 7, its top 0
    // becomes -3, and the last tooth's right 99 becomes 106.
    Region moved = comb->translated(7, -3);
    EXPECT_TRUE(moved.sameAs(moved));
    EXPECT_FALSE(moved.sameAs(*comb));
    // Shifting back by the opposite offset must give a region sameAs the original, while the
    // shifted one must not be.
    EXPECT_TRUE(moved.translated(-7, 3).sameAs(*comb));
    EXPECT_EQ(moved.rect(0).left, 7);
    EXPECT_EQ(moved.rect(0).top, -3);
    EXPECT_EQ(moved.bounds().right, 106);
}

}  // namespace
