// Loading pictures from files: what is read of them.
#include "vcl/Graphics.h"

#include "vcl/Buttons.h"
#include "vcl/ExtCtrls.h"
#include "vcl/PageReadAhead.h"

#include "formats/bitmap/Bitmap.h"
#include "formats/icon/Icon.h"
#include "tests/support/BitmapBuilder.h"
#include "tests/support/IconBuilder.h"

#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace vcl;
using namespace testsupport;

// The test writes each case's bytes to one path, pads one case with an unwritten tail, and checks
// that ReadFileBytes returns the content's length rather than the file's. It then loads a padded
// bitmap through TBitmap.
TEST(FileReading, OnlyWhatTheHeaderDescribesIsRead)
{
    QTemporaryDir tmp;
    const std::filesystem::path dir = tmp.path().toStdString();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint64_t sparseTail;  // zero bytes the file has after its content, unwritten
        // head and extent are passed unchanged to ReadFileBytes; both cases use the icon format's
        // values.
        size_t head;
        FileExtent extent;
        size_t expected;  // bytes read
    };
    // bmp is used only after the loop, for the 3 GB bitmap load.
    const std::vector<uint8_t> bmp = makeBmp(solidBmp(2, 2, 0xFF0000));
    const std::vector<uint8_t> ico = makeIcon({iconImage(16, 16, 4, 0xFF0000)});
    // Both cases expect ico.size() bytes. The first pads the same icon with 3 << 30 =
    // 3,221,225,472 zero bytes, so reading the whole file would fail the size check.
    const Case cases[] = {
        {"a 3 GB icon", ico, uint64_t(3) << 30, formats::kIconHeadBytes, formats::iconFileExtent, ico.size()},
        {"an icon as long as it says", ico, 0, formats::kIconHeadBytes, formats::iconFileExtent, ico.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes to the same path "f".
        const std::filesystem::path file = dir / "f";
        writeFile(file, c.bytes);
        // resize_file grows the file past its written bytes, and the added bytes read as zero.
        if (c.sparseTail) std::filesystem::resize_file(file, c.bytes.size() + c.sparseTail);
        const FileBytes read = ReadFileBytes(QString::fromStdString(file.string()), c.head, c.extent);
        EXPECT_EQ(read.size, c.expected);
        // Only the bytes both sides hold are compared, the minimum of read.size and the written
        // length. A short read still has its prefix checked, and a long read never indexes past
        // c.bytes.
        EXPECT_TRUE(std::equal(read.data.get(), read.data.get() + std::min(read.size, c.bytes.size()), c.bytes.begin()));
    }
    // A bitmap reads only the rows it keeps: a 3 GB file of 2 x 2 pixels loads at once.
    writeFile(dir / "big.bmp", bmp);
    // The file becomes 3 << 30 bytes long while its header still describes 2 x 2 pixels.
    std::filesystem::resize_file(dir / "big.bmp", uint64_t(3) << 30);
    TBitmap b;
    b.LoadFromFile(QString::fromStdString((dir / "big.bmp").string()));
    EXPECT_EQ(b.Width(), 2);
}

namespace {

// A picture larger than a cell keeps whole: every pixel its own colour.
BmpSpec largeGlyph(int width, int height)
{
    // The row y == height - 1 is one flat colour. Every other pixel mixes x and y into red, green
    // and blue: x = 1, y = 2 gives red 7, green 10, blue 3.
    return solidBmp(width, height, 0).paint([height](int x, int y) {
        return y == height - 1 ? 0x800080u : uint32_t((x * 7) & 0xFF) << 16 | uint32_t((y * 5) & 0xFF) << 8 | uint32_t(x + y) % 251;
    });
}

}  // namespace

// "kept" loads through its own glyph, so it keeps only what its 40 x 40 face needs. "whole" is
// given the full image from a bitmap with no owner. Every way of showing the glyph must paint the
// same pixels for both.
TEST(LargePictures, AGlyphCellKeepsOnlyWhatItsFaceShowsAndLooksTheSame)
{
    QTemporaryDir tmp;
    // 2003 is prime, so every split into 2 to 4 images leaves a remainder of columns.
    const int W = 2003, H = 601;  // images of 2003, 1001, 667 and 500 columns
    const std::filesystem::path file = std::filesystem::path(tmp.path().toStdString()) / "big.bmp";
    writeFile(file, makeBmp(largeGlyph(W, H)));

    TSpeedButton kept(nullptr), whole(nullptr);
    // Both buttons get the same 40 x 40 bounds before loading, so the only difference between them
    // is how the glyph was loaded.
    for (TSpeedButton* b : {&kept, &whole}) b->SetBounds(0, 0, 40, 40);
    kept.Glyph()->LoadFromFile(QString::fromStdString(file.string()));
    TBitmap reference;
    reference.LoadFromFile(QString::fromStdString(file.string()));  // no owner to keep less for
    ASSERT_TRUE(reference.Whole());
    whole.Glyph()->SetImage(reference.Image());

    // kept stores no full image, yet Width and Height still report the file's 2003 x 601.
    EXPECT_FALSE(kept.Glyph()->Whole());
    EXPECT_TRUE(kept.Glyph()->Image().isNull());
    EXPECT_EQ(kept.Glyph()->Width(), W) << "the size the status bar reports";
    EXPECT_EQ(kept.Glyph()->Height(), H);
    EXPECT_TRUE(kept.Glyph()->Copy(QRect(0, 0, 40, 40)).isNull()) << "a corner the face never shows is not kept";

    // Eight combinations: one to four images, each with the button up and down. Group index 1 is
    // set together with Down, and 0 otherwise.
    for (int n = 1; n <= 4; ++n)
        for (bool down : {false, true}) {
            SCOPED_TRACE(testing::Message() << n << " images, " << (down ? "down" : "up"));
            for (TSpeedButton* b : {&kept, &whole}) {
                b->SetNumGlyphs(n);
                b->SetGroupIndex(down ? 1 : 0);
                b->SetDown(down);
            }
            QImage a(40, 40, QImage::Format_ARGB32), b(40, 40, QImage::Format_ARGB32);
            {
                // The painters are scoped so they end before the images are compared.
                QPainter pa(&a), pb(&b);
                kept.Paint(pa);
                whole.Paint(pb);
            }
            // Any pixel that differs between the kept and the whole glyph fails this combination.
            EXPECT_EQ(a, b);
        }
}

// A stretched 40 x 40 TImage loads a 1200 x 1000 bitmap. It stores only a 40 x 40 image but still
// reports the full size, and the shrunk image must keep each quadrant's colour in its place.
TEST(LargePictures, APictureCellKeepsThePictureShrunkToItself)
{
    QTemporaryDir tmp;
    const std::filesystem::path file = std::filesystem::path(tmp.path().toStdString()) / "big.bmp";
    // Four quadrants of 1200 x 1000.
    writeFile(file, makeBmp(solidBmp(1200, 1000, 0).paint([](int x, int y) {
        // The top left (x < 600, y < 500) is red, the lower left green, the upper right blue and
        // the lower right yellow.
        return x < 600 ? (y < 500 ? 0xFF0000u : 0x00FF00u) : (y < 500 ? 0x0000FFu : 0xFFFF00u);
    })));
    TImage image(nullptr);
    image.SetBounds(0, 0, 40, 40);
    image.SetStretch(true);
    image.Picture()->LoadFromFile(QString::fromStdString(file.string()));
    // The file is a .bmp, so the picture's graphic is cast to TBitmap to inspect the image it
    // stores.
    auto* bitmap = static_cast<TBitmap*>(image.Picture()->Graphic());
    EXPECT_EQ(image.Picture()->Width(), 1200);
    EXPECT_EQ(image.Picture()->Height(), 1000);
    EXPECT_EQ(bitmap->Image().size(), QSize(40, 40)) << "kept at the cell's size";
    QImage shown(40, 40, QImage::Format_ARGB32);
    {
        QPainter p(&shown);
        image.Paint(p);
    }
    // Each point lies 5 pixels inside a corner of the cell. Shrinking by 30 across and 25 down
    // maps (35, 5) to about (1050, 125), inside the blue quadrant.
    const std::pair<QPoint, QRgb> expected[] = {
        {{5, 5}, 0xFF0000}, {{5, 35}, 0x00FF00}, {{35, 5}, 0x0000FF}, {{35, 35}, 0xFFFF00}};
    // The top byte is masked off so that only RGB is compared.
    for (const auto& [at, colour] : expected) EXPECT_EQ(shown.pixel(at) & 0xFFFFFF, colour);
}

// PNG and JPEG streams from QImage::save are wrapped in a bitmap header and loaded two ways: as a
// plain TBitmap and in a stretched cell. A final PNG with a forged size must raise
// EInvalidGraphic.
TEST(LargePictures, PngAndJpegBitsAreReadByQtWholeOrShrunkToTheCell)
{
    // Left half red, right half blue, 300 x 200, stored by Qt's own writers.
    QImage source(300, 200, QImage::Format_RGB32);
    source.fill(QColor(0xFF, 0, 0));
    for (int y = 0; y < 200; ++y)
        for (int x = 150; x < 300; ++x) source.setPixel(x, y, qRgb(0, 0, 0xFF));
    // encoded saves at quality 95 into a memory buffer and returns the bytes. A failed save is
    // recorded as a test failure, not thrown.
    auto encoded = [&](const char* format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(source.save(&buffer, format, 95));
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    QTemporaryDir tmp;
    const std::pair<const char*, uint32_t> kinds[] = {{"PNG", kBiPng}, {"JPEG", kBiJpeg}};
    for (auto [format, compression] : kinds) {
        SCOPED_TRACE(format);
        BmpSpec spec;
        spec.width = 300;
        spec.height = 200;
        // A bit count of 0 together with kBiPng or kBiJpeg marks the bits as a whole PNG or JPEG
        // stream.
        spec.bitCount = 0;
        spec.compression = compression;
        spec.bits = encoded(format);
        const QString file = tmp.filePath(QStringLiteral("%1.bmp").arg(QString::fromLatin1(format)));
        writeFile(file.toStdString(), makeBmp(spec));
        // false loads a plain TBitmap and checks the full 300 x 200 image; true loads into the
        // stretched cell and checks the painted result.
        for (bool cell : {false, true}) {
            TImage image(nullptr);
            image.SetBounds(0, 0, 40, 40);
            image.SetStretch(cell);
            if (cell) {
                image.Picture()->LoadFromFile(file);
            } else {
                TBitmap bitmap;
                bitmap.LoadFromFile(file);
                ASSERT_EQ(bitmap.Image().size(), QSize(300, 200));
                // Each channel may differ by less than 8, since JPEG is lossy. (20, 100) lies in
                // the red half and (280, 100) in the blue half.
                EXPECT_LT(std::abs(qRed(bitmap.Image().pixel(20, 100)) - 0xFF), 8);
                EXPECT_LT(std::abs(qBlue(bitmap.Image().pixel(280, 100)) - 0xFF), 8);
                continue;
            }
            EXPECT_EQ(image.Picture()->Width(), 300);
            QImage shown(40, 40, QImage::Format_ARGB32);
            {
                QPainter p(&shown);
                image.Paint(p);
            }
            // In the 40-pixel cell, x = 5 and x = 35 correspond to about columns 37 and 262 of
            // 300, well inside each half.
            EXPECT_LT(std::abs(qRed(shown.pixel(5, 20)) - 0xFF), 8) << "the left half red";
            EXPECT_LT(std::abs(qBlue(shown.pixel(35, 20)) - 0xFF), 8) << "the right half blue";
        }
    }

    // A PNG whose header claims 100000 x 100000: refused, never decoded whole.
    std::vector<uint8_t> png = encoded("PNG");
    // After the 8-byte PNG signature, the IHDR chunk's length and type take 8 bytes, so width
    // starts at offset 16 and height at 20. 0x000186A0 is 100000.
    for (int i : {16, 20}) {  // IHDR width and height, big-endian
        png[size_t(i)] = 0;
        png[size_t(i) + 1] = 0x01;
        png[size_t(i) + 2] = 0x86;
        png[size_t(i) + 3] = 0xA0;
    }
    BmpSpec lying;
    // The bitmap header states the same size as the forged stream.
    lying.width = 100000;
    lying.height = 100000;
    lying.bitCount = 0;
    lying.compression = kBiPng;
    lying.bits = png;
    const QString file = tmp.filePath(QStringLiteral("lying.bmp"));
    writeFile(file.toStdString(), makeBmp(lying));
    TBitmap bitmap;
    // 100000 x 100000 is 10,000,000,000 pixels.
    EXPECT_THROW(bitmap.LoadFromFile(file), EInvalidGraphic);
}

// A page's read-ahead changes no load: each bitmap gives what it gives
// without one, and each file it could not open fails or loads as it would
// have, whatever happened to the file since the read-ahead began.
TEST(PageReadAhead, BitmapsLoadAsWithoutIt)
{
    QTemporaryDir tmp;
    const std::filesystem::path dir = tmp.path().toStdString();
    // The names are relative, so the working directory is moved to the temporary one.
    QDir::setCurrent(tmp.path());
    const BmpSpec picture = largeGlyph(70, 40);
    writeFile(dir / "bild.bmp", makeBmp(picture));
    // text.bmp holds 100 't' bytes and no valid header; leer.bmp is empty.
    writeFile(dir / "text.bmp", std::vector<uint8_t>(100, 't'));
    writeFile(dir / "leer.bmp", {});
    // rohr.bmp is a named pipe; its expected result is the cannot-open error.
    ASSERT_EQ(::mkfifo((dir / "rohr.bmp").c_str(), 0600), 0);
    // fehlt.bmp is never written. später.bmp exists only while the expected results are taken and
    // within each round.
    const std::vector<String> names = {"bild.bmp", "text.bmp", "leer.bmp", "rohr.bmp", "fehlt.bmp", "später.bmp"};
    // Each name's result: its width, or the error's text.
    auto load = [](const String& name, TPageReadAhead* readAhead = nullptr) {
        try {
            TBitmap b;
            if (readAhead)
                b.LoadFromFile(name, *readAhead);
            else
                b.LoadFromFile(name);
            // An empty bitmap gives a null image. Otherwise the full rectangle is copied so its
            // pixels can be hashed.
            const QImage pixels = b.Empty() ? QImage() : b.Copy(QRect(0, 0, b.Width(), b.Height()));
            const QByteArray bits(reinterpret_cast<const char*>(pixels.constBits()), pixels.sizeInBytes());
            // A success becomes width, height and a hash of the pixel bytes, so the comparison
            // covers the pixels as well as the size.
            return QStringLiteral("%1 x %2 %3").arg(b.Width()).arg(b.Height()).arg(qHash(bits));
        } catch (const Exception& e) {
            return e.Message;
        }
    };
    // später.bmp is written so that its expected result without a read-ahead is a load, then
    // removed before the rounds.
    writeFile(dir / "später.bmp", makeBmp(picture));
    std::vector<String> expected;
    for (const String& n : names) expected.push_back(load(n));
    std::filesystem::remove(dir / "später.bmp");
    EXPECT_EQ(expected[1], QStringLiteral("Bitmap ist ungültig"));
    EXPECT_EQ(expected[3], QStringLiteral("Datei rohr.bmp kann nicht geöffnet werden"));
    EXPECT_EQ(expected[4], QStringLiteral("Datei fehlt.bmp kann nicht geöffnet werden"));
    // Twenty rounds vary how far the read-ahead has got when später.bmp appears.
    for (int round = 0; round < 20; ++round) {
        TPageReadAhead readAhead(names);
        // Made whole after the read-ahead began: it may or may not have found it.
        writeFile(dir / "neu", makeBmp(picture));
        // The rename makes the complete file appear under its name in one step, so it is never
        // seen half-written.
        std::filesystem::rename(dir / "neu", dir / "später.bmp");
        // Names are taken in order, and each must match its result loaded without a read-ahead.
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(load(names[i], &readAhead).toStdString(), expected[i].toStdString()) << names[i].toStdString();
        // Removed so that the next round starts without it.
        std::filesystem::remove(dir / "später.bmp");
    }
    // Names left untaken are closed with the read-ahead; a name taken twice
    // is opened the usual way the second time.
    {
        // Only names[0] is taken, twice; the other names are still untaken when the read-ahead is
        // destroyed.
        TPageReadAhead readAhead(names);
        EXPECT_EQ(load(names[0], &readAhead).toStdString(), expected[0].toStdString());
        EXPECT_EQ(load(names[0], &readAhead).toStdString(), expected[0].toStdString());
    }
    // With the read-ahead gone, a plain load of bild.bmp still gives the same result.
    EXPECT_EQ(load(names[0]).toStdString(), expected[0].toStdString());
}

namespace {

// What a cell shows of a bitmap: its size, the pixels it keeps whole or
// shrunk, and the pixels of every part its keep asks for; or the error.
QString keptPixels(const TBitmap& b)
{
    // hash encodes width, height, pixel format and a hash of the raw bytes; a null image yields
    // "null".
    auto hash = [](const QImage& i) {
        if (i.isNull()) return QStringLiteral("null");
        const QByteArray bits(reinterpret_cast<const char*>(i.constBits()), i.sizeInBytes());
        return QStringLiteral("%1x%2/%3/%4").arg(i.width()).arg(i.height()).arg(int(i.format())).arg(qHash(bits));
    };
    // The reported size and the stored image can differ: a shrunk bitmap reports the file's size
    // while storing a smaller image.
    QString out = QStringLiteral("%1 x %2 %3").arg(b.Width()).arg(b.Height()).arg(hash(b.Image()));
    // When the keep has a regions function and the bitmap is not empty, each region it returns for
    // the full size is copied and hashed in order.
    if (b.Keep().regions && !b.Empty())
        for (const QRect& r : b.Keep().regions(b.Width(), b.Height())) out += QLatin1Char(' ') + hash(b.Copy(r));
    return out;
}

// The keep is applied before LoadFromFile on both paths.
QString loadKept(const String& name, const TBitmapKeep& keep, TPageReadAhead* readAhead = nullptr)
{
    try {
        TBitmap b;
        b.SetKeep(keep);
        if (readAhead)
            b.LoadFromFile(name, *readAhead);
        else
            b.LoadFromFile(name);
        return keptPixels(b);
    } catch (const Exception& e) {
        // Errors carry the exception's type name as well as its message, so a different exception
        // type with the same text still mismatches.
        return QString::fromLatin1(typeid(e).name()) + QStringLiteral(": ") + e.Message;
    }
}

}  // namespace

// Pictures decoded ahead on worker threads are the ones a bitmap decodes for
// itself, pixel for pixel, in every format and for every keep; a file that
// fails there fails in the bitmap with the same error.
TEST(PageReadAhead, PicturesDecodedAheadAreTheBitmapsOwn)
{
    QTemporaryDir tmp;
    const std::filesystem::path dir = tmp.path().toStdString();
    QDir::setCurrent(tmp.path());
    // pattern yields a palette index: x = 6, y = 1 with 16 colours gives (2 + 7 + 6) % 16 = 15.
    auto pattern = [](int colours) {
        return [colours](int x, int y) { return uint32_t((x / 3 + y * 7 + x * y) % colours); };
    };
    // indexed builds 300 x 200 bitmaps. 1-bit files get a two-entry palette and indices mod 2; the
    // others get vgaPalette and indices mod 16, so the 8-bit files use only 16 entries.
    auto indexed = [&](int bitCount, uint32_t compression = kBiRgb) {
        BmpSpec s = solidBmp(300, 200, 0, bitCount);
        s.palette = bitCount == 1 ? std::vector<uint32_t>{0x102030, 0xF0E0D0} : vgaPalette();
        s.compression = compression;
        return s.paint(pattern(bitCount == 1 ? 2 : 16));
    };
    // direct takes red from x, green from y and blue from x ^ y. 16-bit colours are masked with
    // 0xF8FCF8, and 32-bit ones get x + y in the top byte.
    auto direct = [](int bitCount, int width = 300, int height = 200) {
        return solidBmp(width, height, 0, bitCount).paint([bitCount](int x, int y) {
            const uint32_t c = uint32_t((x * 7) & 0xFF) << 16 | uint32_t((y * 5) & 0xFF) << 8 | (uint32_t(x ^ y) & 0xFF);
            return bitCount == 16 ? c & 0xF8FCF8 : c | (bitCount == 32 ? uint32_t((x + y) & 0xFF) << 24 : 0);
        });
    };
    BmpSpec topDown = direct(24);
    topDown.topDown = true;
    BmpSpec alpha = direct(32);
    // The 32-bit file uses a V5 header with bitfield masks, the last of which selects the top byte
    // as alpha.
    alpha.header = BmpHeader::V5;
    alpha.compression = kBiBitfields;
    alpha.masks = std::array<uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    std::vector<uint8_t> cut = makeBmp(direct(24));
    // halb.bmp keeps only the first half of a valid 24-bit file.
    cut.resize(cut.size() / 2);
    // 8000 x 8000 at 24 bits, its bottom row written and the rest a hole.
    std::vector<uint8_t> huge = makeBmp(direct(24, 8000, 1));
    // Bytes 22 to 25 hold the height, little-endian. They become 8000, while only one row of
    // pixels was built.
    for (int i = 0; i < 4; ++i) huge[size_t(22 + i)] = uint8_t(8000 >> (8 * i));
    // 54 header bytes plus 8000 rows of 24,000 bytes each, already a multiple of four, make
    // 192,000,054 bytes.
    const uint64_t hugeSize = 54 + uint64_t(8000) * 8000 * 3;
    // PNG and JPEG bits, read by Qt's readers on the worker threads.
    auto embedded = [&](const char* format, uint32_t compression) {
        // Red follows x, green y and blue x * y, so the image varies everywhere; it is saved at
        // quality 90.
        QImage source(300, 200, QImage::Format_RGB32);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x) source.setPixel(x, y, qRgb(x & 0xFF, y, (x * y) & 0xFF));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(source.save(&buffer, format, 90));
        BmpSpec spec;
        spec.width = 300;
        spec.height = 200;
        spec.bitCount = 0;
        spec.compression = compression;
        spec.bits.assign(bytes.begin(), bytes.end());
        return makeBmp(spec);
    };
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"1bit.bmp", makeBmp(indexed(1))},
        {"4bit.bmp", makeBmp(indexed(4))},
        {"8bit.bmp", makeBmp(indexed(8))},
        {"rle8.bmp", makeBmp(indexed(8, kBiRle8))},
        {"rle4.bmp", makeBmp(indexed(4, kBiRle4))},
        {"16bit.bmp", makeBmp(direct(16))},
        {"24bit.bmp", makeBmp(direct(24))},
        {"32bit.bmp", makeBmp(alpha)},
        {"oben.bmp", makeBmp(topDown)},
        {"png.bmp", embedded("PNG", kBiPng)},
        {"jpeg.bmp", embedded("JPEG", kBiJpeg)},
        {"klein.bmp", makeBmp(direct(24, 20, 10))},  // kept whole by every keep
        {"riesig.bmp", huge},
        {"text.bmp", std::vector<uint8_t>(100, 't')},
        {"halb.bmp", cut},
        {"leer.bmp", {}},
    };
    // writeAll is run again after the read-ahead check empties the files, and riesig.bmp is
    // regrown to hugeSize each time.
    auto writeAll = [&] {
        for (const auto& [name, bytes] : files) writeFile(dir / name, bytes);
        std::filesystem::resize_file(dir / "riesig.bmp", hugeSize);
    };
    writeAll();
    std::vector<String> names;
    for (const auto& f : files) names.push_back(QString::fromStdString(f.first));
    // fehlt.bmp is added to the names but never written.
    names.push_back(QStringLiteral("fehlt.bmp"));

    // Both keeps come from a 40 x 40 cell: one from a button's glyph, the other from a TPicture
    // shrunk to 40 x 40 and asked about a .bmp name.
    TSpeedButton button(nullptr);
    button.SetBounds(0, 0, 40, 40);
    TPicture picture;
    picture.SetShrinkTo(QSize(40, 40));
    const std::pair<const char*, TBitmapKeep> keeps[] = {
        {"a glyph cell", button.Glyph()->Keep()},
        {"a stretched picture cell", *picture.BitmapKeep(QStringLiteral("x.bmp"))},
    };
    for (const auto& [cell, keep] : keeps) {
        SCOPED_TRACE(cell);
        std::vector<String> expected;
        // The reference results are loaded without a read-ahead, with a fresh bitmap for each
        // name.
        for (const String& n : names) expected.push_back(loadKept(n, keep));
        // of finds a result by file name and relies on the name being in names.
        auto of = [&](const char* name) {
            return expected[size_t(std::find(names.begin(), names.end(), QString::fromUtf8(name)) - names.begin())];
        };
        // section(':', 1) drops the exception's type name and leaves the message with its leading
        // space.
        EXPECT_EQ(of("text.bmp").section(QLatin1Char(':'), 1), QStringLiteral(" Bitmap ist ungültig"));
        // riesig.bmp must load with the 8000 x 8000 size from its header.
        EXPECT_TRUE(of("riesig.bmp").startsWith(QStringLiteral("8000 x 8000 ")));
        for (const char* qt : {"png.bmp", "jpeg.bmp"}) EXPECT_TRUE(of(qt).startsWith(QStringLiteral("300 x 200 "))) << qt;
        EXPECT_TRUE(of("fehlt.bmp").endsWith(QStringLiteral("Datei fehlt.bmp kann nicht geöffnet werden")));
        {
            // Every name is given the same keep that the loads taking it will use.
            TPageReadAhead readAhead(names, std::vector<std::optional<TBitmapKeep>>(names.size(), keep));
            readAhead.Settle();
            // Emptied in place: only a picture decoded ahead still shows them.
            for (size_t i = 0; i < files.size(); ++i)
                if (!expected[i].contains(QLatin1Char(':'))) std::filesystem::resize_file(dir / files[i].first, 0);
            // Each loaded result must match the reference even though its file is now empty, and
            // each failure must match too.
            for (size_t i = 0; i < names.size(); ++i)
                EXPECT_EQ(loadKept(names[i], keep, &readAhead).toStdString(), expected[i].toStdString())
                    << names[i].toStdString();
        }
        // The files are rewritten with their content and riesig.bmp regrown before the next
        // checks.
        writeAll();
        // Taken in any order, and by a bitmap kept otherwise, which decodes
        // for itself; names left untaken are dropped with the read-ahead.
        const TBitmapKeep& other = &keep == &keeps[0].second ? keeps[1].second : keeps[0].second;
        std::vector<String> expectedOther;
        for (const String& n : names) expectedOther.push_back(loadKept(n, other));
        {
            TPageReadAhead readAhead(names, std::vector<std::optional<TBitmapKeep>>(names.size(), keep));
            // Names are taken from the last down to the second, leaving names[0] untaken. Even
            // indices use the read-ahead's keep and odd ones the other keep: i = 16 (fehlt.bmp)
            // uses keep, and i = 15 (leer.bmp) uses other.
            for (size_t i = names.size(); i-- > 1;)
                if (i % 2 == 0)
                    EXPECT_EQ(loadKept(names[i], keep, &readAhead).toStdString(), expected[i].toStdString())
                        << names[i].toStdString();
                else
                    EXPECT_EQ(loadKept(names[i], other, &readAhead).toStdString(), expectedOther[i].toStdString())
                        << names[i].toStdString();
        }
    }
}
