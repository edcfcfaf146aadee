// The orbisa-picture command, run as a user would run it.
#include "tests/support/BitmapBuilder.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct ToolRun {
    int exitCode;
    QString err;
    QImage image;
};

ToolRun picture(const QString& mode, const QString& file, const QString& dir)
{
    QProcess p;
    const QString out = dir + QStringLiteral("/out.png");
    QFile::remove(out);
    p.start(QStringLiteral(ORBISA_BINARY_DIR "/orbisa-picture"), {mode, file, out});
    EXPECT_TRUE(p.waitForFinished(30000));
    // Qt may warn before; the tool's message is the last line.
    const QStringList lines = QString::fromLocal8Bit(p.readAllStandardError()).trimmed().split(QLatin1Char('\n'));
    return {p.exitCode(), lines.last(), QImage(out)};
}

}  // namespace

TEST(PictureTool, GlyphModeWritesTheFirstImageWithItsKeyColourTransparent)
{
    QTemporaryDir dir;
    auto spec = testsupport::solidBmp(32, 16, 0xFF00FF);
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 6; ++x) {
            spec.set(x, y, 0x0000FF);
            spec.set(16 + x, y, 0x00FF00);
        }
    testsupport::writeFile(dir.filePath("two.bmp").toStdString(), testsupport::makeBmp(spec));
    const ToolRun r = picture(QStringLiteral("glyph"), dir.filePath("two.bmp"), dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_EQ(r.image.size(), QSize(16, 16));
    EXPECT_EQ(qAlpha(r.image.pixel(0, 15)), 0);
    EXPECT_EQ(r.image.pixel(3, 3), 0xFF0000FFu);
}

TEST(PictureTool, PictureModeWritesTheBitmapAtItsOwnSize)
{
    QTemporaryDir dir;
    auto spec = testsupport::solidBmp(5, 3, 0x102030, 8);
    spec.palette.push_back(0xFFEEDD);
    spec.set(4, 2, 1);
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
    const Case cases[] = {
        {"glyph", dir.filePath("junk.bmp"), QStringLiteral("Bitmap ist ungültig.")},
        {"picture", dir.filePath("junk.xyz"), QStringLiteral("Unbekannte Bilddateierweiterung (.xyz)")},
        {"picture", dir.filePath("nope.bmp"), QStringLiteral("Datei %1 kann nicht geöffnet werden.").arg(dir.filePath("nope.bmp"))},
    };
    for (const Case& c : cases) {
        const ToolRun r = picture(QString::fromLatin1(c.mode), c.file, dir.path());
        EXPECT_EQ(r.exitCode, 1) << c.file.toStdString();
        EXPECT_EQ(r.err.toStdString(), c.message.toStdString());
        EXPECT_TRUE(r.image.isNull());
    }
}
