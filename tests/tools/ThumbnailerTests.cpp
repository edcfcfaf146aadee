// orbisa-picture --thumbnail, run as a file manager's thumbnail service runs
// it: no display, the file's name and the thumbnail's as arguments.
#include "tests/support/BitmapBuilder.h"
#include "tests/support/MetafileBuilder.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

namespace {

// Only the exit code and the last error line are kept; the thumbnail itself is read back from the
// file it was written to.
struct ToolRun {
    int exitCode;
    QString err;
};

// Without a display, and with Qt told to use one: the thumbnailer must not ask for it.
ToolRun tool(const QStringList& args, const QString& folder = {})
{
    QProcess p;
    // Relative file names in the arguments resolve against this folder when one is given.
    if (!folder.isEmpty()) p.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both display variables are removed while xcb is forced. A tool that tried to open a display
    // connection would then fail, so success shows the thumbnail path needs none.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ORBISA_BINARY_DIR "/orbisa-picture"), args);
    EXPECT_TRUE(p.waitForFinished(30000));
    // A crash counts as a failure even if its exit code happened to match.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    const QStringList lines = QString::fromLocal8Bit(p.readAllStandardError()).trimmed().split(QLatin1Char('\n'));
    return {p.exitCode(), lines.last()};
}

// Red on the left half, blue on the right, of a picture of w x h inches at 1440 units an inch.
std::vector<uint8_t> halves(int w, int h)
{
    using testsupport::WmfBuilder;
    // Metafile coordinates are 16-bit, so 1440 times each side must fit in int16_t. Up to 22
    // inches fits (31680); 23 does not.
    const int16_t right = int16_t(1440 * w), bottom = int16_t(1440 * h);
    // Objects get handles in creation order: the first brush is 0, the second 1 and the pen 2.
    // Each select then picks one of them by that number.
    return WmfBuilder(0, 0, right, bottom, 1440)
        .setWindowExt(right, bottom)
        .createBrush(0xFF0000)
        .createBrush(0x0000FF)
        .createPen(5, 0, 0)
        .select(2)
        .select(0)
        .rectangle(0, 0, right / 2, bottom)
        .select(1)
        .rectangle(right / 2, 0, right, bottom)
        .build();
}

}  // namespace

TEST(Thumbnailer, FitsThePictureIntoTheSizeInProportion)
{
    QTemporaryDir dir;
    // wide.wmf is 2 x 1 inches and tall.wmf is 1 x 2, so the fitted thumbnails come out 2:1 and
    // 1:2.
    testsupport::writeFile(dir.filePath("wide.wmf").toStdString(), halves(2, 1));
    testsupport::writeFile(dir.filePath("tall.wmf").toStdString(), halves(1, 2));
    testsupport::writeFile(dir.filePath("small.bmp").toStdString(),
                           testsupport::makeBmp(testsupport::solidBmp(5, 3, 0x00FF00)));
    testsupport::writeFile(dir.filePath("big.bmp").toStdString(),
                           testsupport::makeBmp(testsupport::solidBmp(300, 150, 0x00FF00)));
    struct Case {
        const char* name;
        const char* side;
        QSize size;
        QRgb left, right;  // the colours a quarter of the width in from each side
    };
    // A 64 request gives the 2:1 picture 64 x 32 and the 1:2 picture 32 x 64. The 5 x 3 bitmap
    // stays 5 x 3 at 128. The 300 x 150 bitmap shrinks to 100 x 50 at 100.
    const Case cases[] = {
        {"wide.wmf", "64", {64, 32}, 0xFFFF0000, 0xFF0000FF},
        {"tall.wmf", "64", {32, 64}, 0xFFFF0000, 0xFF0000FF},
        // A metafile is drawn to fill the size; a bitmap is never enlarged.
        {"wide.wmf", "512", {512, 256}, 0xFFFF0000, 0xFF0000FF},
        {"small.bmp", "128", {5, 3}, 0xFF00FF00, 0xFF00FF00},
        {"big.bmp", "100", {100, 50}, 0xFF00FF00, 0xFF00FF00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + c.side);
        const QString out = dir.filePath(QStringLiteral("out.png"));
        // Removing the previous output means a run that writes nothing cannot pass on the last
        // case's image.
        QFile::remove(out);
        const ToolRun r = tool({QStringLiteral("--thumbnail"), QLatin1String(c.side), dir.filePath(QLatin1String(c.name)), out});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QImage image(out);
        ASSERT_EQ(image.size(), c.size);
        // The samples sit at mid-height, a quarter of the width in from each side. For 64 wide
        // that is columns 16 and 47, well inside each half and away from the seam.
        const int y = image.height() / 2;
        EXPECT_EQ(image.pixel(image.width() / 4, y), c.left);
        EXPECT_EQ(image.pixel(image.width() - 1 - image.width() / 4, y), c.right);
    }
}

// A one-inch metafile thumbnailed at 96 must match picture mode's own 96 x 96 rendering pixel for
// pixel, text included, even though it is drawn with no display.
TEST(Thumbnailer, DrawsAsPictureModeDoesTextIncluded)
{
    using testsupport::WmfBuilder;
    QTemporaryDir dir;
    // One inch at 1440 units: 96 x 96 pixels in picture mode.
    testsupport::writeFile(dir.filePath("text.wmf").toStdString(),
                           WmfBuilder(0, 0, 1440, 1440, 1440)
                               .setWindowExt(1440, 1440)
                               .createBrush(0x00FFFF)
                               .select(0)
                               .ellipse(0, 0, 1440, 720)
                               .createFont(-240, "Arial", 700)
                               .select(1)
                               .textOut(100, 800, "Orbisa")
                               .build());
    const QString thumb = dir.filePath(QStringLiteral("thumb.png")), full = dir.filePath(QStringLiteral("full.png"));
    ASSERT_EQ(tool({QStringLiteral("--thumbnail"), QStringLiteral("96"), dir.filePath(QStringLiteral("text.wmf")), thumb})
                  .exitCode,
              0);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Picture mode gets the offscreen platform so it can run here; the thumbnail run above had no
    // display at all.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ORBISA_BINARY_DIR "/orbisa-picture"),
            {QStringLiteral("picture"), dir.filePath(QStringLiteral("text.wmf")), full});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0);
    const QImage a = QImage(thumb).convertToFormat(QImage::Format_ARGB32);
    const QImage b = QImage(full).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(a.size(), QSize(96, 96));
    ASSERT_EQ(b.size(), a.size());
    // Only rows 48 to 95 are counted. The ellipse ends at 720 of 1440 units, which is row 48, and
    // the text starts at 800, so the dark pixels there come from the glyphs.
    int inked = 0, differing = 0;
    for (int y = 48; y < 96; ++y)
        for (int x = 0; x < 96; ++x) {
            // Ink means more than half opaque and grey below 100.
            if (qAlpha(a.pixel(x, y)) > 128 && qGray(a.pixel(x, y)) < 100) ++inked;
            if (a.pixel(x, y) != b.pixel(x, y)) ++differing;
        }
    EXPECT_GT(inked, 20) << "the text's glyphs";
    EXPECT_EQ(differing, 0);
    // This point lies inside the ellipse, whose centre is at pixel (48, 24).
    EXPECT_EQ(a.pixel(48, 18), 0xFF00FFFFu) << "the ellipse";
}

TEST(Thumbnailer, NamesTheFileAndItsTimeOfChangeInThePng)
{
    QTemporaryDir dir;
    // Given by a name relative to the current folder, with characters a URI escapes.
    const QString name = QString::fromUtf8("a b#\xC3\xA4%.wmf");
    testsupport::writeFile(dir.filePath(name).toStdString(), halves(1, 1));
    // A fixed modification time is set on the file itself, so the expected Thumb::MTime is known:
    // the seconds since the epoch, in decimal.
    utimbuf times{1234567890, 1234567890};
    ASSERT_EQ(::utime(QFile::encodeName(dir.filePath(name)).constData(), &times), 0);
    const QString out = dir.filePath(QStringLiteral("out.png"));
    // The file is passed by relative name with dir as the working folder, so the tool must make
    // the path absolute before it builds the URI.
    const ToolRun r = tool({QStringLiteral("--thumbnail"), QStringLiteral("128"), name, out}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QImage image(out);
    ASSERT_FALSE(image.isNull());
    // The folder is percent-encoded with '/' kept. In the name, space becomes %20, '#' becomes
    // %23, '%' becomes %25, and each UTF-8 byte gets its own escape.
    EXPECT_EQ(image.text(QStringLiteral("Thumb::URI")).toStdString(),
              "file://" + QUrl::toPercentEncoding(QFile::encodeName(dir.path()), "/").toStdString() +
                  "/a%20b%23%C3%A4%25.wmf");
    EXPECT_EQ(image.text(QStringLiteral("Thumb::MTime")), QStringLiteral("1234567890"));
}

TEST(Thumbnailer, FailsWithTheLoadErrorAndOnAWrongCommandLine)
{
    QTemporaryDir dir;
    const QString junk = dir.filePath(QStringLiteral("junk.wmf")), out = dir.filePath(QStringLiteral("out.png"));
    const std::string text = "no metafile here";
    testsupport::writeFile(junk.toStdString(), std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    // The message picture mode prints for the same file.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    // The same junk file through picture mode gives the reference message. The thumbnail run must
    // then print that same last line, exit with 1 and leave no output file.
    p.start(QStringLiteral(ORBISA_BINARY_DIR "/orbisa-picture"), {QStringLiteral("picture"), junk, out});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 1);
    const QString message = QString::fromLocal8Bit(p.readAllStandardError()).trimmed().split(QLatin1Char('\n')).last();
    const ToolRun r = tool({QStringLiteral("--thumbnail"), QStringLiteral("128"), junk, out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, message);
    EXPECT_FALSE(QFile::exists(out));

    struct Case {
        QStringList args;
        QString message;
    };
    const QString t = QStringLiteral("--thumbnail");
    // Command-line mistakes exit with 2, not the 1 of a failed load. They print the tool's name
    // and the message, then a usage line. 0 and 16385 fall outside 1..16384, and '12x' is not a
    // whole number.
    const Case cases[] = {
        {{t, QStringLiteral("0"), junk, out}, QStringLiteral("--thumbnail takes a number from 1 to 16384")},
        {{t, QStringLiteral("16385"), junk, out}, QStringLiteral("--thumbnail takes a number from 1 to 16384")},
        {{t, QStringLiteral("12x"), junk, out}, QStringLiteral("--thumbnail takes a number from 1 to 16384")},
        {{t, QStringLiteral("128"), junk}, QStringLiteral("missing operand")},
        {{t, QStringLiteral("128"), junk, out, QStringLiteral("more")}, QStringLiteral("extra operand 'more'")},
        {{t, QStringLiteral("128"), QStringLiteral("--cell"), QStringLiteral("4"), junk, out},
         QStringLiteral("--thumbnail takes no other option")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        QProcess q;
        q.start(QStringLiteral(ORBISA_BINARY_DIR "/orbisa-picture"), c.args);
        ASSERT_TRUE(q.waitForFinished(30000));
        EXPECT_EQ(q.exitCode(), 2);
        // Not trimmed here, because the checks read the first two lines rather than the last.
        const QStringList lines = QString::fromLocal8Bit(q.readAllStandardError()).split(QLatin1Char('\n'));
        EXPECT_EQ(lines.value(0), QStringLiteral("orbisa-picture: ") + c.message);
        EXPECT_TRUE(lines.value(1).startsWith(QStringLiteral("Usage: orbisa-picture"))) << lines.value(1).toStdString();
    }
}
