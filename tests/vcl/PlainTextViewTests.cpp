// The rich edit's view of plain text: what it paints, how the caret and the
// selection move under the keyboard and the mouse, what it copies, and what
// a hostile file costs it.
#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"
#include "vcl/private/PlainTextView.h"

#include "tests/support/AllocationProbe.h"
#include "tests/support/TextSources.h"
#include "vcl/SysUtils.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace vcl;

namespace {

// Drives a read-only rich edit through its plain-text view with synthetic keys, clicks, drags and
// wheel turns, then checks caret, anchor, scroll bars, clipboard, grabbed viewport pixels and the
// view's painted and measured counters. Each test builds a fresh View fixture, loads bytes or a
// pattern source, and for most checks waits until background indexing has finished. Pixel helpers
// reduce a grab to the columns that hold dark pixels, so painting is checked by position rather
// than by glyph shapes. The later tests use sources of hundreds of megabytes up to 64 GiB to cover
// early returns from a load, a growing index, stopping it, read errors and files that change
// underneath.
std::span<const uint8_t> bytesOf(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// A view as the main window holds it, shown, in a window with its own font.
struct View {
    // The form is a member, so every View builds and shows a fresh window; edit points into it and
    // is created with the form as both owner and parent.
    TForm window{nullptr};
    TRichEdit* edit;

    View()
    {
        // The font is set on the window before the edit exists; the tests never assume its metrics
        // but read them back from the view's font.
        window.SetFont(QStringLiteral("MS Sans Serif"), 11);
        window.SetBounds(0, 0, 540, 290);
        edit = new TRichEdit(&window);
        edit->SetParent(&window);
        // The viewport's size follows from these bounds and the scroll bars, so tests read
        // port()->width() and height() rather than fixed numbers.
        edit->SetBounds(10, 7, 510, 260);
        edit->SetReadOnly(true);
        // Without word wrap each file line stays on one screen row, which the horizontal scrolling
        // and line-count checks depend on.
        edit->SetWordWrap(false);
        edit->SetScrollBars(ssBoth, false);
        window.Show();
        // Waiting for exposure puts the window on screen before any grab or synthetic mouse event.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.Widget()));
    }
    PlainTextView* view() const { return edit->PlainView(); }
    // The viewport receives mouse and wheel events and is what shot() grabs.
    QWidget* port() const { return view()->viewport(); }
    // Loads and waits until the rest of the text is indexed.
    void load(std::string_view content)
    {
        // LoadFromBytes can return while the rest is still being indexed, as the windowed copy
        // test shows, so the wait follows it.
        edit->LoadFromBytes(bytesOf(content));
        waitIndexed();
    }
    // Unlike the string overload this returns at once and leaves indexing running, which the
    // background tests need to observe.
    void load(std::shared_ptr<const formats::TextSource> source) { view()->load(std::move(source)); }
    void waitIndexed() const
    {
        // Polls every 5 ms for at most 12000 rounds, about 60 seconds, before the assertion fails.
        for (int i = 0; i < 12000 && view()->indexing(); ++i) QTest::qWait(5);
        ASSERT_FALSE(view()->indexing());
    }
    // What the view paints, without the caret.
    QImage shot() const
    {
        // Without focus no caret is drawn, so two grabs of the same state compare equal; RGB32
        // makes pixel() comparable with QColor::rgb().
        view()->clearFocus();
        return port()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // Lines are taken to be exactly this many integer pixels apart; the row arithmetic in the
    // tests relies on it.
    int lineHeight() const { return QFontMetrics(view()->font()).height(); }
    // The middle of the cell boundary before `pos`, where a click puts the caret.
    QPoint at(size_t pos) const { return view()->pointOf(pos) + QPoint(1, lineHeight() / 2); }
    // Keys go to the view widget itself, not to its viewport or to the edit.
    void key(int key, Qt::KeyboardModifiers mods = {}) const { QTest::keyClick(view(), Qt::Key(key), mods); }
};

// Anti-aliased glyph edges count as ink only when they are darker than mid grey.
bool dark(QRgb px) { return qGray(px) < 128; }

// The columns of rows [top, bottom) that hold ink.
std::vector<int> inkColumns(const QImage& img, int top, int bottom)
{
    // Scans column by column and stops each column at its first dark pixel, so every x appears at
    // most once and the result is ascending; rows outside the image are clamped away, and an empty
    // band gives an empty vector.
    std::vector<int> out;
    for (int x = 0; x < img.width(); ++x)
        for (int y = std::max(0, top); y < std::min(bottom, img.height()); ++y)
            if (dark(img.pixel(x, y))) {
                out.push_back(x);
                break;
            }
    return out;
}

bool inkInRows(const QImage& img, int top, int bottom) { return !inkColumns(img, top, bottom).empty(); }

// repeat("\r\n", 3) gives "\r\n\r\n\r\n"; it builds long mixed lines and files made only of line
// ends.
std::string repeat(std::string_view s, size_t times)
{
    std::string out;
    for (size_t i = 0; i < times; ++i) out += s;
    return out;
}

TEST(PlainTextView, ALineScrolledToTheRightShowsTheCharactersThatStandThere)
{
    // Far along the first line, past several thousand characters of every
    // kind of width, stands "MMMM" between spaces; the second line has ink
    // only near its start.
    struct Case {
        const char* name;
        std::string before;  // UTF-8
    };
    // Each prefix is several thousand units wide: plain spaces, a mix of one- to four-byte UTF-8
    // sequences with tabs and a control byte, or NUL bytes.
    const Case cases[] = {
        {"spaces", std::string(12000, ' ')},
        {"letters, umlauts, tabs, NULs and a pair", repeat("ab\tc\xC3\xA4\xC3\xB6 \x01\xF0\x9F\x98\x80x\xE2\x82\xAC", 900) +
                                                         std::string(600, ' ')},
        {"a line of NULs", std::string(9000, '\0') + std::string(600, ' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View v;
        // The 600 spaces after the marker give the horizontal range room to put the marker 200 px
        // from the left, while the second line "xx" sits near x = kMargin and is scrolled out of
        // view.
        v.load(c.before + "MMMM" + std::string(600, ' ') + "\nxx");
        PlainTextView* view = v.view();
        // Positions are in the view's UTF-16 units; indexOf gives size_t(-1) when the marker is
        // missing.
        const size_t marker = view->text().indexOf(QStringLiteral("MMMM"));
        ASSERT_NE(marker, size_t(-1));
        // Measured before scrolling and with the margin removed, markerX is the marker's distance
        // from the text's start in pixels, the unit the horizontal bar uses.
        const int markerX = view->pointOf(marker).x() - PlainTextView::kMargin;  // at scroll 0
        view->horizontalScrollBar()->setValue(markerX - 200);
        ASSERT_EQ(view->horizontalScrollBar()->value(), markerX - 200) << "within the range";
        const int left = view->pointOf(marker).x(), right = view->pointOf(marker + 4).x();
        // After scrolling by markerX - 200, the marker's left boundary must land at kMargin + 200,
        // within a pixel.
        EXPECT_NEAR(left, PlainTextView::kMargin + 200, 1);

        const QImage img = v.shot();
        const int h = v.lineHeight(), top = PlainTextView::kMargin;
        const std::vector<int> ink = inkColumns(img, top, top + h);
        ASSERT_FALSE(ink.empty()) << "the marker is painted";
        // Spaces paint no ink, so all ink on the first row must lie between the marker's two
        // boundaries, give or take a pixel.
        EXPECT_GE(ink.front(), left - 1);
        EXPECT_LE(ink.back(), right + 1);
        const QFontMetricsF fm(view->font());
        // Side bearings make the ink narrower than the advance, hence the 4 px tolerance.
        EXPECT_NEAR(ink.back() - ink.front() + 1, fm.horizontalAdvance(QStringLiteral("MMMM")), 4)
            << "as wide as the marker";
        EXPECT_FALSE(inkInRows(img, top + h, top + 2 * h)) << "the second line's start is scrolled away";
        // Only the all-space prefix has a width Qt can measure directly: 12000 spaces as one
        // string, within 2 px of where the view put the marker.
        if (c.before[0] == ' ') {
            EXPECT_NEAR(markerX, fm.horizontalAdvance(QString(12000, QLatin1Char(' '))), 2)
                << "where Qt's metrics put it";
        }
        // The line holds over 12000 characters, so this bound shows that painting is limited to
        // the visible part.
        EXPECT_LT(view->counters().painted, 4000u) << "only what is on screen";
    }
}

TEST(PlainTextView, TheLastLineIsReachedByCtrlEndAndByTheScrollBar)
{
    std::string file;
    // 5000 CR LF lines, then a last line of 3000 spaces and "ende" with no line end, so the file
    // has 5001 lines and its end lies far to the right.
    for (int i = 0; i < 5000; ++i) file += "line " + std::to_string(i) + "\r\n";
    file += std::string(3000, ' ') + "ende";
    View v;
    v.load(file);
    PlainTextView* view = v.view();
    QScrollBar* vbar = view->verticalScrollBar();
    QScrollBar* hbar = view->horizontalScrollBar();
    const int h = v.lineHeight();

    // Ctrl+End must move both ends of the selection to length() and scroll both ways until the
    // caret is visible.
    v.key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view->caret(), view->length());
    EXPECT_EQ(view->anchor(), view->length());
    EXPECT_EQ(vbar->value(), vbar->maximum());
    EXPECT_GT(hbar->value(), 0) << "the caret at the end of the long last line is in view";
    // The caret's cell must lie inside the viewport: its whole line height fits vertically and its
    // x is on screen.
    const QPoint end = view->pointOf(view->length());
    EXPECT_GE(end.y(), 0);
    EXPECT_LE(end.y() + h, v.port()->height());
    EXPECT_GE(end.x(), 0);
    EXPECT_LT(end.x(), v.port()->width());
    const QImage last = v.shot();
    const std::vector<int> ink = inkColumns(last, end.y(), end.y() + h);
    ASSERT_FALSE(ink.empty()) << "the last line is painted";
    // The last ink on the caret's row belongs to "ende", which ends where the caret stands.
    EXPECT_LE(ink.back(), end.x() + 1);
    EXPECT_FALSE(inkInRows(last, end.y() + h, last.height())) << "nothing below the last line";

    // Ctrl+Home returns caret and both scroll bars to the origin.
    v.key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view->caret(), 0u);
    EXPECT_EQ(vbar->value(), 0);
    EXPECT_EQ(hbar->value(), 0);

    // The scroll bar's end shows the last line at the bottom, the one before above it.
    vbar->setValue(vbar->maximum());
    const QPoint lastLine = view->pointOf(view->length());
    // (y - kMargin) / h counts the lines shown above the last one. Example: with kMargin 2, h 16
    // and the last line at y 242, 15 lines are above it, so of 5001 lines the first visible one is
    // 5001 - 15 - 1 = 4985.
    EXPECT_EQ(view->firstVisibleLine(), view->lineCount() - (lastLine.y() - PlainTextView::kMargin) / h - 1);
    EXPECT_LE(lastLine.y() + h, v.port()->height());
    const QImage bottom = v.shot();
    EXPECT_TRUE(inkInRows(bottom, lastLine.y() - h, lastLine.y())) << "line 4999";
    // Scrolled fully right, the last line's row shows its "ende".
    hbar->setValue(hbar->maximum());
    EXPECT_TRUE(inkInRows(v.shot(), lastLine.y(), lastLine.y() + h)) << "the end of the last line";
}

TEST(PlainTextView, KeysMoveTheCaretAndShiftExtendsTheSelection)
{
    // Lines of one character, so that columns line up in any font; a
    // surrogate pair on the last line.
    const std::string file = "xxxxxxxx\nxxx\nxxxxxxxx\nab cd_e  fg\n\xF0\x9F\x98\x80z";
    // Line starts: eight x plus a line end give l1 = 9, three more plus one give l2 = 13, eight
    // plus one give l3 = 22, and the 11 characters of the word line plus one give l4 = 34; a
    // surrogate pair and z follow, so length() is l4 + 3 = 37.
    const size_t l1 = 9, l2 = 13, l3 = 22, l4 = 34;
    using K = Qt::Key;
    struct Step {
        int key;
        Qt::KeyboardModifiers mods = {};
    };
    struct Case {
        const char* name;
        size_t from;
        std::vector<Step> keys;
        size_t anchor, caret;
    };
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
    // Down from column 6 clamps to the end of the three-character line, yet a second Down lands on
    // column 6 again, so the wanted column is remembered; Ctrl+Right stops at the next word start
    // after the blanks and counts the underscore as part of a word; the whole file fits one page,
    // so PageDown reaches the last line at column 0.
    const Case cases[] = {
        {"Right", 0, {{K::Key_Right}}, 1, 1},
        {"Left at the start stays", 0, {{K::Key_Left}}, 0, 0},
        {"Right over a line end", 8, {{K::Key_Right}}, l1, l1},
        {"Shift+Right extends", 2, {{K::Key_Right, shift}, {K::Key_Right, shift}}, 2, 4},
        {"Right collapses a selection to its end", 4, {{K::Key_Left, shift}, {K::Key_Left, shift}, {K::Key_Right}}, 4, 4},
        {"Left collapses it to its start", 2, {{K::Key_Right, shift}, {K::Key_Right, shift}, {K::Key_Left}}, 2, 2},
        {"End", 3, {{K::Key_End}}, 8, 8},
        {"Home", l2 + 5, {{K::Key_Home}}, l2, l2},
        {"Shift+End", l1 + 1, {{K::Key_End, shift}}, l1 + 1, l1 + 3},
        {"Ctrl+End", 3, {{K::Key_End, ctrl}}, l4 + 3, l4 + 3},
        {"Ctrl+Shift+Home", l3 + 2, {{K::Key_Home, ctrl | shift}}, l3 + 2, 0},
        {"Down to a shorter line ends there", 6, {{K::Key_Down}}, l1 + 3, l1 + 3},
        {"Down twice keeps the column", 6, {{K::Key_Down}, {K::Key_Down}}, l2 + 6, l2 + 6},
        {"Up", l2 + 2, {{K::Key_Up}}, l1 + 2, l1 + 2},
        {"Up on the first line stays", 2, {{K::Key_Up}}, 2, 2},
        {"Down on the last line stays", l4 + 2, {{K::Key_Down}}, l4 + 2, l4 + 2},
        {"Shift+Down", 1, {{K::Key_Down, shift}}, 1, l1 + 1},
        {"Ctrl+Right to the next word", l3, {{K::Key_Right, ctrl}}, l3 + 3, l3 + 3},
        {"Ctrl+Right over an underscore word", l3 + 3, {{K::Key_Right, ctrl}}, l3 + 9, l3 + 9},
        {"Ctrl+Left to the word's start", l3 + 5, {{K::Key_Left, ctrl}}, l3 + 3, l3 + 3},
        {"Ctrl+Left over blanks", l3 + 9, {{K::Key_Left, ctrl}}, l3 + 3, l3 + 3},
        {"a pair is one step right", l4, {{K::Key_Right}}, l4 + 2, l4 + 2},
        {"a pair is one step left", l4 + 2, {{K::Key_Left}}, l4, l4},
        {"Ctrl+A selects all", l2, {{K::Key_A, ctrl}}, 0, l4 + 3},
        {"PageDown goes to the last line", 0, {{K::Key_PageDown}}, l4, l4},
        {"PageUp goes to the first", l3, {{K::Key_PageUp}}, 0, 0},
        {"typing changes nothing", 3, {{K::Key_A}, {K::Key_Backspace}, {K::Key_Delete}, {K::Key_Return}, {K::Key_V, ctrl}},
         3, 3},
    };
    View v;
    v.load(file);
    PlainTextView* view = v.view();
    const QString text = view->text();
    ASSERT_EQ(view->length(), l4 + 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a collapsed selection at from on the same view, so earlier cases
        // cannot leak into it.
        view->setSelection(c.from, c.from);
        for (const Step& s : c.keys) v.key(s.key, s.mods);
        EXPECT_EQ(view->anchor(), c.anchor);
        EXPECT_EQ(view->caret(), c.caret);
        // No key, Backspace, Delete, Return and Ctrl+V included, may change the text.
        EXPECT_EQ(view->text(), text);
    }
}

TEST(PlainTextView, PagesMoveByTheLinesInView)
{
    std::string file;
    // 200 lines of "x" and a line end, so line n starts at offset 2n and the file ends in an empty
    // line.
    for (int i = 0; i < 200; ++i) file += "x\n";
    View v;
    v.load(file);
    PlainTextView* view = v.view();
    // pageStep is the number of lines the viewport shows; more than five keeps the checks
    // meaningful.
    const int page = view->verticalScrollBar()->pageStep();
    ASSERT_GT(page, 5);
    v.key(Qt::Key_PageDown);
    // PageDown moves the caret down one page of lines and scrolls that line to the top.
    EXPECT_EQ(view->lineOf(view->caret()), page);
    EXPECT_EQ(view->firstVisibleLine(), page);
    v.key(Qt::Key_PageDown, Qt::ShiftModifier);
    EXPECT_EQ(view->lineOf(view->caret()), 2 * page);
    // Shift keeps the anchor where the first PageDown left it, the start of line page at offset 2
    // * page, e.g. 30 for a page of 15.
    EXPECT_EQ(view->anchor(), size_t(2 * page));
    v.key(Qt::Key_PageUp);
    EXPECT_EQ(view->lineOf(view->caret()), page);
    // PageUp without Shift collapses the selection onto the caret, which moves back one page.
    EXPECT_EQ(view->anchor(), view->caret());
    EXPECT_LE(view->firstVisibleLine(), page);
}

TEST(PlainTextView, TheMouseSelectsByPressDragShiftClickAndDoubleClick)
{
    View v;
    // Offsets: "alpha" 0-4, "beta" 6-9, "gamma" 11-15, a line end at 16, "second" 17-22, "line"
    // 24-27, a line end at 28, "third" 29-33, so length() is 34.
    v.load("alpha beta gamma\nsecond line\nthird");
    PlainTextView* view = v.view();
    QWidget* port = v.port();

    QTest::mouseClick(port, Qt::LeftButton, {}, v.at(3));
    EXPECT_EQ(view->anchor(), 3u);
    EXPECT_EQ(view->caret(), 3u);

    QTest::mousePress(port, Qt::LeftButton, {}, v.at(2));
    QTest::mouseMove(port, v.at(5));
    QTest::mouseMove(port, v.at(20));
    // Dragging from 2 to 20 selects units 2 to 19: the rest of the first line, its line end and
    // "sec".
    QTest::mouseRelease(port, Qt::LeftButton, {}, v.at(20));
    EXPECT_EQ(view->anchor(), 2u);
    EXPECT_EQ(view->caret(), 20u);
    EXPECT_EQ(v.edit->SelText(), QStringLiteral("pha beta gamma\nsec"));

    // Shift+click moves only the caret; the anchor stays at 2, which leaves "pha be" selected.
    QTest::mouseClick(port, Qt::LeftButton, Qt::ShiftModifier, v.at(8));
    EXPECT_EQ(view->anchor(), 2u);
    EXPECT_EQ(view->caret(), 8u);

    // A right click leaves the selection for the context menu to copy.
    QTest::mouseClick(port, Qt::RightButton, {}, v.at(14));
    EXPECT_EQ(v.edit->SelText(), QStringLiteral("pha be"));

    // A double click selects the word, or the run of blanks, under it.
    struct Word {
        size_t inside;
        const char* selected;
    };
    for (const Word& w : {Word{8, "beta"}, Word{0, "alpha"}, Word{19, "second"}, Word{29, "third"}}) {
        SCOPED_TRACE(w.selected);
        // Two pixels right of the boundary puts the point inside the character at inside, e.g. the
        // t of "beta" at 8 or the c of "second" at 19.
        const QPoint p = v.at(w.inside) + QPoint(2, 0);
        // The press and release before mouseDClick stand for the first click of a real double
        // click.
        QTest::mousePress(port, Qt::LeftButton, {}, p);
        QTest::mouseRelease(port, Qt::LeftButton, {}, p);
        QTest::mouseDClick(port, Qt::LeftButton, {}, p);
        QTest::mouseRelease(port, Qt::LeftButton, {}, p);
        EXPECT_EQ(v.edit->SelText(), QString::fromUtf8(w.selected));
    }

    // Past the text's end and below the last line the caret goes to the end.
    QTest::mouseClick(port, Qt::LeftButton, {}, QPoint(port->width() - 5, port->height() - 5));
    // The bottom-right corner lies past the end of the short last line and below it.
    EXPECT_EQ(view->caret(), view->length());
}

TEST(PlainTextView, DraggingPastTheEdgeScrollsOn)
{
    std::string file;
    for (int i = 0; i < 500; ++i) file += "line " + std::to_string(i) + "\n";
    View v;
    v.load(file);
    PlainTextView* view = v.view();
    QWidget* port = v.port();
    QTest::mousePress(port, Qt::LeftButton, {}, v.at(2));
    // The mouse stays 30 px below the viewport with no further move events, so any scrolling comes
    // from the view while the button is held; the loop waits at most 2 seconds.
    QTest::mouseMove(port, QPoint(40, port->height() + 30));
    for (int i = 0; i < 100 && view->firstVisibleLine() < 3; ++i) QTest::qWait(20);
    QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(40, port->height() + 30));
    EXPECT_GE(view->firstVisibleLine(), 3) << "the view scrolls while the mouse is below it";
    EXPECT_EQ(view->anchor(), 2u);
    // The caret follows the scrolled view to a line below the first visible one, while the anchor
    // stays at the press.
    EXPECT_GT(view->lineOf(view->caret()), view->firstVisibleLine());
    const int scrolled = view->firstVisibleLine();
    // 150 ms after the release the first visible line must not have moved.
    QTest::qWait(150);
    EXPECT_EQ(view->firstVisibleLine(), scrolled) << "and stops with the release";
}

TEST(PlainTextView, WheelScrollsTheLines)
{
    std::string file;
    for (int i = 0; i < 500; ++i) file += "x\n";
    View v;
    v.load(file);
    // An angle delta of -120 is one notch downward, which scrolls by
    // QApplication::wheelScrollLines() lines.
    QWheelEvent down(QPointF(20, 20), QPointF(v.port()->mapToGlobal(QPoint(20, 20))), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(v.port(), &down);
    EXPECT_EQ(v.view()->firstVisibleLine(), QApplication::wheelScrollLines());
}

TEST(PlainTextView, CopiesAreTheTextWithEachLineEndAsLineFeed)
{
    struct Case {
        const char* name;
        std::string file;
        const char* text;      // UTF-8
        size_t from, to;       // a selection
        const char* selected;  // UTF-8
    };
    // Positions count each line end as one unit whatever its bytes: in the CR LF case "one\n" is
    // 0-3, so 4 to 14 takes "two\nthree\n"; in the UTF-8 case the four-byte character takes units
    // 5 and 6, so 3 to 7 ends just after it.
    const Case cases[] = {
        {"LF", "one\ntwo\nthree", "one\ntwo\nthree", 2, 9, "e\ntwo\nt"},
        {"CR", "one\rtwo\rthree", "one\ntwo\nthree", 2, 9, "e\ntwo\nt"},
        {"CR LF", "one\r\ntwo\r\nthree\r\n", "one\ntwo\nthree\n", 4, 14, "two\nthree\n"},
        {"empty lines", "\r\n\n\r", "\n\n\n", 1, 3, "\n\n"},
        {"UTF-8", "gr\xC3\xBC\xC3\x9F\r\n\xF0\x9F\x98\x80!", "grüß\n\xF0\x9F\x98\x80!", 3, 7, "ß\n\xF0\x9F\x98\x80"},
        {"a no-break space as a space, as the rich edit's text", "a\xA0" "b", "a b", 0, 3, "a b"},
        {"NULs and controls", std::string("a\0b\x01\x1f", 5), nullptr, 1, 3, nullptr},
    };
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View v;
        v.load(c.file);
        ASSERT_TRUE(v.edit->ShowsPlainText());
        // A null text or selection means the file's bytes read as Latin-1 and a plain mid() of
        // them, so NULs and control bytes pass through unchanged.
        const QString text = c.text ? QString::fromUtf8(c.text) : QString::fromLatin1(c.file.data(), qsizetype(c.file.size()));
        const QString selected = c.selected ? QString::fromUtf8(c.selected) : text.mid(qsizetype(c.from), qsizetype(c.to - c.from));
        EXPECT_EQ(v.edit->Text(), text);
        EXPECT_EQ(v.edit->SelText(), QString()) << "nothing is selected after a load";
        v.view()->setSelection(c.from, c.to);
        EXPECT_EQ(v.edit->SelText(), selected);
        // The clipboard is set first so that a copy which does not happen leaves a value that can
        // be told apart.
        clipboard->setText(QStringLiteral("vorher"));
        v.key(Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(clipboard->text(), selected) << "Ctrl+C";
        // Swapping anchor and caret must select the same units.
        v.view()->setSelection(c.to, c.from);
        EXPECT_EQ(v.edit->SelText(), selected) << "either way round";
        v.key(Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(v.edit->SelText(), text);
        v.key(Qt::Key_Insert, Qt::ControlModifier);
        EXPECT_EQ(clipboard->text(), text) << "Ctrl+Insert";
        // With a collapsed selection Ctrl+C must leave the full text that Ctrl+Insert put on the
        // clipboard.
        v.view()->setSelection(1, 1);
        v.key(Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(clipboard->text(), text) << "an empty selection copies nothing";
    }
}

TEST(PlainTextView, SelectionIsPaintedInTheHighlightColours)
{
    View v;
    // Spaces at 0-4, eight M at 5-12, spaces at 13-17, a line end at 18 and "next" at 19-22; the
    // selection 3 to 9 covers two spaces and four letters.
    v.load("     MMMMMMMM     \nnext");
    PlainTextView* view = v.view();
    view->setSelection(3, 9);
    const QImage img = v.shot();
    const QPalette pal = view->palette();
    const QRgb highlight = pal.color(QPalette::Highlight).rgb(), base = pal.color(QPalette::Base).rgb();
    // The row just below the line's top is sampled, where each pixel is expected to be pure
    // highlight or pure base.
    const int y = PlainTextView::kMargin + 1;
    const int x3 = view->pointOf(3).x(), x9 = view->pointOf(9).x();
    EXPECT_EQ(img.pixel(x3 + 1, y), highlight) << "over the selected spaces";
    EXPECT_EQ(img.pixel(x9 - 2, y), highlight);
    EXPECT_EQ(img.pixel(x3 - 2, y), base) << "before the selection";
    EXPECT_EQ(img.pixel(x9 + 2, y), base) << "after it";
    // The selected letters drawn over the highlight, the others in the text colour.
    auto count = [&](int from, int to, auto&& wanted) {
        int n = 0;
        for (int x = from; x < to; ++x)
            for (int yy = PlainTextView::kMargin; yy < PlainTextView::kMargin + v.lineHeight(); ++yy)
                n += wanted(img.pixel(x, yy));
        return n;
    };
    const int x5 = view->pointOf(5).x(), x13 = view->pointOf(13).x();
    // Inside the selected letters some pixels must differ from the highlight, so the glyphs are
    // drawn on top of it; after the selection the letters are dark and none of their pixels is
    // highlight.
    EXPECT_GT(count(x5 + 1, x9 - 1, [&](QRgb px) { return px != highlight; }), 4) << "selected letters";
    EXPECT_GT(count(x9 + 1, x13, dark), 4) << "letters after the selection";
    EXPECT_EQ(count(x9 + 1, x13, [&](QRgb px) { return px == highlight; }), 0);

    // A selection over a line end marks the line's end too.
    view->setSelection(15, 21);
    // 15 to 21 crosses the line end at 18; the pixel just right of pointOf(18) lies in that line
    // end's cell.
    const QImage across = v.shot();
    EXPECT_EQ(across.pixel(view->pointOf(18).x() + 1, y), highlight);
}

TEST(PlainTextView, ControlCharactersAreBoxesOfOneWidth)
{
    View v;
    // Four control bytes, two line-separating characters in UTF-8 and a bar make seven units.
    v.load(std::string("\0\x01\x1f\x7f", 4) + "\xC2\x85\xE2\x80\xA8|");  // the last two are U+0085 and U+2028, in UTF-8
    PlainTextView* view = v.view();
    ASSERT_EQ(view->length(), 7u);
    const QImage img = v.shot();
    const std::vector<int> ink = inkColumns(img, PlainTextView::kMargin, PlainTextView::kMargin + v.lineHeight());
    // The first box's width is the one all six must share; at least 4 px keeps each box visible.
    const int width = view->pointOf(1).x() - view->pointOf(0).x();
    EXPECT_GE(width, 4);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(view->pointOf(i + 1).x() - view->pointOf(i).x(), width);
        const int left = view->pointOf(i).x();
        EXPECT_TRUE(std::any_of(ink.begin(), ink.end(), [&](int x) { return x >= left && x < left + width; }))
            << "a visible box";
    }
    // Text() keeps the control bytes and U+0085 as they are but writes U+2028 as a line feed.
    EXPECT_EQ(v.edit->Text(), QString::fromUtf8("\0\x01\x1f\x7f\xC2\x85\n|", 8)) << "U+2028 copied as a line end";
}

TEST(PlainTextView, AHostileFileCostsItsTextAndWhatIsOnScreen)
{
    struct Case {
        const char* name;
        std::string file;
        int lines;
    };
    // Every line end starts a new line, so 4 Mi LF give 4 Mi + 1 lines and 2 Mi CR LF pairs give 2
    // Mi + 1; files without line ends are one line.
    const Case cases[] = {
        {"4 MB of line ends", std::string(4u << 20, '\n'), (4 << 20) + 1},
        {"4 MB of CR LF", repeat("\r\n", 2u << 20), (2 << 20) + 1},
        {"4 MB of NULs", std::string(4u << 20, '\0'), 1},
        {"one line of 32 MB", std::string(32u << 20, 'x'), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View v;
        PlainTextView* view = v.view();
        // Allocation and view counters are reset after the View is built, so only the load and the
        // first paint are counted.
        testsupport::resetAllocationCounts();
        view->resetCounters();
        v.load(c.file);
        v.shot();
        // Peak held memory may be at most seven times the file, e.g. 28 MiB for a 4 MiB file.
        EXPECT_LE(testsupport::peakHeldBytes(), 7 * c.file.size()) << "the text and a line table";
        EXPECT_EQ(view->lineCount(), c.lines);
        // measured equals length(), so the load measures each unit's width exactly once.
        EXPECT_EQ(view->counters().measured, view->length()) << "each character measured once";
        EXPECT_LT(view->counters().painted, 20000u) << "and only those on screen painted";

        // The second phase must reuse those measurements: jumping to the end, back to a line start
        // and extending by one unit may paint but measure nothing.
        view->resetCounters();
        view->setFocus();
        v.key(Qt::Key_End, Qt::ControlModifier);
        EXPECT_EQ(view->caret(), view->length());
        EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
        v.shot();
        v.key(Qt::Key_Home);
        v.key(Qt::Key_Right, Qt::ShiftModifier);
        v.shot();
        EXPECT_LT(view->counters().painted, 40000u);
        EXPECT_EQ(view->counters().measured, 0u) << "moving measures nothing anew";
        // Text() has exactly as many units as length() reports.
        EXPECT_EQ(v.edit->Text().size(), qsizetype(view->length()));
    }
}

TEST(PlainTextView, RunningOutOfMemoryWhileLoadingLeavesTheViewEmpty)
{
    View v;
    v.load("before");
    const std::string big(4u << 20, 'x');
    // The 4 MiB load must give up with bad_alloc and leave an empty view of one line instead of
    // the earlier "before", and a later load must still work.
    testsupport::failAllocationsFrom(1u << 20);
    EXPECT_THROW(v.load(big), std::bad_alloc);
    testsupport::failAllocationsFrom(0);
    EXPECT_TRUE(v.edit->ShowsPlainText());
    EXPECT_EQ(v.edit->Text(), QString());
    EXPECT_EQ(v.view()->lineCount(), 1);
    v.shot();
    v.load("after");
    EXPECT_EQ(v.edit->Text(), QStringLiteral("after"));
}

TEST(PlainTextView, RtfStaysInTheEditorAndPlainTextReturnsToTheView)
{
    View v;
    // Input that starts with an RTF header goes to the rich editor, which hides the view and
    // empties its plain text.
    v.load("{\\rtf1 {\\b rich}\\par}");
    EXPECT_FALSE(v.edit->ShowsPlainText());
    EXPECT_TRUE(v.edit->Editor()->isVisible());
    EXPECT_FALSE(v.view()->isVisible());
    EXPECT_EQ(v.view()->length(), 0u) << "the plain text of before is gone";
    // Plain input shows the view again and empties the editor's document.
    v.load("plain");
    EXPECT_TRUE(v.edit->ShowsPlainText());
    EXPECT_TRUE(v.view()->isVisible());
    EXPECT_TRUE(v.edit->Editor()->toPlainText().isEmpty()) << "the document of before is gone";
    EXPECT_EQ(v.edit->Text(), QStringLiteral("plain"));
    v.edit->Clear();
    EXPECT_EQ(v.edit->Text(), QString());
}

// ---- Files of any size, read in windows ----

// Lines of 16 bytes: "Zeile 0000001\r\n" numbered as they go would need memory; this pattern needs none.
constexpr const char* kLine = "Zeile mit Text\r\n";

TEST(PlainTextView, TheRestIsIndexedInTheBackgroundAndTheScrollBarGrowsWithIt)
{
    // kLine is 16 bytes, so a pattern source of n bytes has n / 16 lines, and the view counts 15
    // units per line because CR LF is one unit.
    const uint64_t size = uint64_t(256) << 20;
    // The last five bytes replace "ext\r\n" of the last line, so the file ends with no line end in
    // "Zeile mit TENDE!", and 256 MiB give exactly 16 Mi lines with no empty line after them.
    auto source = std::make_shared<testsupport::PatternTextSource>(size, kLine, std::map<uint64_t, std::string>{{size - 5, "ENDE!"}});
    View v;
    PlainTextView* view = v.view();
    QScrollBar* vbar = view->verticalScrollBar();
    v.load(source);
    // load() with a source returns while the background index still runs and the line count is
    // below the final one.
    ASSERT_TRUE(view->indexing()) << "the load returns with the file's start";
    EXPECT_LT(view->lineCount(), int64_t(size / 16));
    EXPECT_TRUE(inkInRows(v.shot(), PlainTextView::kMargin, PlainTextView::kMargin + v.lineHeight())) << "the first line shown";
    // Each distinct scroll bar maximum seen while polling is recorded; three or more in ascending
    // order show the range grew in steps.
    std::vector<int> maxima{vbar->maximum()};
    for (int i = 0; i < 12000 && view->indexing(); ++i) {
        QTest::qWait(5);
        if (vbar->maximum() != maxima.back()) maxima.push_back(vbar->maximum());
    }
    ASSERT_FALSE(view->indexing());
    EXPECT_GE(maxima.size(), 3u) << "the range grew as the index did";
    EXPECT_TRUE(std::is_sorted(maxima.begin(), maxima.end()));
    EXPECT_EQ(view->lineCount(), int64_t(size / 16));
    // Once indexing is done the range ends where the last page starts, at lineCount() -
    // pageStep().
    EXPECT_EQ(vbar->maximum(), view->lineCount() - vbar->pageStep());
    EXPECT_EQ(view->counters().measured, view->length()) << "each character measured once";
    v.key(Qt::Key_End, Qt::ControlModifier);
    v.key(Qt::Key_Home, Qt::ShiftModifier);
    // Shift+Home from the end selects the whole last line, which must be the overwritten one.
    EXPECT_EQ(v.edit->SelText(), QStringLiteral("Zeile mit TENDE!")) << "the last line is the file's";
}

TEST(PlainTextView, CtrlEndWhileIndexingKeepsTheCaretAtTheEndAsItGrows)
{
    const uint64_t size = uint64_t(128) << 20;
    // The last four bytes become "Ende", so the file ends in "e" with no line end.
    auto source = std::make_shared<testsupport::PatternTextSource>(size, kLine, std::map<uint64_t, std::string>{{size - 4, "Ende"}});
    View v;
    v.load(source);
    ASSERT_TRUE(v.view()->indexing());
    v.view()->setFocus();
    // Ctrl+End is pressed before indexing ends; the caret must stay at the end while the length
    // grows.
    v.key(Qt::Key_End, Qt::ControlModifier);
    v.waitIndexed();
    EXPECT_EQ(v.view()->caret(), v.view()->length());
    EXPECT_EQ(v.view()->verticalScrollBar()->value(), v.view()->verticalScrollBar()->maximum());
    v.key(Qt::Key_Left, Qt::ShiftModifier);
    // Shift+Left from the end selects only the last character.
    EXPECT_EQ(v.edit->SelText(), QStringLiteral("e"));
}

TEST(PlainTextView, AnotherFileOrTheViewsEndStopsTheIndexWithinAWindow)
{
    // 64 GiB that would take minutes to index.
    const uint64_t huge = uint64_t(64) << 30;
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "the view destroyed" : "another file loaded");
        auto source = std::make_shared<testsupport::PatternTextSource>(huge, kLine);
        auto v = std::make_unique<View>();
        v->load(source);
        // Waits until the worker has read 64 MiB, at most about 10 seconds, so that it is surely
        // busy.
        for (int i = 0; i < 2000 && source->bytesRead < (uint64_t(64) << 20); ++i) QTest::qWait(5);
        ASSERT_GE(source->bytesRead, uint64_t(64) << 20) << "the worker reads on";
        uint64_t stopped = 0;
        if (destroy) {
            v.reset();
            // stopped is taken right after the view is destroyed or the new file is loaded.
            stopped = source->bytesRead;
        } else {
            v->load("kurz\nund klein");
            stopped = source->bytesRead;
            QTest::qWait(200);
            EXPECT_EQ(v->edit->Text(), QStringLiteral("kurz\nund klein")) << "no progress of the old file arrives";
            EXPECT_EQ(v->view()->lineCount(), 2);
        }
        QTest::qWait(100);
        // After another 100 ms the source may have been read at most two more text windows
        // further.
        EXPECT_LE(source->bytesRead, stopped + 2 * formats::kTextWindowBytes) << "the worker has stopped";
    }
}

TEST(PlainTextView, CopiesAcrossWindowsAreExact)
{
    // 3 MB of numbered lines of every kind of line end and character length.
    std::string file;
    QString expected;
    // Lines rotate through LF, CR LF and CR by i % 3 and carry a two-, a three- and a four-byte
    // UTF-8 sequence; expected holds each line with a single line feed, as the view reports it.
    for (int i = 0; file.size() < (3u << 20); ++i) {
        const std::string line = "Zeile " + std::to_string(i) + " \xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";
        const char* ends[] = {"\n", "\r\n", "\r"};
        file += line + ends[i % 3];
        expected += QString::fromUtf8(line) + QLatin1Char('\n');
    }
    View v;
    // LoadFromBytes is called directly rather than through load(), so the next checks run while
    // indexing is still under way.
    v.edit->LoadFromBytes(bytesOf(file));
    PlainTextView* view = v.view();
    ASSERT_TRUE(view->indexing());
    EXPECT_EQ(v.edit->Text(), expected) << "the whole text while the rest is indexed";
    v.waitIndexed();
    ASSERT_EQ(view->length(), size_t(expected.size()));
    QClipboard* clipboard = QGuiApplication::clipboard();
    struct Case {
        size_t from, to;
    };
    // Ranges near both ends, one around 65000 and one spanning a mebibyte cross window boundaries.
    for (const Case& c : {Case{7, size_t(expected.size()) - 3}, Case{65000, 70000}, Case{1000, 1u << 20},
                          Case{size_t(expected.size()) - 100000, size_t(expected.size())}}) {
        SCOPED_TRACE(c.from);
        // The selection is set backwards; want starts at the smaller of anchor and caret and is as
        // long as their difference.
        view->setSelection(c.to, c.from);
        const QString want = expected.mid(qsizetype(view->anchor() < view->caret() ? view->anchor() : view->caret()),
                                          qsizetype(std::max(view->anchor(), view->caret()) - std::min(view->anchor(), view->caret())));
        EXPECT_EQ(v.edit->SelText(), want);
        v.key(Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(clipboard->text(), want) << "Ctrl+C";
    }
}

TEST(PlainTextView, ACopyLargerThanTheClipboardTakesSaysSoInTheView)
{
    // One MiB more than the clipboard's limit, in 16-unit lines of 15 letters and a line feed.
    const uint64_t size = PlainTextView::kClipboardUnits + (uint64_t(1) << 20);
    auto source = std::make_shared<testsupport::PatternTextSource>(size, "abcdefghijklmno\n");
    View v;
    v.load(source);
    v.waitIndexed();
    PlainTextView* view = v.view();
    ASSERT_GT(view->length(), PlainTextView::kClipboardUnits);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("vorher"));
    EXPECT_TRUE(view->notice().isEmpty());

    view->setFocus();
    v.key(Qt::Key_A, Qt::ControlModifier);
    // Select all and copy: the copy is refused and a notice is shown.
    v.key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("vorher")) << "the clipboard keeps what it held";
    EXPECT_EQ(view->notice(), QStringLiteral("Zu viel Text für die Zwischenablage: sie nimmt höchstens 268.435.456 Zeichen."));
    const QImage shown = v.shot();
    const QRgb tip = view->palette().color(QPalette::ToolTipBase).rgb();
    // The notice is painted at the bottom of the viewport on the tooltip background colour.
    EXPECT_EQ(shown.pixel(shown.width() / 2, shown.height() - 3), tip) << "said at the view's bottom";
    // For the oversized selection Text() and SelText() throw EAbort instead of returning.
    EXPECT_THROW(v.edit->Text(), EAbort) << "the menu's copy ends silently";
    EXPECT_THROW(v.edit->SelText(), EAbort);

    // Just what a bound takes is copied; a copy that fits takes the notice away.
    view->setSelection(16, 116);
    // The bound is inclusive: a selection of 100 units fits a bound of 100 but not 99.
    EXPECT_TRUE(view->selectedTextUpTo(100).has_value());
    EXPECT_FALSE(view->selectedTextUpTo(99).has_value());
    // Offset 16 starts the second line, so 16 to 21 takes its first five letters; this copy
    // succeeds and clears the notice.
    view->setSelection(16, 21);
    v.key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("abcde"));
    EXPECT_TRUE(view->notice().isEmpty());
}

TEST(PlainTextView, AReadThatFailsShowsThePlatformsMessage)
{
    // The read error's message, passed through TApplication::ErrorText, must give this text.
    const QString message = QStringLiteral("Stream-Read-Fehler.");
    {
        SCOPED_TRACE("at the start: the load fails");
        auto source = std::make_shared<testsupport::PatternTextSource>(1000, kLine);
        // Reads fail from the first byte, so the load throws EReadError and the earlier "vorher"
        // is gone.
        source->failFrom = 0;
        View v;
        v.load("vorher");
        try {
            v.load(std::shared_ptr<const formats::TextSource>(source));
            ADD_FAILURE() << "no error";
        } catch (const EReadError& e) {
            EXPECT_EQ(TApplication::ErrorText(e.Message), message);
        }
        EXPECT_EQ(v.view()->length(), 0u);
        EXPECT_EQ(v.view()->lineCount(), 1);
    }
    {
        SCOPED_TRACE("while indexing: the index ends there");
        auto source = std::make_shared<testsupport::PatternTextSource>(uint64_t(64) << 20, kLine);
        // Reads fail at 20 MiB, so the index stops there with the notice; 20 MiB of 16-byte lines
        // hold at most 20 MiB × 15/16 = 18.75 MiB units, hence the range 18 MiB to 20 MiB.
        source->failFrom = uint64_t(20) << 20;
        View v;
        v.load(source);
        v.waitIndexed();
        EXPECT_EQ(v.view()->notice(), message);
        EXPECT_LE(v.view()->length(), size_t(20) << 20);
        EXPECT_GT(v.view()->length(), size_t(18) << 20);
    }
    {
        SCOPED_TRACE("once shown: painting, moving and copying");
        auto source = std::make_shared<testsupport::PatternTextSource>(uint64_t(4) << 20, kLine);
        View v;
        v.load(source);
        v.waitIndexed();
        // Reads fail only after indexing: Ctrl+End, Shift+Up and the repaint must read and so set
        // the notice; Ctrl+C then leaves the clipboard as it was.
        source->failFrom = 0;
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->setText(QStringLiteral("vorher"));
        v.view()->setFocus();
        v.key(Qt::Key_End, Qt::ControlModifier);
        v.key(Qt::Key_Up, Qt::ShiftModifier);
        v.shot();
        EXPECT_EQ(v.view()->notice(), message);
        v.key(Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(clipboard->text(), QStringLiteral("vorher"));
        EXPECT_THROW(v.edit->SelText(), EReadError) << "the menu's copy shows it in the error box";
    }
}

TEST(PlainTextView, AFileThatChangesOrShrinksWhileShownKeepsTheViewWhole)
{
    struct Case {
        const char* name;
        std::function<void(testsupport::PatternTextSource&)> change;
    };
    // Each change makes the source differ from what was indexed: shorter, empty, one long line,
    // only line ends, or ending in a cut UTF-8 sequence.
    const Case cases[] = {
        {"cut short", [](testsupport::PatternTextSource& s) { s.shrink(3000); }},
        {"emptied", [](testsupport::PatternTextSource& s) { s.shrink(0); }},
        {"one long line now", [](testsupport::PatternTextSource& s) { s.change("x"); }},
        {"line ends only", [](testsupport::PatternTextSource& s) { s.change("\n"); }},
        {"cut UTF-8", [](testsupport::PatternTextSource& s) { s.change("\xE2\x82"); }},
    };
    for (const Case& c : cases) {
        for (const bool whileIndexing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (whileIndexing ? ", while indexing" : ", once indexed"));
            auto source = std::make_shared<testsupport::PatternTextSource>(uint64_t(8) << 20, "Zeile \xC3\xA4 und\tTab\r\n");
            View v;
            v.load(source);
            if (!whileIndexing) v.waitIndexed();
            // The change comes during or after indexing; waitIndexed then lets any indexing finish
            // before length and line count are recorded.
            c.change(*source);
            v.waitIndexed();
            PlainTextView* view = v.view();
            const size_t length = view->length();
            const int64_t lines = view->lineCount();
            view->setFocus();
            // Each key is pressed once with Ctrl and once with Shift, with a grab after each pair,
            // so the view reads the changed source while moving and painting.
            for (int key : {Qt::Key_End, Qt::Key_PageUp, Qt::Key_Up, Qt::Key_Left}) {
                v.key(key, Qt::ControlModifier);
                v.key(key, Qt::ShiftModifier);
                v.shot();
            }
            QTest::mouseClick(v.port(), Qt::LeftButton, {}, QPoint(100, 50));
            QTest::mouseDClick(v.port(), Qt::LeftButton, {}, QPoint(100, 50));
            v.key(Qt::Key_A, Qt::ControlModifier);
            v.key(Qt::Key_C, Qt::ControlModifier);
            // Moving, clicking and copying must not change the length or the line count, and
            // text() must be as long as length().
            EXPECT_EQ(view->length(), length);
            EXPECT_EQ(view->lineCount(), lines);
            EXPECT_EQ(view->text().size(), qsizetype(length)) << "a text as long as the index says";
        }
    }
}

}  // namespace
