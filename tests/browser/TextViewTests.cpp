// The text view: what it shows of a text or batch file, and what its menu copies.
#include "tests/browser/MainWindowFixture.h"
#include "tests/support/AllocationProbe.h"
#include "vcl/private/PlainTextView.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include <string>

#include <sys/stat.h>

using namespace vcl;

namespace {

// Opens entry `index` of the list as a double-click does.
void show(TForm1* form, int index)
{
    // The item index is set before the handler runs because the handler is called with a null
    // sender, so the list's current item is what decides which file opens.
    form->FileListBox1->SetItemIndex(index);
    HandleEvent([&] { form->FileListBox1DblClick(nullptr); });
}

}  // namespace

// The file names start with a to h so that list entries 0 to 7 match the cases below in order.
// Each file differs only in its line ends, its encoding or in being RTF.
TEST_F(MainWindowTest, TextViewShowsEachKindOfFileAsThePartsSay)
{
    writeText("a-lf.txt", "one\ntwo\nthree");
    writeText("b-cr.txt", "one\rtwo\rthree");
    writeText("c-empty.txt", "");
    writeText("d-rtf.txt", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 plain {\\b bold} text\\par}");
    writeText("e-ansi.txt", "Gr\xF6\xDF" "e \x80 \x93");
    writeText("f-utf8.txt", "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC\r\n\xF0\x9F\x98\x80");
    writeText("g-bom.txt", "\xEF\xBB\xBF" "abc\n");
    writeText("h-broken-utf8.txt", "\xC3\xB6 \xC3");
    openWindow();
    // Filter 4 lists these text files. The count of 8 guards the entry numbers the cases use.
    form->FilterComboBox1->Select(4);
    ASSERT_EQ(form->FileListBox1->Items().Count(), 8);

    struct Case {
        int entry;
        const char* text;  // UTF-8
    };
    // LF and CR-only files must both come out with line feeds, and an empty file gives an empty
    // text. Only entry 3, the RTF file, is expected not to be shown as plain text.
    const Case cases[] = {
        {0, "one\ntwo\nthree"},
        {1, "one\ntwo\nthree"},
        {2, ""},
        {3, "plain bold text"},
        {4, "Größe € “"},
        {5, "Größe €\n\xF0\x9F\x98\x80"},
        {6, "abc\n"},
        {7, "Ã¶ Ã"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        show(form, c.entry);
        // The stream after << is evaluated only on failure, so errors.front() is read only when a
        // message exists. The assert also stops the loop at the first failing file.
        ASSERT_TRUE(errors.empty()) << errors.front().toStdString();
        EXPECT_TRUE(form->RichEdit1->Visible());
        EXPECT_EQ(form->RichEdit1->Text().toStdString(), c.text);
        // Panel 0 of the status bar must name the file that is shown.
        EXPECT_EQ(form->StatusBar1->Panels(0)->Text(), form->FileListBox1->FileName());
        EXPECT_EQ(form->RichEdit1->ShowsPlainText(), c.entry != 3);
    }
    // The RTF file is shown formatted: its second word is bold, the first is not.
    show(form, 3);
    QTextDocument* doc = form->RichEdit1->Editor()->document();
    const QTextBlock block = doc->firstBlock();
    QTextCursor at(doc);
    // charFormat at a cursor position reports the character before it. Position 1 therefore gives
    // the p of plain.
    at.setPosition(block.position() + 1);
    EXPECT_FALSE(at.charFormat().font().bold());
    // Position 8 gives the o of bold, which spans offsets 6 to 9 in "plain bold text".
    at.setPosition(block.position() + 8);
    EXPECT_TRUE(at.charFormat().font().bold());
}

// Each document opens at its first line with the caret before its first
// character, whatever was shown before.
TEST_F(MainWindowTest, TextViewShowsALongDocumentFromItsStart)
{
    // 2000 RTF paragraphs make the document taller than the view. A scroll position left over from
    // an earlier document would then show as a nonzero value.
    std::string rtf = "{\\rtf1\\ansi ";
    for (int i = 0; i < 2000; ++i) rtf += "Zeile " + std::to_string(i) + "\\par ";
    writeText("a-long.txt", rtf + "}");
    writeText("b-long.txt", rtf + "Ende}");
    // A paragraph so long that its document is filled in the editor.
    writeText("c-long-line.txt", rtf + std::string(70000, 'x') + "}");
    openWindow();
    showWindow();
    form->FilterComboBox1->Select(4);
    // Entries 0 and 2 are shown a second time after other long documents, so caret and scroll
    // state from an earlier file would be caught.
    for (int entry : {0, 1, 2, 0, 2}) {
        SCOPED_TRACE(entry);
        show(form, entry);
        // Pending events are processed so that layout runs and the scroll bar range is set before
        // it is read.
        QCoreApplication::processEvents();
        QTextEdit* editor = form->RichEdit1->Editor();
        EXPECT_FALSE(form->RichEdit1->ShowsPlainText());
        EXPECT_EQ(editor->textCursor().position(), 0);
        // A maximum above 0 proves there is room to scroll, so the value 0 checked next is not
        // true by default.
        EXPECT_GT(editor->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(editor->verticalScrollBar()->value(), 0);
    }
}

TEST_F(MainWindowTest, TextViewIsReadOnlyWithoutWrapAndWithBothScrollBars)
{
    // One line of 3000 characters and a second line. Wrapping would split the first line.
    writeText("long.txt", std::string(3000, 'x') + "\nshort");
    openWindow();
    form->FilterComboBox1->Select(4);
    show(form, 0);
    ASSERT_TRUE(form->RichEdit1->ShowsPlainText());
    PlainTextView* view = form->RichEdit1->PlainView();
    EXPECT_EQ(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Exactly one line feed means the 3000-character line stayed whole in the text.
    EXPECT_EQ(form->RichEdit1->Text().count(QLatin1Char('\n')), 1) << "the long line is not wrapped";
    EXPECT_EQ(view->lineCount(), 2);
    // A scroll range over 1000 pixels shows that the line is laid out past the view's right edge.
    EXPECT_GT(view->horizontalScrollBar()->maximum(), 1000) << "it runs on to the right";
    // The editor that shows RTF keeps the same settings.
    QTextEdit* editor = form->RichEdit1->Editor();
    EXPECT_EQ(editor->lineWrapMode(), QTextEdit::NoWrap);
    EXPECT_EQ(editor->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(editor->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    // The window is shown and focused so the key events reach the view. The test covers typing,
    // deleting both ways, a new line and a paste.
    showWindow();
    view->setFocus();
    const QString before = form->RichEdit1->Text();
    QTest::keyClicks(view, QStringLiteral("abc"));
    QTest::keyClick(view, Qt::Key_Backspace);
    QTest::keyClick(view, Qt::Key_Delete);
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(form->RichEdit1->Text(), before) << "no keystroke changes the text";
}

TEST_F(MainWindowTest, TextViewLeavesEverythingAsItWasWhenNothingIsSelectedOrTheFileIsGone)
{
    writeText("a.txt", "first");
    writeText("b.txt", "second");
    openWindow();
    form->FilterComboBox1->Select(4);
    show(form, 0);
    // The panel text is kept so that later steps can prove it was not changed.
    const QString status = form->StatusBar1->Panels(0)->Text();

    // A list just read has no selection: the view keeps its text and path.
    form->FilterComboBox1->Select(5);
    form->FilterComboBox1->Select(4);
    EXPECT_TRUE(form->RichEdit1->Visible());
    EXPECT_EQ(form->RichEdit1->Text(), QStringLiteral("first"));
    EXPECT_EQ(form->StatusBar1->Panels(0)->Text(), status);

    // A file removed after the list was read: the message with the full
    // path, the view cleared, panel 0 as it was.
    std::filesystem::remove(dir("b.txt"));
    // Entry 1 is still listed, but its file has been deleted. Opening it must raise exactly one
    // message that includes the temporary folder's path.
    show(form, 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], QStringLiteral("Datei %1/b.txt kann nicht geöffnet werden.").arg(tmp.path()));
    EXPECT_TRUE(form->RichEdit1->Text().isEmpty());
    EXPECT_TRUE(form->RichEdit1->Visible());
    EXPECT_EQ(form->StatusBar1->Panels(0)->Text(), status);

    // Back to a picture filter in a folder with none: no view, no cells.
    form->FilterComboBox1->Select(2);
    EXPECT_FALSE(form->RichEdit1->Visible());
    EXPECT_TRUE(shownEntries().empty());
}

TEST_F(MainWindowTest, TextViewMenuCopiesPlainTextAndWritesNoStatus)
{
    // An RTF file with bold and italic words, so the test can check that copying drops the
    // formatting.
    writeText("doc.txt", "{\\rtf1\\ansi {\\b Fett} und {\\i kursiv}\\par}");
    openWindow();
    form->FilterComboBox1->Select(4);
    show(form, 0);
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString status = form->StatusBar1->Panels(0)->Text();

    // Copies the whole text. The check after it confirms that only plain text reached the
    // clipboard.
    form->TextinZwishenablage1->Action()->trigger();
    EXPECT_EQ(clipboard->text(), QStringLiteral("Fett und kursiv"));
    EXPECT_FALSE(clipboard->mimeData()->hasHtml()) << "without its formatting";

    QTextCursor sel = form->RichEdit1->Editor()->textCursor();
    // In "Fett und kursiv", offsets 5 to 8 cover u, n and d. The space is at offset 4.
    sel.setPosition(5);
    sel.setPosition(8, QTextCursor::KeepAnchor);
    form->RichEdit1->Editor()->setTextCursor(sel);
    form->MarkiertenTextinZwishenablageeinfgen1->Action()->trigger();
    EXPECT_EQ(clipboard->text(), QStringLiteral("und"));

    sel.clearSelection();
    form->RichEdit1->Editor()->setTextCursor(sel);
    // Filling the clipboard first means that finding it empty afterwards proves the action wrote
    // to it.
    clipboard->setText(QStringLiteral("vorher"));
    form->MarkiertenTextinZwishenablageeinfgen1->Action()->trigger();
    EXPECT_TRUE(clipboard->text().isEmpty()) << "an empty selection empties the clipboard";
    EXPECT_EQ(form->StatusBar1->Panels(0)->Text(), status);
    EXPECT_EQ(form->RichEdit1->Text(), QStringLiteral("Fett und kursiv")) << "the view is unchanged";
}

TEST_F(MainWindowTest, TextViewMenuCopiesPlainTextWithLineFeedsAndTheSelection)
{
    writeText("a-crlf.txt", "eins\r\nzwei\r\ndrei");
    writeText("b-cr.txt", "eins\rzwei\r");
    openWindow();
    form->FilterComboBox1->Select(4);
    QClipboard* clipboard = QGuiApplication::clipboard();
    struct Case {
        int entry;
        const char* text;
        size_t from, to;
        const char* selected;
    };
    // In "eins\nzwei\ndrei", offsets 2 to 7 cover ns, the line feed at 4, and zw at 5 and 6. In
    // the CR file, offsets 5 to 10 cover zwei and its line feed at 9, so each CR counts as one
    // position.
    const Case cases[] = {
        {0, "eins\nzwei\ndrei", 2, 7, "ns\nzw"},
        {1, "eins\nzwei\n", 5, 10, "zwei\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        show(form, c.entry);
        const QString status = form->StatusBar1->Panels(0)->Text();
        form->TextinZwishenablage1->Action()->trigger();
        EXPECT_EQ(clipboard->text(), QString::fromUtf8(c.text));
        form->RichEdit1->PlainView()->setSelection(c.from, c.to);
        form->MarkiertenTextinZwishenablageeinfgen1->Action()->trigger();
        EXPECT_EQ(clipboard->text(), QString::fromUtf8(c.selected));
        // Passing the same start and end gives an empty selection.
        form->RichEdit1->PlainView()->setSelection(c.to, c.to);
        form->MarkiertenTextinZwishenablageeinfgen1->Action()->trigger();
        EXPECT_TRUE(clipboard->text().isEmpty()) << "an empty selection empties the clipboard";
        EXPECT_EQ(form->StatusBar1->Panels(0)->Text(), status);
    }
}

TEST_F(MainWindowTest, TextViewOutOfMemoryShowsTheMessageAndTheProgramGoesOn)
{
    // A file of 4 MiB (4194304 bytes), well above the 1 MiB point from which allocations are made
    // to fail.
    writeText("a-big.txt", std::string(4u << 20, 'x'));
    writeText("b-small.txt", "klein");
    openWindow();
    form->FilterComboBox1->Select(4);
    // The small file is shown first so the view holds text that the failed open must clear.
    show(form, 1);
    testsupport::failAllocationsFrom(1u << 20);  // the view's window of the file
    show(form, 0);
    // The allocation limit is reset before the checks, so the rest of the test can allocate
    // normally.
    testsupport::failAllocationsFrom(0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], QStringLiteral("Zu wenig Arbeitsspeicher."));
    EXPECT_TRUE(form->RichEdit1->Visible());
    EXPECT_TRUE(form->RichEdit1->Text().isEmpty());
    // The program keeps working: the small file shows again, and then the big one opens in full
    // with no further message.
    show(form, 1);
    EXPECT_EQ(form->RichEdit1->Text(), QStringLiteral("klein"));
    show(form, 0);
    EXPECT_EQ(form->RichEdit1->Text().size(), qsizetype(4u << 20));
    EXPECT_EQ(errors.size(), 1u);
}
