// Metafile objects: the object tables, pens and brushes; and the saved states
// that bring back what was selected.
#include "formats/metafile/Metafile.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "tests/support/BitmapBuilder.h"
#include "tests/support/MetafileBuilder.h"
#include "tests/support/RecordingCanvas.h"

namespace {

using namespace testsupport;
using formats::Brush;
using formats::Pen;

// ---- objects ----

TEST(MetafileObjects, WindowsMetafileTableReusesTheFirstFreeSlot)
{
    // A palette takes a table slot even though it is no brush. Deleting slots 0 and 2 frees them,
    // and the next creations fill the lowest free slot first, which is 0 and then 2. Slots 1 and 3
    // keep their original brushes.
    auto wmf = WmfBuilder(0, 0, 100, 100, 100)
                   .createBrush(0xFF0000)  // slot 0
                   .createBrush(0x00FF00)  // slot 1
                   .createPalette()        // slot 2: no brush, but it takes the slot
                   .createBrush(0x0000FF)  // slot 3
                   .deleteObject(0)
                   .deleteObject(2)
                   .createBrush(0xFFFF00)  // slot 0 again
                   .createBrush(0x00FFFF)  // slot 2
                   .select(0)
                   .rectangle(0, 0, 10, 10)
                   .select(1)
                   .rectangle(0, 0, 10, 10)
                   .select(2)
                   .rectangle(0, 0, 10, 10)
                   .select(3)
                   .rectangle(0, 0, 10, 10)
                   .build();
    auto canvas = played(wmf);
    ASSERT_EQ(canvas.draws.size(), 4u);
    EXPECT_EQ(fillOf(canvas.draws[0]), 0xFFFF00u);
    EXPECT_EQ(fillOf(canvas.draws[1]), 0x00FF00u);
    EXPECT_EQ(fillOf(canvas.draws[2]), 0x00FFFFu);
    EXPECT_EQ(fillOf(canvas.draws[3]), 0x0000FFu);
}

TEST(MetafileObjects, SelectionSurvivesDeletionAndIgnoresEmptySlots)
{
    // Deleting the selected brush does not unselect it. Selecting an empty slot, or an index that
    // was never used, leaves the current brush in place.
    auto wmf = WmfBuilder(0, 0, 100, 100, 100)
                   .createBrush(0xFF0000)
                   .select(0)
                   .deleteObject(0)
                   .rectangle(0, 0, 10, 10)  // still red
                   .select(0)                // now empty: no change
                   .select(7)                // never created
                   .rectangle(0, 0, 10, 10)
                   .build();
    auto canvas = played(wmf);
    ASSERT_EQ(canvas.draws.size(), 2u);
    EXPECT_EQ(fillOf(canvas.draws[0]), 0xFF0000u);
    EXPECT_EQ(fillOf(canvas.draws[1]), 0xFF0000u);
}

TEST(MetafileObjects, TableGrowsPastAHeaderThatCountsTooFew)
{
    auto wmf =
        WmfBuilder(0, 0, 100, 100, 100).createBrush(0xFF0000).createBrush(0x00FF00).select(1).rectangle(0, 0, 1, 1);
    // The header is made to claim a single object while the records create two. The table must
    // still take the second brush, and selecting slot 1 must give green.
    auto canvas = played(wmf.objectCount(1).build());
    ASSERT_EQ(canvas.draws.size(), 1u);
    EXPECT_EQ(fillOf(canvas.draws[0]), 0x00FF00u);
}

TEST(MetafileObjects, EnhancedIndicesStockObjectsAndTheHandleCount)
{
    // The table has four handles, so index 4 is past its end and that brush is never stored.
    // High-bit indices name stock objects rather than table entries. After the white brush is
    // selected, deleting and then reselecting 3 keeps white.
    auto emf = EmfBuilder(0, 0, 2540, 2540)
                   .handles(4)
                   .createBrush(3, 0xFF0000)
                   .createBrush(4, 0x00FF00)  // past the table: refused
                   .createPen(1, 5 /* null */, 0, 0)
                   .select(3)
                   .select(4)
                   .select(1)
                   .rectangle(0, 0, 10, 10)
                   .select(0x80000005)  // NULL_BRUSH
                   .select(0x80000007)  // BLACK_PEN
                   .rectangle(0, 0, 10, 10)
                   .select(0x80000000)  // WHITE_BRUSH
                   .deleteObject(3)
                   .select(3)  // deleted: no change
                   .rectangle(0, 0, 10, 10)
                   .build();
    // The first draw has the red brush and the null pen from index 1. The second has the stock
    // null brush and the stock black pen. The third keeps the white brush, because the reselect of
    // the deleted index changed nothing.
    auto canvas = played(emf);
    ASSERT_EQ(canvas.draws.size(), 3u);
    EXPECT_EQ(fillOf(canvas.draws[0]), 0xFF0000u);
    EXPECT_EQ(canvas.draws[0].pen.style, Pen::None);
    EXPECT_EQ(fillOf(canvas.draws[1]), 0xDEADu);
    EXPECT_EQ(canvas.draws[1].pen.style, Pen::Solid);
    EXPECT_EQ(canvas.draws[1].pen.color, 0x000000u);
    EXPECT_EQ(fillOf(canvas.draws[2]), 0xFFFFFFu);
}

TEST(MetafileObjects, PenWidthsScaleAndStylesNeedAThinPen)
{
    // 1000 logical units onto 40 pixels: 25 units a pixel.
    struct Case {
        uint16_t style;
        int16_t width;
        Pen::Style wantStyle;
        double wantWidth;
    };
    // Widths divide by 25 units per pixel, so 100 becomes 4 and 25 becomes 1. A dash or dot style
    // is kept at width 0 or 1 pixel, but at 4 pixels the pen draws solid. The null style stays
    // None, and its width is still scaled to 4.
    const Case cases[] = {
        {0, 0, Pen::Solid, 0},   {0, 100, Pen::Solid, 4},   {1, 0, Pen::Dash, 0},
        {2, 25, Pen::Dot, 1},    {1, 100, Pen::Solid, 4},   {5, 100, Pen::None, 4},
    };
    for (const Case& c : cases) {
        auto canvas = played(
            WmfBuilder(0, 0, 1000, 1000, 1000).createPen(c.style, c.width, 0x123456).select(0).lineTo(10, 10).build());
        ASSERT_EQ(canvas.draws.size(), 1u);
        EXPECT_EQ(canvas.draws[0].pen.style, c.wantStyle) << c.style << "/" << c.width;
        EXPECT_NEAR(canvas.draws[0].pen.width, c.wantWidth, 1e-9) << c.style << "/" << c.width;
        EXPECT_EQ(canvas.draws[0].pen.color, 0x123456u);
    }
}

TEST(MetafileObjects, ExtendedPensKeepTheirBrushesDashesCapsAndJoins)
{
    // The cell is 40/96 of the reference pixels.
    auto parts = makeDibParts(solidBmp(8, 8, 0x00FF00));
    struct Case {
        const char* name;
        EmfBuilder file;
        std::function<void(const Pen&)> check;
    };
    auto frame = [] { return EmfBuilder(0, 0, 2540, 2540); };
    std::vector<Case> cases;
    // The brush style 2 and hatch 4 given to the extended pen come back as a Cross-hatched brush
    // in the pen's colour.
    cases.push_back({"a hatched brush", std::move(frame().extCreatePen(1, 0x10000, 24, 0x112233, 2, 4)), [](const Pen& p) {
                         ASSERT_TRUE(p.brush);
                         EXPECT_EQ(p.brush->style, Brush::Hatched);
                         EXPECT_EQ(p.brush->hatch, Brush::Cross);
                         EXPECT_EQ(p.brush->color, 0x112233u);
                     }});
    // A pen made with a DIB brush must carry the decoded picture, so pixel (3, 3) of the solid
    // green source is read back as green.
    cases.push_back({"a DIB pattern brush", std::move(frame().extCreatePen(1, 0x10000, 24, 0, 6, 0, {}, parts.info, parts.bits)),
                     [](const Pen& p) {
                         ASSERT_TRUE(p.brush && p.brush->pattern);
                         EXPECT_EQ(p.brush->pattern->pixel(3, 3) & 0xFFFFFF, 0x00FF00u);
                     }});
    // Style 7 without the 0x10000 bit is cosmetic, so the file's own dash lengths pass through
    // unchanged as pixels.
    cases.push_back({"cosmetic dashes of the file's own, in pixels", std::move(frame().extCreatePen(1, 7, 1, 0, 0, 0, {4, 2})),
                     [](const Pen& p) { EXPECT_EQ(p.dashes, (std::vector<double>{4, 2})); }});
    // With the 0x10000 bit the pen is geometric, and the dash lengths are given in pen widths:
    // 96/48 = 2 and 48/48 = 1.
    cases.push_back({"geometric dashes in logical units, given in widths",
                     std::move(frame().extCreatePen(1, 0x10007, 48, 0, 0, 0, {96, 48})),
                     [](const Pen& p) { EXPECT_EQ(p.dashes, (std::vector<double>{2, 1})); }});
    // Style 8 becomes a pattern of one pixel on and one pixel off.
    cases.push_back({"every other pixel", std::move(frame().extCreatePen(1, 8, 1, 0)),
                     [](const Pen& p) { EXPECT_EQ(p.dashes, (std::vector<double>{1, 1})); }});
    // A geometric width of 24 logical units is 24 × 40/96 = 10 device pixels. The 0x200 bit yields
    // FlatCap and the 0x1000 bit yields BevelJoin.
    cases.push_back({"flat ends and bevelled joins", std::move(frame().extCreatePen(1, 0x10000 | 0x200 | 0x1000, 24, 0)),
                     [](const Pen& p) {
                         EXPECT_EQ(p.cap, Pen::FlatCap);
                         EXPECT_EQ(p.join, Pen::BevelJoin);
                         EXPECT_NEAR(p.width, 10, 1e-9);
                     }});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pen is created at index 1, so selecting 1 makes it current for the polyline.
        auto canvas = played(c.file.select(1).polyline({{0, 0}, {96, 96}}).build());
        ASSERT_EQ(canvas.draws.size(), 1u);
        c.check(canvas.draws[0].pen);
    }
}

TEST(MetafileObjects, HatchedBrushesTakeTheBackgroundMode)
{
    // Mode 1 and mode 2 must give the same hatch and colours, and differ only in whether the
    // background is painted. The background colour is carried either way.
    for (int mode : {1, 2}) {
        auto canvas = played(WmfBuilder(0, 0, 100, 100, 100)
                                 .setBkMode(mode)
                                 .setBkColor(0x112233)
                                 .createBrush(0x445566, 2, 4)
                                 .select(0)
                                 .rectangle(0, 0, 10, 10)
                                 .build());
        ASSERT_EQ(canvas.draws.size(), 1u);
        const Brush& b = canvas.draws[0].brush;
        EXPECT_EQ(b.style, Brush::Hatched);
        EXPECT_EQ(b.hatch, Brush::Cross);
        EXPECT_EQ(b.color, 0x445566u);
        EXPECT_EQ(b.opaque, mode == 2);
        EXPECT_EQ(b.background, 0x112233u);
    }
}

TEST(MetafileObjects, PatternBrushesCarryTheirPicture)
{
    // The top-left pixel is red on a green field, so pixel (0, 0) and pixel (5, 5) tell whether
    // the pattern came through unflipped.
    BmpSpec spec = solidBmp(8, 8, 0x00FF00);
    spec.set(0, 0, 0xFF0000);
    auto parts = makeDibParts(spec);
    // A two-colour DIB whose table names palette entries 9 and 12 (red and blue).
    BmpSpec mono = solidBmp(8, 8, 0, 1);
    // A two-colour DIB is built with index 1 only at (0, 0).
    mono.palette = {0, 0};
    mono.set(0, 0, 1);
    auto indexed = makePackedDib(mono);
    // The first 40 bytes of the packed DIB are kept. Its two 4-byte colour entries are replaced by
    // the two 16-bit indices 9 and 12, and the rest of the DIB, from offset 48 on, is appended.
    std::vector<uint8_t> paletted(indexed.begin(), indexed.begin() + 40);
    for (uint8_t b : {9, 0, 12, 0}) paletted.push_back(b);
    paletted.insert(paletted.end(), indexed.begin() + 48, indexed.end());

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t topLeft, other;
    };
    // In the paletted case, the pixel at (0, 0) holds index 1, which refers to entry 12 and is
    // expected blue. The other pixels hold index 0, which refers to entry 9 and is expected red.
    // The argument 1 passed with that DIB asks for the table to be read as palette indices.
    const Case cases[] = {
        {"WMF", WmfBuilder(0, 0, 100, 100, 100).createDibPatternBrush(makePackedDib(spec)).select(0).rectangle(0, 0, 9, 9).build(),
         0xFF0000, 0x00FF00},
        {"WMF with palette indices",
         WmfBuilder(0, 0, 100, 100, 100).createDibPatternBrush(paletted, 1).select(0).rectangle(0, 0, 9, 9).build(),
         0x0000FF, 0xFF0000},
        {"EMF", EmfBuilder(0, 0, 2540, 2540).createDibPatternBrush(1, parts.info, parts.bits).select(1).rectangle(0, 0, 9, 9).build(),
         0xFF0000, 0x00FF00},
    };
    for (const Case& c : cases) {
        auto canvas = played(c.bytes);
        ASSERT_EQ(canvas.draws.size(), 1u) << c.name;
        const Brush& b = canvas.draws[0].brush;
        ASSERT_EQ(b.style, Brush::Pattern) << c.name;
        ASSERT_TRUE(b.pattern) << c.name;
        EXPECT_EQ(b.pattern->width, 8) << c.name;
        EXPECT_EQ(b.pattern->pixel(0, 0) & 0xFFFFFF, c.topLeft) << c.name;
        EXPECT_EQ(b.pattern->pixel(5, 5) & 0xFFFFFF, c.other) << c.name;
    }
}

// ---- saved states ----

TEST(MetafileSavedStates, RestoreByRelativeAndAbsoluteNumbers)
{
    struct Case {
        const char* name;
        int restore;
        uint32_t want;
    };
    // Red is selected and saved (state 1), green saved (state 2), blue current.
    const Case cases[] = {
        {"the last saved state", -1, 0x00FF00},
        {"two states back", -2, 0xFF0000},
        {"the first state by number", 1, 0xFF0000},
        {"the second state by number", 2, 0x00FF00},
        {"further back than saved: ignored", -3, 0x0000FF},
        {"a number not saved: ignored", 3, 0x0000FF},
        {"zero: ignored", 0, 0x0000FF},
    };
    // Worked through: −1 goes back to state 2 (green), and −2 or the absolute 1 goes back to state
    // 1 (red). A number beyond what was saved, or zero, restores nothing, so the blue current
    // brush stays.
    for (const Case& c : cases) {
        auto wmf = WmfBuilder(0, 0, 100, 100, 100)
                       .createBrush(0xFF0000)
                       .createBrush(0x00FF00)
                       .createBrush(0x0000FF)
                       .select(0)
                       .saveDc()
                       .select(1)
                       .saveDc()
                       .select(2)
                       .restoreDc(c.restore)
                       .rectangle(0, 0, 10, 10)
                       .build();
        auto canvas = played(wmf);
        ASSERT_EQ(canvas.draws.size(), 1u) << c.name;
        EXPECT_EQ(fillOf(canvas.draws[0]), c.want) << c.name;
    }
}

TEST(MetafileSavedStates, RestoreBringsBackMappingAndClip)
{
    // Within the saved state, the window origin moves to 48 and a clip is set. Restoring must undo
    // both, so the rectangle 0..48 maps at 40/96 to 0..20 and no clip is active.
    auto emf = EmfBuilder(0, 0, 2540, 2540)
                   .saveDc()
                   .setWindowOrg(48, 48)
                   .intersectClipRect(48, 48, 96, 96)
                   .restoreDc(-1)
                   .rectangle(0, 0, 48, 48)
                   .build();
    auto canvas = played(emf);
    ASSERT_EQ(canvas.draws.size(), 1u);
    EXPECT_TRUE(nearRect(boundsOf(canvas.draws[0].path), {0, 0, 20, 20}, 1e-3));
    EXPECT_FALSE(canvas.draws[0].clip.active);
}

}  // namespace
