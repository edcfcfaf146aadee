// What the cells do under the mouse: sizes in the status bar, names on the
// clipboard, and the context menu that cuts a glyph anew.
#include "tests/browser/MainWindowFixture.h"
#include "tests/support/IconBuilder.h"
#include "tests/support/MetafileBuilder.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSet>
#include <QTest>

using namespace vcl;
using namespace testsupport;

namespace {

// Reads the text of status-bar panel i. Panel 0 holds the folder or a message, panel 1 the width
// and panel 2 the height.
QString panel(TForm1* form, int i) { return form->StatusBar1->Panels(i)->Text(); }

// The colours a cell shows, as rendered.
QSet<QRgb> coloursOf(TControl* cell)
{
    // Grabs the cell as rendered on screen, so glyph cuts and transparency are seen as the user
    // sees them, not as the glyph bitmap is stored.
    const QImage img = cell->Widget()->grab().toImage();
    QSet<QRgb> out;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) out.insert(img.pixel(x, y) & 0xFFFFFF);
    return out;
}

// The transparent key colour. Any cut that still shows it has failed to treat the bottom row as
// transparent.
constexpr QRgb kKey = 0x800080;

// 32 x 16: four bands of 8 columns, red, green, blue and yellow, over a purple
// bottom row that every cut takes as its transparent colour.
BmpSpec bandedGlyph()
{
    const uint32_t bands[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
    // Column x lands in band x / 8: for example, x = 20 gives band 2, blue. Row 15, the bottom
    // row, is painted with the key colour.
    return solidBmp(32, 16, 0).paint([&](int x, int y) { return y == 15 ? kKey : bands[x / 8]; });
}

}  // namespace

TEST_F(MainWindowTest, HoverShowsTheWholeImageSizeAndMakesTheCellTheHoveredOne)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int filter;
        const char* x;
        const char* y;
    };
    const Case cases[] = {
        {"four.bmp", makeBmp(solidBmp(64, 16, 0x00FF00)), 0, "X: 64", "Y: 16"},
        {"wide.bmp", makeBmp(solidBmp(1234, 2, 0x00FF00)), 0, "X: 1234", "Y: 2"},
        {"empty.bmp", {}, 0, "X: 0", "Y: 0"},
        {"pic.bmp", makeBmp(solidBmp(64, 16, 0x00FF00)), 1, "X: 64", "Y: 16"},
        {"a16.ico", makeIcon({iconImage(16, 16, 4, 0xFF0000)}), 2, "X: 32", "Y: 32"},
        {"b48.ico", makeIcon({iconImage(48, 48, 24, 0xFF0000)}), 2, "X: 32", "Y: 32"},
        // One inch by half an inch.
        {"a.wmf", WmfBuilder(0, 0, 1440, 720, 1440).setWindowExt(1440, 720).build(), 3, "X: 96", "Y: 48"},
    };
    for (const Case& c : cases) writeFile(dir(c.name), c.bytes);
    openWindow();
    showWindow();
    // Before any hover, panels 1 and 2 still hold their width and height captions.
    EXPECT_EQ(panel(form, 1), QStringLiteral("Breite")) << "the captions stand until a cell is hovered";
    EXPECT_EQ(panel(form, 2), QStringLiteral("Höhe"));

    for (int filter : {0, 1, 2, 3}) {
        form->FilterComboBox1->Select(filter);
        // Walks cells from 1 until the first hidden one, so this relies on the visible cells of a
        // page being numbered without gaps.
        for (int n = 1;; ++n) {
            TControl* cell = filter == 0 ? static_cast<TControl*>(sb(n)) : static_cast<TControl*>(im(n));
            if (!cell->Visible()) break;
            const Case* c = nullptr;
            for (const Case& k : cases)
                if (cell->Hint() == QLatin1String(k.name) && k.filter == filter) c = &k;
            // Skips cells with no case for this filter. For example, four.bmp also shows under
            // filter 1, but only pic.bmp has a filter-1 case.
            if (!c) continue;
            SCOPED_TRACE(c->name);
            // Blanks both size panels first, so a value left over from the previous hover cannot
            // pass for this one.
            form->StatusBar1->Panels(1)->SetText(QString());
            form->StatusBar1->Panels(2)->SetText(QString());
            // The expected values are the whole image's size, not the cell's. Both icons report 32
            // by 32 whatever their stored size, and the metafile gives 96 by 48 at 96 pixels per
            // inch.
            hover(cell->Widget());
            EXPECT_EQ(panel(form, 1).toStdString(), c->x);
            EXPECT_EQ(panel(form, 2).toStdString(), c->y);
            EXPECT_EQ(panel(form, 0), form->DirectoryListBox1->Directory());
            EXPECT_EQ(HoverCell, n);
        }
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(MainWindowTest, HoverWithTheButtonHeldStillReports)
{
    writeBmp("a.bmp", 24, 12);
    openWindow();
    showWindow();
    QWidget* w = sb(1)->Widget();
    // Holds the left button down, so the hover below is a move with a button held.
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(5, 5));
    hover(w);
    EXPECT_EQ(panel(form, 1), QStringLiteral("X: 24"));
    EXPECT_EQ(HoverCell, 1);
    // Releases the button so the next test does not start with a press still pending.
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(8, 9));
}

TEST_F(MainWindowTest, DoubleClickPutsExactlyTheNameOnTheClipboard)
{
    writeBmp("a.bmp");
    writeBmp("Zweite Datei.BMP");
    writeGlyphs(60);
    openWindow();
    showWindow();
    // The listing sorts case-insensitively: a.bmp, then g001 to g060, then "Zweite Datei.BMP" as
    // entry 62.
    ASSERT_EQ(sb(2)->Hint(), QStringLiteral("g001.bmp"));
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString message = QStringLiteral("Name wurde in das Clipboard übertragen...");

    struct Case {
        int cell;
        bool downBefore;
        const char* name;
    };
    // The second case double-clicks cell 1 again while it is already down, to check that a repeat
    // still copies the name.
    const Case cases[] = {{1, false, "a.bmp"}, {1, true, "a.bmp"}, {2, false, "g001.bmp"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* data = new QMimeData;
        // Puts HTML on the clipboard first, so the test can tell that the double click replaces
        // all of the clipboard's contents, not just its text.
        data->setHtml(QStringLiteral("<b>old</b>"));
        clipboard->setMimeData(data);
        ASSERT_EQ(sb(c.cell)->Down(), c.downBefore);
        doubleClick(sb(c.cell)->Widget());
        EXPECT_TRUE(sb(c.cell)->Down());
        EXPECT_EQ(clipboard->text().toStdString(), c.name);
        EXPECT_FALSE(clipboard->mimeData()->hasHtml()) << "what the clipboard held before is gone";
        EXPECT_EQ(panel(form, 0), message);
    }
    // The message stays through a page change; the next hover replaces it.
    form->SBNextClick(nullptr);
    // Page two holds entries 51 to 62, so cell 12 is entry 62, "Zweite Datei.BMP".
    ASSERT_EQ(shownEntries(), range(51, 62));
    EXPECT_EQ(panel(form, 0), message);
    hover(sb(12)->Widget());
    EXPECT_EQ(panel(form, 0), form->DirectoryListBox1->Directory());
    doubleClick(sb(12)->Widget());
    EXPECT_EQ(clipboard->text(), QStringLiteral("Zweite Datei.BMP"));
    EXPECT_TRUE(errors.empty());
}

TEST_F(MainWindowTest, CellThatFailedToLoadReportsNoSizeAndStillCopiesItsName)
{
    writeText("kaputt.bmp", "not a bitmap at all");
    openWindow();
    showWindow();
    // The broken file raises one error at load, yet its cell stays visible.
    ASSERT_EQ(errors.size(), 1u);
    ASSERT_TRUE(sb(1)->Visible());
    hover(sb(1)->Widget());
    EXPECT_EQ(panel(form, 1), QStringLiteral("X: 0"));
    EXPECT_EQ(panel(form, 2), QStringLiteral("Y: 0"));
    doubleClick(sb(1)->Widget());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kaputt.bmp"));
}

TEST_F(MainWindowTest, DoubleClickOnAPictureCellCopiesItsName)
{
    writeBmp("bild.bmp", 30, 30);
    openWindow();
    showWindow();
    form->FilterComboBox1->Select(1);
    QGuiApplication::clipboard()->setText(QStringLiteral("vorher"));
    doubleClick(im(1)->Widget());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("bild.bmp"));
    EXPECT_EQ(panel(form, 0), QStringLiteral("Name wurde in das Clipboard übertragen..."));
}

TEST_F(MainWindowTest, GlyphMenuCutsTheHoveredCellAnew)
{
    writeFile(dir("band.bmp"), makeBmp(bandedGlyph()));
    openWindow();
    showWindow();
    const QRgb red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, yellow = 0xFFFF00;
    auto shows = [&](std::initializer_list<QRgb> present, std::initializer_list<QRgb> absent) {
        const QSet<QRgb> colours = coloursOf(sb(1));
        for (QRgb c : present) EXPECT_TRUE(colours.contains(c)) << std::hex << c << " missing";
        for (QRgb c : absent) EXPECT_FALSE(colours.contains(c)) << std::hex << c << " shown";
        EXPECT_FALSE(colours.contains(kKey)) << "the key colour is transparent";
    };
    // The first fill cuts this 32 by 16 bitmap into 2 images of 16 columns each, so only the red
    // and green bands show.
    ASSERT_EQ(sb(1)->NumGlyphs(), 2);
    shows({red, green}, {blue, yellow});

    // Triggered before any hover, the menu has no cell to act on, so the cut stays at 2.
    form->N41->Action()->trigger();
    EXPECT_EQ(sb(1)->NumGlyphs(), 2) << "nothing is hovered right after a fill";

    hover(sb(1)->Widget());
    struct Step {
        TMenuItem* item;
        int images;
        std::initializer_list<QRgb> present, absent;
    };
    // One image shows all 32 columns, and all four bands. Four images of 8 columns show only red.
    // Two images bring back red and green.
    const Step steps[] = {
        {form->N11, 1, {red, green, blue, yellow}, {}},
        {form->N41, 4, {red}, {green, blue, yellow}},
        {form->N21, 2, {red, green}, {blue, yellow}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.item->Caption().toStdString());
        s.item->Action()->trigger();
        EXPECT_EQ(sb(1)->NumGlyphs(), s.images);
        shows(s.present, s.absent);
    }
    // The menu's heading item has an action, but triggering it leaves the cut as it was.
    form->GlyphNummer1->Action()->trigger();
    EXPECT_EQ(sb(1)->NumGlyphs(), 2) << "the heading does nothing";
}

TEST_F(MainWindowTest, GlyphMenuInPictureModeChangesNothingVisible)
{
    writeFile(dir("band.bmp"), makeBmp(bandedGlyph()));
    openWindow();
    showWindow();
    form->FilterComboBox1->Select(1);
    hover(im(1)->Widget());
    const QImage before = im(1)->Widget()->grab().toImage();
    // In picture mode, the cut goes to the hidden speed-button cell with the hovered number, so
    // the visible image cell is unchanged.
    form->N11->Action()->trigger();
    EXPECT_EQ(im(1)->Widget()->grab().toImage(), before);
    EXPECT_FALSE(sb(1)->Visible());
    EXPECT_EQ(sb(1)->NumGlyphs(), 1) << "the hidden glyph cell of that number is cut";
    // Switching back to glyph mode refills the cells, which cuts the bitmap into 2 again.
    form->FilterComboBox1->Select(0);
    EXPECT_EQ(sb(1)->NumGlyphs(), 2) << "the next glyph fill cuts by the width again";
}

TEST_F(MainWindowTest, MoreImagesThanColumnsShowTheBareFace)
{
    writeFile(dir("narrow.bmp"), makeBmp(solidBmp(3, 16, 0).paint([](int, int y) { return y == 15 ? kKey : 0xFF0000u; })));
    openWindow();
    showWindow();
    hover(sb(1)->Widget());
    form->N41->Action()->trigger();
    // Four images of a 3-column bitmap are each 3 / 4 of a pixel wide, so none is drawn and only
    // the button face shows.
    EXPECT_EQ(sb(1)->NumGlyphs(), 4);
    EXPECT_FALSE(coloursOf(sb(1)).contains(0xFF0000)) << "images less than a pixel wide are not drawn";
    EXPECT_TRUE(coloursOf(sb(1)).contains(clBtnFace));
    // One image is 3 columns wide, so the red shows again.
    form->N11->Action()->trigger();
    EXPECT_TRUE(coloursOf(sb(1)).contains(0xFF0000));
}
