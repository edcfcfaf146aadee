/*
 * Drives the main browser form through synthetic Qt mouse events and direct handler calls, then
 * checks its layout, grid, button toggling, splitter limits, startup failure, exit routes, hints
 * and context menus. Each test first writes files into the fixture's folder (writeGlyphs,
 * writeText), then calls openWindow to build the form and reads back control geometry and state.
 * The helpers below deliver events with QApplication::sendEvent, so they run synchronously and
 * need no event loop or real pointer. The tests that need real hit-testing skip themselves when
 * widgetAt does not find the expected widget.
 */
#include "tests/browser/MainWindowFixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>

using namespace vcl;

namespace {

// The local and global positions both come from the widget's own mapping, so a handler that reads
// either one sees the same point. Because sendEvent returns only after the handler ran, state can
// be checked right after the call.
void sendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A full left click: a press with the left button held, then a release with no buttons held at the
// same point. The default point (5,5) lies inside even a small cell.
void click(TControl* c, QPoint pos = QPoint(5, 5))
{
    sendMouse(c->Widget(), QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton);
    sendMouse(c->Widget(), QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
}

// Checks the 5 by 10 grid of paired SB and IM cells at cell size S, numbering cell n = (r-1)*10+c.
// For example, row 2 column 3 is n=13, placed at left 16+2*(S+10) and top 16+1*(S+10). The bevel
// covers ten cells with their gaps and margins: for S=40 it is 10*40+110=510 wide and 5*40+60=260
// high.
void checkGrid(TForm1* form, int S)
{
    for (int r = 1; r <= 5; ++r)
        for (int c = 1; c <= 10; ++c) {
            const int n = (r - 1) * 10 + c;
            for (const char* prefix : {"SB", "IM"}) {
                auto* cell = static_cast<TControl*>(form->FindComponent(QStringLiteral("%1%2").arg(prefix).arg(n)));
                // In a void helper, ASSERT_NE returns only from checkGrid, so a missing cell ends
                // this check while the calling test carries on.
                ASSERT_NE(cell, nullptr) << prefix << n;
                EXPECT_EQ(cell->Parent(), form->Panel1);
                EXPECT_EQ(cell->Tag(), n);
                EXPECT_EQ(cell->Left(), 16 + (c - 1) * (S + 10)) << prefix << n;
                EXPECT_EQ(cell->Top(), 16 + (r - 1) * (S + 10)) << prefix << n;
                EXPECT_EQ(cell->Width(), S);
                EXPECT_EQ(cell->Height(), S);
            }
        }
    EXPECT_EQ(form->Bevel1->Width(), 10 * S + 110);
    EXPECT_EQ(form->Bevel1->Height(), 5 * S + 60);
    EXPECT_EQ(form->RichEdit1->Width(), form->Bevel1->Width());
    EXPECT_EQ(form->RichEdit1->Height(), form->Bevel1->Height());
}

}  // namespace

TEST_F(MainWindowTest, WindowOpensAsDescribed)
{
    // Two glyphs, so the last check expects exactly entries 1 and 2 in the grid.
    writeGlyphs(2);
    openWindow();
    EXPECT_EQ(form->Caption(), QStringLiteral("Orbisa"));
    EXPECT_EQ(form->ClientWidth(), 709);
    EXPECT_EQ(form->ClientHeight(), 325);
    EXPECT_EQ(Application->MainForm(), form);

    // Alignment: status bar at the bottom, the grid panel left, the side panel filling the rest.
    struct Bounds { TControl* c; int left, top, width, height; };
    // Bounds are in parent coordinates. StatusBar1 sits at top 306 = 325-19, and Panel3 starts at
    // 529 and fills the remaining 709-529=180. Inside Panel3, Panel4, Splitter2 and Panel5 stack
    // with a 1-pixel inset: 1+176=177 for the splitter and 177+3=180 for Panel5.
    const Bounds expected[] = {
        {form->StatusBar1, 0, 306, 709, 19}, {form->Panel1, 0, 0, 529, 306},  {form->Panel3, 529, 0, 180, 306},
        {form->Panel4, 1, 1, 178, 176},      {form->Splitter2, 1, 177, 178, 3}, {form->Panel5, 1, 180, 178, 125},
        {form->DirectoryListBox1, 7, 30, 162, 140}, {form->FilterComboBox1, 6, 101, 163, 21},
        {form->FileListBox1, 7, 6, 162, 92},
    };
    for (const Bounds& b : expected) {
        SCOPED_TRACE(b.c->Name().toStdString());
        EXPECT_EQ(b.c->Left(), b.left);
        EXPECT_EQ(b.c->Top(), b.top);
        EXPECT_EQ(b.c->Width(), b.width);
        EXPECT_EQ(b.c->Height(), b.height);
    }
    // The last status part ends at the client width, 709. The first panel shows the folder the
    // folder list has open.
    EXPECT_EQ(form->StatusBar1->PartRight(0), 300);
    EXPECT_EQ(form->StatusBar1->PartRight(1), 350);
    EXPECT_EQ(form->StatusBar1->PartRight(2), 709);
    EXPECT_EQ(form->StatusBar1->Panels(0)->Text(), form->DirectoryListBox1->Directory());

    // Eight filter entries; only the last entry's mask is checked, and the combo starts on the
    // first entry.
    ASSERT_EQ(form->FilterComboBox1->ItemCount(), 8);
    const char* labels[] = {"Windows Glyphs   (*.BMP)", "Windows Bitmaps (*.BMP)",   "Icons (*.ICO)",
                            "Windows-Metafiles (*.WMF)", "Textdateien (*.TXT)",       "Batchdateien  (*.BAT)",
                            "Erweiterte Metafiles (*.EMF)", "RTF-Dateien (*.RTF)"};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(form->FilterComboBox1->ItemText(i), QString::fromUtf8(labels[i]));
    EXPECT_EQ(form->FilterComboBox1->ItemMask(7), QStringLiteral("*.RTF"));
    EXPECT_EQ(form->FilterComboBox1->ItemIndex(), 0);

    const QList<QAction*> menus = form->MenuBar()->actions();
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("&Datei"));
    EXPECT_EQ(menus[0]->menu()->actions().at(0)->text(), QStringLiteral("&Beenden"));
    EXPECT_EQ(menus[1]->text(), QStringLiteral("&Hilfe"));
    EXPECT_EQ(menus[1]->menu()->actions().at(0)->text(), QStringLiteral("&Über..."));

    // Shown: centred on the screen, not resizable.
    form->Show();
    // Equal minimum and maximum sizes mean the window cannot be resized. Centring uses the frame
    // size, clamped to 0 when the frame is larger than the screen.
    EXPECT_EQ(form->Widget()->minimumSize(), form->Widget()->maximumSize());
    const int sw = Screen->Width(), sh = Screen->Height();
    EXPECT_EQ(form->Left(), std::max(0, (sw - form->Widget()->frameGeometry().width()) / 2));
    EXPECT_EQ(form->Top(), std::max(0, (sh - form->Widget()->frameGeometry().height()) / 2));
    EXPECT_EQ(shownEntries(), range(1, 2));
}

TEST_F(MainWindowTest, GridIsBuiltAtTheCellSizeAndRebuiltWhenItChanges)
{
    // Sixty glyphs, more than one page, so paging to the next page has entries to show.
    writeGlyphs(60);
    openWindow();
    checkGrid(form, 40);
    // The form hint joins its two lines with a carriage return. The length check pins it to
    // 36+1+35=72 characters, so a two-character line break would fail.
    EXPECT_EQ(form->Hint(), QStringLiteral("Doppelklick mit der linken Maustaste\rkopiert den Namen in das Clipboard."));
    EXPECT_EQ(form->Hint().size(), 72);

    // The test pages forward first and presses cell 3, so that the rebuild can be seen both
    // releasing the cell and going back to entry 1.
    form->SBNextClick(nullptr);
    click(sb(3));
    ASSERT_TRUE(sb(3)->Down());
    // A QPointer turns null once its widget is deleted, which is how the test sees that the
    // rebuild frees the old cells.
    const QPointer<QWidget> oldCell = sb(3)->Widget();

    // Changing the spin edit's value rebuilds the grid at cell size 10: the bevel becomes
    // 10*10+110=210 by 5*10+60=110.
    form->SpinEdit1->SetValue(10);
    checkGrid(form, 10);
    EXPECT_TRUE(oldCell.isNull()) << "the old cells are freed";
    EXPECT_FALSE(sb(3)->Down()) << "a rebuild releases the pressed cell";
    EXPECT_EQ(shownEntries(), range(1, 50)) << "and shows the folder from its first entry";
    EXPECT_EQ(form->Bevel1->Width(), 210);
    EXPECT_EQ(form->Bevel1->Height(), 110);
}

TEST_F(MainWindowTest, OnlyTheLastClickedCellIsDown)
{
    writeGlyphs(3);
    openWindow();
    // No cell is down right after opening.
    for (int n = 1; n <= 3; ++n) EXPECT_FALSE(sb(n)->Down());
    click(sb(1));
    click(sb(2));
    EXPECT_FALSE(sb(1)->Down());
    EXPECT_TRUE(sb(2)->Down());
    click(sb(2));
    EXPECT_TRUE(sb(2)->Down()) << "a click on the down cell leaves it down";
    // Released outside the cell: nothing changes.
    sendMouse(sb(1)->Widget(), QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    // The press lands inside cell 1 but the release at x=60 falls outside it, so the release must
    // not select the cell.
    sendMouse(sb(1)->Widget(), QEvent::MouseButtonRelease, QPoint(60, 5), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(sb(1)->Down());
    EXPECT_TRUE(sb(2)->Down());
}

// Each case asks for a Panel4 height and checks the clamped result: 60 gives the minimum of 100,
// and 400 gives the maximum of 250. The rest follows from Panel4: Panel5 = 301-panel4, directory
// list = panel4-36, filter top = 277-panel4, file list = Panel5-33. For example, 150 gives 151,
// 114, 127 and 118.
TEST_F(MainWindowTest, SplitterKeepsTheFolderPartBetweenItsBounds)
{
    openWindow();
    form->Show();
    struct DragCase {
        int folderPart;  // what the drag asks for
        int panel4, panel5, dirList, filterTop, fileList;
    };
    const DragCase cases[] = {
        {60, 100, 201, 64, 177, 168},  {100, 100, 201, 64, 177, 168}, {250, 250, 51, 214, 27, 18},
        {400, 250, 51, 214, 27, 18},   {150, 150, 151, 114, 127, 118},
    };
    for (const DragCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "dragged to " << c.folderPart);
        QWidget* w = form->Splitter2->Widget();
        // The cases run one after another, so each drag starts from the height the previous case
        // left. The first case starts from 176.
        const int startHeight = form->Panel4->Height();
        sendMouse(w, QEvent::MouseButtonPress, QPoint(50, 1), Qt::LeftButton, Qt::LeftButton);
        // The move offset is the requested height minus the current one. The first case moves from
        // 176 to 60, so the mouse goes to y = 1-116 = -115.
        sendMouse(w, QEvent::MouseMove, QPoint(50, 1 + c.folderPart - startHeight), Qt::NoButton, Qt::LeftButton);
        sendMouse(w, QEvent::MouseButtonRelease, QPoint(50, 1 + c.folderPart - startHeight), Qt::LeftButton,
                  Qt::NoButton);
        EXPECT_EQ(form->Panel4->Height(), c.panel4);
        EXPECT_EQ(form->Splitter2->Top(), 1 + c.panel4);
        EXPECT_EQ(form->Panel5->Top(), 4 + c.panel4);
        EXPECT_EQ(form->Panel5->Height(), c.panel5);
        EXPECT_EQ(form->DirectoryListBox1->Height(), c.dirList);
        EXPECT_EQ(form->DirectoryListBox1->Top(), 30);
        EXPECT_EQ(form->FilterComboBox1->Top(), c.filterTop);
        EXPECT_EQ(form->FileListBox1->Top(), 6);
        EXPECT_EQ(form->FileListBox1->Height(), c.fileList);
    }
}

TEST_F(MainWindowTest, SplitterDragStopsAtItsMaximumAndEscCancels)
{
    openWindow();
    form->Show();
    QWidget* w = form->Splitter2->Widget();
    sendMouse(w, QEvent::MouseButtonPress, QPoint(50, 1), Qt::LeftButton, Qt::LeftButton);
    // Moving to y=500 asks for far more than the maximum allows.
    sendMouse(w, QEvent::MouseMove, QPoint(50, 500), Qt::NoButton, Qt::LeftButton);
    // The bar stops where the folder part would be 273 high.
    QWidget* bar = nullptr;
    // The drag bar is taken to be the visible, mouse-transparent child 3 pixels high; if several
    // match, the last one found is used.
    for (QWidget* child : form->Widget()->findChildren<QWidget*>())
        if (child->testAttribute(Qt::WA_TransparentForMouseEvents) && child->isVisible() && child->height() == 3)
            bar = child;
    ASSERT_NE(bar, nullptr) << "an inverted bar follows the mouse";
    EXPECT_EQ(bar->mapTo(form->Widget(), QPoint(0, 0)).y(),
              form->Panel3->Widget()->mapTo(form->Widget(), QPoint(0, 0)).y() + 1 + 273);
    sendMouse(w, QEvent::MouseButtonRelease, QPoint(50, 500), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(form->Panel4->Height(), 250);

    // Esc: no size changes, yet the lists are fitted again.
    int moved = 0;
    // Wraps the splitter's OnMoved handler so that calls are counted while the form's own handler
    // still runs.
    form->Splitter2->OnMoved = [&](TObject* s) {
        ++moved;
        form->Splitter2Moved(s);
    };
    // Moving the file list away from 6 first makes the refit after the cancelled drag visible.
    form->FileListBox1->SetTop(40);
    sendMouse(w, QEvent::MouseButtonPress, QPoint(50, 1), Qt::LeftButton, Qt::LeftButton);
    sendMouse(w, QEvent::MouseMove, QPoint(50, -80), Qt::NoButton, Qt::LeftButton);
    form->Splitter2->CancelDrag();
    sendMouse(w, QEvent::MouseButtonRelease, QPoint(50, -80), Qt::LeftButton, Qt::NoButton);
    // Even a cancelled drag calls OnMoved once, though Panel4 keeps its height of 250.
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(form->Panel4->Height(), 250);
    EXPECT_EQ(form->FileListBox1->Top(), 6);

    // The right button starts no drag.
    sendMouse(w, QEvent::MouseButtonPress, QPoint(50, 1), Qt::RightButton, Qt::RightButton);
    EXPECT_FALSE(form->Splitter2->Dragging());
}

TEST_F(MainWindowTest, StartupFailureIsShownAndLeavesTheListsAsInTheForm)
{
    // A .bmp file that holds plain text, so loading fails while the window opens.
    writeText("bad.bmp", "not a bitmap at all, just some words");
    openWindow();
    EXPECT_EQ(errors, std::vector<QString>{QStringLiteral("Bitmap ist ungültig.")});
    // These heights and tops differ from the refitted values seen in the splitter test, so the
    // lists were never fitted after the failure.
    EXPECT_EQ(form->DirectoryListBox1->Height(), 138);
    EXPECT_EQ(form->FilterComboBox1->Top(), 95);
    EXPECT_EQ(form->FileListBox1->Top(), 7);
    EXPECT_EQ(form->FileListBox1->Height(), 82);
    EXPECT_EQ(form->Label1->Caption(), QStringLiteral("0 Einträge"));
    EXPECT_TRUE(sb(1)->Visible());
    EXPECT_EQ(sb(1)->Hint(), QStringLiteral("bad.bmp"));
}

TEST_F(MainWindowTest, ExitButtonAndMenuEndTheProgram)
{
    openWindow();
    form->Show();
    // Each exit route is checked from a fresh state: ClearTerminated and Show run again before the
    // next route.
    click(form->SpeedButton3);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_FALSE(form->Widget()->isVisible());

    Application->ClearTerminated();
    form->Show();
    form->Beenden1->Action()->trigger();
    EXPECT_TRUE(Application->Terminated());

    Application->ClearTerminated();
    form->Show();
    form->Widget()->close();  // the close box and Alt+F4
    EXPECT_TRUE(Application->Terminated());
}

TEST_F(MainWindowTest, HintsComeFromTheNearestControlThatHasOne)
{
    writeGlyphs(1);
    openWindow();
    // HintFor returns the form's hint with a newline where Hint() holds a carriage return.
    // Controls without their own hint fall back to it.
    const QString windowHint = QStringLiteral("Doppelklick mit der linken Maustaste\nkopiert den Namen in das Clipboard.");
    EXPECT_EQ(TApplication::HintFor(form->Bevel1), windowHint);
    EXPECT_EQ(TApplication::HintFor(form->FileListBox1), windowHint);
    EXPECT_EQ(TApplication::HintFor(form->StatusBar1), windowHint);
    EXPECT_EQ(TApplication::HintFor(form->sbPrev), QStringLiteral("Vorherige 50 Glyphs"));
    EXPECT_EQ(TApplication::HintFor(sb(1)), QStringLiteral("g001.bmp"));
    EXPECT_TRUE(form->sbPrev->ShowHint());
    EXPECT_TRUE(sb(1)->ShowHint());

    // Resting on a paging button opens its hint after the pause.
    form->Show();
    QWidget* w = form->sbPrev->Widget();
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), QPointF(w->mapToGlobal(QPoint(10, 10))), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    // Offscreen platforms may not map the pointer to widgets; the test skips then, since the hint
    // logic depends on the widget under the pointer.
    if (QApplication::widgetAt(w->mapToGlobal(QPoint(10, 10))) != w) GTEST_SKIP() << "no pointer hit-testing here";
    // The first hint waits 500 ms. The loop polls for up to 100 × 20 ms = 2 s, then the shown hint
    // is set to close after 2500 ms.
    EXPECT_EQ(Application->PendingHintPause(), 500);
    for (int i = 0; i < 100 && Application->ShownHint().isEmpty(); ++i) QTest::qWait(20);
    EXPECT_EQ(Application->ShownHint(), QStringLiteral("Vorherige 50 Glyphs"));
    EXPECT_EQ(Application->PendingHintClose(), 2500);

    // The next control's hint follows after the short pause.
    QWidget* next = form->SBNext->Widget();
    QMouseEvent over(QEvent::MouseMove, QPointF(10, 10), QPointF(next->mapToGlobal(QPoint(10, 10))), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(next, &over);
    EXPECT_TRUE(Application->ShownHint().isEmpty()) << "leaving a control closes its hint";
    // Once a hint was showing, moving to another control shortens the pause to 50 ms.
    EXPECT_EQ(Application->PendingHintPause(), 50);
    for (int i = 0; i < 100 && Application->ShownHint().isEmpty(); ++i) QTest::qWait(20);
    EXPECT_EQ(Application->ShownHint(), QStringLiteral("Nächsten 50 Glyphs"));
    // Cancels the hint so that no hint timer is left pending after the test.
    Application->CancelHint();
}

TEST_F(MainWindowTest, RightButtonReleaseOpensTheNearestContextMenu)
{
    writeGlyphs(1);
    openWindow();
    form->Show();
    struct Case {
        QWidget* widget;
        TPopupMenu* menu;
    };
    const Case cases[] = {
        {sb(1)->Widget(), form->PopupMenu1},
        {form->FileListBox1->Widget(), form->PopupMenu1},
        {form->StatusBar1->Widget(), form->PopupMenu1},
        {form->RichEdit1->Widget(), form->PopupMenu2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(TControl::FromWidget(c.widget)->Name().toStdString());
        // The text view lies over the grid: shown only for its own case.
        form->RichEdit1->SetVisible(c.widget == form->RichEdit1->Widget());
        // Both menus are hidden before each case, so the visibility checks show what this case's
        // release opened.
        form->PopupMenu1->Menu()->hide();
        form->PopupMenu2->Menu()->hide();
        const QPoint at(3, 3);
        // The events go to the widget actually under the point, which may be a child of c.widget,
        // and are given local coordinates translated for that child.
        QWidget* target = QApplication::widgetAt(c.widget->mapToGlobal(at));
        if (!target) GTEST_SKIP() << "no pointer hit-testing here";
        const QPoint local = target->mapFromGlobal(c.widget->mapToGlobal(at));
        QMouseEvent press(QEvent::MouseButtonPress, local, c.widget->mapToGlobal(at), Qt::RightButton,
                          Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        EXPECT_FALSE(c.menu->Menu()->isVisible()) << "not on the press";
        QMouseEvent release(QEvent::MouseButtonRelease, local, c.widget->mapToGlobal(at), Qt::RightButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
        EXPECT_TRUE(c.menu->Menu()->isVisible());
        TPopupMenu* other = c.menu == form->PopupMenu1 ? form->PopupMenu2 : form->PopupMenu1;
        EXPECT_FALSE(other->Menu()->isVisible());
    }
    form->PopupMenu1->Menu()->hide();
    form->PopupMenu2->Menu()->hide();
    // PopupMenu1 has six actions: a title item, a separator, and the last item checked by its
    // text.
    const QList<QAction*> items = form->PopupMenu1->Menu()->actions();
    ASSERT_EQ(items.size(), 6);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Glyph-Nummer"));
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[5]->text(), QStringLiteral("4. Glyph"));
}
