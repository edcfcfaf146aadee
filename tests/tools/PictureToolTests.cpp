// The orbisa-picture command, run as a user would run it.
#include "tests/browser/MainWindowFixture.h"

#include "formats/metafile/emfplus/EmfPlusRecords.h"
#include "formats/metafile/WmfRecords.h"

#include "tests/support/BitmapBuilder.h"
#include "tests/support/IconBuilder.h"
#include "tests/support/MetafileBuilder.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

// Declared here for posix_spawn below, which hands the test's own environment on to the tool.
extern char** environ;

namespace {

// What one run of the tool left: its exit code, the last line of its standard error, the PNG it
// wrote (null if none) and its standard output.
struct ToolRun {
    int exitCode;
    QString err;
    QImage image;
    QString out;
};

// Runs orbisa-picture with the options first, then the mode, the input and dir/out.png, and waits
// up to 30 seconds.
ToolRun picture(const QString& mode, const QString& file, const QString& dir, QStringList options = {})
{
    QProcess p;
    const QString out = dir + QStringLiteral("/out.png");
    // The output is removed first, so a PNG left by an earlier run cannot pass for this one's.
    QFile::remove(out);
    p.start(QStringLiteral(ORBISA_BINARY_DIR "/orbisa-picture"), options << mode << file << out);
    // EXPECT rather than ASSERT, as this function returns a value; after a timeout the run is
    // still returned and the caller's checks on it fail.
    EXPECT_TRUE(p.waitForFinished(30000));
    // Qt may warn before; the tool's message is the last line.
    const QStringList lines = QString::fromLocal8Bit(p.readAllStandardError()).trimmed().split(QLatin1Char('\n'));
    // If standard error was empty, the split yields one empty string, so err comes back empty.
    return {p.exitCode(), lines.last(), QImage(out), QString::fromLocal8Bit(p.readAllStandardOutput())};
}

// A run of the tool whose peak memory is measured: the most it held
// resident, in KiB, as the kernel counts it for the child alone.
struct MeasuredRun {
    int exitCode = -1;
    QString err;
    QImage image;
    long peakKiB = 0;
};

// posix_spawn and wait4 give this one child's resource usage together with its exit status.
MeasuredRun measured(const char* mode, const QString& file, const QString& dir)
{
    const std::string tool = ORBISA_BINARY_DIR "/orbisa-picture";
    const std::string in = file.toStdString(), out = (dir + QStringLiteral("/out.png")).toStdString();
    const std::string errFile = (dir + QStringLiteral("/err.txt")).toStdString();
    QFile::remove(dir + QStringLiteral("/out.png"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard error goes to err.txt in the same directory, truncated first; standard output stays
    // the test's own.
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // No options are passed, so a measured run always uses the tool's defaults.
    const char* argv[] = {tool.c_str(), mode, in.c_str(), out.c_str(), nullptr};
    MeasuredRun r;
    pid_t pid = 0;
    // posix_spawn takes a non-const argv; the strings behind it live in tool, in and out for the
    // whole call.
    const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    // A failed spawn comes back with exit code -1 and no image, which fails the caller's exit-code
    // check.
    if (spawned != 0) return r;
    int status = 0;
    rusage usage{};
    EXPECT_EQ(wait4(pid, &status, 0, &usage), pid);
    // A child ended by a signal also reports -1.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read only after wait4 has reaped the child, when its usage is final.
    r.peakKiB = usage.ru_maxrss;
    QFile err(QString::fromStdString(errFile));
    // As in picture(), only the last line of standard error is kept.
    if (err.open(QIODevice::ReadOnly)) r.err = QString::fromLocal8Bit(err.readAll()).trimmed().split(QLatin1Char('\n')).last();
    r.image = QImage(QString::fromStdString(out));
    return r;
}

// Rows of a 1-bit Huffman stream, each 16384 white pixels: six make-up codes
// of 2560, the one of 1024, the terminating code of 0.
std::vector<uint8_t> whiteHuffmanRows(int rows)
{
    // One row's bit string as laid out above; rows are joined with no padding between them.
    const std::string row = std::string("000000011111000000011111000000011111000000011111000000011111000000011111") +
                            "011010101" + "00110101";
    std::string bits;
    // The whole length is reserved up front: the large-file test asks for 15600 rows of 89 bits,
    // about 1.4 million characters.
    bits.reserve(row.size() * size_t(rows));
    for (int y = 0; y < rows; ++y) bits += row;
    return testsupport::packBits(bits.c_str());
}

}  // namespace

TEST(PictureTool, GlyphModeWritesTheFirstImageWithItsKeyColourTransparent)
{
    QTemporaryDir dir;
    // A 32 x 16 magenta bitmap holding two 16 x 16 images side by side, a blue square in the left
    // one and a green square in the right.
    auto spec = testsupport::solidBmp(32, 16, 0xFF00FF);
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 6; ++x) {
            spec.set(x, y, 0x0000FF);
            spec.set(16 + x, y, 0x00FF00);
        }
    testsupport::writeFile(dir.filePath("two.bmp").toStdString(), testsupport::makeBmp(spec));
    const ToolRun r = picture(QStringLiteral("glyph"), dir.filePath("two.bmp"), dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Only the left image is written, 16 x 16.
    ASSERT_EQ(r.image.size(), QSize(16, 16));
    // The bottom-left pixel is magenta background and comes out fully transparent.
    EXPECT_EQ(qAlpha(r.image.pixel(0, 15)), 0);
    // Inside the left square the pixel is opaque blue, which shows the right image was not used.
    EXPECT_EQ(r.image.pixel(3, 3), 0xFF0000FFu);
}

TEST(PictureTool, PictureModeWritesTheBitmapAtItsOwnSize)
{
    QTemporaryDir dir;
    // An 8-bit bitmap whose palette gets a second entry; pixel (4, 2) takes index 1.
    auto spec = testsupport::solidBmp(5, 3, 0x102030, 8);
    spec.palette.push_back(0xFFEEDD);
    spec.set(4, 2, 1);
    // The upper-case extension is still loaded as a bitmap.
    testsupport::writeFile(dir.filePath("p.BMP").toStdString(), testsupport::makeBmp(spec));
    const ToolRun r = picture(QStringLiteral("picture"), dir.filePath("p.BMP"), dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_EQ(r.image.size(), QSize(5, 3));
    EXPECT_EQ(r.image.pixel(0, 0), 0xFF102030u);
    EXPECT_EQ(r.image.pixel(4, 2), 0xFFFFEEDDu);
}

TEST(PictureTool, LoadErrorsPrintTheMessageAsTheErrorBoxShowsIt)
{
    QTemporaryDir dir;
    const std::string junk = "no bitmap here, only text";
    testsupport::writeFile(dir.filePath("junk.bmp").toStdString(),
                           std::span(reinterpret_cast<const uint8_t*>(junk.data()), junk.size()));
    struct Case {
        const char* mode;
        QString file;
        QString message;
    };
    // Each message is matched whole against the last line of standard error: bad content in a
    // .bmp, an unknown extension, and a missing file.
    const Case cases[] = {
        {"glyph", dir.filePath("junk.bmp"), QStringLiteral("Bitmap ist ungültig.")},
        {"picture", dir.filePath("junk.xyz"), QStringLiteral("Unbekannte Bilddateierweiterung (.xyz)")},
        {"picture", dir.filePath("nope.bmp"), QStringLiteral("Datei %1 kann nicht geöffnet werden.").arg(dir.filePath("nope.bmp"))},
    };
    for (const Case& c : cases) {
        const ToolRun r = picture(QString::fromLatin1(c.mode), c.file, dir.path());
        // Load failures exit with 1, while bad options exit with 2 in the tests below.
        EXPECT_EQ(r.exitCode, 1) << c.file.toStdString();
        EXPECT_EQ(r.err.toStdString(), c.message.toStdString());
        EXPECT_TRUE(r.image.isNull());
    }
}

TEST(PictureTool, IconsComeOutAtTheStandardSize)
{
    QTemporaryDir dir;
    // An icon holding only one 48 x 48 image.
    testsupport::writeFile(dir.filePath("big.ico").toStdString(),
                           testsupport::makeIcon({testsupport::pngIconImage(48, 48, 0xFF00C000)}));
    const ToolRun r = picture(QStringLiteral("picture"), dir.filePath("big.ico"), dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // It is written at 32 x 32 all the same, and the solid colour survives at the centre.
    ASSERT_EQ(r.image.size(), QSize(32, 32));
    EXPECT_EQ(r.image.pixel(16, 16), 0xFF00C000u);
}

TEST(PictureTool, MetafilesArePlayedAtTheirOwnSize)
{
    using testsupport::WmfBuilder;
    QTemporaryDir dir;
    // Each file is one inch square at 1440 units: 96 x 96 pixels.
    auto base = [] { return WmfBuilder(0, 0, 1440, 1440, 1440).setWindowExt(1440, 1440); };
    auto dib = testsupport::solidBmp(2, 2, 0xFF0000);
    dib.set(1, 0, 0x00FF00).set(0, 1, 0x0000FF).set(1, 1, 0xFFFF00);
    struct Check {
        int x, y;
        QRgb rgb;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::vector<Check> checks;
    };
    const std::vector<Case> cases = {
        {"rect.wmf", base().createBrush(0x0000FF).select(0).rectangle(360, 360, 1080, 1080).build(),
         {{48, 48, 0x0000FF}, {20, 48, 0}}},
        {"ellipse.wmf", base().createBrush(0x00FF00).select(0).ellipse(0, 0, 1440, 1440).build(),
         {{48, 48, 0x00FF00}, {48, 2, 0x00FF00}, {3, 3, 0}}},
        {"dib.wmf", base().stretchDib(0, 0, 1440, 1440, 0, 0, 2, 2, testsupport::makePackedDib(dib)).build(),
         {{20, 20, 0xFF0000}, {75, 20, 0x00FF00}, {20, 75, 0x0000FF}, {75, 75, 0xFFFF00}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeFile(dir.filePath(c.name).toStdString(), c.file);
        const ToolRun r = picture(QStringLiteral("picture"), dir.filePath(c.name), dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        ASSERT_EQ(r.image.size(), QSize(96, 96));
        for (const Check& k : c.checks) {
            // An rgb of 0 stands for nothing drawn, so a check cannot ask for black.
            if (k.rgb == 0)
                EXPECT_EQ(qAlpha(r.image.pixel(k.x, k.y)), 0) << "nothing drawn at " << k.x << "," << k.y;
            else
                EXPECT_EQ(r.image.pixel(k.x, k.y), 0xFF000000u | k.rgb) << k.x << "," << k.y;
        }
    }

    // A line of text: dark pixels in its band, none far below it.
    testsupport::writeFile(dir.filePath("text.wmf").toStdString(),
                           base().createFont(-240, "Arial", 700).select(0).textOut(100, 100, "Orbisa").build());
    const ToolRun r = picture(QStringLiteral("picture"), dir.filePath("text.wmf"), dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Counts the pixels in rows top to bottom - 1 that are more than half opaque and dark, with a
    // grey level below 100.
    auto inked = [&](int top, int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < 96; ++x)
                if (qAlpha(r.image.pixel(x, y)) > 128 && qGray(r.image.pixel(x, y)) < 100) ++n;
        return n;
    };
    EXPECT_GT(inked(6, 24), 20) << "the glyphs of a 16-pixel font below y = 6.7";
    EXPECT_EQ(inked(40, 96), 0);
}

TEST(PictureTool, HeadersClaimingHugeSizesAreDrawnScaledDownAndSaySo)
{
    using testsupport::EmfBuilder;
    using testsupport::WmfBuilder;
    QTemporaryDir dir;
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        QSize size;
        QString note;
    };
    const Case cases[] = {
        // 32767 units at one a inch: three million pixels wide.
        {"wide.wmf", WmfBuilder(0, 0, 32767, 1, 1).createBrush(0x0000FF).select(0).createPen(5, 0, 0).select(1).rectangle(0, 0, 32767, 1).build(),
         {16384, 1}, QStringLiteral("is 3145632 x 96 pixels; drawn at 16384 x 1")},
        // A frame of six metres by a millimetre.
        {"wide.emf", EmfBuilder(0, 0, 600000, 100).createBrush(1, 0x0000FF).select(1).select(0x80000008).rectangle(0, 0, 30000, 10).build(),
         {16384, 3}, QStringLiteral("is 22677 x 4 pixels; drawn at 16384 x 3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeFile(dir.filePath(c.name).toStdString(), c.file);
        const ToolRun r = picture(QStringLiteral("picture"), dir.filePath(c.name), dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // The size note goes to standard error, prefixed with the tool name and path, and the exit
        // code stays 0. For wide.wmf the width is 32767 units at 96 pixels an inch, 3145632;
        // capped at 16384, the 96-pixel height shrinks to half a pixel and is drawn 1 high.
        EXPECT_EQ(r.err, QStringLiteral("orbisa-picture: %1 %2").arg(dir.filePath(c.name), c.note));
        // For wide.emf, 6000 mm at 96 pixels an inch is 22677; scaled by 16384 / 22677, the
        // 4-pixel height becomes about 2.9 and is drawn 3 high.
        EXPECT_EQ(r.image.size(), c.size);
        EXPECT_EQ(r.image.pixel(0, 0), 0xFF0000FFu) << "still drawn";
    }
}

TEST(PictureTool, CellOptionRefusesSizesNoCellHas)
{
    QTemporaryDir dir;
    testsupport::writeFile(dir.filePath("a.bmp").toStdString(), testsupport::makeBmp(testsupport::solidBmp(4, 4, 0)));
    // Zero, one past 16384, a negative number, trailing junk and an empty value are each refused
    // with exit 2 and no image.
    for (const char* n : {"0", "16385", "-3", "4x", ""}) {
        const ToolRun r = picture(QStringLiteral("picture"), dir.filePath("a.bmp"), dir.path(), {QStringLiteral("--cell"), QString::fromLatin1(n)});
        EXPECT_EQ(r.exitCode, 2) << n;
        EXPECT_TRUE(r.image.isNull()) << n;
    }
}

TEST(PictureTool, StatsListTheRecordsNotDrawnAndTheBrokenOnes)
{
    using testsupport::EmfBuilder;
    using testsupport::EmfPlusBuilder;
    using testsupport::WmfBuilder;
    QTemporaryDir dir;
    EmfPlusBuilder plus;
    // An EMF+ stream with a SetTSGraphics record of eight zero bytes ahead of a fill; only that
    // record shows up as not drawn.
    plus.header().record(formats::EmfPlusSetTSGraphics, 0, std::vector<uint8_t>(8, 0)).fillRects(0xFF000000, {{0, 0, 10, 10}});
    // A brush object that ends before its colour, filled with.
    EmfPlusBuilder brokenBrush;
    brokenBrush.header()
        .record(formats::EmfPlusObject, 0x0101, std::vector<uint8_t>{0x02, 0x10, 0xC0, 0xDB, 0, 0, 0, 0})
        .fillRects(1, {{0, 0, 10, 10}}, true);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        QString out;
    };
    // Expected standard output per file: counts grouped by record name under records not drawn,
    // then under broken records, or every record is drawn when nothing is listed. The two escapes
    // in a.wmf make one line with 2. In d.wmf the META_RECTANGLE carries two parameters where
    // rectangle() passes four. In e.emf it is the fill that uses the cut-short brush that is
    // counted as broken.
    const Case cases[] = {
        {"a.wmf", WmfBuilder(0, 0, 100, 100, 100).record(formats::META_ESCAPE, {15, 0}).record(formats::META_SETRELABS, {1}).record(formats::META_ESCAPE, {15, 0}).rectangle(0, 0, 9, 9).build(),
         QStringLiteral("records not drawn:\n  META_ESCAPE: 2\n  META_SETRELABS: 1\n")},
        {"b.emf", EmfBuilder(0, 0, 2540, 2540).emfPlus(plus).record(200, {1}).build(),
         QStringLiteral("records not drawn:\n  EmfPlusSetTSGraphics: 1\n")},
        {"c.wmf", WmfBuilder(0, 0, 100, 100, 100).rectangle(0, 0, 9, 9).build(), QStringLiteral("every record is drawn\n")},
        {"d.wmf", WmfBuilder(0, 0, 100, 100, 100).record(formats::META_ESCAPE, {15, 0}).record(formats::META_RECTANGLE, {9, 9}).build(),
         QStringLiteral("records not drawn:\n  META_ESCAPE: 1\nbroken records:\n  META_RECTANGLE: 1\n")},
        {"e.emf", EmfBuilder(0, 0, 2540, 2540).emfPlus(brokenBrush).build(),
         QStringLiteral("broken records:\n  EmfPlusFillRects: 1\n")},
    };
    for (const Case& c : cases) {
        testsupport::writeFile(dir.filePath(c.name).toStdString(), c.file);
        const ToolRun r = picture(QStringLiteral("picture"), dir.filePath(c.name), dir.path(), {QStringLiteral("--stats")});
        // Undrawn or broken records leave the exit code at 0.
        ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.err.toStdString();
        EXPECT_EQ(r.out.toStdString(), c.out.toStdString()) << c.name;
    }
}

// The tool's cell against the main window's own cell of the same file.
TEST_F(MainWindowTest, CellOptionDrawsExactlyWhatTheWindowsCellShows)
{
    using testsupport::EmfBuilder;
    using testsupport::WmfBuilder;
    auto dib = testsupport::solidBmp(2, 2, 0xFF0000);
    dib.set(1, 0, 0x00FF00).set(0, 1, 0x0000FF);
    // a.wmf is a red square with bold text beside it, half an inch high; b.wmf holds EMF records
    // under a .wmf name.
    testsupport::writeFile(dir("a.wmf"), WmfBuilder(0, 0, 1440, 720, 1440)
                                .setWindowExt(1440, 720)
                                .createBrush(0xFF0000)
                                .select(0)
                                .createFont(-300, "Liberation Sans", 700)
                                .select(1)
                                .rectangle(0, 0, 720, 720)
                                .textOut(800, 100, "Ab")
                                .build());
    testsupport::writeFile(dir("b.wmf"), EmfBuilder(0, 0, 2000, 1000)
                                .createBrush(1, 0x0000FF)
                                .select(1)
                                .ellipse(0, 0, 76, 38)
                                .stretchDibits(0, 0, 20, 20, 0, 0, 2, 2, testsupport::makeDibParts(dib).info,
                                               testsupport::makeDibParts(dib).bits)
                                .build());
    // Two 16 x 16 images side by side on magenta, with a navy bar in the first and a green bar in
    // the second.
    auto glyph = testsupport::solidBmp(32, 16, 0xFF00FF);
    for (int y = 3; y < 12; ++y) glyph.set(4, y, 0x000080).set(20, y, 0x008000);
    testsupport::writeFile(dir("c.bmp"), testsupport::makeBmp(glyph));
    openWindow();
    struct Case {
        int filter;
        const char* mode;
        const char* name;
    };
    // Each case pairs a filter index with a mode and a file; the glyph case uses filter 0.
    const Case cases[] = {{3, "picture", "a.wmf"}, {3, "picture", "b.wmf"}, {1, "picture", "c.bmp"}, {0, "glyph", "c.bmp"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.name);
        form->FilterComboBox1->Select(c.filter);
        ASSERT_TRUE(errors.empty());
        // Under filter 3, a.wmf is the first cell and b.wmf the second; the bitmap is the first
        // cell under filters 1 and 0.
        const int n = c.filter == 3 && c.name[0] == 'b' ? 2 : 1;
        // Filter 0 shows files in sb cells and the other filters in im cells; either way the
        // cell's widget is grabbed as it is drawn.
        vcl::TControl* cell = c.filter == 0 ? static_cast<vcl::TControl*>(sb(n)) : static_cast<vcl::TControl*>(im(n));
        const QImage shown = cell->Widget()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // The file is passed by bare name, so the tool looks for it in the working directory it
        // inherits; the PNG goes to tmp.
        const ToolRun r = picture(QString::fromLatin1(c.mode), QString::fromLatin1(c.name), tmp.path(),
                                  {QStringLiteral("--cell"), QStringLiteral("40")});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // Both images are converted to ARGB32 and must match pixel for pixel.
        EXPECT_EQ(r.image.convertToFormat(QImage::Format_ARGB32), shown);
    }
}

TEST(PictureTool, FilesWhoseOwnSizeNoScreenHoldsAreDrawnWithinAScreensWorth)
{
    // Small files whose own size is hundreds of millions of pixels: drawn
    // shrunk to at most 8388608 pixels and 16384 a side, in a bounded heap.
    using testsupport::BmpSpec;
    using testsupport::EmfBuilder;
    using testsupport::WmfBuilder;
    QTemporaryDir dir;
    BmpSpec rle;
    rle.width = 16384;
    rle.height = 15600;
    rle.bitCount = 8;
    rle.palette = testsupport::vgaPalette();
    rle.compression = testsupport::kBiRle8;
    // Each row is 64 runs of 255 pixels of index 9 plus one run of 64, making 16384, then an
    // end-of-line pair: 132 bytes, or 1029600 over 7800 rows. The top 7800 rows are never encoded,
    // and the test expects them black.
    for (int row = 0; row < 7800; ++row) {  // the bottom half red, by runs: a megabyte
        for (int i = 0; i < 64; ++i) rle.bits.insert(rle.bits.end(), {255, 9});
        rle.bits.insert(rle.bits.end(), {64, 9, 0, 0});
    }
    BmpSpec huffman;
    huffman.width = 16384;
    huffman.height = 15600;
    huffman.bitCount = 1;
    huffman.header = testsupport::BmpHeader::Os2;
    huffman.compression = testsupport::kOs2Huffman1D;
    huffman.palette = {0xFFFFFF, 0x000080};
    // All 15600 rows are white.
    huffman.bits = whiteHuffmanRows(15600);
    // An inch at 1440 units, one unit an inch: 138240 pixels a side.
    auto inch = [] { return WmfBuilder(0, 0, 1440, 1440, 1).setWindowExt(1440, 1440); };
    auto floods = inch().createBrush(0xFF0000).select(0);
    // 2000 identical flood fills from the centre point.
    for (int k = 0; k < 2000; ++k) floods.floodFill(720, 720, 0);
    // Characters as high as the picture, drawn over one another: 780 KB.
    auto text = inch().createFont(-1440, "Liberation Sans", 700).select(0);
    for (int k = 0; k < 8000; ++k) text.textOut(0, 1000, std::string(86, 'W'));
    struct Case {
        const char* name;
        const char* mode;
        std::vector<uint8_t> file;
        QString note;
        QSize drawn;
        QRgb topLeft, bottomLeft;  // 0: not checked
    };
    // A 138240-pixel square scaled to fit within 8388608 pixels is 2896 a side, since 2896² =
    // 8386816 and 2897² exceeds it. For rle.bmp, 16384 x 15600 scaled by sqrt(8388608 /
    // 255590400), about 0.1812, gives 2968 x 2826. In glyph mode the note gives a first image 4096
    // wide, and the same rule yields 1484 x 5652.
    const Case cases[] = {
        {"inch.wmf", "picture", inch().createPen(5, 0, 0).select(0).createBrush(0x0000FF).select(1).rectangle(0, 0, 1440, 1440).build(),
         QStringLiteral("is 138240 x 138240 pixels; drawn at 2896 x 2896"), {2896, 2896}, 0xFF0000FF, 0xFF0000FF},
        {"six-metres.emf", "picture",
         EmfBuilder(0, 0, 600000, 600000).createBrush(1, 0x0000FF).select(1).select(0x80000008).rectangle(0, 0, 30000, 30000).build(),
         QStringLiteral("is 22677 x 22677 pixels; drawn at 2896 x 2896"), {2896, 2896}, 0xFF0000FF, 0},
        {"floods.wmf", "picture", floods.build(), QStringLiteral("is 138240 x 138240 pixels; drawn at 2896 x 2896"),
         {2896, 2896}, 0, 0},
        {"text.wmf", "picture", text.build(), QStringLiteral("is 138240 x 138240 pixels; drawn at 2896 x 2896"),
         {2896, 2896}, 0, 0},
        {"rle.bmp", "picture", testsupport::makeBmp(rle), QStringLiteral("is 16384 x 15600 pixels; drawn at 2968 x 2826"),
         {2968, 2826}, 0xFF000000, 0xFFFF0000},
        {"rle.bmp", "glyph", testsupport::makeBmp(rle), QStringLiteral("is 4096 x 15600 pixels; drawn at 1484 x 5652"),
         {1484, 5652}, 0xFF000000, 0},  // the red bottom-left pixel is the key
        {"huffman.bmp", "picture", testsupport::makeBmp(huffman),
         QStringLiteral("is 16384 x 15600 pixels; drawn at 2968 x 2826"), {2968, 2826}, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.name);
        testsupport::writeFile(dir.filePath(QString::fromLatin1(c.name)).toStdString(), c.file);
        // Measured rather than run through picture(), so that peak resident memory can be checked.
        const MeasuredRun r = measured(c.mode, dir.filePath(QString::fromLatin1(c.name)), dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // Every case here is shrunk, so every run prints its note.
        EXPECT_EQ(r.err, QStringLiteral("orbisa-picture: %1 %2").arg(dir.filePath(QString::fromLatin1(c.name)), c.note));
        EXPECT_EQ(r.image.size(), c.drawn);
        // At most 2^23 = 8388608 pixels.
        EXPECT_LE(int64_t(r.image.width()) * r.image.height(), int64_t(1) << 23);
        if (c.topLeft) {
            EXPECT_EQ(r.image.pixel(0, 0), c.topLeft);
        }
        if (c.bottomLeft) {
            EXPECT_EQ(r.image.pixel(0, r.image.height() - 1), c.bottomLeft);
        }
        // A picture of their own size would be a gigabyte and more.
        EXPECT_LT(r.peakKiB, 400 * 1024) << "peak " << r.peakKiB << " KiB";
    }
}

TEST(PictureTool, ZoomAndTileDrawThePictureAtTheZoomAskedFor)
{
    using testsupport::WmfBuilder;
    QTemporaryDir dir;
    auto bmp = testsupport::solidBmp(6, 4, 0x000000);
    bmp.set(1, 0, 0xFF0000).set(5, 3, 0x00FF00);
    testsupport::writeFile(dir.filePath("a.bmp").toStdString(), testsupport::makeBmp(bmp));
    // A line of no width from corner to corner of an inch.
    testsupport::writeFile(dir.filePath("l.wmf").toStdString(),
                           WmfBuilder(0, 0, 1440, 1440, 1440).setWindowExt(1440, 1440).createPen(0, 0, 0).select(0).moveTo(0, 0).lineTo(1440, 1440).build());
    // Zoom 3 makes each of the 6 x 4 pixels a 3 x 3 block, giving 18 x 12. The red pixel (1, 0)
    // covers x 3 to 5 in rows 0 to 2, and the green one (5, 3) ends at (17, 11).
    const ToolRun three = picture(QStringLiteral("picture"), dir.filePath("a.bmp"), dir.path(), {QStringLiteral("--zoom"), QStringLiteral("3")});
    ASSERT_EQ(three.exitCode, 0) << three.err.toStdString();
    ASSERT_EQ(three.image.size(), QSize(18, 12));
    for (int y = 0; y < 3; ++y)
        for (int x = 3; x < 6; ++x) EXPECT_EQ(three.image.pixel(x, y), 0xFFFF0000u) << x << "," << y;
    EXPECT_EQ(three.image.pixel(17, 11), 0xFF00FF00u);
    EXPECT_EQ(three.image.pixel(14, 8), 0xFF000000u);
    // The tile is x, y, width and height in zoomed pixels. Since 3 + 20 runs past the 18-pixel
    // width, the tile is cut to 15 columns, and its height of 4 fits.
    const ToolRun tile = picture(QStringLiteral("picture"), dir.filePath("a.bmp"), dir.path(),
                                 {QStringLiteral("--zoom"), QStringLiteral("3"), QStringLiteral("--tile"), QStringLiteral("3,0,20,4")});
    ASSERT_EQ(tile.exitCode, 0) << tile.err.toStdString();
    EXPECT_EQ(tile.image, three.image.copy(3, 0, 15, 4)) << "cut to the zoomed picture";
    // A metafile is played at the zoom: its line stays a pixel or two wide.
    const ToolRun line = picture(QStringLiteral("picture"), dir.filePath("l.wmf"), dir.path(), {QStringLiteral("--zoom"), QStringLiteral("8")});
    ASSERT_EQ(line.exitCode, 0) << line.err.toStdString();
    // An inch at 1440 units an inch is 96 pixels, which is 768 at zoom 8.
    ASSERT_EQ(line.image.size(), QSize(768, 768));
    int dark = 0;
    // Counts the pixels with alpha above 100 along row 384, which the diagonal crosses once.
    for (int x = 0; x < 768; ++x) dark += qAlpha(line.image.pixel(x, 384)) > 100;
    EXPECT_GE(dark, 1);
    EXPECT_LE(dark, 3);

    // Zoom 0, zoom 17 and a non-number; a tile of three fields and a tile of zero width.
    const char* wrong[][2] = {{"--zoom", "0"}, {"--zoom", "17"}, {"--zoom", "x"}, {"--tile", "1,2,3"}, {"--tile", "0,0,0,5"}};
    for (const auto& w : wrong) {
        QStringList options = {QString::fromLatin1(w[0]), QString::fromLatin1(w[1])};
        // Tile cases get a valid --zoom 2, so the refusal comes from the tile value itself.
        if (options[0] == QStringLiteral("--tile")) options << QStringLiteral("--zoom") << QStringLiteral("2");
        const ToolRun r = picture(QStringLiteral("picture"), dir.filePath("a.bmp"), dir.path(), options);
        EXPECT_EQ(r.exitCode, 2) << w[0] << " " << w[1];
        EXPECT_TRUE(r.image.isNull());
    }
    // A tile without a zoom, and --cell together with --zoom, are refused with exit 2 as well.
    for (const QStringList& options : {QStringList{QStringLiteral("--tile"), QStringLiteral("0,0,4,4")},
                                       QStringList{QStringLiteral("--cell"), QStringLiteral("40"), QStringLiteral("--zoom"), QStringLiteral("2")}}) {
        const ToolRun r = picture(QStringLiteral("picture"), dir.filePath("a.bmp"), dir.path(), options);
        EXPECT_EQ(r.exitCode, 2) << options.join(QLatin1Char(' ')).toStdString();
    }
}
