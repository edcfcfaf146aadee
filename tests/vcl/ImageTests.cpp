// Picture cells: what a metafile costs to paint.
#include "vcl/ExtCtrls.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/support/AllocationProbe.h"
#include "tests/support/BitmapBuilder.h"
#include "tests/support/MetafileBuilder.h"

using namespace vcl;
using namespace testsupport;

namespace {

constexpr size_t kPoints = 20000;

// A cell showing a metafile whose playback needs a buffer of its 20,000
// points (320 KB as the player keeps them).
struct Cell {
    QTemporaryDir dir;
    TImage image{nullptr};
    Cell()
    {
        Points zigzag;
        for (size_t i = 0; i < kPoints; ++i) zigzag.push_back({i % 2 ? 0 : 1000, int(i * 1000 / kPoints)});
        const QString file = dir.filePath(QStringLiteral("zigzag.wmf"));
        writeFile(file.toStdString(), WmfBuilder(0, 0, 1000, 1000, 1000)
                                               .createBrush(0xFF0000)
                                               .select(0)
                                               .createPen(5, 0, 0)  // null
                                               .select(1)
                                               .polygon(zigzag)
                                               .build());
        image.SetBounds(0, 0, 40, 40);
        image.SetStretch(true);
        image.Picture()->LoadFromFile(file);
    }
    QImage paint() { return image.Widget()->grab().toImage(); }
};

size_t largestWhile(const std::function<void()>& work)
{
    resetAllocationCounts();
    work();
    return largestAllocation();
}

bool blank(const QImage& img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qRed(img.pixel(x, y)) > 128 && qGreen(img.pixel(x, y)) < 64) return false;
    return true;
}

}  // namespace

TEST(PictureCell, MetafileIsPlayedOnceForTheSizeItIsShownAt)
{
    Cell cell;
    QImage first, again;
    const size_t played = largestWhile([&] { first = cell.paint(); });
    ASSERT_GE(played, kPoints * 16) << "the first paint plays the file";
    EXPECT_FALSE(blank(first));
    EXPECT_LT(largestWhile([&] { again = cell.paint(); }), played / 8) << "a repaint only shows the picture";
    EXPECT_EQ(again, first);
    cell.image.SetWidth(80);
    EXPECT_GE(largestWhile([&] { cell.paint(); }), played) << "a new size is played anew";
}
