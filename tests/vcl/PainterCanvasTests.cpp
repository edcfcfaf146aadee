/*
 * Tests that play WMF, EMF and EMF+ metafiles through a QPainter canvas onto white QImages and
 * check the colours of chosen pixels. The WmfBuilder, EmfBuilder and EmfPlusBuilder support
 * classes write each file record by record. `render` parses the bytes and draws them into a target
 * rectangle through `vcl::drawMetafile`. `renderCounting` plays them through a
 * `vcl::PainterCanvas` with a `formats::PlaybackStats`, so a test can also require that no record
 * was skipped. The tests cover shapes, text and font substitution, bitmap stretching, raster
 * operations, gradients, regions, clipping, EMF+ brushes and images, a memory bound for huge
 * glyphs, real files and a budget for overdrawn text.
 */
#include "vcl/MetafileCanvas.h"

#include "formats/metafile/EmfRecords.h"
#include "formats/metafile/WmfRecords.h"

#include <QBuffer>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "tests/support/BitmapBuilder.h"
#include "tests/support/MetafileBuilder.h"

namespace {

using namespace testsupport;

// Opaque white in ARGB. Every picture starts filled with it, so any pixel still white was left
// untouched by the file.
constexpr QRgb kWhite = 0xFFFFFFFF;

// Plays the file into `target` of a white picture of the given size.
QImage render(const std::vector<uint8_t>& bytes, QSize size = {40, 40}, QRect target = {0, 0, 40, 40})
{
    // EXPECT_TRUE is non-fatal. If parsing fails, the test goes on with a plain white picture, and
    // the later pixel checks fail as well, which keeps the report readable.
    auto mf = formats::parseMetafile(bytes);
    EXPECT_TRUE(mf.ok());
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(kWhite);
    if (!mf.ok()) return img;
    QPainter p(&img);
    // The target rectangle, not the image size, sets where the picture lands. The tests that pass
    // an 80 x 40 image with target {40, 0, 40, 40} rely on this to check that nothing is drawn
    // outside the target.
    vcl::drawMetafile(p, mf.value(), target);
    // Ends painting, so every drawn pixel is in `img` before it is returned.
    p.end();
    return img;
}

// Plays the file over the whole of a white picture of `size`, counting the records not drawn.
QImage renderCounting(const std::vector<uint8_t>& bytes, QSize size, formats::PlaybackStats& stats)
{
    auto mf = formats::parseMetafile(bytes);
    EXPECT_TRUE(mf.ok());
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(kWhite);
    if (!mf.ok()) return img;
    QPainter p(&img);
    // Unlike `render`, the canvas and the playback rectangle both span the whole image. Records
    // the canvas cannot draw are counted in `stats` instead of going unnoticed.
    vcl::PainterCanvas canvas(p, QRect(QPoint(0, 0), size));
    formats::playMetafile(mf.value(), canvas, formats::RectF{0, 0, double(size.width()), double(size.height())}, &stats);
    return img;
}

// Drops the alpha byte, so a pixel can be compared with a plain 0xRRGGBB constant such as
// 0xFF0000u. QImage::pixel returns the colour without premultiplication, even for this format.
QRgb at(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

// Pixels of a row band darker than mid grey.
int darkPixels(const QImage& img, int top, int bottom)
{
    // Counts over rows top to bottom - 1 and over every column, using Qt's luminance-weighted
    // grey. For example, darkPixels(img, 16, 30) covers the 14 rows from 16 to 29.
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128) ++n;
    return n;
}

TEST(PainterCanvas, FilledRectangleCoversItsQuarterInBothFormats)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // In both files the picture spans 96 reference pixels or 100 units and lands on 40 pixels. A
    // rectangle from the middle to the far corner (50 to 100, or 48 to 96) should cover pixels 20
    // to 39. The WMF pen has style 5 and the EMF file selects the stock null pen, so no outline
    // blurs the edge.
    const Case cases[] = {
        {"WMF", WmfBuilder(0, 0, 100, 100, 100)
                    .createPen(5, 0, 0)
                    .createBrush(0xFF0000)
                    .select(0)
                    .select(1)
                    .rectangle(50, 50, 100, 100)
                    .build()},
        {"EMF", EmfBuilder(0, 0, 2540, 2540)
                    .createBrush(1, 0xFF0000)
                    .select(1)
                    .select(0x80000008)  // NULL_PEN
                    .rectangle(48, 48, 96, 96)
                    .build()},
    };
    for (const Case& c : cases) {
        QImage img = render(c.bytes);
        // (21, 21) sits just inside the quarter's corner and (39, 39) at the picture's last pixel.
        // The white points cover the other three quarters.
        EXPECT_EQ(at(img, 30, 30), 0xFF0000u) << c.name;
        EXPECT_EQ(at(img, 21, 21), 0xFF0000u) << c.name;
        EXPECT_EQ(at(img, 39, 39), 0xFF0000u) << c.name;
        EXPECT_EQ(at(img, 10, 10), 0xFFFFFFu) << c.name;
        EXPECT_EQ(at(img, 30, 10), 0xFFFFFFu) << c.name;
        EXPECT_EQ(at(img, 10, 30), 0xFFFFFFu) << c.name;
    }
}

TEST(PainterCanvas, EllipseFillsItsMiddleAndLeavesTheCorners)
{
    // The outline has the same colour as the fill, so points just inside the edge, such as (20,
    // 2), also read blue wherever the pen falls.
    QImage img = render(EmfBuilder(0, 0, 2540, 2540)
                            .createBrush(1, 0x0000FF)
                            .select(1)
                            .createPen(2, 0, 0, 0x0000FF)
                            .select(2)
                            .ellipse(0, 0, 96, 96)
                            .build());
    // The middle and the four edge midpoints lie inside the ellipse inscribed in 0..39. The corner
    // points at 1 and 38 lie outside its curve.
    for (auto [x, y] : {std::pair{20, 20}, {20, 2}, {2, 20}, {37, 20}, {20, 37}})
        EXPECT_EQ(at(img, x, y), 0x0000FFu) << x << "," << y;
    for (auto [x, y] : {std::pair{1, 1}, {38, 1}, {1, 38}, {38, 38}}) EXPECT_EQ(at(img, x, y), 0xFFFFFFu) << x << "," << y;
}

TEST(PainterCanvas, TextLineDarkensItsBandOnly)
{
    // A 12-pixel font, top-aligned at y = 16 of 40.
    auto wmf = WmfBuilder(0, 0, 1000, 1000, 1000)
                   .createFont(-300, "DejaVu Sans", 700)
                   .select(0)
                   .setBkMode(1)
                   .textOut(0, 400, "HHHHH")
                   .build();
    // The dark band starts at row 16. The empty bands stop two rows short of it (14) and begin two
    // rows past 30 (32), which allows for anti-aliasing and the font's ascent.
    QImage img = render(wmf);
    EXPECT_GT(darkPixels(img, 16, 30), 20);
    EXPECT_EQ(darkPixels(img, 0, 14), 0);
    EXPECT_EQ(darkPixels(img, 32, 40), 0);
}

TEST(PainterCanvas, FacesThatAreNotInstalledTakeTheirMetricCompatibleSubstitutes)
{
    // Drawn without the file's advances, so that the face's own widths show.
    auto text = [](const std::string& face, uint8_t pitchAndFamily = 0) {
        // The advances are left out, so each face's own glyph widths decide where the letters
        // fall. Two faces with the same widths and shapes then give identical pictures.
        // QImage::operator== compares pixels.
        return render(WmfBuilder(0, 0, 1000, 1000, 1000)
                          .createFont(-250, face, 400, 0, 0, pitchAndFamily)
                          .select(0)
                          .setBkMode(1)
                          .textOut(0, 300, "Wide iii")
                          .build());
    };
    const std::pair<const char*, const char*> substitutes[] = {
        {"Arial", "Liberation Sans"},  {"Times New Roman", "Liberation Serif"}, {"Courier New", "Liberation Mono"},
        {"Calibri", "Carlito"},        {"Cambria", "Caladea"},
    };
    // A face that no font has gives the fallback rendering. Each listed face must differ from it,
    // which shows that the face is mapped to its named substitute rather than to a default.
    const QImage fallback = text("No Such Face At All");
    for (auto [face, substitute] : substitutes) {
        EXPECT_EQ(text(face), text(substitute)) << face;
        EXPECT_NE(text(face), fallback) << face << " does not fall back to one face";
    }
    // A face that is nowhere takes the kind its file asks for.
    EXPECT_NE(text("No Such Face At All", 0x10), text("No Such Face At All", 0x30)) << "roman against modern";
}

TEST(PainterCanvas, UnknownFaceFallsBackToASansFace)
{
    // The same geometry as the TextLine test: a 12-pixel glyph band starting at row 16, so ink in
    // rows 16 to 29 means some face drew the text.
    auto wmf = WmfBuilder(0, 0, 1000, 1000, 1000)
                   .createFont(-300, "No Such Face At All")
                   .select(0)
                   .setBkMode(1)
                   .textOut(0, 400, "HHHHH")
                   .build();
    EXPECT_GT(darkPixels(render(wmf), 16, 30), 20);
}

TEST(PainterCanvas, HugeCharactersTakeNoMemoryOfTheirSize)
{
    // Characters tens of thousands of pixels high, some that no face has (the
    // painter draws them as boxes): the most the process held grows by far
    // less than one of them, at the face's own width too.
    auto peak = [] {
        // ru_maxrss is the process's high-water mark. It only grows, so the difference across one
        // `render` is how far that call raised the peak.
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return long(u.ru_maxrss);  // KiB
    };
    for (int32_t height : {-120000, -20000}) {
        // The height is in the EMF's logical units. -120000 is more than a thousand times the
        // picture's 2540-unit width, so each glyph would be far larger than the picture if drawn
        // at full size.
        auto emf = EmfBuilder(0, 0, 2540, 2540)
                       .createFont(1, height, u"Times New Roman")
                       .select(1)
                       .extTextOut(-20000, -30000, std::u16string(u"\0\u09EC\0\u09EC", 4))
                       .build();
        const long before = peak();
        render(emf);
        // 256 * 1024 KiB is 256 MiB, the allowed rise in peak memory for each height.
        EXPECT_LT(peak() - before, 256 * 1024) << height;
    }
}

TEST(PainterCanvas, StretchedBitmapFillsItsRectangleInQuadrants)
{
    BmpSpec spec = solidBmp(2, 2, 0xFFFFFF);
    // The 2 x 2 bitmap has red at the top left, green at the top right, blue at the bottom left,
    // and white at the bottom right left over from solidBmp. The WMF file takes it as one packed
    // DIB; the EMF file takes a header and bits apart.
    spec.set(0, 0, 0xFF0000).set(1, 0, 0x00FF00).set(0, 1, 0x0000FF);
    auto packed = makePackedDib(spec);
    auto parts = makeDibParts(spec);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"WMF", WmfBuilder(0, 0, 100, 100, 100).stretchDib(0, 0, 100, 100, 0, 0, 2, 2, packed).build()},
        {"EMF", EmfBuilder(0, 0, 2540, 2540).stretchDibits(0, 0, 96, 96, 0, 0, 2, 2, parts.info, parts.bits).build()},
    };
    for (const Case& c : cases) {
        QImage img = render(c.bytes);
        // Each source pixel is stretched to a 20 x 20 block. Points 5 and 34 sit inside each
        // block, away from any blend along the seams.
        EXPECT_EQ(at(img, 5, 5), 0xFF0000u) << c.name;
        EXPECT_EQ(at(img, 34, 5), 0x00FF00u) << c.name;
        EXPECT_EQ(at(img, 5, 34), 0x0000FFu) << c.name;
        EXPECT_EQ(at(img, 34, 34), 0xFFFFFFu) << c.name;
    }
}

TEST(PainterCanvas, ShrunkBitmapsFollowTheStretchMode)
{
    // 80 x 80 into the 40 x 40 cell: every cell pixel covers 2 x 2 of the picture.
    BmpSpec stripes = solidBmp(80, 80, 0xFFFFFF);
    // Columns alternate black (even x) and white (odd x). Averaging each 2 x 2 block gives mid
    // grey 0x808080.
    stripes.paint([](int x, int) { return x % 2 ? 0xFFFFFFu : 0x000000u; });
    BmpSpec blocks = solidBmp(80, 80, 0);
    // Each 2 x 2 block holds the four colours once. Their mean per channel is red (200+0+0+40)/4 =
    // 60 = 0x3C, green (0+100+0+60)/4 = 40 = 0x28 and blue (0+0+40+80)/4 = 30 = 0x1E, hence
    // 0x3C281E below.
    blocks.paint([](int x, int y) {
        const uint32_t four[4] = {0xC80000, 0x006400, 0x000028, 0x283C50};
        return four[(y % 2) * 2 + x % 2];
    });
    struct Case {
        const char* name;
        const BmpSpec& picture;
        int mode;  // 0: none chosen
        std::function<bool(QRgb)> expected;
    };
    // Allows one step per channel, to absorb rounding in the averaging filter.
    auto near = [](QRgb want) {
        return [want](QRgb got) {
            return std::abs(qRed(got) - qRed(want)) <= 1 && std::abs(qGreen(got) - qGreen(want)) <= 1 &&
                   std::abs(qBlue(got) - qBlue(want)) <= 1;
        };
    };
    // Modes 1 to 4 are the GDI stretch modes named in each case. The first case checks that a file
    // that sets no mode is averaged, like HALFTONE. COLORONCOLOR may land on either stripe, so it
    // accepts pure black or pure white but no blend.
    const Case cases[] = {
        {"no mode chosen averages", stripes, 0, near(0x808080)},
        {"HALFTONE averages", stripes, 4, near(0x808080)},
        {"HALFTONE averages colours", blocks, 4, near(0x3C281E)},
        {"COLORONCOLOR samples", stripes, 3, [](QRgb c) { return c == 0 || c == 0xFFFFFF; }},
        {"BLACKONWHITE keeps black", stripes, 1, near(0x000000)},
        {"WHITEONBLACK keeps white", stripes, 2, near(0xFFFFFF)},
    };
    for (const Case& c : cases) {
        for (bool enhanced : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (enhanced ? ", EMF" : ", WMF"));
            std::vector<uint8_t> file;
            if (enhanced) {
                EmfBuilder b(0, 0, 2540, 2540);
                // The mode record must come before the blit it affects; the builder writes records
                // in call order.
                if (c.mode) b.setStretchBltMode(c.mode);
                auto parts = makeDibParts(c.picture);
                file = b.stretchDibits(0, 0, 96, 96, 0, 0, 80, 80, parts.info, parts.bits).build();
            } else {
                WmfBuilder b(0, 0, 100, 100, 100);
                if (c.mode) b.setStretchBltMode(c.mode);
                file = b.stretchDib(0, 0, 100, 100, 0, 0, 80, 80, makePackedDib(c.picture)).build();
            }
            QImage img = render(file);
            // Sampling a corner, an inner point and the far corner checks the whole shrunk
            // picture, not just one block.
            for (auto [x, y] : {std::pair{0, 0}, {13, 21}, {39, 39}})
                EXPECT_TRUE(c.expected(at(img, x, y))) << x << "," << y << ": " << std::hex << at(img, x, y);
        }
    }
}

TEST(PainterCanvas, EmfPlusOnlyFileDrawsItsShapesTextAndPictures)
{
    using R = EmfPlusBuilder::RectF4;
    // A PNG of 2 x 2: red, green / blue, white.
    QImage png(2, 2, QImage::Format_RGB32);
    // QImage::setPixel takes ARGB. The full alpha keeps the PNG opaque, so the expected pixels
    // below need no blending.
    png.setPixel(0, 0, 0xFFFF0000);
    png.setPixel(1, 0, 0xFF00FF00);
    png.setPixel(0, 1, 0xFF0000FF);
    png.setPixel(1, 1, 0xFFFFFFFF);
    QByteArray encoded;
    QBuffer buffer(&encoded);
    png.save(&buffer, "PNG");
    EmfPlusBuilder plus;
    // The four quarters: opaque green at the top left, half-transparent red at the top right, a
    // black-to-white linear brush (object 1) at the bottom left, and the PNG (object 2) at the
    // bottom right. An "H" in object 3 is then drawn over the whole picture.
    plus.header()
        .fillRects(0xFF00FF00, {R{0, 0, 48, 48}})
        .fillRects(0x80FF0000, {R{48, 0, 48, 48}})  // half red over white
        .linearBrush(1, {0, 48, 48, 48}, 0xFF000000, 0xFFFFFFFF)
        .fillRects(1, {R{0, 48, 48, 48}}, true)
        .compressedImage(2, std::span(reinterpret_cast<const uint8_t*>(encoded.data()), size_t(encoded.size())))
        .drawImage(2, {0, 0, 2, 2}, {48, 48, 48, 48})
        .font(3, 36, u"Liberation Sans", 2, 1)
        .drawString(3, 0xFF000000, u"H", {0, 0, 96, 96})
        .endOfFile();
    QImage img = render(EmfBuilder(0, 0, 2540, 2540).emfPlus(plus).build());
    EXPECT_EQ(at(img, 19, 19), 0x00FF00u);
    // 0x80 alpha red over white gives full red and about half green and blue: 255, about 127,
    // about 127.
    QRgb half = at(img, 30, 10);
    EXPECT_NEAR(qRed(half), 255, 1);
    EXPECT_NEAR(qGreen(half), 127, 2);
    EXPECT_NEAR(qBlue(half), 127, 2);
    EXPECT_LT(qRed(at(img, 0, 30)), 20) << "the gradient starts black";
    EXPECT_GT(qRed(at(img, 19, 30)), 200) << "and ends white";
    EXPECT_EQ(at(img, 24, 24), 0xFF0000u);
    EXPECT_EQ(at(img, 35, 24), 0x00FF00u);
    EXPECT_EQ(at(img, 24, 35), 0x0000FFu);
    EXPECT_EQ(at(img, 35, 35), 0xFFFFFFu);
    // The letter is drawn from the top left over green and red. A pixel counts only if both its
    // red and green are low, which rules out the green quarter and the pink one, so only the
    // letter's strokes are counted.
    int black = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) black += qRed(at(img, x, y)) < 64 && qGreen(at(img, x, y)) < 64;
    EXPECT_GT(black, 15) << "the letter";
}

// Raster operations over a background of D = 0x336699, with the pen or
// brush P = 0xF0A050 and, for the blits, the source S = 0x0FF00F.
constexpr uint32_t kP = 0xF0A050, kS = 0x0FF00F, kD = 0x336699, k24 = 0xFFFFFF;

// Files painted all over with D, without a pen, and P selected as the brush.
EmfBuilder emfOverD()
{
    EmfBuilder b(0, 0, 2540, 2540);
    // Selects the stock null pen first, so the rectangle that lays down D has no outline. Brush 2
    // (P) is left selected for the record under test.
    b.select(0x80000008).createBrush(1, kD).select(1).rectangle(0, 0, 96, 96).createBrush(2, kP).select(2);
    return b;
}
WmfBuilder wmfOverD()
{
    WmfBuilder b(0, 0, 100, 100, 100);
    // Object slots fill in creation order: the pen with style 5 in slot 0, the D brush in slot 1,
    // and the P brush in slot 2.
    b.createPen(5, 0, 0).select(0).createBrush(kD).select(1).rectangle(0, 0, 100, 100).createBrush(kP).select(2);
    return b;
}

TEST(PainterCanvas, MixModesCombineThePenWithWhatIsThere)
{
    // The sixteen binary raster modes, 1 (black) to 16 (white), each paired with its formula over
    // P and D. Complementing sets the top byte, which is masked off with k24 at the comparison.
    const std::pair<int, uint32_t> modes[] = {
        {1, 0},           {2, ~(kP | kD)}, {3, ~kP & kD},  {4, ~kP},        {5, kP & ~kD},  {6, ~kD},
        {7, kP ^ kD},     {8, ~(kP & kD)}, {9, kP & kD},   {10, ~(kP ^ kD)}, {11, kD},      {12, ~kP | kD},
        {13, kP},         {14, kP | ~kD},  {15, kP | kD},  {16, k24},
    };
    for (auto [mode, want] : modes) {
        for (bool enhanced : {false, true}) {
            std::vector<uint8_t> file;
            if (enhanced) {
                file = emfOverD()
                           .record(formats::EMR_SETROP2, {uint32_t(mode)})
                           .rectangle(24, 24, 72, 72)
                           .build();
            } else {
                // The WMF rectangle 25..75 of 100 and the EMF one 24..72 of 96 both cover pixels
                // 10 to 30, so (20, 20) lies inside and (3, 3) outside.
                file = wmfOverD()
                           .record(formats::META_SETROP2, {int16_t(mode)})
                           .rectangle(25, 25, 75, 75)
                           .build();
            }
            QImage img = render(file);
            EXPECT_EQ(at(img, 20, 20), want & k24) << "mode " << mode << (enhanced ? " EMF" : " WMF");
            EXPECT_EQ(at(img, 3, 3), kD) << "mode " << mode << ": outside the shape";
        }
    }
}

TEST(PainterCanvas, RasterOperationsOfBlitsAndPatterns)
{
    struct Case {
        const char* name;
        uint32_t rop;
        uint32_t want;
    };
    // Each ternary raster code is listed with its name and its result over P, S and D. The source
    // is a solid 4 x 4 bitmap of S stretched over the same 10..30 pixel square as the mix mode
    // test.
    const Case cases[] = {
        {"BLACKNESS", 0x00000042, 0},          {"NOTSRCERASE", 0x001100A6, ~(kS | kD)},
        {"NOTSRCCOPY", 0x00330008, ~kS},       {"SRCERASE", 0x00440328, kS & ~kD},
        {"DSTINVERT", 0x00550009, ~kD},        {"PATINVERT", 0x005A0049, kP ^ kD},
        {"SRCINVERT", 0x00660046, kS ^ kD},    {"SRCAND", 0x008800C6, kS & kD},
        {"MERGEPAINT", 0x00BB0226, ~kS | kD},  {"MERGECOPY", 0x00C000CA, kP & kS},
        {"SRCCOPY", 0x00CC0020, kS},           {"SRCPAINT", 0x00EE0086, kS | kD},
        {"PATCOPY", 0x00F00021, kP},           {"PATPAINT", 0x00FB0A09, kP | ~kS | kD},
        {"WHITENESS", 0x00FF0062, k24},
    };
    auto parts = makeDibParts(solidBmp(4, 4, kS));
    for (const Case& c : cases) {
        auto emf = emfOverD()
                       .stretchDibits(24, 24, 48, 48, 0, 0, 4, 4, parts.info, parts.bits, c.rop)
                       .build();
        QImage img = render(emf);
        EXPECT_EQ(at(img, 20, 20), c.want & k24) << c.name;
        EXPECT_EQ(at(img, 3, 3), kD) << c.name << ": outside the blit";
    }
    // Without a source: PatBlt and the 16-bit BitBlt of no bitmap.
    const std::pair<std::vector<int16_t>, uint32_t> blits[] = {
        {{0x0049, 0x005A, 50, 50, 25, 25}, kP ^ kD},              // META_PATBLT, PATINVERT
        {{0x0009, 0x0055, 0, 0, 0, 50, 50, 25, 25}, ~kD & k24},  // META_BITBLT, DSTINVERT
    };
    for (const auto& [params, want] : blits) {
        std::vector<uint8_t> bytes;
        // Writes each 16-bit parameter little-endian, low byte first. The raster operation's low
        // word comes first, so {0x0049, 0x005A} is 0x005A0049.
        for (int16_t w : params) bytes.push_back(uint8_t(w)), bytes.push_back(uint8_t(uint16_t(w) >> 8));
        auto file = wmfOverD()
                        .record(params.size() == 6 ? 0x061D : 0x0922, bytes)
                        .build();
        QImage img = render(file);
        // Unlike the loop above, `want` is not masked here, so the table entries must already fit
        // in 24 bits. That is why DSTINVERT is written as ~kD & k24.
        EXPECT_EQ(at(img, 20, 20), want) << params.size();
        EXPECT_EQ(at(img, 3, 3), kD);
    }
}

TEST(PainterCanvas, GradientFillsTakeTheirCornerColours)
{
    using V = EmfBuilder::Vertex;
    // Tolerance per channel, passed in. Gradient samples are taken near edges and the middle,
    // where interpolation and dithering move values by a few steps.
    auto near = [](QRgb got, QRgb want, int by) {
        return std::abs(qRed(got) - qRed(want)) <= by && std::abs(qGreen(got) - qGreen(want)) <= by &&
               std::abs(qBlue(got) - qBlue(want)) <= by;
    };
    // Red at the left to blue at the right; black at the top to green at the bottom.
    QImage rects = render(EmfBuilder(0, 0, 2540, 2540)
                              .gradientFill({{0, 0, 0xFF0000}, {96, 48, 0x0000FF}, {0, 48, 0x000000}, {96, 96, 0x00FF00}},
                                            {{0, 1}}, 0)
                              .gradientFill({{0, 0, 0xFF0000}, {96, 48, 0x0000FF}, {0, 48, 0x000000}, {96, 96, 0x00FF00}},
                                            {{2, 3}}, 1)
                              .build());
    EXPECT_TRUE(near(at(rects, 0, 10), 0xFF0000, 8)) << std::hex << at(rects, 0, 10);
    EXPECT_TRUE(near(at(rects, 39, 10), 0x0000FF, 8)) << std::hex << at(rects, 39, 10);
    // Halfway across, the colour is half red and half blue, 0x800080, with a wider tolerance than
    // at the ends.
    EXPECT_TRUE(near(at(rects, 20, 10), 0x800080, 10)) << std::hex << at(rects, 20, 10);
    EXPECT_TRUE(near(at(rects, 10, 20), 0x000000, 8)) << std::hex << at(rects, 10, 20);
    EXPECT_TRUE(near(at(rects, 10, 39), 0x00FF00, 8)) << std::hex << at(rects, 10, 39);

    // A triangle of red, green and blue corners: each corner its colour, the
    // middle a third of each; nothing outside it.
    QImage tri = render(EmfBuilder(0, 0, 2540, 2540)
                            .gradientFill({V{0, 0, 0xFF0000}, V{96, 0, 0x00FF00}, V{0, 96, 0x0000FF}}, {{0, 1, 2}}, 2)
                            .build());
    EXPECT_TRUE(near(at(tri, 0, 0), 0xFF0000, 12)) << std::hex << at(tri, 0, 0);
    EXPECT_TRUE(near(at(tri, 38, 0), 0x00FF00, 12)) << std::hex << at(tri, 38, 0);
    EXPECT_TRUE(near(at(tri, 0, 38), 0x0000FF, 12)) << std::hex << at(tri, 0, 38);
    // (13, 13) is about the triangle's centroid (40 / 3), so each corner contributes a third, 255
    // / 3 = 85 = 0x55. (35, 35) lies past the hypotenuse, since 35 + 35 > 40, and must stay white.
    EXPECT_TRUE(near(at(tri, 13, 13), 0x555555, 10)) << std::hex << at(tri, 13, 13);
    EXPECT_EQ(at(tri, 35, 35), 0xFFFFFFu);
}

TEST(PainterCanvas, RegionRecordsFillFrameInvertAndClip)
{
    // On black: the region of the middle 20 x 20 of the cell.
    auto wmf = [](auto&& records) {
        // The picture is black without any outline. The red brush and the region of 25..75 units
        // (10 to 30 pixels) are created but not used until `records` runs.
        WmfBuilder b(0, 0, 100, 100, 100);
        b.createPen(5, 0, 0).select(0).createBrush(0x000000).select(1).rectangle(0, 0, 100, 100);
        b.createBrush(0xFF0000);        // 2
        b.createRegion({{25, 25, 75, 75}});  // 3
        records(b);
        return render(b.build());
    };
    auto emf = [](auto&& records) {
        EmfBuilder b(0, 0, 2540, 2540);
        b.select(0x80000008).createBrush(1, 0x000000).select(1).rectangle(0, 0, 96, 96).createBrush(2, 0xFF0000);
        records(b);
        return render(b.build());
    };
    struct Case {
        const char* name;
        QImage img;
        // (11, 20) is one pixel inside the region's left edge, at pixel 10. The frame cases use a
        // 10-unit frame, about 4 pixels, so the frame turns (11, 20) red and leaves (20, 20)
        // black. Inverting black gives white at both points.
        QRgb inside, edge;  // at (20, 20) and (11, 20)
    };
    const Case cases[] = {
        {"WMF fill", wmf([](WmfBuilder& b) { b.fillRegion(3, 2); }), 0xFF0000, 0xFF0000},
        {"WMF paint with the selected brush", wmf([](WmfBuilder& b) { b.select(2).paintRegion(3); }), 0xFF0000, 0xFF0000},
        {"WMF frame", wmf([](WmfBuilder& b) { b.frameRegion(3, 2, 10, 10); }), 0x000000, 0xFF0000},
        {"WMF invert", wmf([](WmfBuilder& b) { b.invertRegion(3); }), 0xFFFFFF, 0xFFFFFF},
        {"WMF clip", wmf([](WmfBuilder& b) { b.selectClipRegion(3).select(2).rectangle(0, 0, 100, 100); }), 0xFF0000, 0xFF0000},
        {"EMF fill", emf([](EmfBuilder& b) { b.fillRgn({{24, 24, 72, 72}}, 2); }), 0xFF0000, 0xFF0000},
        {"EMF frame", emf([](EmfBuilder& b) { b.frameRgn({{24, 24, 72, 72}}, 2, 10, 10); }), 0x000000, 0xFF0000},
        {"EMF invert", emf([](EmfBuilder& b) { b.invertRgn({{24, 24, 72, 72}}); }), 0xFFFFFF, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(at(c.img, 20, 20), c.inside) << c.name;
        EXPECT_EQ(at(c.img, 11, 20), c.edge) << c.name;
        EXPECT_EQ(at(c.img, 5, 5), 0x000000u) << c.name << ": outside the region";
    }
}

TEST(PainterCanvas, PatternPensDrawWithTheirPattern)
{
    // Stripes of red and green, four pixels each, in a pen 16 pixels wide.
    BmpSpec spec = solidBmp(8, 8, 0xFF0000);
    spec.paint([](int x, int) { return x < 4 ? 0xFF0000u : 0x00FF00u; });
    auto parts = makeDibParts(spec);
    QImage img = render(EmfBuilder(0, 0, 2540, 2540)
                            .extCreatePen(1, 0x10000 | 0x200, 38, 0, 6, 0, {}, parts.info, parts.bits)
                            .select(1)
                            .polyline({{0, 48}, {96, 48}})
                            .build());
    int red = 0, green = 0;
    for (int x = 0; x < 40; ++x) {
        red += at(img, x, 20) == 0xFF0000;
        green += at(img, x, 20) == 0x00FF00;
    }
    EXPECT_GT(red, 10);
    EXPECT_GT(green, 10);
    // (20, 2) is above the pen's band, which spans about rows 12 to 28.
    EXPECT_EQ(at(img, 20, 2), 0xFFFFFFu) << "outside the pen";
}

TEST(PainterCanvas, NothingLandsOutsideTheTarget)
{
    // A rectangle three times the picture, played into the right cell of two.
    auto wmf = WmfBuilder(0, 0, 100, 100, 100).createBrush(0x000000).select(0).rectangle(-100, -100, 200, 200).build();
    QImage img = render(wmf, {80, 40}, {40, 0, 40, 40});
    // Column 39 belongs to the left half, outside the target, and must stay white. Column 40 is
    // the target's first column.
    EXPECT_EQ(at(img, 39, 20), 0xFFFFFFu);
    EXPECT_EQ(at(img, 40, 20), 0x000000u);
    EXPECT_EQ(at(img, 79, 39), 0x000000u);
}

TEST(PainterCanvas, ClipRectangleMasksTheFill)
{
    auto emf = EmfBuilder(0, 0, 2540, 2540)
                   .createBrush(1, 0x00FF00)
                   .select(1)
                   .intersectClipRect(0, 0, 48, 96)
                   .excludeClipRect(0, 0, 24, 24)
                   .rectangle(-10, -10, 200, 200)
                   .build();
    QImage img = render(emf);
    EXPECT_EQ(at(img, 15, 30), 0x00FF00u);
    EXPECT_EQ(at(img, 30, 30), 0xFFFFFFu);
    EXPECT_EQ(at(img, 4, 4), 0xFFFFFFu);
}

TEST(PainterCanvas, PatternTilesStartAtThePicturesCorner)
{
    BmpSpec spec = solidBmp(8, 8, 0x00FF00);
    // Only the pattern's top-left texel is red, so a red pixel marks each tile's origin.
    spec.set(0, 0, 0xFF0000);
    auto wmf = WmfBuilder(0, 0, 40, 40, 96)
                   .createDibPatternBrush(makePackedDib(spec))
                   .select(0)
                   .createPen(5, 0, 0)
                   .select(1)
                   .rectangle(0, 0, 40, 40)
                   .build();
    // Played into the right half of a picture twice as wide.
    QImage img = render(wmf, {80, 40}, {40, 0, 40, 40});
    // The 40-unit picture maps one to one onto the 40-pixel target at x 40. Tile origins therefore
    // fall every 8 pixels from (40, 0): 48, and 72 = 40 + 4 * 8, and rows 0, 8, 32. The other
    // points lie inside a tile.
    for (auto [x, y] : {std::pair{40, 0}, {48, 0}, {40, 8}, {72, 32}}) EXPECT_EQ(at(img, x, y), 0xFF0000u) << x << "," << y;
    for (auto [x, y] : {std::pair{41, 0}, {47, 7}, {44, 4}}) EXPECT_EQ(at(img, x, y), 0x00FF00u) << x << "," << y;
}

TEST(PainterCanvas, HatchGapsTakeTheBackgroundOnlyWhenOpaque)
{
    for (int mode : {1, 2}) {
        // Background mode 1 is transparent and 2 is opaque. The yellow background colour should
        // show only in the gaps of an opaque hatch.
        auto wmf = WmfBuilder(0, 0, 40, 40, 96)
                       .setBkMode(mode)
                       .setBkColor(0xFFFF00)
                       .createPen(5, 0, 0)
                       .select(0)
                       .createBrush(0x000000, 2, 0)  // horizontal lines
                       .select(1)
                       .rectangle(0, 0, 40, 40)
                       .build();
        QImage img = render(wmf);
        int black = 0, yellow = 0, white = 0;
        for (int y = 0; y < 40; ++y) {
            // Column 20 crosses every horizontal hatch line. It is sampled over all 40 rows so
            // that both the lines and the gaps are counted.
            QRgb c = at(img, 20, y);
            black += c == 0x000000;
            yellow += c == 0xFFFF00;
            white += c == 0xFFFFFF;
        }
        EXPECT_GT(black, 2) << mode;
        EXPECT_GT(mode == 2 ? yellow : white, 20) << mode;
        EXPECT_EQ(mode == 2 ? white : yellow, 0) << mode;
    }
}

// EMF+ pictures are 96 reference pixels square, drawn onto 40 device pixels.
std::vector<uint8_t> emfPlusFile(EmfPlusBuilder& plus)
{
    // Adds the end-of-file record here, so callers must not add it themselves. The file is wrapped
    // in an EMF of 2540 hundredths of a millimetre, one inch or 96 reference pixels.
    plus.endOfFile();
    return EmfBuilder(0, 0, 2540, 2540).emfPlus(plus).build();
}

bool nearColour(QRgb got, QRgb want, int tolerance = 12)
{
    // Accepts any colour within `tolerance` on each of red, green and blue. Alpha is not compared.
    return std::abs(qRed(got) - qRed(want)) <= tolerance && std::abs(qGreen(got) - qGreen(want)) <= tolerance &&
           std::abs(qBlue(got) - qBlue(want)) <= tolerance;
}

TEST(PainterCanvas, EmfPlusPathGradientsBlendFromTheCentreToTheBoundary)
{
    using R = EmfPlusBuilder::RectF4;
    const EmfPlusBuilder::PointsF square = {{0, 0}, {96, 0}, {96, 96}, {0, 96}};
    // Large pictures take a coarser rendering of the same gradient.
    for (int size : {40, 1200}) {
        EmfPlusBuilder plus;
        plus.header().pathGradientBrush(1, {48, 48}, 0xFFFF0000, square, {0xFF0000FF}).fillRects(1, {R{0, 0, 96, 96}}, true);
        QImage img = render(emfPlusFile(plus), {size, size}, {0, 0, size, size});
        // k scales the 40-pixel sample points to larger pictures: 1200 / 40 = 30, so the centre
        // (20, 20) becomes (600, 600).
        const int k = size / 40;
        // The centre (48, 48 units) is red, the left edge of the boundary is blue, and the point a
        // quarter across, halfway from edge to centre, is a purple mix.
        EXPECT_TRUE(nearColour(at(img, 20 * k, 20 * k), 0xFF0000, 16)) << size << std::hex << " " << at(img, 20 * k, 20 * k);
        EXPECT_TRUE(nearColour(at(img, 0, 20 * k), 0x0000FF, 24)) << size << std::hex << " " << at(img, 0, 20 * k);
        EXPECT_TRUE(nearColour(at(img, 10 * k, 20 * k), 0x800080, 24)) << size << std::hex << " " << at(img, 10 * k, 20 * k);
    }
    {
        // A colour at each corner: each corner's pixels take its own.
        EmfPlusBuilder plus;
        // The boundary colours are given one per vertex in order: top left, top right, bottom
        // right, bottom left. The grey centre colour should not reach the corners.
        plus.header()
            .pathGradientBrush(1, {48, 48}, 0xFF808080, square, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF})
            .fillRects(1, {R{0, 0, 96, 96}}, true);
        QImage img = render(emfPlusFile(plus));
        EXPECT_TRUE(nearColour(at(img, 0, 0), 0xFF0000, 40)) << std::hex << at(img, 0, 0);
        EXPECT_TRUE(nearColour(at(img, 39, 0), 0x00FF00, 40)) << std::hex << at(img, 39, 0);
        EXPECT_TRUE(nearColour(at(img, 39, 39), 0x0000FF, 40)) << std::hex << at(img, 39, 39);
        EXPECT_TRUE(nearColour(at(img, 0, 39), 0xFFFFFF, 40)) << std::hex << at(img, 0, 39);
    }
    // A boundary over the left half, the fill over all: clamped, the right
    // half is left alone; tiled, it repeats the left half.
    for (uint32_t wrap : {0u, 4u}) {
        EmfPlusBuilder plus;
        plus.header()
            .pathGradientBrush(1, {24, 48}, 0xFF000000, {{0, 0}, {48, 0}, {48, 96}, {0, 96}}, {0xFF00FF00}, wrap)
            .fillRects(1, {R{0, 0, 96, 96}}, true);
        QImage img = render(emfPlusFile(plus));
        EXPECT_TRUE(nearColour(at(img, 10, 20), 0x000000, 16)) << wrap;
        if (wrap == 4)
            EXPECT_EQ(at(img, 30, 20), 0xFFFFFFu);
        else
            EXPECT_TRUE(nearColour(at(img, 30, 20), at(img, 10, 20), 4)) << std::hex << at(img, 30, 20);
    }
}

TEST(PainterCanvas, EmfPlusTexturesFollowTheirMatrixAndWrapMode)
{
    using R = EmfPlusBuilder::RectF4;
    // Red, green / blue, white; each texel 24 world units wide by the brush's matrix.
    const std::vector<uint32_t> texels = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    for (uint32_t wrap : {0u, 4u}) {
        EmfPlusBuilder plus;
        plus.header()
            .solidBrush(2, 0xFF000000)
            .fillRects(2, {R{0, 0, 96, 96}}, true)
            .textureBrush(1, 2, 2, texels, {24, 0, 0, 24, 0, 0}, wrap)
            .fillRects(1, {R{0, 0, 96, 96}}, true);
        QImage img = render(emfPlusFile(plus));
        EXPECT_EQ(at(img, 5, 5), 0xFF0000u) << wrap;
        EXPECT_EQ(at(img, 15, 5), 0x00FF00u) << wrap;
        EXPECT_EQ(at(img, 5, 15), 0x0000FFu) << wrap;
        EXPECT_EQ(at(img, 15, 15), 0xFFFFFFu) << wrap;
        // Past the texture: its next tile, or nothing over the black beneath.
        EXPECT_EQ(at(img, 25, 5), wrap == 0 ? 0xFF0000u : 0x000000u) << wrap;
    }
}

TEST(PainterCanvas, EmfPlusLinearGradientsTakeTheirPresetColoursAndBlends)
{
    using R = EmfPlusBuilder::RectF4;
    struct Case {
        const char* name;
        std::vector<float> positions;
        std::vector<uint32_t> values;
        bool preset;
        QRgb left, middle, right;
    };
    // With the preset flag, `values` are ARGB colours at the given positions. Without it, they are
    // blend factors between the brush's two end colours.
    const Case cases[] = {
        {"preset colours", {0, 0.5f, 1}, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF}, true, 0xFF0000, 0x00FF00, 0x0000FF},
        // Black to white, all the way by the middle.
        {"blend factors", {0, 0.5f, 1}, {0, 100, 100}, false, 0x000000, 0xFFFFFF, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        EmfPlusBuilder plus;
        plus.header()
            .linearBrush(1, {0, 0, 96, 96}, 0xFF000000, 0xFFFFFFFF, c.positions, c.values, c.preset)
            .fillRects(1, {R{0, 0, 96, 96}}, true);
        QImage img = render(emfPlusFile(plus));
        EXPECT_TRUE(nearColour(at(img, 0, 20), c.left, 20)) << c.name << std::hex << " " << at(img, 0, 20);
        EXPECT_TRUE(nearColour(at(img, 20, 20), c.middle, 20)) << c.name << std::hex << " " << at(img, 20, 20);
        EXPECT_TRUE(nearColour(at(img, 39, 20), c.right, 20)) << c.name << std::hex << " " << at(img, 39, 20);
    }
    // Flipped: the second repeat runs back from white to black.
    EmfPlusBuilder plus;
    plus.header()
        .linearBrush(1, {0, 0, 48, 96}, 0xFF000000, 0xFFFFFFFF, {0, 1}, {0xFF000000, 0xFFFFFFFF}, true, 1)
        .fillRects(1, {R{0, 0, 96, 96}}, true);
    QImage img = render(emfPlusFile(plus));
    EXPECT_GT(qRed(at(img, 21, 20)), 200);
    EXPECT_LT(qRed(at(img, 39, 20)), 30);
}

TEST(PainterCanvas, EmfPlusImagesTurnWithTheirCorners)
{
    // Red, green / blue, white, turned a quarter clockwise: its top row runs
    // down the right side.
    EmfPlusBuilder plus;
    plus.header()
        .bitmap(1, 2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF})
        .drawImagePoints(1, {0, 0, 2, 2}, {{96, 0}, {96, 96}, {0, 0}});
    QImage img = render(emfPlusFile(plus));
    // Red (top-left texel) lands at the top right, green at the bottom right, blue (bottom-left
    // texel) at the top left and white at the bottom left.
    EXPECT_TRUE(nearColour(at(img, 30, 10), 0xFF0000)) << std::hex << at(img, 30, 10);
    EXPECT_TRUE(nearColour(at(img, 30, 30), 0x00FF00)) << std::hex << at(img, 30, 30);
    EXPECT_TRUE(nearColour(at(img, 10, 10), 0x0000FF)) << std::hex << at(img, 10, 10);
    EXPECT_TRUE(nearColour(at(img, 10, 30), 0xFFFFFF)) << std::hex << at(img, 10, 30);
}

TEST(PainterCanvas, EmfPlusSourceCopyReplacesInsteadOfBlending)
{
    using R = EmfPlusBuilder::RectF4;
    for (uint8_t mode : {0, 1}) {
        EmfPlusBuilder plus;
        // The compositing mode record must precede the fill. Mode 0 blends half-transparent red
        // over white to about 0xFF8080. Mode 1 writes the half-transparent red itself, which `at`
        // reads as 0xFF0000 once alpha is dropped.
        plus.header().setCompositingMode(mode).fillRects(0x80FF0000, {R{0, 0, 96, 96}});
        QImage img = render(emfPlusFile(plus));
        EXPECT_TRUE(nearColour(at(img, 20, 20), mode == 1 ? 0xFF0000 : 0xFF8080, 3)) << int(mode) << std::hex << at(img, 20, 20);
    }
}

TEST(PainterCanvas, EmfPlusImagesThatAreMetafilesDrawWithinTheirRectangle)
{
    // Red in its top-left quarter, blue elsewhere, and a green rectangle
    // reaching far past its frame.
    const std::vector<uint8_t> emf = EmfBuilder(0, 0, 2540, 2540)
                                         .select(0x80000008)
                                         .createBrush(1, 0x00FF00)
                                         .select(1)
                                         .rectangle(-500, -500, 500, 500)
                                         .createBrush(2, 0x0000FF)
                                         .select(2)
                                         .rectangle(0, 0, 97, 97)
                                         .createBrush(3, 0xFF0000)
                                         .select(3)
                                         .rectangle(0, 0, 49, 49)
                                         .build();
    const std::vector<uint8_t> wmf = WmfBuilder(0, 0, 96, 96, 96)
                                         .createPen(5, 0, 0)
                                         .select(0)
                                         .createBrush(0x00FF00)
                                         .select(1)
                                         .rectangle(-500, -500, 500, 500)
                                         .createBrush(0x0000FF)
                                         .select(2)
                                         .rectangle(0, 0, 96, 96)
                                         .createBrush(0xFF0000)
                                         .select(3)
                                         .rectangle(0, 0, 48, 48)
                                         .build();
    const std::pair<uint32_t, const std::vector<uint8_t>*> pictures[] = {{3, &emf}, {2, &wmf}};
    for (auto [type, file] : pictures) {
        EmfPlusBuilder plus;
        // The whole inner picture is drawn into the bottom-right quarter, pixels 20 to 39. Its red
        // quarter covers pixels 20 to 29 and its blue covers the rest. The green rectangle spans
        // -500 to 500, so it would show at (10, 10) and (10, 30) unless drawing is limited to the
        // image's rectangle.
        plus.header().metafileImage(1, type, *file).drawImage(1, {0, 0, 96, 96}, {48, 48, 48, 48});
        formats::PlaybackStats stats;
        QImage img = renderCounting(emfPlusFile(plus), {40, 40}, stats);
        EXPECT_EQ(at(img, 24, 24), 0xFF0000u) << type;
        EXPECT_EQ(at(img, 36, 36), 0x0000FFu) << type;
        EXPECT_EQ(at(img, 10, 10), 0xFFFFFFu) << type << ": nothing past the picture's rectangle";
        EXPECT_EQ(at(img, 10, 30), 0xFFFFFFu) << type;
        // The message after << is evaluated only when the check fails, that is, when `notPlayed`
        // has an entry. Dereferencing begin() is therefore valid. The map's key is the name of a
        // record that was not drawn.
        EXPECT_TRUE(stats.notPlayed.empty()) << type << ": " << stats.notPlayed.begin()->first;
    }
}

TEST(PainterCanvas, EmfPlusImagesThatAreMetafilesFloodFillAndTurnTheirBlits)
{
    // A green flood fill through the white it is drawn on, then a 2 x 1
    // picture, red then blue, on the top half turned a quarter about the
    // top-right corner: each reaches the inner picture's canvas.
    BmpSpec spec = solidBmp(2, 1, 0xFF0000);
    spec.set(1, 0, 0x0000FF);
    const DibParts parts = makeDibParts(spec);
    const std::vector<uint8_t> emf = EmfBuilder(0, 0, 2540, 2540)
                                         .createBrush(1, 0x00FF00)
                                         .select(1)
                                         .extFloodFill(10, 10, 0xFFFFFF, 1)
                                         .setWorldTransform(0, 1, -1, 0, 96, 0)
                                         .stretchDibits(0, 0, 96, 48, 0, 0, 2, 1, parts.info, parts.bits)
                                         .build();
    EmfPlusBuilder plus;
    plus.header().metafileImage(1, 3, emf).drawImage(1, {0, 0, 96, 96}, {48, 48, 48, 48});
    formats::PlaybackStats stats;
    QImage img = renderCounting(emfPlusFile(plus), {40, 40}, stats);
    EXPECT_TRUE(stats.notPlayed.empty()) << stats.notPlayed.begin()->first;
    EXPECT_EQ(at(img, 24, 36), 0x00FF00u) << "filled up to the picture's edges";
    // In the quarter at pixels 20 to 39, the inner right half is pixels 30 to 39. So (35, 24) is
    // red, (35, 36) is blue, and (24, 36) keeps the green of the fill.
    EXPECT_EQ(at(img, 35, 24), 0xFF0000u) << "the blit turned: it stands in the right half";
    EXPECT_EQ(at(img, 35, 36), 0x0000FFu);
    EXPECT_EQ(at(img, 10, 10), 0xFFFFFFu) << "nothing past the picture's rectangle";
}

// Dark pixels of the picture, and the columns they span.
struct Ink {
    // `left` starts above any column and `right` below zero, so the first dark pixel sets both. A
    // picture without ink has left > right.
    int count = 0, left = 1 << 30, right = -1;
};
Ink inkOf(const QImage& img)
{
    Ink ink;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128) {
                ++ink.count;
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
            }
    return ink;
}

TEST(PainterCanvas, SymbolAndWingdingsTextDrawsTheCharactersOfItsShapes)
{
    // A bullet and an alpha in Symbol, an envelope in Wingdings: read as
    // Unicode characters, they need a face that has them, and an installed
    // font of symbol codes has none.
    for (const char16_t* face : {u"Symbol", u"Wingdings"}) {
        const std::vector<uint8_t> emf = EmfBuilder(0, 0, 2540, 2540)
                                             .createFont(1, -60, face, 400, 2)
                                             .select(1)
                                             .extTextOutA(5, 10, face[0] == u'S' ? "\xb7\x61" : "\x2a")
                                             .build();
        EXPECT_GT(inkOf(render(emf, {96, 96}, {0, 0, 96, 96})).count, 20)
            << std::string(face[0] == u'S' ? "Symbol" : "Wingdings");
    }
}

TEST(PainterCanvas, GlyphNumbersDrawInTheirOwnFaceOnly)
{
    QFont face("Liberation Sans");
    ASSERT_EQ(QFontInfo(face).family(), "Liberation Sans") << "scripts/deps installs it";
    // Takes the glyph numbers of "HI" from the installed face itself, so the glyph-numbered file
    // names the same shapes as the character file.
    const QList<quint32> ids = QRawFont::fromFont(face).glyphIndexesForString("HI");
    ASSERT_EQ(ids.size(), 2);
    const std::u16string glyphs{char16_t(ids[0]), char16_t(ids[1])};
    auto file = [&](const std::u16string& faceName, bool byGlyph, bool plus) {
        if (plus) {
            EmfPlusBuilder p;
            p.header()
                .font(1, 40, faceName)
                .drawDriverString(1, 0xFF000000, byGlyph ? glyphs : u"HI", {{10, 70}, {45, 70}}, byGlyph ? 0 : 1);
            return emfPlusFile(p);
        }
        return EmfBuilder(0, 0, 2540, 2540)
            .createFont(1, -40, faceName)
            .select(1)
            .setTextAlign(24)  // baseline
            .extTextOut(10, 70, byGlyph ? glyphs : u"HI", {35, 35}, byGlyph ? 0x10 : 0)
            .build();
    };
    for (bool plus : {false, true}) {
        QImage byCharacter = render(file(u"Liberation Sans", false, plus), {96, 96}, {0, 0, 96, 96});
        QImage byGlyph = render(file(u"Liberation Sans", true, plus), {96, 96}, {0, 0, 96, 96});
        Ink c = inkOf(byCharacter), g = inkOf(byGlyph);
        EXPECT_GT(c.count, 100) << plus;
        // Both renderings must give about the same ink (within a fifth) over the same columns
        // (within 2 pixels). That holds only if the glyph numbers reach the glyphs that "H" and
        // "I" map to.
        EXPECT_NEAR(g.count, c.count, c.count / 5) << plus;
        EXPECT_NEAR(g.left, c.left, 2) << plus;
        EXPECT_NEAR(g.right, c.right, 2) << plus;

        // A face that is not installed: a substitute's numbers are other glyphs.
        formats::PlaybackStats stats;
        QImage img = renderCounting(file(u"No Such Face", true, plus), {96, 96}, stats);
        // With a substituted face, the numbers would pick unrelated glyphs. The record is skipped
        // instead, and it is counted once under its own name.
        EXPECT_EQ(inkOf(img).count, 0) << plus;
        EXPECT_EQ(stats.notPlayed.count(plus ? "EmfPlusDrawDriverString" : "EMR_EXTTEXTOUTW"), 1u) << plus;
    }
}

TEST(PainterCanvas, DeviceDependentBitmapsOfTheOldBlitsKeepTheirColours)
{
    // 2 x 2 pixels: red, green / blue, white, rows padded to 16 bits.
    struct Case {
        uint8_t bits;
        std::vector<uint8_t> rows;
    };
    const Case cases[] = {
        {4, {0x9A, 0, 0xCF, 0}},  // standard palette: red 9, green 10, blue 12, white 15
        {16, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0x7F}},
        {24, {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0}},
        {32, {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0}},
    };
    for (const Case& c : cases) {
        // Two rows, so this is the bytes per row, padding included. For example, 4 bits per pixel
        // gives 2 bytes per row, and 24 bits per pixel gives 8 bytes (6 bytes of pixels plus 2 of
        // padding).
        const uint16_t widthBytes = uint16_t(c.rows.size() / 2);
        // META_BITBLT: rop, source y, x, height, width, destination y, x; then the bitmap.
        std::vector<uint8_t> bytes;
        auto word = [&](uint16_t w) { bytes.push_back(uint8_t(w)), bytes.push_back(uint8_t(w >> 8)); };
        for (uint16_t w : {0x0020, 0x00CC, 0, 0, 2, 2, 0, 0}) word(w);
        // The bitmap header: a zero word, width 2, height 2 and the bytes per row, then one plane
        // and the bits per pixel.
        for (uint16_t w : {0, 2, 2, int(widthBytes)}) word(uint16_t(w));
        bytes.push_back(1);
        bytes.push_back(c.bits);
        bytes.insert(bytes.end(), c.rows.begin(), c.rows.end());
        // The file is 2 units wide and high over 40 pixels, so each bitmap pixel covers a 20 x 20
        // block. The first row given is expected at the top.
        QImage img = render(WmfBuilder(0, 0, 2, 2, 5).record(formats::META_BITBLT, bytes).build());
        EXPECT_EQ(at(img, 10, 10), 0xFF0000u) << int(c.bits);
        EXPECT_EQ(at(img, 30, 10), 0x00FF00u) << int(c.bits);
        EXPECT_EQ(at(img, 10, 30), 0x0000FFu) << int(c.bits);
        EXPECT_EQ(at(img, 30, 30), 0xFFFFFFu) << int(c.bits);
    }
}

TEST(PainterCanvas, RealWorldMetafilesDrawEveryRecordAndFillTheirPicture)
{
    // The directory is taken from a macro defined at build time. Only the .wmf files are counted
    // and checked; other files are skipped.
    const std::filesystem::path dir = ORBISA_TEST_DATA "/metafiles";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".wmf") continue;
        ++files;
        const std::string name = entry.path().filename().string();
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto mf = formats::parseMetafile(bytes);
        ASSERT_TRUE(mf.ok()) << name;
        // The parsed picture's own size sets the image, so each file is drawn at its natural
        // scale. Fewer than 17 pixels on a side would leave the coverage checks meaningless.
        const int w = mf.value().width(), h = mf.value().height();
        ASSERT_GT(w, 16) << name;
        ASSERT_GT(h, 16) << name;
        formats::PlaybackStats stats;
        QImage img = renderCounting(bytes, {w, h}, stats);
        EXPECT_TRUE(stats.notPlayed.empty()) << name << ": " << stats.notPlayed.begin()->first;
        // Clip art: outlines, several colours, most of the picture covered.
        int painted = 0, dark = 0;
        std::set<QRgb> colours;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb c = at(img, x, y);
                painted += c != 0xFFFFFF;
                dark += qGray(c) < 64;
                // Stops adding after 64 colours, which bounds the set on large pictures while
                // still letting it reach the 4 the check needs.
                if (colours.size() < 64) colours.insert(c);
            }
        // For example, a 200 x 100 picture needs more than 6,666 non-white pixels and more than
        // 200 pixels darker than grey 64.
        EXPECT_GT(painted, w * h / 3) << name;
        EXPECT_GT(dark, w * h / 100) << name << ": the outlines";
        EXPECT_GE(colours.size(), 4u) << name;
    }
    // The count of .wmf files is fixed, so a file that goes missing or fails to open as a
    // directory entry shows up here.
    EXPECT_EQ(files, 5);
}

}  // namespace

TEST(PainterCanvas, TextOverTheSamePlaceStopsWhereItsShareOfThePictureIsSpent)
{
    // Opaque runs whose boxes cover the picture, each in its colour: text may
    // cover 64 times the picture and a megapixel, so of 1,000 runs over
    // 100 x 100 pixels the 168th is the last drawn, over 400 x 400 the 70th.
    // A run off the picture pays nothing.
    auto wmf = WmfBuilder(0, 0, 100, 100, 96).setWindowExt(100, 100).setBkMode(2).createFont(-200, "Liberation Sans").select(0);
    for (int k = 1; k <= 1000; ++k) {
        // Run k is coloured k << 8, which puts k in the green byte while k < 256. The run at (-50,
        // -50) has a box that covers the picture, and the second run is placed far off it.
        wmf.setBkColor(uint32_t(k) << 8).setTextColor(uint32_t(k) << 8).textOut(-50, -50, "WWWW");
        wmf.textOut(5000, 5000, "W");  // far off the picture
    }
    const std::vector<uint8_t> file = wmf.build();
    struct Case {
        int side;
        int lastRun;
    };
    for (const Case& c : {Case{100, 168}, Case{400, 70}}) {
        const QImage img = render(file, {c.side, c.side}, {0, 0, c.side, c.side});
        // (side - 2, side - 2) is covered by every run that is drawn, so its colour identifies the
        // last one: 168 << 8 is 0x00A800 over 100 x 100, and 70 << 8 is 0x004600 over 400 x 400.
        EXPECT_EQ(at(img, c.side - 2, c.side - 2), uint32_t(c.lastRun) << 8) << c.side;
    }
}
