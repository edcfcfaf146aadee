// Metafile bitmaps: DIBs stretched, cut and placed by their scan lines.
#include "formats/metafile/Metafile.h"
#include "formats/metafile/EmfRecords.h"
#include "formats/metafile/WmfRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/BitmapBuilder.h"
#include "tests/support/MetafileBuilder.h"
#include "tests/support/RecordingCanvas.h"

namespace {

using namespace testsupport;

TEST(MetafileBitmaps, StretchedDibLandsOnItsRectangle)
{
    // Two rows: red on top, blue below, stored bottom-up.
    BmpSpec spec = solidBmp(1, 2, 0x0000FF);
    spec.set(0, 0, 0xFF0000);
    auto packed = makePackedDib(spec);
    auto parts = makeDibParts(spec);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The source is the DIB's lower row, counted from its bottom: blue.
    const Case cases[] = {
        {"WMF", WmfBuilder(0, 0, 100, 100, 100).stretchDib(0, 50, 100, 50, 0, 0, 1, 1, packed).build()},
        {"EMF", EmfBuilder(0, 0, 2540, 2540).stretchDibits(0, 48, 96, 48, 0, 0, 1, 1, parts.info, parts.bits).build()},
    };
    for (const Case& c : cases) {
        auto canvas = played(c.bytes);
        ASSERT_EQ(canvas.pictures.size(), 1u) << c.name;
        const auto& p = canvas.pictures[0];
        EXPECT_EQ(p.width, 1) << c.name;
        EXPECT_EQ(p.height, 2) << c.name;
        EXPECT_EQ(p.topLeft & 0xFFFFFF, 0xFF0000u) << c.name;
        EXPECT_TRUE(nearRect(p.source, {0, 1, 1, 2})) << c.name;
        EXPECT_TRUE(nearRect(p.dest, {0, 20, 40, 40}, 1e-3)) << c.name;
    }
}

TEST(MetafileBitmaps, SourceOutsideThePictureIsCut)
{
    auto packed = makePackedDib(solidBmp(4, 4, 0x00FF00));
    // Source 8 x 4 from x = -4: only its right half exists.
    auto canvas = played(WmfBuilder(0, 0, 100, 100, 100).stretchDib(0, 0, 100, 100, -4, 0, 8, 4, packed).build());
    ASSERT_EQ(canvas.pictures.size(), 1u);
    EXPECT_TRUE(nearRect(canvas.pictures[0].source, {0, 0, 4, 4}));
    EXPECT_TRUE(nearRect(canvas.pictures[0].dest, {20, 0, 40, 40}));
}

TEST(MetafileBitmaps, SetDibToDevicePlacesTheScanLinesItHolds)
{
    // A four-row DIB of which the record holds rows 1 and 2 from the bottom.
    BmpSpec spec = solidBmp(1, 2, 0x0000FF);
    spec.set(0, 0, 0xFF0000);
    auto dib = makePackedDib(spec);
    dib[8] = 4;  // the height the header claims
    std::vector<uint8_t> params = {0, 0, 2, 0, 1, 0, 0, 0, 0, 0, 4, 0, 1, 0, 0, 0, 0, 0};
    params.insert(params.end(), dib.begin(), dib.end());
    auto canvas = played(WmfBuilder(0, 0, 4, 4, 96).record(formats::META_SETDIBTODEV, params).build());
    ASSERT_EQ(canvas.pictures.size(), 1u);
    const auto& p = canvas.pictures[0];
    EXPECT_EQ(p.height, 2);
    EXPECT_TRUE(nearRect(p.source, {0, 0, 1, 2}));
    EXPECT_TRUE(nearRect(p.dest, {0, 10, 10, 30}));
}

// A quarter turn about the picture's top-right corner: logical (x, y) lands
// on (96 - y, x), so the top half of the frame becomes its right half.
// Sampled, so that the canvas is handed the picture as it is.
EmfBuilder turned() { return EmfBuilder(0, 0, 2540, 2540).setStretchBltMode(3).setWorldTransform(0, 1, -1, 0, 96, 0); }

TEST(MetafileBitmaps, BlitsTurnWithTheWorldTransform)
{
    // 96 x 48 pixels, as the unscaled blits copy them.
    BmpSpec spec = solidBmp(96, 48, 0xFF0000);
    auto parts = makeDibParts(spec);
    const formats::PointF topLeft{40, 0}, topRight{40, 40}, bottomLeft{20, 0};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Each draws the picture onto the frame's top half, logical (0, 0)-(96, 48).
    const Case cases[] = {
        {"EMR_BITBLT", turned().bitBlt(0, 0, 96, 48, 0, 0, parts.info, parts.bits).build()},
        {"EMR_STRETCHBLT", turned().stretchBlt(0, 0, 96, 48, 0, 0, 96, 48, parts.info, parts.bits).build()},
        {"EMR_STRETCHDIBITS", turned().stretchDibits(0, 0, 96, 48, 0, 0, 96, 48, parts.info, parts.bits).build()},
        {"EMR_MASKBLT", turned().maskBlt(0, 0, 96, 48, 0, 0, parts.info, parts.bits, 0xCCCC0020).build()},
        {"EMR_PLGBLT", EmfBuilder(0, 0, 2540, 2540)
                           .setStretchBltMode(3)
                           .plgBlt({{96, 0}, {96, 96}, {48, 0}}, 0, 0, 96, 48, parts.info, parts.bits)
                           .build()},
    };
    for (const Case& c : cases) {
        auto canvas = played(c.bytes);
        ASSERT_EQ(canvas.pictures.size(), 1u) << c.name;
        const auto& p = canvas.pictures[0];
        EXPECT_FALSE(p.upright) << c.name;
        EXPECT_TRUE(nearRect(p.source, {0, 0, 96, 48})) << c.name;
        const formats::PointF want[3] = {topLeft, topRight, bottomLeft};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(p.corners[k].x, want[k].x, 1e-3) << c.name << " corner " << k;
            EXPECT_NEAR(p.corners[k].y, want[k].y, 1e-3) << c.name << " corner " << k;
        }
    }
}

TEST(MetafileBitmaps, SetDibitsToDeviceTurnsItsScanLines)
{
    BmpSpec spec = solidBmp(2, 2, 0x00FF00);
    auto parts = makeDibParts(spec);
    // Unscaled at logical (0, 0): 2 x 2 reference pixels, turned a quarter.
    auto canvas = played(turned().setDibitsToDevice(0, 0, 0, 0, 2, 2, 0, 2, parts.info, parts.bits).build(), 96, 96);
    ASSERT_EQ(canvas.pictures.size(), 1u);
    const auto& p = canvas.pictures[0];
    EXPECT_FALSE(p.upright);
    EXPECT_NEAR(p.corners[0].x, 96, 1e-6);
    EXPECT_NEAR(p.corners[1].y, 2, 1e-6);
    EXPECT_NEAR(p.corners[2].x, 94, 1e-6);
}

TEST(MetafileBitmaps, UprightBlitsStayOnTheirRectangle)
{
    BmpSpec spec = solidBmp(2, 1, 0xFF0000);
    auto parts = makeDibParts(spec);
    // Scaled and mirrored, but not turned: drawn on a rectangle, as before a transform could turn them.
    auto emf = EmfBuilder(0, 0, 2540, 2540)
                   .setWorldTransform(-1, 0, 0, 0.5f, 96, 0)
                   .stretchBlt(0, 0, 48, 96, 0, 0, 2, 1, parts.info, parts.bits)
                   .build();
    auto canvas = played(emf);
    ASSERT_EQ(canvas.pictures.size(), 1u);
    EXPECT_TRUE(canvas.pictures[0].upright);
    EXPECT_TRUE(nearRect(canvas.pictures[0].dest, {40, 0, 20, 20}, 1e-3));
}

TEST(MetafileBitmaps, BlitsWithoutASourceFillTheTurnedRectangle)
{
    // PATCOPY of the selected brush, turned by 45 degrees: a diamond, not its box.
    const float h = float(std::sqrt(0.5));
    auto emf = EmfBuilder(0, 0, 2540, 2540)
                   .createBrush(1, 0xFF0000)
                   .select(1)
                   .setWorldTransform(h, h, -h, h, 48, 0)
                   .bitBlt(0, 0, 48, 48, 0, 0, {}, {}, 0x00F00021)
                   .build();
    auto canvas = played(emf, 96, 96);
    ASSERT_EQ(canvas.draws.size(), 1u);
    const auto& path = canvas.draws[0].path;
    ASSERT_EQ(path.points.size(), 4u);
    EXPECT_NEAR(path.points[0].x, 48, 1e-3);
    EXPECT_NEAR(path.points[0].y, 0, 1e-3);
    EXPECT_NEAR(path.points[2].x, 48, 1e-3);
    EXPECT_NEAR(path.points[2].y, 48 * 2 * h, 1e-3);
    EXPECT_EQ(canvas.draws[0].brush.color, 0xFF0000u);
}

TEST(MetafileBitmaps, MonochromeBrushesTakeTheColoursInForceWhenTheyFill)
{
    auto dib = halvesDib();
    struct Case {
        const char* name;
        bool mono;  // text colour for 0 bits, background for 1 bits; else the table's colours
        std::vector<uint8_t> bytes;
    };
    auto emf = [&](bool mono) {
        EmfBuilder b(0, 0, 2540, 2540);
        if (mono)
            b.createMonoBrush(1, dib.info, dib.bits);
        else
            b.createDibPatternBrush(1, dib.info, dib.bits);
        return b.select(1).setTextColor(0xFF0000).setBkColor(0x0000FF).rectangle(0, 0, 48, 48)
            .setTextColor(0x00FF00).rectangle(48, 48, 96, 96).build();
    };
    std::vector<uint8_t> packed = dib.info;
    packed.insert(packed.end(), dib.bits.begin(), dib.bits.end());
    auto wmf = [&](uint16_t style) {
        return WmfBuilder(0, 0, 96, 96, 96).createDibPatternBrush(packed, 0, style).select(0).setTextColor(0xFF0000)
            .setBkColor(0x0000FF).rectangle(0, 0, 48, 48).setTextColor(0x00FF00).rectangle(48, 48, 96, 96).build();
    };
    const Case cases[] = {
        {"EMR_CREATEMONOBRUSH", true, emf(true)},
        {"EMR_CREATEDIBPATTERNBRUSHPT", false, emf(false)},
        {"META_DIBCREATEPATTERNBRUSH BS_PATTERN", true, wmf(3)},
        {"META_DIBCREATEPATTERNBRUSH BS_DIBPATTERNPT", false, wmf(6)},
    };
    for (const Case& c : cases) {
        auto canvas = played(c.bytes);
        ASSERT_EQ(canvas.draws.size(), 2u) << c.name;
        for (size_t k = 0; k < 2; ++k) {
            const auto& b = canvas.draws[k].brush;
            ASSERT_EQ(b.style, formats::Brush::Pattern) << c.name;
            ASSERT_TRUE(b.pattern && b.pattern->width == 8) << c.name;
            uint32_t zero = b.pattern->pixel(0, 0) & 0xFFFFFF, one = b.pattern->pixel(7, 7) & 0xFFFFFF;
            EXPECT_EQ(zero, c.mono ? (k == 0 ? 0xFF0000u : 0x00FF00u) : 0x808080u) << c.name << " fill " << k;
            EXPECT_EQ(one, c.mono ? 0x0000FFu : 0xC0C0C0u) << c.name << " fill " << k;
        }
    }
}

TEST(MetafileBitmaps, DeviceDependentBitmapsDecodeOnlyThePixelsTheirBytesHold)
{
    struct Case {
        const char* name;
        int width, height, widthBytes, bits;
        size_t bytes;
        int wantWidth, wantHeight;
    };
    const Case cases[] = {
        // The last row cut short: read as far as it goes.
        {"short last row", 2, 2, 6, 24, 9, 2, 2},
        // Rows narrower than the width: only the pixels they hold.
        {"narrow rows", 100, 2, 2, 8, 4, 2, 2},
        // 32767 x 32767 claimed in a few bytes: one row of them.
        {"huge claim", 32767, 32767, 4096, 1, 20, 32767, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> rows(c.bytes, 0xFF);
        auto ddb = WmfBuilder::bitmap16(c.width, c.height, c.widthBytes, c.bits, rows);
        // Sampled, so that the canvas is handed the picture as decoded.
        auto canvas = played(WmfBuilder(0, 0, 100, 100, 96)
                                 .setStretchBltMode(3)
                                 .stretchBlt16(0, 0, 100, 100, 0, 0, c.width, c.height, ddb)
                                 .build());
        ASSERT_EQ(canvas.pictures.size(), 1u) << c.name;
        EXPECT_EQ(canvas.pictures[0].width, c.wantWidth) << c.name;
        EXPECT_EQ(canvas.pictures[0].height, c.wantHeight) << c.name;
    }
}

TEST(MetafileBitmaps, MonochromeDeviceDependentPatternBrushesFillInTheTextAndBackgroundColours)
{
    // 8 x 8, one bit a pixel, rows of two bytes: left half 0 bits, right half 1 bits.
    std::vector<uint8_t> rows;
    for (int y = 0; y < 8; ++y) rows.insert(rows.end(), {0x0F, 0});
    auto wmf = WmfBuilder(0, 0, 96, 96, 96)
                   .setTextColor(0x123456)
                   .createPatternBrush16(WmfBuilder::bitmap16(8, 8, 2, 1, rows))
                   .select(0)
                   .setTextColor(0xFF0000)
                   .setBkColor(0x0000FF)
                   .rectangle(0, 0, 96, 96)
                   .build();
    auto canvas = played(wmf);
    ASSERT_EQ(canvas.draws.size(), 1u);
    const auto& b = canvas.draws[0].brush;
    ASSERT_EQ(b.style, formats::Brush::Pattern);
    EXPECT_EQ(b.pattern->pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(b.pattern->pixel(7, 0) & 0xFFFFFF, 0x0000FFu);
}

TEST(MetafileBitmaps, FloodFillsReachTheCanvasAtTheirDevicePixel)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        formats::Canvas::Flood mode;
    };
    const Case cases[] = {
        {"META_FLOODFILL", WmfBuilder(0, 0, 100, 100, 96).createBrush(0xFF0000).select(0).floodFill(50, 25, 0x000000).build(),
         formats::Canvas::Flood::Border},
        {"META_EXTFLOODFILL", WmfBuilder(0, 0, 100, 100, 96).createBrush(0xFF0000).select(0).extFloodFill(50, 25, 0x000000, 1).build(),
         formats::Canvas::Flood::Surface},
        {"EMR_EXTFLOODFILL", EmfBuilder(0, 0, 2540, 2540).createBrush(1, 0xFF0000).select(1).extFloodFill(48, 24, 0, 0).build(),
         formats::Canvas::Flood::Border},
    };
    for (const Case& c : cases) {
        for (bool drawn : {true, false}) {
            testsupport::RecordingCanvas canvas;
            canvas.floods = drawn;
            formats::PlaybackStats stats;
            formats::playMetafile(parsed(c.bytes), canvas, formats::RectF{0, 0, 40, 40}, &stats);
            ASSERT_EQ(canvas.floodFills.size(), 1u) << c.name;
            const auto& f = canvas.floodFills[0];
            EXPECT_NEAR(f.seed.x, 20, 1e-9) << c.name;
            EXPECT_NEAR(f.seed.y, 10, 1e-9) << c.name;
            EXPECT_EQ(f.color, 0u) << c.name;
            EXPECT_EQ(f.mode, c.mode) << c.name;
            EXPECT_EQ(f.brush.color, 0xFF0000u) << c.name;
            // A canvas that cannot read its pixels leaves the record counted as not drawn.
            EXPECT_EQ(stats.notPlayed.count(c.name), drawn ? 0u : 1u) << c.name;
        }
    }
}

TEST(MetafileBitmaps, FloodFillsReachNoMorePixelsThanTheFileAllows)
{
    // Each fill may reach the whole destination: in one of 16384 x 16384 pixels
    // the first already passes what a small file may fill.
    auto wmf = WmfBuilder(0, 0, 100, 100, 96).createBrush(0xFF0000).select(0);
    for (int k = 0; k < 100; ++k) wmf.floodFill(50, 50, 0);
    testsupport::RecordingCanvas huge, small;
    formats::PlaybackStats hugeStats, smallStats;
    formats::playMetafile(parsed(wmf.build()), huge, formats::RectF{0, 0, 16384, 16384}, &hugeStats);
    EXPECT_TRUE(huge.floodFills.empty());
    EXPECT_EQ(hugeStats.notPlayed["META_FLOODFILL"], 100u);
    // In 2048 x 2048 pixels the allowance lasts a few fills; a clip to a small part lets them all through.
    formats::playMetafile(parsed(wmf.build()), small, formats::RectF{0, 0, 2048, 2048}, &smallStats);
    EXPECT_GT(small.floodFills.size(), 10u);
    EXPECT_LT(small.floodFills.size(), 30u);
    auto clipped = WmfBuilder(0, 0, 100, 100, 96).createBrush(0xFF0000).select(0).intersectClipRect(0, 0, 10, 10);
    for (int k = 0; k < 100; ++k) clipped.floodFill(5, 5, 0);
    testsupport::RecordingCanvas inClip;
    formats::playMetafile(parsed(clipped.build()), inClip, formats::RectF{0, 0, 2048, 2048});
    EXPECT_EQ(inClip.floodFills.size(), 100u);
}

}  // namespace
