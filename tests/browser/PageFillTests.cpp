/*
 * Drives the main window's page fill through the test fixture and checks what each fill leaves
 * behind. The checks cover which entries the fifty cells show for a given list length and
 * EntryCursor, how a glyph's width sets its image count, and how a failing load stops the fill.
 * They also cover how picture and text modes show or hide cells. Each test writes its files into
 * the fixture's folder before openWindow, because opening the window reads the list and fills the
 * first page. The last test compares a page decoded by TPageReadAhead on several threads with one
 * decoded serially, cell for cell.
 */
#include "tests/browser/MainWindowFixture.h"
#include "vcl/PageReadAhead.h"

using namespace vcl;

namespace {

// One row of the fill table: list length, EntryCursor before the fill, the entry numbers shown,
// and EntryCursor after it.
struct FillCase {
    int entries;
    int cursorBefore;
    std::vector<int> shown;
    int cursorAfter;
};

}  // namespace

TEST_F(MainWindowTest, FillPageShowsTheEntriesFromTheCursorAndMovesItPastThem)
{
    // A fill shows up to 50 entries from the cursor, treating a cursor of 0 as 1, and leaves the
    // cursor at min(start + 50, N). So N = 120 from 51 shows 51..100 and leaves 101, and N = 50
    // from 1 leaves 50. A cursor past the end shows nothing and drops by one (56 to 55), and an
    // empty list leaves the cursor as it was. Rows are grouped by N so the folder is rewritten
    // only when N changes.
    const std::vector<FillCase> cases = {
        {0, 0, {}, 0},          {0, 7, {}, 7},
        {50, 0, range(1, 50), 50}, {50, 1, range(1, 50), 50}, {50, 50, {50}, 50}, {50, 56, {}, 55},
        {51, 0, range(1, 50), 51}, {51, 1, range(1, 50), 51}, {51, 51, {51}, 51}, {51, 57, {}, 56},
        {120, 0, range(1, 50), 51}, {120, 1, range(1, 50), 51}, {120, 51, range(51, 100), 101},
        {120, 101, range(101, 120), 120}, {120, 120, {120}, 120}, {120, 121, {}, 120}, {120, 126, {}, 125},
    };
    // -1 matches no row's N, so the first row always writes its files.
    int written = -1;
    for (const FillCase& c : cases) {
        if (c.entries != written) {
            // The window is closed before its files are deleted and reopened after the new ones
            // are written, so it reads the new list.
            closeWindow();
            for (const auto& e : std::filesystem::directory_iterator(dir())) std::filesystem::remove(e.path());
            writeGlyphs(c.entries);
            written = c.entries;
            openWindow();
        }
        SCOPED_TRACE(testing::Message() << "N = " << c.entries << ", EntryCursor " << c.cursorBefore);
        EntryCursor = c.cursorBefore;
        // A non-zero marker: a fill of a non-empty list is expected to reset HoverCell to 0, and
        // an empty one to leave it at 9.
        HoverCell = 9;
        // cursors records each cursor the fill sets; it is cleared so only this fill's
        // hourglass-then-default pair is compared.
        cursors.clear();
        form->FillPage();
        EXPECT_EQ(shownEntries(), c.shown);
        EXPECT_EQ(EntryCursor, c.cursorAfter);
        if (c.entries == 0) {
            EXPECT_TRUE(cursors.empty()) << "no hourglass for an empty list";
            EXPECT_EQ(HoverCell, 9);
        } else {
            EXPECT_EQ(cursors, (std::vector<TCursor>{crHourGlass, crDefault}));
            EXPECT_EQ(HoverCell, 0);
        }
        for (int n = 1; n <= 50; ++n) EXPECT_FALSE(im(n)->Visible()) << "image cells stay hidden in glyph mode";
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(MainWindowTest, GlyphWidthChoosesTheNumberOfImages)
{
    // Pairs of glyph width and expected image count at height 8: below 32 one image, 32 to 60 two,
    // and from 61 four.
    const std::vector<std::pair<int, int>> cases = {{16, 1}, {31, 1}, {32, 2}, {48, 2}, {60, 2}, {61, 4}, {64, 4}};
    for (const auto& [width, images] : cases) {
        char name[16];
        // The zero-padded width keeps the names in case order, so cell i + 1 shows case i.
        std::snprintf(name, sizeof name, "w%03d.bmp", width);
        writeBmp(name, width, 8);
    }
    openWindow();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "width " << cases[i].first);
        EXPECT_EQ(sb(int(i) + 1)->Glyph()->Width(), cases[i].first);
        EXPECT_EQ(sb(int(i) + 1)->NumGlyphs(), cases[i].second);
    }
}

TEST_F(MainWindowTest, FailingLoadStopsAtItsCellAndShowsTheMessage)
{
    writeBmp("a.bmp", 32, 16);
    writeBmp("b.bmp", 64, 16);
    writeText("c.bmp", "This is a text file named like a bitmap.\n");
    writeBmp("d.bmp");
    writeGlyphs(3);
    openWindow();  // its first fill fails too: shown by the platform, before the window

    // The dialog's text ends with a full stop that the exception's Message below lacks.
    ASSERT_EQ(errors, std::vector<QString>{QStringLiteral("Bitmap ist ungültig.")});
    EXPECT_EQ(captions, std::vector<QString>{QStringLiteral("Orbisa V1.1")});
    EXPECT_FALSE(form->Widget()->isVisible());

    // The same failure from a fill of its own, for the details.
    sb(3)->SetNumGlyphs(4);
    // Cell 3's image count was set to 4 just before, so finding 4 afterwards shows the failing
    // load did not set it.
    cursors.clear();
    EntryCursor = 0;
    try {
        form->FillPage();
        FAIL() << "the fill should raise";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message, QStringLiteral("Bitmap ist ungültig"));
    }
    // The fill stops on the failing entry, 3, instead of moving past the page. Cells 1 and 2 keep
    // the counts their widths give (32 gives 2, 64 gives 4), and cells 4 onward stay hidden.
    EXPECT_EQ(EntryCursor, 3) << "the failing entry";
    EXPECT_EQ(cursors, (std::vector<TCursor>{crHourGlass, crDefault}));
    EXPECT_TRUE(sb(1)->Visible());
    EXPECT_EQ(sb(1)->NumGlyphs(), 2);
    EXPECT_EQ(sb(2)->NumGlyphs(), 4);
    EXPECT_TRUE(sb(3)->Visible());
    EXPECT_EQ(sb(3)->Hint(), QStringLiteral("c.bmp"));
    EXPECT_TRUE(sb(3)->Glyph()->Empty());
    EXPECT_EQ(sb(3)->NumGlyphs(), 4) << "not set by the failed load";
    for (int n = 4; n <= 50; ++n) EXPECT_FALSE(sb(n)->Visible());
}

TEST_F(MainWindowTest, ZeroLengthBitmapGivesAnEmptyCellWithoutError)
{
    // A zero-byte file loads without error as an empty glyph with one image.
    writeText("empty.bmp", "");
    openWindow();
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(sb(1)->Visible());
    EXPECT_TRUE(sb(1)->Glyph()->Empty());
    EXPECT_EQ(sb(1)->NumGlyphs(), 1);
    // A face alone: every pixel inside the frame has the face colour.
    const QImage face = sb(1)->Widget()->grab().toImage();
    // The alpha byte is masked off before comparing with clBtnFace; (20, 20) lies inside the
    // button's frame.
    EXPECT_EQ(face.pixel(20, 20) & 0xFFFFFF, clBtnFace);

    // Filter 1 switches to picture mode: the same empty file gives a visible image cell of width
    // 0, and the glyph cell is hidden.
    form->FilterComboBox1->Select(1);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(im(1)->Visible());
    EXPECT_EQ(im(1)->Picture()->Width(), 0);
    EXPECT_FALSE(sb(1)->Visible());
}

TEST_F(MainWindowTest, PictureModeLoadsByExtensionAndNamesUnknownOnes)
{
    writeBmp("a.bmp", 8, 4, 0xFF0000);
    openWindow();
    // The picture reader chooses by extension, whatever the filter's mask.
    TPicture picture;
    picture.LoadFromFile(QStringLiteral("a.bmp"));
    EXPECT_EQ(picture.Width(), 8);
    EXPECT_EQ(picture.Height(), 4);
    writeBmp("b.Bmp", 2, 2);
    picture.LoadFromFile(QStringLiteral("b.Bmp"));
    EXPECT_EQ(picture.Width(), 2);
    try {
        // a.Jpeg does not exist, yet the unknown-extension error is raised, so the extension is
        // checked before any file is opened.
        picture.LoadFromFile(QStringLiteral("a.Jpeg"));
        FAIL();
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message, QStringLiteral("Unbekannte Bilddateierweiterung (.Jpeg)"));
    }
    EXPECT_EQ(picture.Width(), 2) << "a failed load keeps the old picture";
    try {
        picture.LoadFromFile(QStringLiteral("missing.bmp"));
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message, QStringLiteral("Datei missing.bmp kann nicht geöffnet werden"));
    }

    // A stretched bitmap covers its cell.
    form->FilterComboBox1->Select(1);
    const QImage cell = im(1)->Widget()->grab().toImage();
    // The 8 × 4 red bitmap reaches both corners of the 40 × 40 cell, so it is stretched to fill
    // it.
    EXPECT_EQ(cell.size(), QSize(40, 40));
    EXPECT_EQ(cell.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(cell.pixel(39, 39) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(MainWindowTest, TextModeHidesEveryCellAndDisablesPaging)
{
    writeGlyphs(3);
    writeText("readme.txt", "line one\nline two\r\nline three\rend");
    openWindow();
    // Filter 4 lists text files: every cell is hidden and the four paging buttons are disabled.
    form->FilterComboBox1->Select(4);
    for (int n = 1; n <= 50; ++n) {
        EXPECT_FALSE(sb(n)->Visible());
        EXPECT_FALSE(im(n)->Visible());
    }
    for (TSpeedButton* b : {form->sbTop, form->sbPrev, form->SBNext, form->SBEnd}) EXPECT_FALSE(b->Enabled());
    EXPECT_FALSE(form->RichEdit1->Visible()) << "nothing is selected after the list was read";

    form->FileListBox1->SetItemIndex(0);
    form->FileListBox1DblClick(nullptr);
    EXPECT_TRUE(form->RichEdit1->Visible());
    // The three line endings in the file, LF, CR LF and a lone CR, all come back as a single
    // newline.
    EXPECT_EQ(form->RichEdit1->Text(), QStringLiteral("line one\nline two\nline three\nend"));
    EXPECT_EQ(form->StatusBar1->Panels(0)->Text(), form->FileListBox1->FileName());

    // Back on filter 0 the text view is hidden, and the three glyphs fill the page again with
    // paging re-enabled.
    form->FilterComboBox1->Select(0);
    EXPECT_FALSE(form->RichEdit1->Visible());
    EXPECT_EQ(shownEntries(), range(1, 3));
    for (TSpeedButton* b : {form->sbTop, form->sbPrev, form->SBNext, form->SBEnd}) EXPECT_TRUE(b->Enabled());
}

TEST_F(MainWindowTest, PressedCellStaysDownThroughTheNextFill)
{
    writeGlyphs(3);
    openWindow();
    sb(2)->SetDown(true);
    // sbTopClick refills the page; the pressed button keeps Down, its exclusive state and a loaded
    // glyph.
    form->sbTopClick(nullptr);
    EXPECT_TRUE(sb(2)->Down());
    EXPECT_EQ(sb(2)->State(), bsExclusive);
    EXPECT_FALSE(sb(2)->Glyph()->Empty());
}

// A page decoded on the cores shows what the UI thread decoding one file after
// another shows, cell for cell and pixel for pixel, in both modes; the fill
// ends at the first file that fails, with its error and the cells before it.
TEST_F(MainWindowTest, CellsDecodedOnTheCoresLookAsDecodedOneAfterAnother)
{
    // Builds a bitmap whose pixels vary with x and y, so two decodes that differ anywhere give
    // different hashes. Paletted depths get palette indices below 16 (0 or 1 at one bit), and
    // other depths an RGB gradient.
    auto painted = [](int width, int height, int bitCount) {
        testsupport::BmpSpec s = testsupport::solidBmp(width, height, 0, bitCount);
        if (bitCount <= 8) s.palette = testsupport::vgaPalette();
        return s.paint([bitCount](int x, int y) {
            if (bitCount <= 8) return uint32_t((x / 2 + y * 3) % (bitCount == 1 ? 2 : 16));
            return uint32_t((x * 5) & 0xFF) << 16 | uint32_t((y * 9) & 0xFF) << 8 | uint32_t((x + y) & 0xFF);
        });
    };
    testsupport::BmpSpec rle = painted(120, 40, 8);
    rle.compression = testsupport::kBiRle8;
    testsupport::BmpSpec topDown = painted(500, 100, 24);
    topDown.topDown = true;
    std::vector<uint8_t> huge = testsupport::makeBmp(painted(8000, 1, 24));
    // In the standard BMP layout, bytes 22 to 25 hold the little-endian height, so the header now
    // claims 8000 × 8000 although one row was painted. The resize below pads the file to the 54
    // header bytes plus the 8000 × 8000 × 3 pixel bytes it claims.
    for (int i = 0; i < 4; ++i) huge[size_t(22 + i)] = uint8_t(8000 >> (8 * i));
    // Ten entries, b01 to b10, in list order. The ninth is 200 bytes of 'x' and no bitmap, so both
    // fills are expected to stop there with eight good cells before it.
    const std::vector<std::vector<uint8_t>> files = {
        testsupport::makeBmp(painted(300, 40, 1)),  testsupport::makeBmp(painted(200, 30, 4)),
        testsupport::makeBmp(rle),                  testsupport::makeBmp(painted(64, 16, 24)),
        testsupport::makeBmp(painted(700, 200, 32)), testsupport::makeBmp(topDown),
        testsupport::makeBmp(painted(90, 90, 16)),  huge,
        std::vector<uint8_t>(200, 'x'),             testsupport::makeBmp(painted(40, 40, 24)),
    };
    for (size_t i = 0; i < files.size(); ++i) {
        // Two-digit numbers keep b10 after b09 in the list.
        const auto name = dir() / ((i < 9 ? "b0" : "b") + std::to_string(i + 1) + ".bmp");
        testsupport::writeFile(name, files[i]);
        if (i == 7) std::filesystem::resize_file(name, 54 + uint64_t(8000) * 8000 * 3);
    }
    openWindow();
    struct Page {
        std::vector<std::string> cells;
        std::string error;
        int cursor;
        std::vector<TCursor> cursors;
    };
    auto fill = [&](bool cores) {
        // Decoding() switches between decoding one file after another on the UI thread (false) and
        // on the cores (true). It is set back to true after every fill, since a throwing fill is
        // caught here.
        TPageReadAhead::Decoding() = cores;
        Page page;
        EntryCursor = 0;
        cursors.clear();
        try {
            form->FillPage();
        } catch (const Exception& e) {
            // typeid of the caught reference gives the dynamic type, so both fills must raise the
            // same exception class, not only the same message.
            page.error = std::string(typeid(e).name()) + ": " + e.Message.toStdString();
        }
        TPageReadAhead::Decoding() = true;
        page.cursor = EntryCursor;
        page.cursors = cursors;
        for (int n = 1; n <= 50; ++n) {
            // Each cell number has a glyph button and an image; the visible one, if any, is
            // fingerprinted.
            TControl* cell = sb(n)->Visible() ? static_cast<TControl*>(sb(n)) : im(n);
            if (!cell->Visible()) continue;
            const QImage shown = cell->Widget()->grab().toImage();
            const QByteArray bits(reinterpret_cast<const char*>(shown.constBits()), shown.sizeInBytes());
            // Fingerprint: cell number, hint, image count or picture width, and a hash of the
            // grabbed pixels.
            page.cells.push_back(QStringLiteral("%1 %2 %3 %4")
                                     .arg(n)
                                     .arg(cell->Hint())
                                     .arg(sb(n)->Visible() ? sb(n)->NumGlyphs() : im(n)->Picture()->Width())
                                     .arg(qHash(bits))
                                     .toStdString());
        }
        return page;
    };
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "glyph mode" : "picture mode");
        try {
            // Selecting the filter fills the page, which fails at b09 as well; that failure is
            // swallowed so the fills below can be compared.
            form->FilterComboBox1->Select(mode);  // its fill fails as the ones below do
        } catch (const EInvalidGraphic&) {
        }
        // The serial fill runs first and is the reference the threaded fill must match.
        const Page serial = fill(false), cores = fill(true);
        EXPECT_EQ(serial.error, std::string(typeid(EInvalidGraphic).name()) + ": Bitmap ist ungültig");
        EXPECT_EQ(serial.cursor, 9) << "the failing entry";
        // Nine cells: the eight decoded ones and the failing b09, visible with its name.
        ASSERT_EQ(serial.cells.size(), 9u);
        EXPECT_TRUE(QString::fromStdString(serial.cells[8]).startsWith(QStringLiteral("9 b09.bmp ")));
        EXPECT_EQ(serial.cursors, (std::vector<TCursor>{crHourGlass, crDefault}));
        EXPECT_EQ(cores.error, serial.error);
        EXPECT_EQ(cores.cursor, serial.cursor);
        EXPECT_EQ(cores.cells, serial.cells);
        EXPECT_EQ(cores.cursors, serial.cursors);
    }
}
