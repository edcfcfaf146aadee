// What the rich edit draws of paragraphs and characters beyond plain text:
// borders and shading, list numbers, leaders and decimal tabs, line heights,
// character effects, right-to-left paragraphs and shapes; as laid out and painted.
#include "tests/support/RtfBuilder.h"
#include "tests/vcl/RichTextFixture.h"

#include <QAbstractTextDocumentLayout>
#include <QLocale>

#include <cmath>

using namespace richtexttest;
using namespace testsupport;

namespace {

// The rows from `top` down to `bottom` that hold ink in the column `x`, as runs.
std::vector<std::pair<int, int>> inkDown(const QImage& img, int x, int top, int bottom)
{
    // Each run is a pair of first row and row count. Rows are clamped to the image, so a range
    // reaching above 0 or past the bottom is cut short. An inked row right after the last run
    // lengthens that run; any other inked row starts a new one. For example, inked rows 5, 6, 7
    // and 10 give {5,3} and {10,1}. A column with no ink gives no runs. The column x itself is not
    // clamped.
    std::vector<std::pair<int, int>> runs;
    for (int y = std::max(top, 0); y < std::min(bottom, img.height()); ++y) {
        if (!inked(img.pixel(x, y))) continue;
        if (!runs.empty() && runs.back().first + runs.back().second == y)
            ++runs.back().second;
        else
            runs.push_back({y, 1});
    }
    return runs;
}

// From a block's top to the next one's: its lines' advance.
double blockHeight(const View& v, const QString& text)
{
    // `find` takes the first match from the document's start, so the text must be unique. The
    // block must have a following block: every measured paragraph in the tests below is followed
    // by another one. The difference of the two tops therefore also counts any spacing between the
    // paragraphs.
    const QTextBlock b = v.doc()->find(text).block();
    QAbstractTextDocumentLayout* layout = v.doc()->documentLayout();
    return layout->blockBoundingRect(b.next()).top() - layout->blockBoundingRect(b).top();
}

TEST(RichEditDrawing, ABottomBorderAloneIsARuleAcrossTheView)
{
    ShownView v;
    // The bordered paragraph has no text, so the rule has to be drawn for an empty paragraph.
    v.load(rtfDocument("\\pard above\\par\\pard\\brdrb\\brdrs\\brdrw15\\brsp20 \\par\\pard below\\par"));
    const QImage shot = v.shot();
    const QRect above = v.at(QStringLiteral("above")), below = v.at(QStringLiteral("below"));
    // One line between the two paragraphs, from the view's left to its right.
    const int x = shot.width() / 2;
    // The scan starts one row below the upper text and stops at the lower text, so no glyph ink is
    // counted.
    const auto lines = inkDown(shot, x, above.bottom() + 1, below.top());
    ASSERT_EQ(lines.size(), 1u);
    const auto along = inkRuns(shot, lines[0].first, 0, shot.width());
    ASSERT_EQ(along.size(), 1u);
    // A tolerance of 6 pixels at each end allows for the view's margins.
    EXPECT_LE(along[0].first, 6);
    EXPECT_GE(along[0].first + along[0].second, shot.width() - 6);
}

TEST(RichEditDrawing, ParagraphsInOneFrameShareItsBordersAndShading)
{
    ShownView v;
    // The test expects colour 1 to be the blue and colour 2 the grey, matching the colours passed
    // in. \brdrw30 is 2 pixels at the 15 twips a pixel used throughout.
    v.load(rtfDocument("\\pard top\\par"
                       "\\pard\\box\\brdrs\\brdrw30\\brdrcf1\\brsp120\\cbpat2 first\\par"
                       "\\pard\\box\\brdrs\\brdrw30\\brdrcf1\\brsp120\\cbpat2 second\\par"
                       "\\pard\\li1440\\ri1440\\box\\brdrdb\\brdrw15\\brsp40\\brdrbtw\\brdrdot\\brdrw15 inner1\\par"
                       "\\pard\\li1440\\ri1440\\box\\brdrdb\\brdrw15\\brsp40\\brdrbtw\\brdrdot\\brdrw15 inner2\\par"
                       "\\pard\\cfpat1\\shading5000 pattern\\par\\pard end\\par",
                       {"Liberation Sans"}, {0x0000FF, 0xDCDCDC}));
    const QImage shot = v.shot();
    const QRect first = v.at(QStringLiteral("first")), second = v.at(QStringLiteral("second"));
    const QRect inner1 = v.at(QStringLiteral("inner1")), inner2 = v.at(QStringLiteral("inner2"));
    // The box around both: blue at its top, above the first, and its bottom, below the second; none between.
    const int x = shot.width() / 2;
    auto blue = [&](int y) { return near(shot.pixel(x, y), qRgb(0, 0, 255)); };
    int top = -1, bottom = -1, between = 0;
    // `top` ends as the lowest blue row above the first paragraph, the border's inner edge.
    // `bottom` is the lowest blue row below the second, its outer edge. Blue rows inside the
    // text's span count as borders between paragraphs.
    for (int y = v.at(QStringLiteral("top")).bottom(); y < inner1.top(); ++y) {
        if (!blue(y)) continue;
        if (y < first.top()) top = y;
        else if (y > second.bottom()) bottom = std::max(bottom, y);
        else ++between;
    }
    ASSERT_GE(top, 0) << "a top border";
    ASSERT_GE(bottom, 0) << "a bottom border";
    EXPECT_EQ(between, 0) << "no border between paragraphs of one frame";
    // \brsp: the border stands that far above the text's line, and the text is not moved aside.
    EXPECT_NEAR(first.top() - top, 120 / 15.0 + 1, 3);
    // The boxed text starts where the unbordered "top" does, so neither the border nor the spacing
    // indents it.
    EXPECT_NEAR(first.x(), v.at(QStringLiteral("top")).x(), 1);
    // The sides go on past both paragraphs, in the view's reach.
    for (int y = top + 3; y < bottom - 3; ++y) {
        const auto runs = inkRuns(shot, y, 0, 12);
        ASSERT_FALSE(runs.empty()) << "the left border at " << y;
    }
    // Shaded behind the text and between the paragraphs.
    EXPECT_TRUE(near(shot.pixel(x, first.center().y()), qRgb(0xDC, 0xDC, 0xDC)));
    EXPECT_TRUE(near(shot.pixel(x, (first.bottom() + second.top()) / 2), qRgb(0xDC, 0xDC, 0xDC)));
    // The border is 2 pixels high, so 3 rows above its inner edge lie outside the frame.
    EXPECT_TRUE(near(shot.pixel(x, top - 3), qRgb(255, 255, 255))) << "not outside the frame";
    // An indented frame: within the indents; double lines at the top; dots between its paragraphs.
    const auto along = inkRuns(shot, (inner1.bottom() + inner2.top()) / 2, 0, shot.width());
    // A dotted rule breaks into many short runs along the row. A solid rule would give one run.
    ASSERT_GT(along.size(), 10u) << "a dotted line between";
    // The frame stands out by \brsp plus the border width, (40 + 15) / 15 ≈ 3.7 pixels left of the
    // indented text.
    EXPECT_NEAR(along.front().first, inner1.x() - (40 + 15) / 15.0, 3);
    // The right indent of 1440 twips is 96 pixels, so the rule must stop before the view's right
    // edge less those, with 6 pixels to spare.
    EXPECT_LT(along.back().first, shot.width() - 1440 / 15 + 6);
    // The scan covers 12 rows above the text, 50 pixels in, away from the left side. \brdrdb must
    // show as two separate runs there.
    const auto downTop = inkDown(shot, inner1.x() + 50, inner1.top() - 12, inner1.top());
    EXPECT_EQ(downTop.size(), 2u) << "a double top border";
    // A pattern of blue at half over white.
    EXPECT_TRUE(near(shot.pixel(x, v.at(QStringLiteral("pattern")).center().y()), qRgb(128, 128, 255)));
}

TEST(RichEditDrawing, ListParagraphsShowTheirNumbersAtTheirIndents)
{
    ShownView v;
    const std::string lists =
        "{\\*\\listtable{\\list{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}\\fi-360\\li720}"
        "{\\listlevel\\levelnfc2\\levelstartat3{\\leveltext\\'03\\'00.\\'01;}\\fi-360\\li1440}\\listid1}"
        "{\\list{\\listlevel\\levelnfc23{\\leveltext\\'01\\u-3913 ?;}\\f1\\fi-360\\li720}\\listid2}}"
        "{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}{\\listoverride\\listid2\\ls2}}";
    // The last paragraph has a \listtext group but no \ls, so it is only hanging-indented text and
    // gets no number.
    v.load(rtfDocument(lists + "\\pard plain\\par\\pard\\ls1 One\\par\\pard\\ls1 Two\\par\\pard\\ls1\\ilvl1 Sub\\par"
                                "\\pard\\ls2 Bullet\\par{\\listtext\\tab}\\pard\\li720\\fi-360 Empty\\par",
                       {"Liberation Sans", "Symbol"}));
    // The plain text holds each list number and its tab, and the level-2 list starts at 3, shown
    // as "iii". The \listtext tab of the last paragraph does not appear.
    EXPECT_EQ(v.edit->Text(), QStringLiteral("plain\n1.\tOne\n2.\tTwo\n2.iii\tSub\n\u2022\tBullet\nEmpty"));
    const int left = v.at(QStringLiteral("plain")).x();
    struct Case {
        const char* text;
        double twips;  // from the text's left edge
    };
    // Each number stands at \li + \fi and its text at the tab to \li. For example, 720 − 360 gives
    // 360 twips (24 pixels) for "1.", and 1440 − 360 gives 1080 for "2.iii". "Empty" starts at its
    // first-line indent, 360.
    const Case cases[] = {{"1.", 360}, {"One", 720}, {"2.iii", 1080}, {"Sub", 1440}, {"\u2022", 360}, {"Bullet", 720},
                          {"Empty", 360}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_NEAR(v.at(QString::fromUtf8(c.text)).x() - left, c.twips / 15, 1);
    }
    const QRect bullet = v.at(QStringLiteral("\u2022"));
    // More than one inked column in the 10 pixels from the marker's left means a glyph was
    // painted, not a blank.
    EXPECT_GT(inkedColumns(v.shot(), bullet.x(), bullet.x() + 10, bullet.top(), bullet.bottom()), 1) << "the bullet is drawn";
}

TEST(RichEditDrawing, TabsReachTheStopTheirTextReachesWithItsLeader)
{
    // The decimal number is written with the locale's point, so the decimal tab finds the point it
    // aligns on.
    const QString point = QLocale().decimalPoint();
    const std::string number = ("3" + point + "25").toStdString();
    ShownView v;
    v.load(rtfDocument("\\pard\\li720\\fi-720\\tqr\\tldot\\tx6000 A long chapter title\\tab 12\\par"
                       "\\pard\\li720\\fi-720\\tqr\\tldot\\tx6000 1.\\tab Short\\tab 15\\par"
                       "\\pard\\tx400\\tqr\\tldot\\tx5000 1\\tab Intro\\tab 5\\tab x\\par"
                       "\\pard\\tqdec\\tx3000 a\\tab Total\\par\\pard\\tqdec\\tx3000 b\\tab 12\\par"
                       "\\pard\\tqdec\\tx3000 c\\tab " + number + "\\par"));
    const QImage shot = v.shot();
    // The dots between a tab's start and where it reaches.
    auto dotted = [&](const QString& text, int from, int to) {
        const QRect a = v.at(text, from), b = v.at(text, to);
        // `a` is the caret before the tab and `b` the caret after it, where the tab reached.
        // Leaders count when more than a fifth of the columns between them, 3 pixels in from each
        // end, have ink.
        return inkedColumns(shot, a.x() + 3, b.x() - 3, a.top(), a.bottom() + 1) > (b.x() - a.x()) / 5;
    };
    struct Case {
        const char* name;
        QString text;
        int from, to;  // the tab's character and the one after it
        bool dots;
    };
    const Case cases[] = {
        {"a hanging line's only tab, past the indent", QStringLiteral("A long chapter title"), 20, 21, true},
        {"a hanging line's first tab, to the indent", QStringLiteral("1.\tShort"), 2, 3, false},
        {"its second, to the dotted stop", QStringLiteral("Short\t15"), 5, 6, true},
        {"the second tab to the second stop", QStringLiteral("Intro\t5"), 5, 6, true},
        {"the first tab to the first", QStringLiteral("1\tIntro"), 1, 2, false},
        {"a tab past the last stop", QStringLiteral("5\tx"), 1, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dotted(c.text, c.from, c.to), c.dots);
    }
    // The decimal stop at 3000 twips lies 200 pixels from the line's start.
    const int origin = v.at(QStringLiteral("a\tTotal")).x();
    // Offset 5 is the end of "Total". Text without a point aligns as at a right stop.
    EXPECT_NEAR(v.at(QStringLiteral("Total"), 5).x() - origin, 200, 1) << "text without a point ends at the stop";
    EXPECT_NEAR(v.at(QStringLiteral("b\t12"), 4).x() - origin, 200, 1);
    // Offset 1 is the caret just after "3", where the point begins.
    EXPECT_NEAR(v.at(QString::fromStdString(number), 1).x() - origin, 200, 1) << "a number's point at the stop";
    // Offset 8 is the end of "12". The right stop at 6000 twips is 400 pixels from the line's
    // start.
    EXPECT_NEAR(v.at(QStringLiteral("title\t12"), 8).x() - v.at(QStringLiteral("A long")).x(), 400, 1) << "at its right stop";
}

TEST(RichEditDrawing, SingleLinesAreAsHighAsAWordProcessorLaysThemOut)
{
    View v;
    v.load(rtfDocument("\\pard\\f1\\fs22 carlito\\line two\\line three\\par\\pard\\f0\\fs24 liberation\\line two\\line three\\par"
                       "\\pard\\f1\\fs22\\sl480\\slmult1 doubled\\line two\\par\\pard end\\par",
                       {"Liberation Sans", "Carlito"}));
    struct Case {
        const char* text;
        double line;  // pixels a line
    };
    // Carlito's ascent, descent and line gap are 1.22 of its size; Liberation Sans' 1.15.
    const Case cases[] = {{"carlito", 22 * 2 / 3.0 * 1.2207}, {"liberation", 16 * 1.1499}, {"doubled", 2 * 22 * 2 / 3.0 * 1.2207}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The doubled paragraph has one \line, so it has two lines; the others have two \line and
        // so three lines.
        const int lines = c.text == std::string_view("doubled") ? 2 : 3;
        // The tolerance is per line: 0.75 over three lines, 1.0 over two.
        EXPECT_NEAR(blockHeight(v, QString::fromUtf8(c.text)) / lines, c.line, lines == 2 ? 1.0 : 0.75);
    }
    // Qt by itself makes Carlito's lines a fifth taller.
    QFont carlito(QStringLiteral("Carlito"));
    carlito.setPointSizeF(11);
    const QFontMetricsF qt(carlito);
    // Rounded up and checked against 1.15 times the expected line, Qt's height differs from the
    // expected line by well over the 0.75-pixel tolerance above. The Carlito case can therefore
    // tell the edit's own line height from Qt's.
    EXPECT_GT(std::ceil(qt.ascent() + qt.descent() + qt.leading()), 1.15 * cases[0].line);
}

TEST(RichEditDrawing, RaisedAndLoweredTextMakesItsLineTaller)
{
    ShownView v;
    v.load(rtfDocument("\\pard line1\\par\\pard line2\\par\\pard base {\\up16 bup}\\par\\pard line4\\par"
                       "\\pard base {\\dn16 bdn}\\par\\pard line6\\par"));
    auto top = [&](const char* text) { return v.at(QString::fromUtf8(text)).top(); };
    const int line = top("line2") - top("line1");
    EXPECT_NEAR(top("line4") - top("line2"), 2 * line + 16 * 2 / 3.0, 2) << "a line taller by the raise";
    EXPECT_NEAR(top("line6") - top("line4"), 2 * line + 16 * 2 / 3.0, 2) << "and by the drop";
    // The raised word's ink stays below the line above, the lowered word's above the line below.
    const QImage shot = v.shot();
    const QRect up = v.at(QStringLiteral("bup")), down = v.at(QStringLiteral("bdn"));
    const QRect above = v.at(QStringLiteral("line2")), below = v.at(QStringLiteral("line6"));
    // The scan starts 2 rows above line2's caret bottom, so ink in those first rows would mean the
    // raised word runs into line2.
    const auto upInk = inkDown(shot, up.x() + 2, above.bottom() - 2, up.bottom());
    ASSERT_FALSE(upInk.empty());
    EXPECT_GT(upInk.front().first, above.bottom() - 2);
    const auto downInk = inkDown(shot, down.x() + 2, down.top(), below.top() + 2);
    ASSERT_FALSE(downInk.empty());
    EXPECT_LT(downInk.back().first + downInk.back().second, below.top() + 2);
}

TEST(RichEditDrawing, CharacterEffectsAreDrawn)
{
    ShownView v;
    v.load(rtfDocument("\\pard\\fs40 plain {\\striked1 twice} {\\uldb under} {\\ulwave wave}\\par"
                       "\\pard\\fs40 {\\expndtw100 wide} {\\outl hollow} {\\embo raised}\\par"
                       "\\pard\\fs40 {\\impr sunk} {\\shad shade} miss\\u888?\\u888?ing\\par"));
    const QImage shot = v.shot();
    auto box = [&](const char* text) {
        const QString t = QString::fromUtf8(text);
        // The union of the carets at the word's start and end is the word's box.
        return v.at(t).united(v.at(t, int(t.size())));
    };
    // Lines through and under the words: rows across the word's whole width.
    auto fullRows = [&](const QRect& r, int top, int bottom) {
        std::vector<std::pair<int, int>> rows;
        for (int y = top; y < bottom; ++y) {
            const auto runs = inkRuns(shot, y, r.left() + 2, r.right() - 2);
            // A row counts only when, 2 pixels in from each side, its ink is one run covering
            // nearly the word's width. Glyph strokes then do not count, only lines drawn across
            // the word. Contiguous rows merge into runs as in inkDown.
            const bool full = runs.size() == 1 && runs[0].second >= r.width() - 6;
            if (!full) continue;
            if (!rows.empty() && rows.back().first + rows.back().second == y)
                ++rows.back().second;
            else
                rows.push_back({y, 1});
        }
        return rows;
    };
    const QRect twice = box("twice"), under = box("under"), plain = box("plain");
    EXPECT_EQ(fullRows(twice, twice.top(), twice.bottom()).size(), 2u) << "two strike-out lines";
    // The lower quarter of the word and 6 rows below it are searched, where underlines lie.
    EXPECT_EQ(fullRows(under, under.top() + under.height() * 3 / 4, under.bottom() + 6).size(), 2u) << "two underlines";
    EXPECT_EQ(fullRows(plain, plain.top(), plain.bottom() + 6).size(), 0u);
    // The wave is checked in the format rather than in pixels.
    EXPECT_EQ(v.charAt(QStringLiteral("wave")).underlineStyle(), QTextCharFormat::WaveUnderline);
    // \expndtw: twips after each letter.
    const int wide = v.at(QStringLiteral("wide"), 4).x() - v.at(QStringLiteral("wide")).x();
    QFont font = v.charAt(QStringLiteral("plain")).font();
    // "plain" has the same size, so its font gives the advance without expansion. Worked through:
    // 100 twips is ≈ 6.7 pixels after each of 4 letters, ≈ 26.7 over the advance.
    EXPECT_NEAR(wide, QFontMetricsF(font).horizontalAdvance(QStringLiteral("wide")) + 4 * 100 / 15.0, 3);
    // Hollow letters have less ink than plain ones; raised and sunk ones are light, with grey beside.
    auto ink = [&](const QRect& r, int darkerThan) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) n += qGray(shot.pixel(x, y)) < darkerThan;
        return n;
    };
    EXPECT_GT(ink(box("hollow"), 128), 20);
    // Plain's ink is scaled by the width ratio, so words of different width compare per pixel
    // across.
    EXPECT_LT(ink(box("hollow"), 128), ink(box("plain"), 128) * box("hollow").width() / box("plain").width());
    for (const char* word : {"raised", "sunk", "shade"}) {
        SCOPED_TRACE(word);
        const QRect r = box(word);
        // Pixels with grey levels from 60 up to 200 are the mid-grey the effects add.
        EXPECT_GT(ink(r, 200) - ink(r, 60), 30) << "grey";
    }
    EXPECT_LT(ink(box("raised"), 60), 10) << "no black letters";
    // A character no font has is a box, not nothing.
    const QRect gap = v.at(QStringLiteral("miss"), 4).united(v.at(QStringLiteral("miss"), 6));
    EXPECT_GE(gap.width(), 8);
    EXPECT_GT(inkedColumns(shot, gap.left(), gap.right(), gap.top(), gap.bottom()), 4);
    EXPECT_TRUE(v.edit->Text().endsWith(QStringLiteral("miss\u0378\u0378ing"))) << "the characters stay in copies";
}

TEST(RichEditDrawing, RightToLeftParagraphsAlignAsTheWordProcessorAlignsThem)
{
    ShownView v;
    const std::string hebrew = "\\u1513?\\u1500?\\u1493?\\u1501?";
    v.load(rtfDocument("\\pard plain\\par\\pard\\rtlpar " + hebrew + " rtl default\\par\\pard\\rtlpar\\qr " + hebrew +
                       " rtl right\\par\\pard\\rtlpar\\qc " + hebrew + " rtl centre\\par\\pard " + hebrew + " ltr hebrew\\par"));
    const int left = v.at(QStringLiteral("plain")).x();
    const int width = v.editor()->viewport()->width();
    struct Case {
        const char* text;
        const char* side;
    };
    // The test expects an \rtlpar paragraph without alignment at the left, like the Hebrew
    // paragraph without \rtlpar.
    for (const Case& c : {Case{"rtl default", "left"}, Case{"rtl right", "right"}, Case{"rtl centre", "centre"},
                          Case{"ltr hebrew", "left"}}) {
        SCOPED_TRACE(c.text);
        const QTextBlock b = v.doc()->find(QString::fromUtf8(c.text)).block();
        const std::string side = c.side;
        // Where the line's ink lies in the view.
        const QImage shot = v.shot();
        const QRect caret = v.at(QString::fromUtf8(c.text));
        // The row through the caret's middle is scanned across the whole viewport, so the line's
        // ink can be found wherever it was aligned.
        const auto runs = inkRuns(shot, caret.center().y(), 0, width);
        ASSERT_FALSE(runs.empty());
        const int inkLeft = runs.front().first, inkRight = runs.back().first + runs.back().second;
        if (side == "left") EXPECT_NEAR(inkLeft, left, 3);
        // A right-aligned line must end within 10 pixels of the viewport's right edge.
        if (side == "right") EXPECT_GT(inkRight, width - 10);
        if (side == "centre") EXPECT_NEAR((inkLeft + inkRight) / 2.0, width / 2.0, 6);
        // Only \rtlpar sets the direction; Hebrew text alone leaves a paragraph left to right.
        EXPECT_EQ(b.blockFormat().layoutDirection(), std::string_view(c.text).starts_with("rtl") ? Qt::RightToLeft : Qt::LeftToRight);
    }
}

TEST(RichEditDrawing, ShapesAreDrawnAtTheirPlaceWithTheirText)
{
    ShownView v;
    v.load(rtfDocument(
        "\\pard first line\\par\\pard anchor"
        "{\\shp{\\*\\shpinst\\shpleft1500\\shptop300\\shpright4500\\shpbottom1500\\shpbxcolumn\\shpbypara"
        "{\\sp{\\sn shapeType}{\\sv 202}}{\\sp{\\sn fillColor}{\\sv 65535}}{\\shptxt\\pard\\fs32 BOXED\\par}}}"
        "{\\shp{\\*\\shpinst\\shpleft5000\\shptop0\\shpright7000\\shpbottom1500\\shpbxcolumn\\shpbypara"
        "{\\sp{\\sn shapeType}{\\sv 3}}{\\sp{\\sn fillColor}{\\sv 255}}}}"
        "{\\shp{\\*\\shpinst\\shpleft7500\\shptop0\\shpright9000\\shpbottom1500\\shpbxcolumn\\shpbypara"
        "{\\sp{\\sn shapeType}{\\sv 20}}{\\sp{\\sn lineWidth}{\\sv 38100}}}}\\par"
        "\\pard lower anchor{\\*\\do\\dobxcolumn\\dobypara\\dprect\\dpx1500\\dpy300\\dpxsize1500\\dpysize600"
        "\\dpfillfgcr0\\dpfillfgcg160\\dpfillfgcb0\\dpfillpat1\\dplinew15}\\par"
        "\\pard{\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright3000\\shpbottom300\\shpfblwtxt1{\\sp{\\sn shapeType}{\\sv 1}}"
        "{\\sp{\\sn fillColor}{\\sv 16711680}}{\\sp{\\sn fLine}{\\sv 0}}}}behind text\\par"
        "\\pard end\\par"));
    // Shapes and drawing objects add nothing to the plain text.
    EXPECT_EQ(v.edit->Text(), QStringLiteral("first line\nanchor\nlower anchor\nbehind text\nend"));
    const QImage shot = v.shot();
    const QRect anchor = v.at(QStringLiteral("anchor"));
    const QRectF top = v.doc()->documentLayout()->blockBoundingRect(v.doc()->find(QStringLiteral("anchor")).block());
    const QRectF lowerTop = v.doc()->documentLayout()->blockBoundingRect(v.doc()->find(QStringLiteral("lower anchor")).block());
    const int x0 = anchor.x();
    // Shape places are in twips from the anchor's text edge. Dividing by 15 gives pixels, and y is
    // passed in pixels already.
    auto at = [&](double twipsX, double y) { return shot.pixel(int(x0 + twipsX / 15), int(y)); };
    // The text box: yellow from its place below its paragraph's top, its text inside.
    EXPECT_TRUE(near(at(1600, top.top() + 1200 / 15.0), qRgb(255, 255, 0)));
    EXPECT_TRUE(inked(at(1500, top.top() + 900 / 15.0))) << "its outline";
    EXPECT_FALSE(near(at(1400, top.top() + 900 / 15.0), qRgb(255, 255, 0))) << "nothing left of it";
    // The box starts 1650 / 15 = 110 pixels right and 380 / 15 ≈ 25 down from the anchor. An 80 ×
    // 24 pixel area there must hold BOXED.
    const QRect inside(int(x0 + 1650 / 15), int(top.top() + 380 / 15), 80, 24);
    EXPECT_GT(inkedColumns(shot, inside.left(), inside.right(), inside.top(), inside.bottom()), 30) << "its text";
    // The ellipse: red in its middle, its corners not.
    EXPECT_TRUE(near(at(6000, top.top() + 750 / 15.0), qRgb(255, 0, 0)));
    // The ellipse spans 5000–7000 × 0–1500. Its centre is 6000, 750, and 5050, 50 lies in the
    // corner outside the curve.
    EXPECT_FALSE(near(at(5050, top.top() + 50 / 15.0), qRgb(255, 0, 0)));
    // The line, corner to corner, 3 points wide.
    const int lx = int(x0 + 8250 / 15.0), ly = int(top.top() + 750 / 15.0);
    EXPECT_TRUE(inked(shot.pixel(lx, ly)) || inked(shot.pixel(lx + 1, ly)) || inked(shot.pixel(lx, ly + 1)));
    // 7600, 1400 is near the bottom-left of the line's box, far from the diagonal.
    EXPECT_FALSE(inked(shot.pixel(int(x0 + 7600 / 15.0), int(top.top() + 1400 / 15.0))));
    // The drawing object, from its own paragraph.
    EXPECT_TRUE(near(at(2250, lowerTop.top() + 600 / 15.0), qRgb(0, 160, 0)));
    // The two anchors' tops must differ, so the green check shows the drawing object placed by its
    // own paragraph.
    EXPECT_GT(lowerTop.top(), top.top() + 10);
    // Behind the text, the text over it.
    const QRect behind = v.at(QStringLiteral("behind text")).united(v.at(QStringLiteral("behind text"), 11));
    EXPECT_GT(pixelsNear(shot, behind, qRgb(0, 0, 255)), 50);
    int dark = 0;
    for (int y = behind.top(); y <= behind.bottom(); ++y)
        for (int x = behind.left(); x <= behind.right(); ++x) dark += qGray(shot.pixel(x, y)) < 40;
    // Pixels darker than grey 40 inside the shape's blue can only be text drawn after it.
    EXPECT_GT(dark, 20) << "the text is drawn over the shape";
}

}  // namespace
