// Loading pictures from files: what is read of them.
#include "vcl/Graphics.h"

#include "vcl/Buttons.h"
#include "vcl/ExtCtrls.h"

#include "formats/Bitmap.h"
#include "formats/Icon.h"
#include "tests/support/BitmapBuilder.h"
#include "tests/support/IconBuilder.h"

#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>

using namespace vcl;
using namespace testsupport;

TEST(FileReading, OnlyWhatTheHeaderDescribesIsRead)
{
    QTemporaryDir tmp;
    const std::filesystem::path dir = tmp.path().toStdString();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint64_t sparseTail;  // zero bytes the file has after its content, unwritten
        size_t head;
        FileExtent extent;
        size_t expected;  // bytes read
    };
    const std::vector<uint8_t> bmp = makeBmp(solidBmp(2, 2, 0xFF0000));
    const std::vector<uint8_t> ico = makeIcon({iconImage(16, 16, 4, 0xFF0000)});
    const Case cases[] = {
        {"a 3 GB icon", ico, uint64_t(3) << 30, formats::kIconHeadBytes, formats::iconFileExtent, ico.size()},
        {"an icon as long as it says", ico, 0, formats::kIconHeadBytes, formats::iconFileExtent, ico.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = dir / "f";
        writeFile(file, c.bytes);
        if (c.sparseTail) std::filesystem::resize_file(file, c.bytes.size() + c.sparseTail);
        const FileBytes read = ReadFileBytes(QString::fromStdString(file.string()), c.head, c.extent);
        EXPECT_EQ(read.size, c.expected);
        EXPECT_TRUE(std::equal(read.data.get(), read.data.get() + std::min(read.size, c.bytes.size()), c.bytes.begin()));
    }
    // A bitmap reads only the rows it keeps: a 3 GB file of 2 x 2 pixels loads at once.
    writeFile(dir / "big.bmp", bmp);
    std::filesystem::resize_file(dir / "big.bmp", uint64_t(3) << 30);
    TBitmap b;
    b.LoadFromFile(QString::fromStdString((dir / "big.bmp").string()));
    EXPECT_EQ(b.Width(), 2);
}

namespace {

// A picture larger than a cell keeps whole: every pixel its own colour.
BmpSpec largeGlyph(int width, int height)
{
    return solidBmp(width, height, 0).paint([height](int x, int y) {
        return y == height - 1 ? 0x800080u : uint32_t((x * 7) & 0xFF) << 16 | uint32_t((y * 5) & 0xFF) << 8 | uint32_t(x + y) % 251;
    });
}

}  // namespace

TEST(LargePictures, AGlyphCellKeepsOnlyWhatItsFaceShowsAndLooksTheSame)
{
    QTemporaryDir tmp;
    const int W = 2003, H = 601;  // images of 2003, 1001, 667 and 500 columns
    const std::filesystem::path file = std::filesystem::path(tmp.path().toStdString()) / "big.bmp";
    writeFile(file, makeBmp(largeGlyph(W, H)));

    TSpeedButton kept(nullptr), whole(nullptr);
    for (TSpeedButton* b : {&kept, &whole}) b->SetBounds(0, 0, 40, 40);
    kept.Glyph()->LoadFromFile(QString::fromStdString(file.string()));
    TBitmap reference;
    reference.LoadFromFile(QString::fromStdString(file.string()));  // no owner to keep less for
    ASSERT_TRUE(reference.Whole());
    whole.Glyph()->SetImage(reference.Image());

    EXPECT_FALSE(kept.Glyph()->Whole());
    EXPECT_TRUE(kept.Glyph()->Image().isNull());
    EXPECT_EQ(kept.Glyph()->Width(), W) << "the size the status bar reports";
    EXPECT_EQ(kept.Glyph()->Height(), H);
    EXPECT_TRUE(kept.Glyph()->Copy(QRect(0, 0, 40, 40)).isNull()) << "a corner the face never shows is not kept";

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
                QPainter pa(&a), pb(&b);
                kept.Paint(pa);
                whole.Paint(pb);
            }
            EXPECT_EQ(a, b);
        }
}

TEST(LargePictures, APictureCellKeepsThePictureShrunkToItself)
{
    QTemporaryDir tmp;
    const std::filesystem::path file = std::filesystem::path(tmp.path().toStdString()) / "big.bmp";
    // Four quadrants of 1200 x 1000.
    writeFile(file, makeBmp(solidBmp(1200, 1000, 0).paint([](int x, int y) {
        return x < 600 ? (y < 500 ? 0xFF0000u : 0x00FF00u) : (y < 500 ? 0x0000FFu : 0xFFFF00u);
    })));
    TImage image(nullptr);
    image.SetBounds(0, 0, 40, 40);
    image.SetStretch(true);
    image.Picture()->LoadFromFile(QString::fromStdString(file.string()));
    auto* bitmap = static_cast<TBitmap*>(image.Picture()->Graphic());
    EXPECT_EQ(image.Picture()->Width(), 1200);
    EXPECT_EQ(image.Picture()->Height(), 1000);
    EXPECT_EQ(bitmap->Image().size(), QSize(40, 40)) << "kept at the cell's size";
    QImage shown(40, 40, QImage::Format_ARGB32);
    {
        QPainter p(&shown);
        image.Paint(p);
    }
    const std::pair<QPoint, QRgb> expected[] = {
        {{5, 5}, 0xFF0000}, {{5, 35}, 0x00FF00}, {{35, 5}, 0x0000FF}, {{35, 35}, 0xFFFF00}};
    for (const auto& [at, colour] : expected) EXPECT_EQ(shown.pixel(at) & 0xFFFFFF, colour);
}
