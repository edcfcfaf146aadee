// Pictures drawn at their own size and at any zoom: the tiles, the bounds a
// header that claims any size stays within, and the kinds beside bitmaps.
#include "vcl/FullSizePicture.h"

#include "tests/support/AllocationProbe.h"
#include "tests/support/BitmapBuilder.h"
#include "tests/support/IconBuilder.h"
#include "tests/support/MetafileBuilder.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

using namespace testsupport;
using vcl::FullSizePicture;

namespace {

// 16384 x 15600 in about a megabyte: its bottom half red by runs, the top
// rows, which the stream never reaches, black.
std::vector<uint8_t> hugeRleBitmap()
{
    BmpSpec s;
    s.width = 16384;
    s.height = 15600;
    s.bitCount = 8;
    s.palette = vgaPalette();
    s.compression = kBiRle8;
    s.bits.reserve(998400);
    for (int row = 0; row < 7800; ++row) {
        for (int i = 0; i < 64; ++i) s.bits.insert(s.bits.end(), {255, 9});
        s.bits.insert(s.bits.end(), {64, 9, 0, 0});
    }
    return makeBmp(s);
}

// The source pixel a zoomed pixel takes: the one nearest its centre.
int nearest(int i, int zoomed, int own) { return int((2 * int64_t(i) + 1) * own / (2 * int64_t(zoomed))); }

class FullSize : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString write(const char* name, const std::vector<uint8_t>& bytes)
    {
        writeFile(tmp.filePath(QString::fromLatin1(name)).toStdString(), bytes);
        return tmp.filePath(QString::fromLatin1(name));
    }
};

}  // namespace

TEST_F(FullSize, TilesOfABitmapTakeTheSourcePixelNearestEachPixelsCentre)
{
    // 3000 x 3000 at 4 bits: more than a screen's worth, so each tile is
    // decoded from the file; 60 x 50 is held whole. Both sample alike.
    for (const QSize own : {QSize(3000, 3000), QSize(60, 50)}) {
        SCOPED_TRACE(own.width());
        BmpSpec s = solidBmp(own.width(), own.height(), 0, 4);
        s.palette = vgaPalette();
        s.paint([](int x, int y) { return uint32_t((x * 7 + y * 3) % 16); });
        FullSizePicture picture;
        picture.LoadFromFile(write("a.bmp", makeBmp(s)), false);
        ASSERT_EQ(picture.Size(), own);
        struct Case {
            double zoom;
            QRect tile;
        };
        const Case cases[] = {{1, QRect(17, 5, 30, 20)}, {3, QRect(100, 40, 25, 31)}, {0.37, QRect(0, 0, 40, 18)},
                              {2.5, QRect(140, 115, 20, 20)}};
        for (const Case& c : cases) {
            const QSize zoomed = picture.ZoomedSize(c.zoom);
            ASSERT_EQ(zoomed, QSize(int(std::lround(own.width() * c.zoom)), int(std::lround(own.height() * c.zoom))));
            const QImage tile = picture.Render(c.zoom, c.tile);
            const QRect kept = c.tile & QRect(QPoint(0, 0), zoomed);
            ASSERT_EQ(tile.size(), kept.size()) << c.zoom;
            for (int j = 0; j < tile.height(); ++j)
                for (int i = 0; i < tile.width(); ++i) {
                    const int x = nearest(kept.left() + i, zoomed.width(), own.width());
                    const int y = nearest(kept.top() + j, zoomed.height(), own.height());
                    ASSERT_EQ(tile.pixel(i, j), 0xFF000000u | s.palette[size_t((x * 7 + y * 3) % 16)])
                        << "zoom " << c.zoom << " at " << i << "," << j;
                }
        }
    }
}

TEST_F(FullSize, AHugeBitmapIsDrawnShrunkAndInTilesWithinAScreensWorth)
{
    const QString file = write("huge.bmp", hugeRleBitmap());
    resetAllocationCounts();
    FullSizePicture picture;
    picture.LoadFromFile(file, false);
    ASSERT_EQ(picture.Size(), QSize(16384, 15600));
    const double fit = picture.FitZoom();
    const QSize shrunk = picture.ZoomedSize(fit);
    EXPECT_LE(int64_t(shrunk.width()) * shrunk.height(), FullSizePicture::kMostPixels);
    EXPECT_GE(int64_t(shrunk.width() + 2) * (shrunk.height() + 2), FullSizePicture::kMostPixels) << "as large as the bounds let it";
    struct Case {
        double zoom;
        QRect tile;
        QRgb top, bottom;  // of the tile's first column
    };
    const Case cases[] = {
        {fit, QRect(QPoint(0, 0), shrunk), 0xFF000000u, 0xFFFF0000u},
        {1, QRect(8000, 7700, 1000, 200), 0xFF000000u, 0xFFFF0000u},  // across the boundary at row 7800
        {2, QRect(10000, 20000, 1920, 1080), 0xFFFF0000u, 0xFFFF0000u},
        {16, QRect(10000, 20000, 1920, 1080), 0xFFFF0000u, 0xFFFF0000u},  // no more than 2: 32768 pixels a side
        {1, QRect(0, 7600, 20000, 20000), 0xFF000000u, 0xFFFF0000u},     // cut to a screen's worth
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        const QImage tile = picture.Render(c.zoom, c.tile);
        ASSERT_FALSE(tile.isNull());
        EXPECT_LE(int64_t(tile.width()) * tile.height(), FullSizePicture::kMostPixels);
        EXPECT_EQ(tile.pixel(0, 0), c.top);
        EXPECT_EQ(tile.pixel(0, tile.height() - 1), c.bottom);
    }
    // The decoder's memory: the tile and a row, never the picture's gigabyte.
    EXPECT_LT(largestAllocation(), size_t(64) << 20);
    EXPECT_LT(peakHeldBytes(), size_t(128) << 20);
    EXPECT_DOUBLE_EQ(picture.MostZoom(), 2);
}

TEST_F(FullSize, GlyphImagesAreCutAsTheButtonCutsThemTheirKeyTransparent)
{
    auto spec = solidBmp(48, 16, 0xFF00FF);
    for (int y = 2; y < 6; ++y) spec.set(2, y, 0x0000FF).set(16 + 2, y, 0x00FF00).set(32 + 2, y, 0x800000);
    spec.set(24, 15, 0x00FF00);  // the second image's key is its bottom-left pixel
    FullSizePicture picture;
    picture.LoadFromFile(write("g.bmp", makeBmp(spec)), true);
    EXPECT_EQ(picture.kind(), FullSizePicture::Glyph);
    const std::vector<QImage> images = picture.GlyphImages(2);  // 48 pixels: two of 24
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].size(), QSize(24, 16));
    EXPECT_EQ(images[0].pixel(2, 3), 0xFF0000FFu);
    EXPECT_EQ(qAlpha(images[0].pixel(10, 10)), 0);
    EXPECT_EQ(images[0].pixel(18, 3), 0xFF00FF00u);
    EXPECT_EQ(qAlpha(images[1].pixel(0, 15)), 0) << "the key of the second image is green";
    EXPECT_EQ(images[1].pixel(10, 10), 0xFFFF00FFu) << "magenta is no key there";
    // Enlarged: each pixel a square.
    const QImage big = picture.GlyphImage(0, 2, 4);
    ASSERT_EQ(big.size(), QSize(96, 64));
    EXPECT_EQ(big.pixel(8, 12), 0xFF0000FFu);
    EXPECT_EQ(big.pixel(11, 15), 0xFF0000FFu);
    EXPECT_EQ(qAlpha(big.pixel(12, 12)), 0);
    // A glyph too large to show its images enlarged shows none.
    FullSizePicture wide;
    wide.LoadFromFile(write("w.bmp", makeBmp(solidBmp(2400, 10, 0))), true);
    EXPECT_TRUE(wide.GlyphImages(4).empty());
    EXPECT_EQ(wide.GlyphImage(3, 4, 1).size(), QSize(600, 10));
}

TEST_F(FullSize, IconsShowEveryImageSideBySide)
{
    FullSizePicture picture;
    picture.LoadFromFile(write("i.ico", makeIcon({iconImage(16, 16, 4, 0xFF0000), pngIconImage(48, 40, 0xFF00C000),
                                                   iconImage(32, 32, 24, 0x0000FF)})),
                         false);
    ASSERT_EQ(picture.kind(), FullSizePicture::Icon);
    ASSERT_EQ(picture.IconImages().size(), 3u);
    EXPECT_EQ(picture.IconImages()[1].png, true);
    ASSERT_EQ(picture.Size(), QSize(16 + 8 + 48 + 8 + 32, 40));
    const QImage all = picture.Render(1, QRect(QPoint(0, 0), picture.Size()));
    const struct {
        int x, y;
        QRgb rgb;
    } checks[] = {{8, 8, 0xFFFF0000}, {20, 8, 0}, {48, 20, 0xFF00C000}, {100, 16, 0xFF0000FF}, {100, 36, 0}};
    for (const auto& k : checks) EXPECT_EQ(all.pixel(k.x, k.y), k.rgb) << k.x << "," << k.y;
    // An icon a cell cannot read fails with the cell's message.
    FullSizePicture broken;
    EXPECT_THROW(broken.LoadFromFile(write("b.ico", {0, 0, 1, 0, 0, 0}), false), vcl::EInvalidGraphic);
}

TEST_F(FullSize, MetafilesArePlayedAfreshIntoEachTile)
{
    // One inch: a pen of no width from corner to corner, a red left quarter.
    const QString file = write("m.wmf", WmfBuilder(0, 0, 1440, 1440, 1440)
                                            .setWindowExt(1440, 1440)
                                            .createPen(5, 0, 0)
                                            .select(0)
                                            .createBrush(0xFF0000)
                                            .select(1)
                                            .rectangle(0, 0, 360, 1440)
                                            .createPen(0, 0, 0x000000)
                                            .select(2)
                                            .moveTo(0, 0)
                                            .lineTo(1440, 1440)
                                            .build());
    FullSizePicture picture;
    picture.LoadFromFile(file, false);
    EXPECT_EQ(picture.kind(), FullSizePicture::Metafile);
    EXPECT_EQ(picture.Size(), QSize(96, 96));
    EXPECT_NEAR(picture.FrameMillimetres().width(), 25.4, 1e-9);
    for (double zoom : {1.0, 4.0, 16.0}) {
        SCOPED_TRACE(zoom);
        const QSize zoomed = picture.ZoomedSize(zoom);
        const int side = zoomed.width();
        // A row across the middle: red in the left quarter, the line at most
        // three pixels wide at any zoom.
        const QImage row = picture.Render(zoom, QRect(0, side / 2, side, 1));
        ASSERT_EQ(row.size(), QSize(side, 1));
        EXPECT_EQ(row.pixel(side / 8, 0), 0xFFFF0000u);
        EXPECT_EQ(qAlpha(row.pixel(side * 3 / 4, 0)), 0);
        int dark = 0;
        for (int x = side / 4 + 1; x < side; ++x) dark += qGray(row.pixel(x, 0)) < 100 && qAlpha(row.pixel(x, 0)) > 100;
        EXPECT_GE(dark, 1);
        EXPECT_LE(dark, 3) << "a scaled picture would draw the line " << zoom << " pixels wide";
        // A tile shows what the whole zoomed picture shows there.
        if (zoom <= 4) {
            const QImage whole = picture.Render(zoom, QRect(QPoint(0, 0), zoomed));
            const QRect part(side / 3, side / 5, side / 2, side / 4);
            EXPECT_EQ(picture.Render(zoom, part), whole.copy(part));
        }
    }
}

TEST_F(FullSize, FilesTheCellsRefuseAreRefusedWithTheirMessages)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool glyph;
        const char* message;
    };
    const std::string text = "no bitmap here, only text";
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    const Case cases[] = {
        {"a.bmp", bytes, false, "Bitmap ist ungültig"},
        {"a.txt", bytes, true, "Bitmap ist ungültig"},
        {"a.wmf", bytes, false, "Metadatei ist ungültig"},
        {"a.xyz", bytes, false, "Unbekannte Bilddateierweiterung (.xyz)"},
    };
    for (const Case& c : cases) {
        FullSizePicture picture;
        try {
            picture.LoadFromFile(write(c.name, c.bytes), c.glyph);
            ADD_FAILURE() << c.name << " loaded";
        } catch (const vcl::Exception& e) {
            EXPECT_EQ(e.Message.toStdString(), c.message) << c.name;
        }
    }
}
