// The icon theme's files as orbisa-icons renders them for the installation.
#include "shell/MainIcon.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

// The tool takes the output directory, the icon name and then each pixel size to write; the PNGs
// land under <size>x<size>/apps and the SVG under scalable/apps in that directory, as the paths
// read below show.
TEST(IconTool, WritesTheProgramsGlobeAtEverySizeAndAsSvg)
{
    QTemporaryDir dir;
    QProcess p;
    p.start(QStringLiteral(ORBISA_BINARY_DIR "/orbisa-icons"),
            {dir.path(), QStringLiteral("globe"), QStringLiteral("32"), QStringLiteral("48"), QStringLiteral("256")});
    // waitForFinished returns false if the tool does not finish within 30 seconds, which stops the
    // test before the exit code is read.
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    vcl::TBitmap shown;
    LoadMainIcon(shown);
    const QImage icon = shown.Image().convertToFormat(QImage::Format_ARGB32);
    const QImage at32 = QImage(dir.filePath(QStringLiteral("32x32/apps/globe.png"))).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(at32.size(), QSize(32, 32));
    // Both images are converted to ARGB32 first, so a difference of pixel format alone cannot fail
    // the whole-image comparison.
    EXPECT_EQ(at32, icon) << "the 32-pixel file is the icon the window shows";

    // Larger: the same drawing. Where the icon's pixel and its eight
    // neighbours agree, the larger rendering has that colour at the same place.
    for (int size : {48, 256}) {
        SCOPED_TRACE(size);
        const QImage big = QImage(dir.filePath(QStringLiteral("%1x%1/apps/globe.png").arg(size)))
                               .convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(big.size(), QSize(size, size));
        int compared = 0;
        // The loops stop one pixel short of each edge, so every read of the eight neighbours stays
        // inside the 32-pixel icon.
        for (int y = 1; y < 31; ++y)
            for (int x = 1; x < 31; ++x) {
                const QRgb c = icon.pixel(x, y);
                bool uniform = true;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) uniform = uniform && icon.pixel(x + dx, y + dy) == c;
                if (!uniform) continue;
                ++compared;
                // Maps the centre of icon pixel x onto the larger image: at 48, x = 1 gives
                // int(1.5 * 48 / 32) = 2; at 256 it gives int(1.5 * 8) = 12.
                const int bx = int((x + 0.5) * size / 32), by = int((y + 0.5) * size / 32);
                ASSERT_EQ(big.pixel(bx, by), c) << "at " << x << "," << y;
            }
        // At least 400 of the 900 interior pixels must have been uniform, so the check cannot pass
        // by comparing almost nothing.
        EXPECT_GT(compared, 400);
        EXPECT_GT(qAlpha(big.pixel(size / 2, size / 2)), 0);
        // The centre must be drawn and the top-left corner left fully transparent.
        EXPECT_EQ(qAlpha(big.pixel(0, 0)), 0);
    }

    QFile svg(dir.filePath(QStringLiteral("scalable/apps/globe.svg")));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&svg);
    int shapes = 0;
    QString viewBox;
    while (!xml.atEnd()) {
        // Every start element is visited, nested ones included, so a circle inside a clip path is
        // counted too.
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == QLatin1String("svg")) viewBox = xml.attributes().value(QLatin1String("viewBox")).toString();
        if (xml.name() == QLatin1String("circle") || xml.name() == QLatin1String("ellipse")) ++shapes;
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(viewBox.toStdString(), "0 0 32 32");
    EXPECT_EQ(shapes, 7) << "the disc, the sea, its clip and the four land masses";
}
