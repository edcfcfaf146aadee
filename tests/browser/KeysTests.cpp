// The keys beyond the buttons and menus, sent to the focused control as the
// window system sends them: paging from anywhere, Return in the file list,
// the context-menu key and Shift+F10, F5.
#include "tests/browser/MainWindowFixture.h"

#include "vcl/Menus.h"
#include "vcl/private/PlainTextView.h"

#include <QApplication>
#include <QMenu>
#include <QScrollBar>

using namespace vcl;

namespace {

// The window active and the keyboard with `control`, or with the window itself.
void focusOn(TForm1* form, TControl* control)
{
    form->Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
    if (control) {
        control->Widget()->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(form->ActiveControl(), control);
    } else if (QWidget* w = QApplication::focusWidget()) {
        w->clearFocus();
    }
}

// A key pressed where the window system sends it: to the focused widget.
void press(TForm1* form, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : form->Widget();
    QTest::keyClick(to, key, modifiers);
}

}  // namespace

TEST_F(MainWindowTest, CtrlWithThePageKeysPagesAsTheButtonsDoFromEveryControl)
{
    writeGlyphs(120);
    openWindow();
    showWindow();
    struct Step {
        Qt::Key key;
        std::vector<int> page;
        int beeps;  // after the step, counted from the first
    };
    const Step steps[] = {
        {Qt::Key_PageDown, range(51, 100), 0}, {Qt::Key_PageDown, range(101, 120), 0},
        {Qt::Key_PageDown, range(101, 120), 1}, {Qt::Key_PageUp, range(51, 100), 1},
        {Qt::Key_Home, range(1, 50), 1},       {Qt::Key_PageUp, range(1, 50), 2},
        {Qt::Key_End, range(71, 120), 2},      {Qt::Key_PageUp, range(21, 70), 2},
    };
    TControl* controls[] = {nullptr, form->DriveComboBox1, form->DirectoryListBox1, form->FilterComboBox1,
                            form->FileListBox1};
    for (TControl* control : controls) {
        SCOPED_TRACE(control ? control->Name().toStdString() : "no control focused");
        form->sbTopClick(form);
        beeps = 0;
        focusOn(form, control);
        const int filter = form->FilterComboBox1->ItemIndex();
        const int directoryItems = form->DirectoryListBox1->ItemCount();
        for (const Step& s : steps) {
            press(form, s.key, Qt::ControlModifier);
            EXPECT_EQ(shownEntries(), s.page) << "after Ctrl+" << QKeySequence(s.key).toString().toStdString();
            EXPECT_EQ(beeps, s.beeps);
        }
        // The focused control did not take the keys itself.
        EXPECT_EQ(form->FilterComboBox1->ItemIndex(), filter);
        EXPECT_EQ(form->DirectoryListBox1->ItemCount(), directoryItems);
        EXPECT_EQ(form->FileListBox1->ItemIndex(), -1);
    }
    // Ctrl+Home writes the folder into the status bar as sbTop does.
    form->StatusBar1->Panels(0)->SetText(QStringLiteral("etwas anderes"));
    press(form, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(form->StatusBar1->Panels(0)->Text(), form->DirectoryListBox1->Directory());
}

TEST_F(MainWindowTest, InTextModeThePageKeysAreTheTextViewsOwn)
{
    std::string text;
    for (int i = 1; i <= 500; ++i) text += "Zeile " + std::to_string(i) + "\r\n";
    writeText("a.txt", text);
    openWindow();
    showWindow();
    form->FilterComboBox1->Select(4);
    form->FileListBox1->SetItemIndex(0);
    form->FileListBox1DblClick(form->FileListBox1);
    ASSERT_TRUE(form->RichEdit1->Visible());
    PlainTextView* view = form->RichEdit1->PlainView();
    focusOn(form, form->RichEdit1);
    beeps = 0;
    press(form, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
    press(form, Qt::Key_PageUp, Qt::ControlModifier);
    press(form, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    EXPECT_EQ(beeps, 0) << "the disabled buttons' keys do nothing";
    EXPECT_TRUE(form->RichEdit1->Visible());
}

TEST_F(MainWindowTest, ReturnInTheFileListDoesWhatItsDoubleClickDoes)
{
    writeGlyphs(80);
    writeText("b.txt", "Zweite Datei");
    openWindow();
    showWindow();
    focusOn(form, form->FileListBox1);
    form->FileListBox1->SetItemIndex(29);
    press(form, Qt::Key_Return);
    EXPECT_EQ(shownEntries(), range(30, 79));
    // Return elsewhere is not the file list's.
    form->FileListBox1->SetItemIndex(5);
    focusOn(form, form->DirectoryListBox1);
    const String folder = form->DirectoryListBox1->Directory();
    press(form, Qt::Key_Return);
    EXPECT_EQ(shownEntries(), range(30, 79));
    EXPECT_EQ(form->DirectoryListBox1->Directory(), folder) << "Return opened the folder list's own entry";
    // In text mode it shows the file, as the double click does.
    form->FilterComboBox1->Select(4);
    focusOn(form, form->FileListBox1);
    form->FileListBox1->SetItemIndex(0);
    press(form, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(form->RichEdit1->Visible());
    EXPECT_EQ(form->RichEdit1->Text(), QStringLiteral("Zweite Datei"));
}

TEST_F(MainWindowTest, TheContextMenuKeyAndShiftF10OpenTheFocusedControlsMenu)
{
    writeText("a.txt", "Text");
    writeGlyphs(3);
    openWindow();
    showWindow();
    struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Case keys[] = {{"the context-menu key", Qt::Key_Menu, {}}, {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier}};
    for (const Case& k : keys) {
        SCOPED_TRACE(k.what);
        form->FilterComboBox1->Select(0);
        for (TControl* control : {(TControl*)form->FileListBox1, (TControl*)form->DirectoryListBox1, (TControl*)nullptr}) {
            focusOn(form, control);
            press(form, k.key, k.modifiers);
            EXPECT_TRUE(form->PopupMenu1->Menu()->isVisible()) << (control ? control->Name().toStdString() : "window");
            EXPECT_FALSE(form->PopupMenu2->Menu()->isVisible());
            form->PopupMenu1->Menu()->hide();
        }
        // The text view has a menu of its own.
        form->FilterComboBox1->Select(4);
        form->FileListBox1->SetItemIndex(0);
        form->FileListBox1DblClick(form->FileListBox1);
        focusOn(form, form->RichEdit1);
        press(form, k.key, k.modifiers);
        EXPECT_TRUE(form->PopupMenu2->Menu()->isVisible());
        EXPECT_FALSE(form->PopupMenu1->Menu()->isVisible());
        form->PopupMenu2->Menu()->hide();
        // F10 alone is not the menu's.
        press(form, Qt::Key_F10);
        EXPECT_FALSE(form->PopupMenu2->Menu()->isVisible());
    }
}

TEST_F(MainWindowTest, F5ReadsTheFolderAgainAndShowsThePageAgain)
{
    writeGlyphs(120);
    openWindow();
    showWindow();
    form->SBNextClick(form);  // 51 to 100
    form->FileListBox1->SetItemIndex(form->FileListBox1->Items().IndexOf(QStringLiteral("g090.bmp")));
    focusOn(form, form->FileListBox1);
    struct Step {
        std::function<void()> change;
        std::vector<int> page;  // entry numbers after F5
        int entries;
        const char* selected;  // nullptr: none
    };
    const Step steps[] = {
        // A file before the page: the page starts at the same entry, one file later.
        {[&] { writeBmp("a000.bmp"); }, range(51, 100), 121, "g090.bmp"},
        // Files vanished: the page keeps its first entry within the new count.
        {[&] {
             for (int i = 20; i <= 120; ++i) std::filesystem::remove(dir(QStringLiteral("g%1.bmp").arg(i, 3, 10, QLatin1Char('0')).toStdString()));
         },
         range(20, 20), 20, nullptr},
        {[] {}, range(20, 20), 20, nullptr},
    };
    for (const Step& s : steps) {
        s.change();
        press(form, Qt::Key_F5);
        EXPECT_EQ(shownEntries(), s.page);
        EXPECT_EQ(form->FileListBox1->Items().Count(), s.entries);
        EXPECT_EQ(form->Label1->Caption(), QStringLiteral("%1 Einträge").arg(s.entries));
        const int i = form->FileListBox1->ItemIndex();
        EXPECT_EQ(i >= 0 ? form->FileListBox1->Items()[i].toStdString() : std::string(), s.selected ? s.selected : "");
    }
    EXPECT_EQ(sb(1)->Hint(), QStringLiteral("g019.bmp"));

    // In text mode: a changed file is shown again, a vanished one is gone.
    writeText("t.txt", "alt");
    form->FilterComboBox1->Select(4);
    form->FileListBox1->SetItemIndex(0);
    form->FileListBox1DblClick(form->FileListBox1);
    writeText("t.txt", "neu");
    press(form, Qt::Key_F5);
    EXPECT_EQ(form->RichEdit1->Text(), QStringLiteral("neu"));
    EXPECT_TRUE(form->RichEdit1->Visible());
    std::filesystem::remove(dir("t.txt"));
    press(form, Qt::Key_F5);
    EXPECT_FALSE(form->RichEdit1->Visible());
    EXPECT_EQ(form->Label1->Caption(), QStringLiteral("0 Einträge"));
    EXPECT_TRUE(errors.empty()) << errors.front().toStdString();
}
