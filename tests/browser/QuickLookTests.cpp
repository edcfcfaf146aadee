// The quick look: which file Space and F3 open it on, what it shows of each
// kind, its zoom, its errors in its own window, and how it closes.
#include "tests/browser/MainWindowFixture.h"

#include "browser/QuickLook.h"
#include "tests/support/IconBuilder.h"
#include "tests/support/MetafileBuilder.h"

#include <QApplication>
#include <QCursor>

using namespace vcl;
using namespace testsupport;

namespace {

// Waits until the window system has made `form` the active window: a
// transient window counts as active with its parent before that.
bool becameActive(TForm* form)
{
    // Polls up to 200 times at 10 ms, about two seconds, processing events while it waits.
    for (int i = 0; i < 200 && QApplication::activeWindow() != form->Widget(); ++i) QTest::qWait(10);
    return QApplication::activeWindow() == form->Widget();
}

void activate(TForm* form, TControl* control)
{
    // Activation is asynchronous, so focus is set only after becameActive confirms it; a null
    // control leaves focus as it is.
    form->Widget()->activateWindow();
    ASSERT_TRUE(becameActive(form));
    if (control) control->Widget()->setFocus(Qt::TabFocusReason);
}

void press(Qt::Key key, QWidget* window)
{
    // Sends the key to the focused widget, as a real key press would go, falling back to the
    // window when nothing has focus.
    QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QTest::keyClick(to, key);
}

// Moves the real mouse pointer, in global coordinates, to the control's centre for the cases that
// pick the cell under the mouse.
void mouseOver(TControl* c) { QCursor::setPos(c->Widget()->mapToGlobal(QPoint(c->Width() / 2, c->Height() / 2))); }

// What the quick look's picture view shows of the picture, grabbed.
QImage shownPicture(TQuickLook* look)
{
    const QRect place = look->View->PictureRect();
    // Grabs only the picture's rectangle and converts it to RGB32, so pixels compare as opaque
    // 0xFFrrggbb values.
    return look->View->Widget()->grab(place).toImage().convertToFormat(QImage::Format_RGB32);
}

// The view's checkerboard at (x, y) of the picture, where it is transparent.
QRgb checker(int x, int y)
{
    // Squares alternate: grey where the sum of the square's column and row indices is odd, white
    // where it is even.
    const bool grey = (x / TPictureView::kCheckerSquare + y / TPictureView::kCheckerSquare) % 2;
    return grey ? 0xFF000000u | TPictureView::kCheckerGrey : 0xFFFFFFFFu;
}

}  // namespace

TEST_F(MainWindowTest, SpaceOpensTheQuickLookOnTheSelectedFileOrTheCellUnderTheMouse)
{
    // Sixty glyphs are more than a page's fifty cells.
    writeGlyphs(60);
    openWindow();
    showWindow();
    struct Case {
        const char* what;
        std::function<void()> setUp;
        Qt::Key key;
        const char* file;  // nullptr: none opens
    };
    // A selection in the focused file list wins over the cell under the mouse, and without one the
    // cell is taken. The combo box and the folder list keep Space for themselves. F3 works from a
    // combo box, falling back to the list's selection away from the cells. With no cell and no
    // selection, nothing opens.
    const Case cases[] = {
        {"Space with a file selected in the focused file list",
         [&] { activate(form, form->FileListBox1); form->FileListBox1->SetItemIndex(4); mouseOver(sb(9)); },
         Qt::Key_Space, "g005.bmp"},
        {"Space over a filled cell, the file list focused without a selection",
         [&] { activate(form, form->FileListBox1); form->FileListBox1->SetItemIndex(-1); mouseOver(sb(9)); },
         Qt::Key_Space, "g009.bmp"},
        {"Space over a filled cell, nothing focused",
         [&] { activate(form, nullptr); if (QApplication::focusWidget()) QApplication::focusWidget()->clearFocus(); mouseOver(sb(12)); },
         Qt::Key_Space, "g012.bmp"},
        {"Space in a focused combo box is the box's",
         [&] { activate(form, form->FilterComboBox1); mouseOver(sb(9)); }, Qt::Key_Space, nullptr},
        {"Space in the focused folder list is the list's",
         [&] { activate(form, form->DirectoryListBox1); mouseOver(sb(9)); }, Qt::Key_Space, nullptr},
        {"F3 from a combo box: the cell under the mouse",
         [&] { activate(form, form->DriveComboBox1); mouseOver(sb(3)); }, Qt::Key_F3, "g003.bmp"},
        {"F3 from a combo box away from the cells: the file list's selection",
         [&] { activate(form, form->DriveComboBox1); form->FileListBox1->SetItemIndex(6); mouseOver(form->Label1); },
         Qt::Key_F3, "g007.bmp"},
        {"Space over the grid's empty part opens nothing",
         [&] { activate(form, form->FileListBox1); form->FileListBox1->SetItemIndex(-1); mouseOver(form->Label1); },
         Qt::Key_Space, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Closed so an open popup from an earlier case does not receive the key.
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        // Hidden before each case so Showing reflects only this key press.
        if (form->QuickLook()) form->QuickLook()->Hide();
        c.setUp();
        press(c.key, form->Widget());
        TQuickLook* look = form->QuickLook();
        if (!c.file) {
            EXPECT_TRUE(!look || !look->Showing());
            continue;
        }
        ASSERT_TRUE(look && look->Showing());
        // The path is the list's folder joined with the expected file name.
        EXPECT_EQ(look->Path(), form->FileListBox1->Directory() + QLatin1Char('/') + QString::fromLatin1(c.file));
        EXPECT_EQ(look->Caption(), QString::fromLatin1(c.file) + QStringLiteral(" – Schnellansicht"));
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(MainWindowTest, TheQuickLookShowsEachKindAndItsDetails)
{
    // A 64 × 16 strip of four 16 × 16 images, magenta with an 8 × 8 square at x and y 4 to 11 in
    // each; the square's colour steps by 0x300000 per image.
    auto glyph = solidBmp(64, 16, 0xFF00FF);
    for (int k = 0; k < 4; ++k)
        for (int y = 4; y < 12; ++y)
            for (int x = 4; x < 12; ++x) glyph.set(16 * k + x, y, 0x202020 + 0x300000 * uint32_t(k));
    writeFile(dir("a.bmp"), makeBmp(glyph));
    writeFile(dir("b.ico"), makeIcon({iconImage(16, 16, 4, 0xFF0000), iconImage(32, 32, 32, 0x0000FF)}));
    writeFile(dir("c.wmf"), WmfBuilder(0, 0, 1440, 720, 1440)
                                .setWindowExt(1440, 720)
                                .createPen(5, 0, 0)  // PS_NULL: no edge
                                .select(0)
                                .createBrush(0x00FF00)
                                .select(1)
                                .rectangle(0, 0, 720, 720)
                                .build());
    writeText("d.bmp", "no bitmap here, only text");
    openWindow();
    showWindow();
    TQuickLook* look = nullptr;
    auto open = [&](int filter, int cell) {
        // d.bmp's cell fails in this fill; the error count is taken only after it, so the check
        // covers the Space press alone.
        HandleEvent([&] { form->FilterComboBox1->Select(filter); });  // d.bmp's cell fails as the page's
        activate(form, form->FileListBox1);
        form->FileListBox1->SetItemIndex(-1);
        // Filter 0 shows glyph buttons; the other filters show image cells.
        mouseOver(filter == 0 ? static_cast<TControl*>(sb(cell)) : static_cast<TControl*>(im(cell)));
        const size_t shown = errors.size();
        press(Qt::Key_Space, form->Widget());
        look = form->QuickLook();
        ASSERT_TRUE(look && look->Showing());
        ASSERT_TRUE(becameActive(look));
        EXPECT_EQ(errors.size(), shown) << "the quick look shows no error box";
    };

    // A glyph at its size, and its four images enlarged below it.
    open(0, 1);
    EXPECT_EQ(look->Description(), QStringLiteral("a.bmp – Glyph, 64 × 16 Pixel, 4 Bilder"));
    EXPECT_EQ(look->StatusBar1->Panels(0)->Text(), look->Description() + QStringLiteral(" – 100 %"));
    EXPECT_EQ(look->View->PictureRect().size(), QSize(64, 16));
    // (20, 8) falls in the second image's square, colour 0x202020 + 0x300000.
    EXPECT_EQ(shownPicture(look).pixel(20, 8), 0xFF000000u | (0x202020 + 0x300000));
    ASSERT_TRUE(look->Images->Visible());
    // Four 16 × 16 images enlarged eight times, 128 pixels each, with three gaps between them.
    EXPECT_EQ(look->Images->ImageSize(), QSize(4 * 16 * 8 + 3 * TQuickLook::kImageGap, 16 * 8));

    // An icon: every image side by side.
    open(2, 1);
    EXPECT_EQ(look->Description(), QStringLiteral("b.ico – Symbol, 2 Bilder: 16 × 16, 4 Bit; 32 × 32, 32 Bit"));
    EXPECT_FALSE(look->Images->Visible());
    const QImage icons = shownPicture(look);
    // 16 + 8 + 32: the two icon images side by side with an 8-pixel gap, as tall as the larger
    // one.
    ASSERT_EQ(icons.size(), QSize(16 + 8 + 32, 32));
    EXPECT_EQ(icons.pixel(8, 8), 0xFFFF0000u);
    // (8, 8) falls in the red 16 × 16 image, and (40, 16) in the blue 32 × 32 one, which starts at
    // x = 24.
    EXPECT_EQ(icons.pixel(40, 16), 0xFF0000FFu);

    // A metafile at its size, with its frame, sharp at each zoom.
    open(3, 1);
    EXPECT_EQ(look->Description(), QStringLiteral("c.wmf – Windows-Metafile, 96 × 48 Pixel, Rahmen 25,4 × 12,7 mm"));
    QImage wmf = shownPicture(look);
    ASSERT_EQ(wmf.size(), QSize(96, 48));
    // The green rectangle covers x 0 to 47; at x 49 and 57 the picture is transparent, so the
    // checkerboard shows.
    EXPECT_EQ(wmf.pixel(47, 24), 0xFF00FF00u);
    EXPECT_EQ(wmf.pixel(49, 24), checker(49, 24)) << "transparent: the checkerboard";
    EXPECT_EQ(wmf.pixel(57, 24), checker(57, 24));
    struct Zoom {
        Qt::Key key;
        double zoom;
    };
    // Plus and minus step 1 → 1.5 → 2 and back, and the 1 key resets to 100 %.
    for (const Zoom& z : {Zoom{Qt::Key_Plus, 1.5}, Zoom{Qt::Key_Plus, 2}, Zoom{Qt::Key_Minus, 1.5}, Zoom{Qt::Key_1, 1}, Zoom{Qt::Key_Plus, 1.5}}) {
        press(z.key, look->Widget());
        EXPECT_DOUBLE_EQ(look->View->Zoom(), z.zoom);
    }
    press(Qt::Key_Plus, look->Widget());  // 2: played afresh, the edge one pixel wide
    wmf = shownPicture(look);
    // At 200 % the picture doubles to 192 × 96, with the green edge between x 95 and 97.
    ASSERT_EQ(wmf.size(), QSize(192, 96));
    EXPECT_EQ(wmf.pixel(95, 48), 0xFF00FF00u);
    EXPECT_NE(wmf.pixel(97, 48), 0xFF00FF00u);
    EXPECT_EQ(look->StatusBar1->Panels(0)->Text(), look->Description() + QStringLiteral(" – 200 %"));

    // A file that cannot be read: its message in the quick look, no error box.
    open(1, 2);
    // open(1, 2) is d.bmp in picture mode; its load error shows in the view, and the description
    // is just the name.
    EXPECT_EQ(look->View->Message(), QStringLiteral("Bitmap ist ungültig."));
    EXPECT_EQ(look->Description(), QStringLiteral("d.bmp"));

    // Escape and Space close it; it was never modal.
    EXPECT_FALSE(look->Widget()->isModal());
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Space}) {
        open(1, 1);
        // The quick look is activated so the key reaches it rather than the main window.
        activate(look, nullptr);
        press(key, look->Widget());
        EXPECT_FALSE(look->Showing());
    }
}

TEST_F(MainWindowTest, TheQuickLookShowsTextFilesInTheTextViewsRendering)
{
    writeText("a.txt", "Erste Zeile\r\nZweite Zeile");
    writeText("b.rtf", "{\\rtf1 Sehr geehrte {\\b Damen}}");
    openWindow();
    showWindow();
    struct Case {
        int filter;
        const char* description;
        const char* text;
    };
    const Case cases[] = {{4, "a.txt – Text", "Erste Zeile\nZweite Zeile"}, {7, "b.rtf – RTF-Dokument", "Sehr geehrte Damen"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        // Filter 4 lists .txt files and filter 7 .rtf files.
        form->FilterComboBox1->Select(c.filter);
        activate(form, form->FileListBox1);
        form->FileListBox1->SetItemIndex(0);
        press(Qt::Key_Space, form->Widget());
        TQuickLook* look = form->QuickLook();
        ASSERT_TRUE(look && look->Showing());
        EXPECT_EQ(look->Description(), QString::fromUtf8(c.description));
        EXPECT_TRUE(look->RichEdit1->Visible());
        EXPECT_FALSE(look->View->Visible());
        // Line breaks are compared as a single newline.
        EXPECT_EQ(look->RichEdit1->Text().replace(QLatin1String("\r\n"), QLatin1String("\n")).toStdString(), c.text);
        EXPECT_FALSE(form->RichEdit1->Visible()) << "the main window's text view is not touched";
    }
}

TEST_F(MainWindowTest, AHugePictureOpensShrunkToTheScreenAndZoomsInTiles)
{
    // 16384 x 15600 in about a megabyte: the bottom half red by runs.
    BmpSpec s;
    s.width = 16384;
    s.height = 15600;
    s.bitCount = 8;
    s.palette = vgaPalette();
    s.compression = kBiRle8;
    // 7800 RLE8 rows of the 15600. Each row is 64 runs of 255 pixels plus one run of 64, making
    // 16384 pixels of index 9, then the end-of-line code 0, 0. That is 132 bytes a row, about a
    // megabyte in all.
    for (int row = 0; row < 7800; ++row) {
        for (int i = 0; i < 64; ++i) s.bits.insert(s.bits.end(), {255, 9});
        s.bits.insert(s.bits.end(), {64, 9, 0, 0});
    }
    writeFile(dir("riesig.bmp"), makeBmp(s));
    openWindow();
    showWindow();
    form->FilterComboBox1->Select(1);
    activate(form, form->FileListBox1);
    form->FileListBox1->SetItemIndex(0);
    press(Qt::Key_Space, form->Widget());
    TQuickLook* look = form->QuickLook();
    ASSERT_TRUE(look && look->Showing());
    ASSERT_TRUE(becameActive(look));
    EXPECT_EQ(look->Description(), QStringLiteral("riesig.bmp – Bitmap, 16384 × 15600 Pixel"));
    const QRect place = look->View->PictureRect();
    // On opening, the whole picture fits the screen at a zoom below 0.1.
    EXPECT_LE(place.width(), Screen->Width());
    EXPECT_LE(place.height(), Screen->Height());
    EXPECT_LT(look->View->Zoom(), 0.1);
    // 1:1 shows the middle, where the red rows begin.
    press(Qt::Key_1, look->Widget());
    EXPECT_DOUBLE_EQ(look->View->Zoom(), 1);
    const QImage shown = look->View->Widget()->grab().toImage();
    // At 1:1 the middle of the view is where the halves meet, so 40 pixels above it is black and
    // 40 below it red.
    const int midY = shown.height() / 2;
    EXPECT_EQ(shown.pixel(shown.width() / 2, midY - 40), 0xFF000000u);
    EXPECT_EQ(shown.pixel(shown.width() / 2, midY + 40), 0xFFFF0000u);
}
