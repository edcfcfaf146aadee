// Loading pictures from files: what is read of them.
#include "vcl/Graphics.h"

#include "formats/Bitmap.h"
#include "formats/Icon.h"
#include "tests/support/BitmapBuilder.h"
#include "tests/support/IconBuilder.h"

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
        {"a 3 GB bitmap of 2 x 2 pixels", bmp, uint64_t(3) << 30, formats::kFileHeadBytes, formats::bitmapFileExtent,
         bmp.size()},
        {"a bitmap as long as it says", bmp, 0, formats::kFileHeadBytes, formats::bitmapFileExtent, bmp.size()},
        {"text named like a bitmap", std::vector<uint8_t>(100000, 'a'), 0, formats::kFileHeadBytes,
         formats::bitmapFileExtent, formats::kFileHeadBytes},
        {"a 3 GB icon", ico, uint64_t(3) << 30, formats::kIconHeadBytes, formats::iconFileExtent, ico.size()},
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
    // And the picture loads from what was read.
    writeFile(dir / "big.bmp", bmp);
    std::filesystem::resize_file(dir / "big.bmp", uint64_t(3) << 30);
    TBitmap b;
    b.LoadFromFile(QString::fromStdString((dir / "big.bmp").string()));
    EXPECT_EQ(b.Width(), 2);
}
