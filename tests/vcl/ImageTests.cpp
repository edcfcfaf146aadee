// Picture cells: what a metafile costs to paint, and a paint that fails.
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/support/AllocationProbe.h"
#include "tests/support/BitmapBuilder.h"
#include "tests/support/MetafileBuilder.h"

using namespace vcl;
using namespace testsupport;

namespace {

// The zigzag polygon has this many points, and the allocation thresholds below are scaled from it.
constexpr size_t kPoints = 20000;

// A cell showing a metafile whose playback needs a buffer of its 20,000
// points (320 KB as the player keeps them).
struct Cell {
    QTemporaryDir dir;
    TImage image{nullptr};
    Cell()
    {
        Points zigzag;
        // The points alternate between x = 1000 and x = 0 while y climbs by one every 20 points,
        // from 0 to 999.
        for (size_t i = 0; i < kPoints; ++i) zigzag.push_back({i % 2 ? 0 : 1000, int(i * 1000 / kPoints)});
        const QString file = dir.filePath(QStringLiteral("zigzag.wmf"));
        writeFile(file.toStdString(), WmfBuilder(0, 0, 1000, 1000, 1000)
                                               .createBrush(0xFF0000)
                                               .select(0)
                                               .createPen(5, 0, 0)  // null
                                               .select(1)
                                               .polygon(zigzag)
                                               .build());
        // A stretched 40 x 40 cell, so the metafile is played at that size.
        image.SetBounds(0, 0, 40, 40);
        image.SetStretch(true);
        image.Picture()->LoadFromFile(file);
    }
    QImage paint() { return image.Widget()->grab().toImage(); }
};

// Resets the probe's counts, runs work, and returns the largest single allocation made during it.
size_t largestWhile(const std::function<void()>& work)
{
    resetAllocationCounts();
    work();
    return largestAllocation();
}

// A pixel counts as drawn when its red is above 128 and its green below 64, as the red fill gives.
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
    // kPoints * 16 is 320,000 bytes.
    ASSERT_GE(played, kPoints * 16) << "the first paint plays the file";
    EXPECT_FALSE(blank(first));
    EXPECT_LT(largestWhile([&] { again = cell.paint(); }), played / 8) << "a repaint only shows the picture";
    EXPECT_EQ(again, first);
    cell.image.SetWidth(80);
    EXPECT_GE(largestWhile([&] { cell.paint(); }), played) << "a new size is played anew";
}

TEST(PictureCell, RunningOutOfMemoryWhilePaintingLeavesTheCellBlankAndTheProgramGoingOn)
{
    std::vector<QString> errors;
    auto saved = seams().errorBox;
    seams().errorBox = [&](const QString&, const QString& text) { errors.push_back(text); };
    Cell cell;
    // The probe fails from kPoints * 8 = 160,000 bytes, half of what the first paint must reach.
    failAllocationsFrom(kPoints * 8);
    const QImage failed = cell.paint();
    failAllocationsFrom(0);
    // Pending events run before the errors are counted, so a report posted to the event loop is
    // included.
    QCoreApplication::processEvents();
    EXPECT_TRUE(blank(failed));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], QStringLiteral("Zu wenig Arbeitsspeicher."));

    // The cell stays blank without asking again; at another size it is drawn.
    EXPECT_TRUE(blank(cell.paint()));
    QCoreApplication::processEvents();
    EXPECT_EQ(errors.size(), 1u);
    // A width of 41 is a new size, so the metafile is played again.
    cell.image.SetWidth(41);
    EXPECT_FALSE(blank(cell.paint()));
    seams().errorBox = saved;
}
