// Icons and metafiles in picture cells.
#include "tests/browser/MainWindowFixture.h"
#include "tests/support/IconBuilder.h"
#include "tests/support/MetafileBuilder.h"

using namespace vcl;
using namespace testsupport;

namespace {

// Drops the alpha byte so pixels compare with plain RGB values such as clBtnFace.
QRgb rgb(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

}  // namespace

TEST_F(MainWindowTest, IconCellsShowTheStandardSizeFromTheirTopLeftCorner)
{
    writeFile(dir("a16.ico"), makeIcon({iconImage(16, 16, 4, 0xFF0000)}));
    writeFile(dir("b48.ico"), makeIcon({iconImage(48, 48, 24, 0x00FF00)}));
    // Holds a 16 × 16 and a 32 × 32 image; the colour expected for this cell is the 32 × 32 one's,
    // so that image is the one drawn.
    writeFile(dir("c32.ico"), makeIcon({iconImage(16, 16, 8, 0x0000FF), iconImage(32, 32, 32, 0xFF000080)}));
    writeFile(dir("d.ICO"), makeIcon({pngIconImage(32, 32, 0xFFFFFF00)}));
    IconImageSpec masked = iconImage(32, 32, 24, 0x800080);
    // The mask starts all 0, opaque, and the loop sets 1 for x from 16 to 31, the right half.
    masked.mask.assign(32 * 32, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 16; x < 32; ++x) masked.mask[size_t(y) * 32 + size_t(x)] = 1;  // right half transparent
    writeFile(dir("e.ico"), makeIcon({masked}));
    openWindow();
    // Filter 2 lists the icons.
    form->FilterComboBox1->Select(2);
    ASSERT_TRUE(errors.empty()) << errors.front().toStdString();
    ASSERT_EQ(shownEntries(), range(1, 5));

    // Expected RGB per cell in list order, with the alpha of the ARGB builder colours dropped,
    // e.g. 0xFF000080 gives 0x000080.
    const QRgb colours[] = {0xFF0000, 0x00FF00, 0x000080, 0xFFFF00, 0x800080};
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(im(n)->Hint().toStdString());
        EXPECT_EQ(im(n)->Picture()->Width(), 32) << "every icon reports the standard size";
        EXPECT_EQ(im(n)->Picture()->Height(), 32);
        const QImage cell = im(n)->Widget()->grab().toImage();
        ASSERT_EQ(cell.size(), QSize(40, 40));
        EXPECT_EQ(rgb(cell, 0, 0), colours[n - 1]);
        // (31, 31) is the last pixel of a 32 × 32 area, so even the 16 × 16 and 48 × 48 images are
        // drawn at 32 × 32 from the corner. In e.ico that pixel falls in the transparent half.
        EXPECT_EQ(rgb(cell, 31, 31), n == 5 ? clBtnFace : colours[n - 1]) << "not stretched to the cell";
        EXPECT_EQ(rgb(cell, 35, 35), clBtnFace) << "the panel shows beside the icon";
    }
    const QImage maskedCell = im(5)->Widget()->grab().toImage();
    EXPECT_EQ(rgb(maskedCell, 10, 10), 0x800080u);
    // (10, 10) lies in the opaque left half and (20, 10) in the masked right half.
    EXPECT_EQ(rgb(maskedCell, 20, 10), clBtnFace) << "transparent where the mask says so";
}

TEST_F(MainWindowTest, MetafileCellsArePlayedIntoTheWholeCell)
{
    // A placeable file of 1 x 0.5 inch: its left half red, drawn in logical units.
    writeFile(dir("a.wmf"), WmfBuilder(0, 0, 1440, 720, 1440)
                                .setWindowExt(1440, 720)
                                .createBrush(0xFF0000)
                                .select(0)
                                .createPen(5, 0, 0)  // a null pen
                                .select(1)
                                .rectangle(0, 0, 720, 720)
                                .build());
    // Enhanced content under a .wmf name, 20 x 10 mm: a blue ellipse over all of it.
    writeFile(dir("b.WMF"), EmfBuilder(0, 0, 2000, 1000)
                                .createBrush(1, 0x0000FF)
                                .select(1)
                                .select(0x80000008)  // the null pen
                                .ellipse(0, 0, 76, 38)
                                .build());
    openWindow();
    // Filter 3 takes .wmf names in either case, so the enhanced content named b.WMF is listed too.
    form->FilterComboBox1->Select(3);
    ASSERT_TRUE(errors.empty()) << errors.front().toStdString();
    ASSERT_EQ(shownEntries(), range(1, 2));

    // 1440 × 720 units at 1440 per inch is 1 × 0.5 inch, which these values put at 96 × 48 pixels.
    EXPECT_EQ(im(1)->Picture()->Width(), 96);
    EXPECT_EQ(im(1)->Picture()->Height(), 48);
    const QImage a = im(1)->Widget()->grab().toImage();
    EXPECT_EQ(rgb(a, 5, 35), 0xFF0000u) << "stretched: the left half of the cell, all the way down";
    EXPECT_EQ(rgb(a, 35, 5), clBtnFace);

    // The frame of 2000 × 1000 is 20 × 10 mm; 20 / 25.4 × 96 ≈ 75.6, hence 76 within one pixel.
    EXPECT_NEAR(im(2)->Picture()->Width(), 76, 1);
    EXPECT_NEAR(im(2)->Picture()->Height(), 38, 1);
    const QImage b = im(2)->Widget()->grab().toImage();
    EXPECT_EQ(rgb(b, 20, 20), 0x0000FFu);
    EXPECT_EQ(rgb(b, 1, 1), clBtnFace) << "an ellipse leaves the corners";
}

TEST_F(MainWindowTest, EnhancedMetafileEntryShowsTheEmfFilesAsPictures)
{
    // 20 x 10 mm, its left half green; and a WMF the entry's mask leaves out.
    writeFile(dir("c.emf"), EmfBuilder(0, 0, 2000, 1000)
                                .createBrush(1, 0x00FF00)
                                .select(1)
                                .select(0x80000008)  // the null pen
                                .rectangle(0, 0, 38, 38)
                                .build());
    writeFile(dir("d.EMF"), EmfBuilder(0, 0, 1000, 1000).build());
    writeFile(dir("e.wmf"), WmfBuilder(0, 0, 100, 100, 100).rectangle(0, 0, 10, 10).build());
    openWindow();
    // Filter 6 uses the mask *.EMF; d.EMF matches it as c.emf does, and e.wmf is left out.
    form->FilterComboBox1->Select(6);
    ASSERT_TRUE(errors.empty()) << errors.front().toStdString();
    EXPECT_EQ(form->FileListBox1->Mask(), QStringLiteral("*.EMF"));
    EXPECT_EQ(form->FileListBox1->Items().list(), (QStringList{"c.emf", "d.EMF"}));
    ASSERT_EQ(shownEntries(), range(1, 2));
    for (int n = 1; n <= 50; ++n) EXPECT_FALSE(sb(n)->Visible()) << "picture mode: no glyph cell " << n;

    EXPECT_NEAR(im(1)->Picture()->Width(), 76, 1);
    EXPECT_NEAR(im(1)->Picture()->Height(), 38, 1);
    const QImage c = im(1)->Widget()->grab().toImage();
    EXPECT_EQ(rgb(c, 5, 35), 0x00FF00u) << "stretched: the left half of the cell, all the way down";
    EXPECT_EQ(rgb(c, 35, 5), clBtnFace);
    // d.EMF's 10 mm frame is about 38 pixels wide.
    EXPECT_NEAR(im(2)->Picture()->Width(), 38, 1);
}

TEST_F(MainWindowTest, BrokenIconsAndMetafilesGiveTheirMessages)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int filter;
        const char* message;
    };
    IconSpec cursor;
    // Type 2 marks a cursor file in the icon format; the case expects the invalid-icon message for
    // it.
    cursor.type = 2;
    cursor.images.push_back(iconImage(32, 32, 4, 0));
    auto badChecksum = WmfBuilder(0, 0, 100, 100).rectangle(0, 0, 10, 10).build();
    // Byte 20 lies inside the 22-byte placeable header that bare strips below, so the stored
    // checksum no longer matches.
    badChecksum[20] ^= 0x55;
    auto bare = WmfBuilder(0, 0, 100, 100).rectangle(0, 0, 10, 10).build();
    bare.erase(bare.begin(), bare.begin() + 22);  // a standard metafile without the placeable header
    const std::vector<Case> cases = {
        {"cursor.ico", makeIcon(cursor), 2, "Ungültiges Symbol."},
        {"short.ico", {0, 0, 1}, 2, "Stream-Read-Fehler."},
        {"empty.wmf", {}, 3, "Metadatei ist ungültig."},
        {"checksum.wmf", badChecksum, 3, "Metadatei ist ungültig."},
        {"bare.wmf", bare, 3, "Metadatei ist ungültig."},
    };
    openWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, the file's name plus .d, holding a good a.ico and a.wmf.
        // The broken file sorts after them and is entry 2 under either filter.
        std::filesystem::create_directory(dir(c.name) += ".d");
        const auto folder = dir(c.name) += ".d";
        writeFile(folder / "a.ico", makeIcon({iconImage(16, 16, 4, 0x00FF00)}));
        writeFile(folder / "a.wmf", WmfBuilder(0, 0, 100, 100).build());
        writeFile(folder / c.name, c.bytes);
        form->FilterComboBox1->Select(c.filter);
        // Cleared after the filter change, whose fill of the current folder may report errors of
        // its own, so only the new folder's message is counted.
        errors.clear();
        // The directory change runs through HandleEvent, and exactly one message is expected from
        // the refill of the new folder.
        HandleEvent([&] { form->DirectoryListBox1->SetDirectory(QString::fromStdString(folder.string())); });
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].toStdString(), c.message);
        EXPECT_TRUE(im(1)->Visible());
        EXPECT_TRUE(im(2)->Visible()) << "the failing cell is visible";
        EXPECT_EQ(im(2)->Picture()->Width(), 0) << "and empty";
        EXPECT_EQ(im(2)->Hint().toStdString(), c.name);
        // Back to the fixture's folder before the next case builds its own.
        form->DirectoryListBox1->SetDirectory(tmp.path());
    }
}
