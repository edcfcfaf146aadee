// Metafile records as the platform draws them, in the pixels of the QPainter
// canvas: monochrome brushes, turned blits, device hatches, device-dependent
// bitmaps and flood fills.
#include "vcl/MetafileCanvas.h"

#include "formats/metafile/WmfRecords.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/BitmapBuilder.h"
#include "tests/support/MetafileBuilder.h"

namespace {

using namespace testsupport;

// Plays the file over the whole of a white picture of `size`, counting the records not drawn.
QImage render(const std::vector<uint8_t>& bytes, QSize size = {40, 40}, formats::PlaybackStats* stats = nullptr)
{
    auto mf = formats::parseMetafile(bytes);
    EXPECT_TRUE(mf.ok());
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(0xFFFFFFFF);
    if (!mf.ok()) return img;
    QPainter p(&img);
    vcl::PainterCanvas canvas(p, QRect(QPoint(0, 0), size));
    formats::playMetafile(mf.value(), canvas, formats::RectF{0, 0, double(size.width()), double(size.height())}, stats);
    return img;
}

QRgb at(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

constexpr uint32_t kNullPen = 0x80000008;

TEST(MetafileGdiPixels, MonochromeBrushesFillInTheTextAndBackgroundColours)
{
    // Played onto 96 x 96 pixels, one logical unit a pixel.
    auto dib = halvesDib();
    std::vector<uint8_t> packed = dib.info;
    packed.insert(packed.end(), dib.bits.begin(), dib.bits.end());
    std::vector<uint8_t> rows;
    for (int y = 0; y < 8; ++y) rows.insert(rows.end(), {0x0F, 0});
    auto emf = [&](bool mono) {
        EmfBuilder b(0, 0, 2540, 2540);
        if (mono)
            b.createMonoBrush(1, dib.info, dib.bits);
        else
            b.createDibPatternBrush(1, dib.info, dib.bits);
        // The colours are those in force at each fill.
        return b.select(1).select(kNullPen).setTextColor(0xFF0000).setBkColor(0x0000FF).rectangle(0, 0, 48, 96)
            .setTextColor(0x00FF00).rectangle(48, 0, 97, 97).build();
    };
    auto wmf = [&](int kind) {
        WmfBuilder b(0, 0, 96, 96, 96);
        b.createPen(5, 0, 0);
        if (kind == 0)
            b.createDibPatternBrush(packed, 0, 3);  // BS_PATTERN
        else if (kind == 1)
            b.createDibPatternBrush(packed, 0, 6);  // BS_DIBPATTERNPT
        else
            b.createPatternBrush16(WmfBuilder::bitmap16(8, 8, 2, 1, rows));
        return b.select(0).select(1).setTextColor(0xFF0000).setBkColor(0x0000FF).rectangle(0, 0, 48, 96)
            .setTextColor(0x00FF00).rectangle(48, 0, 97, 97).build();
    };
    struct Case {
        const char* name;
        bool mono;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"EMR_CREATEMONOBRUSH", true, emf(true)},
        {"EMR_CREATEDIBPATTERNBRUSHPT", false, emf(false)},
        {"META_DIBCREATEPATTERNBRUSH BS_PATTERN", true, wmf(0)},
        {"META_DIBCREATEPATTERNBRUSH BS_DIBPATTERNPT", false, wmf(1)},
        {"META_CREATEPATTERNBRUSH", true, wmf(2)},
    };
    for (const Case& c : cases) {
        QImage img = render(c.bytes, {96, 96});
        // Columns 0 to 3 of each tile are 0 bits, 4 to 7 are 1 bits.
        EXPECT_EQ(at(img, 1, 10), c.mono ? 0xFF0000u : 0x808080u) << c.name;
        EXPECT_EQ(at(img, 13, 10), c.mono ? 0x0000FFu : 0xC0C0C0u) << c.name;
        EXPECT_EQ(at(img, 56 + 1, 50), c.mono ? 0x00FF00u : 0x808080u) << c.name;
        EXPECT_EQ(at(img, 56 + 6, 50), c.mono ? 0x0000FFu : 0xC0C0C0u) << c.name;
    }
}

TEST(MetafileGdiPixels, HatchesStayOnTheDevicesPixelsUnderATurn)
{
    // A rectangle far larger than the picture, turned by 30 degrees, hatched
    // in black on a transparent background: each hatch's lines lie on the
    // device's 8-pixel grid from its origin, also when the picture is played
    // into a part of the device that starts off that grid.
    struct Case {
        uint32_t hatch;
        bool (*on)(int x, int y);
    };
    const Case cases[] = {
        {0, [](int, int y) { return y % 8 == 3; }},
        {1, [](int x, int) { return x % 8 == 4; }},
        {2, [](int x, int y) { return (x - y) % 8 == 0; }},
        {3, [](int x, int y) { return (x + y) % 8 == 7; }},
        {4, [](int x, int y) { return x % 8 == 4 || y % 8 == 3; }},
        {5, [](int x, int y) { return (x - y) % 8 == 0 || (x + y) % 8 == 7; }},
    };
    const float c = float(std::cos(M_PI / 6)), s = float(std::sin(M_PI / 6));
    for (const Case& k : cases) {
        for (bool turn : {false, true}) {
            EmfBuilder b(0, 0, 2540, 2540);
            if (turn) b.setWorldTransform(c, s, -s, c, 48, 0);
            auto emf = b.setBkMode(1).createBrush(1, 0x000000, 2, k.hatch).select(1).select(kNullPen)
                           .rectangle(-400, -400, 400, 400).build();
            QImage img = render(emf, {64, 64});
            int wrong = 0;
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) wrong += (at(img, x, y) == 0) != k.on(x, y);
            EXPECT_EQ(wrong, 0) << "hatch " << k.hatch << (turn ? " turned" : "");
            // Played at (5, 3) of a larger picture: the grid stays the device's.
            auto mf = formats::parseMetafile(emf);
            ASSERT_TRUE(mf.ok());
            QImage off(72, 72, QImage::Format_ARGB32_Premultiplied);
            off.fill(0xFFFFFFFF);
            {
                QPainter p(&off);
                vcl::PainterCanvas canvas(p, QRect(5, 3, 64, 64));
                formats::playMetafile(mf.value(), canvas, formats::RectF{5, 3, 69, 67});
            }
            wrong = 0;
            for (int y = 3; y < 67; ++y)
                for (int x = 5; x < 69; ++x) wrong += (at(off, x, y) == 0) != k.on(x, y);
            EXPECT_EQ(wrong, 0) << "hatch " << k.hatch << (turn ? " turned" : "") << " off the grid";
        }
    }
}

TEST(MetafileGdiPixels, BlitsTurnWithTheShapesAroundThem)
{
    // A 2 x 1 picture, red then blue, on the frame's top half, turned a
    // quarter about the top-right corner: it stands in the right half, red
    // above blue, the left half white.
    BmpSpec spec = solidBmp(2, 1, 0xFF0000);
    spec.set(1, 0, 0x0000FF);
    auto parts = makeDibParts(spec);
    // The same at 96 x 48 pixels, as the unscaled blits copy them.
    BmpSpec large = solidBmp(96, 48, 0xFF0000);
    large.paint([](int x, int) { return x < 48 ? 0xFF0000u : 0x0000FFu; });
    auto whole = makeDibParts(large);
    auto turned = [] { return EmfBuilder(0, 0, 2540, 2540).setWorldTransform(0, 1, -1, 0, 96, 0); };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"EMR_BITBLT", turned().bitBlt(0, 0, 96, 48, 0, 0, whole.info, whole.bits).build()},
        {"EMR_STRETCHBLT", turned().stretchBlt(0, 0, 96, 48, 0, 0, 2, 1, parts.info, parts.bits).build()},
        {"EMR_STRETCHDIBITS", turned().stretchDibits(0, 0, 96, 48, 0, 0, 2, 1, parts.info, parts.bits).build()},
        {"EMR_MASKBLT", turned().maskBlt(0, 0, 96, 48, 0, 0, whole.info, whole.bits, 0xCCCC0020).build()},
        {"EMR_PLGBLT", EmfBuilder(0, 0, 2540, 2540).plgBlt({{96, 0}, {96, 96}, {48, 0}}, 0, 0, 2, 1, parts.info, parts.bits).build()},
        // Inverted where it lands: white becomes cyan and yellow.
        {"EMR_BITBLT SRCINVERT", turned().bitBlt(0, 0, 96, 48, 0, 0, whole.info, whole.bits, 0x00660046).build()},
    };
    for (const Case& c : cases) {
        const bool invert = std::string(c.name).find("INVERT") != std::string::npos;
        QImage img = render(c.bytes);
        EXPECT_EQ(at(img, 30, 5), invert ? 0x00FFFFu : 0xFF0000u) << c.name;
        EXPECT_EQ(at(img, 30, 35), invert ? 0xFFFF00u : 0x0000FFu) << c.name;
        EXPECT_EQ(at(img, 35, 10), invert ? 0x00FFFFu : 0xFF0000u) << c.name;
        EXPECT_EQ(at(img, 10, 20), 0xFFFFFFu) << c.name;
    }
    // The same turn of 45 degrees: the upright box's corners stay white.
    const float h = float(std::sqrt(0.5));
    auto diamond = EmfBuilder(0, 0, 2540, 2540)
                       .setWorldTransform(h, h, -h, h, 48, 0)
                       .stretchBlt(0, 0, 67, 67, 0, 0, 2, 1, parts.info, parts.bits)
                       .build();
    QImage img = render(diamond, {96, 96});
    EXPECT_EQ(at(img, 48, 20), 0xFF0000u);
    EXPECT_EQ(at(img, 48, 76), 0x0000FFu);
    for (auto [x, y] : {std::pair{3, 3}, {92, 3}, {3, 92}, {92, 92}}) EXPECT_EQ(at(img, x, y), 0xFFFFFFu) << x << "," << y;
}

TEST(MetafileGdiPixels, MaskBltsAndPlgBltsDrawWhereTheMaskSays)
{
    // A green source of 96 x 96 pixels, copied unscaled; a mask of 1 bits on its left half only.
    auto source = makeDibParts(solidBmp(96, 96, 0x00FF00));
    BmpSpec maskSpec = solidBmp(96, 96, 0x000000, 1);
    maskSpec.palette = {0x000000, 0xFFFFFF};
    maskSpec.paint([](int x, int) { return x < 48 ? 1u : 0u; });
    auto mask = makeDibParts(maskSpec);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        QRgb right;  // what the mask's 0 bits leave
    };
    const Case cases[] = {
        // Foreground SRCCOPY, background the destination: the 0 bits leave it white.
        {"EMR_MASKBLT", EmfBuilder(0, 0, 2540, 2540).maskBlt(0, 0, 96, 96, 0, 0, source.info, source.bits, 0xAACC0020, mask.info, mask.bits).build(),
         0xFFFFFF},
        // Background BLACKNESS.
        {"EMR_MASKBLT BLACKNESS", EmfBuilder(0, 0, 2540, 2540).maskBlt(0, 0, 96, 96, 0, 0, source.info, source.bits, 0x00CC0020, mask.info, mask.bits).build(),
         0x000000},
        {"EMR_PLGBLT", EmfBuilder(0, 0, 2540, 2540).plgBlt({{0, 0}, {96, 0}, {0, 96}}, 0, 0, 96, 96, source.info, source.bits, mask.info, mask.bits).build(),
         0xFFFFFF},
    };
    for (const Case& c : cases) {
        QImage img = render(c.bytes);
        EXPECT_EQ(at(img, 10, 20), 0x00FF00u) << c.name;
        EXPECT_EQ(at(img, 30, 20), c.right) << c.name;
    }
}

TEST(MetafileGdiPixels, DeviceDependentBitmapsOfEightBitsAndShortRows)
{
    // 2 x 2 pixels at eight bits, rows of two bytes: the palette a device of
    // eight bits starts with (red, green / blue, white).
    const std::vector<uint8_t> eight = {188, 38, 13, 255};
    auto ddb = WmfBuilder::bitmap16(2, 2, 2, 8, eight);
    QImage img = render(WmfBuilder(0, 0, 2, 2, 5).bitBlt16(0, 0, 2, 2, 0, 0, ddb).build());
    EXPECT_EQ(at(img, 10, 10), 0xFF0000u);
    EXPECT_EQ(at(img, 30, 10), 0x00FF00u);
    EXPECT_EQ(at(img, 10, 30), 0x0000FFu);
    EXPECT_EQ(at(img, 30, 30), 0xFFFFFFu);

    // 24 bits with the second row cut after its first pixel: that pixel is
    // drawn, the one the bytes do not hold is black.
    const std::vector<uint8_t> cut = {0, 0, 255, 0, 255, 0, 255, 0, 0};
    auto shortRows = WmfBuilder::bitmap16(2, 2, 6, 24, cut);
    QImage drawn = render(WmfBuilder(0, 0, 2, 2, 5).bitBlt16(0, 0, 2, 2, 0, 0, shortRows).build());
    EXPECT_EQ(at(drawn, 10, 10), 0xFF0000u);
    EXPECT_EQ(at(drawn, 30, 10), 0x00FF00u);
    EXPECT_EQ(at(drawn, 10, 30), 0x0000FFu);
    EXPECT_EQ(at(drawn, 30, 30), 0x000000u);

    // One bit a pixel in the text and background colours, stretched.
    const std::vector<uint8_t> mono = {0x40, 0, 0x80, 0};
    auto monoDdb = WmfBuilder::bitmap16(2, 2, 2, 1, mono);
    QImage coloured = render(WmfBuilder(0, 0, 2, 2, 5)
                                 .setTextColor(0xFF0000)
                                 .setBkColor(0x0000FF)
                                 .stretchBlt16(0, 0, 2, 2, 0, 0, 2, 2, monoDdb)
                                 .build());
    EXPECT_EQ(at(coloured, 10, 10), 0xFF0000u);
    EXPECT_EQ(at(coloured, 30, 10), 0x0000FFu);
    EXPECT_EQ(at(coloured, 10, 30), 0x0000FFu);
    EXPECT_EQ(at(coloured, 30, 30), 0xFF0000u);
}

TEST(MetafileGdiPixels, FloodFillsFillWhatWasDrawnUpToItsBorderOrThroughItsSurface)
{
    // A black square outline from 10 to 30, and a blue square at 50 to 70 on 80 x 80.
    auto base = [] {
        WmfBuilder b(0, 0, 80, 80, 96);
        b.createPen(0, 1, 0x000000).select(0).createBrush(0, 1).select(1).rectangle(10, 10, 31, 31);
        b.createBrush(0x0000FF).select(2).createPen(5, 0, 0).select(3).rectangle(50, 50, 71, 71);
        b.createBrush(0xFF0000).select(4);
        return b;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        QRgb inside, outside, blue;  // at (20, 20), (40, 40), (60, 60)
    };
    const Case cases[] = {
        // Up to the black border: only the inside of the outline.
        {"META_FLOODFILL", base().floodFill(20, 20, 0x000000).build(), 0xFF0000, 0xFFFFFF, 0x0000FF},
        // Through white from outside: everything white outside both squares.
        {"META_EXTFLOODFILL surface", base().extFloodFill(40, 40, 0xFFFFFF, 1).build(), 0xFFFFFF, 0xFF0000, 0x0000FF},
        // Through blue: the blue square alone.
        {"EMR_EXTFLOODFILL surface", EmfBuilder(0, 0, 2117, 2117)
                                          .createBrush(1, 0x0000FF)
                                          .select(1)
                                          .select(kNullPen)
                                          .rectangle(50, 50, 71, 71)
                                          .createBrush(2, 0xFF0000)
                                          .select(2)
                                          .extFloodFill(60, 60, 0x0000FF, 1)
                                          .build(),
         0xFFFFFF, 0xFFFFFF, 0xFF0000},
        // A clip bounds the fill: the outside of the outline only up to x = 40.
        {"META_EXTFLOODFILL clipped", base().intersectClipRect(0, 0, 40, 80).extFloodFill(35, 5, 0x000000, 0).build(),
         0xFFFFFF, 0xFFFFFF, 0x0000FF},
    };
    for (const Case& c : cases) {
        formats::PlaybackStats stats;
        QImage img = render(c.bytes, {80, 80}, &stats);
        EXPECT_TRUE(stats.notPlayed.empty()) << c.name;
        EXPECT_EQ(at(img, 20, 20), c.inside) << c.name;
        EXPECT_EQ(at(img, 40, 40), c.outside) << c.name;
        EXPECT_EQ(at(img, 60, 60), c.blue) << c.name;
        if (c.name[0] == 'M') {  // the outline stays
            int black = 0;
            for (int x = 8; x <= 12; ++x) black += at(img, x, 20) == 0;
            EXPECT_GT(black, 0) << c.name;
        }
    }
    QImage clipped = render(base().intersectClipRect(0, 0, 40, 80).extFloodFill(35, 5, 0x000000, 0).build(), {80, 80});
    EXPECT_EQ(at(clipped, 35, 40), 0xFF0000u);
    EXPECT_EQ(at(clipped, 45, 40), 0xFFFFFFu);
}

TEST(MetafileGdiPixels, ThousandsOfFloodFillsStopAtTheFilesAllowance)
{
    // Every fill reaches all of a 1024 x 1024 picture: twenty thousand would
    // take minutes; the file pays for a hundred or so, the rest are counted.
    WmfBuilder b(0, 0, 100, 100, 96);
    b.createBrush(0xFFFFFF).select(0);
    for (int k = 0; k < 20000; ++k) b.extFloodFill(50, 50, 0xFFFFFF, 1);
    formats::PlaybackStats stats;
    QImage img = render(b.build(), {1024, 1024}, &stats);
    EXPECT_GT(stats.notPlayed["META_EXTFLOODFILL"], 19800u);
    EXPECT_EQ(at(img, 500, 500), 0xFFFFFFu);
}

}  // namespace
