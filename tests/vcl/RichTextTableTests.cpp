// Tables in the rich edit as they are laid out and painted: each row on its
// own cell edges, merged and nested cells, the line an empty paragraph keeps
// between tables, light text in dark cells, the kinds of cell borders.
#include "tests/support/RtfBuilder.h"
#include "tests/vcl/RichTextFixture.h"

#include <QAbstractTextDocumentLayout>

using namespace richtexttest;
using namespace testsupport;

namespace {

// Finds the first place `text` occurs and returns the table whose cell holds that place. The
// EXPECT names the missing text, so callers only need to check the table pointer for null.
QTextTable* tableOf(QTextDocument* doc, const QString& text)
{
    const QTextCursor found = doc->find(text);
    EXPECT_FALSE(found.isNull()) << text.toStdString();
    return found.currentTable();
}

// The middle row of the line where `text` is.
int middleOf(const ShownView& v, const QString& text) { return v.at(text).center().y(); }

// In RTF, \cellx gives each cell's right edge in twips from the margin, \trleft the row's left
// edge, and \trgaph the space between a cell's edge and its text. The rows here deliberately
// disagree on their edges, so each row must be laid out on its own edges.
TEST(RichEditTables, EveryRowIsLaidOnItsOwnCellEdges)
{
    ShownView v;
    const std::string b = rtfBorders();
    v.load(rtfDocument("\\pard Start\\par" + rtfRow({{2000, b, "A1"}, {4000, b, "B1"}, {6000, b, "C1"}}, "\\trgaph108\\trleft-108") +
                       rtfRow({{3000, b, "A2"}, {6000, b, "B2"}}, "\\trgaph108\\trleft-108") +
                       rtfRow({{2000, b, "L3"}}, "\\trgaph108\\trleft1000") + "\\pard Between\\par" +
                       rtfRow({{3000, b, "Gap300"}}, "\\trgaph300")));
    // Every position is measured from A1's caret, so the viewport's own margin cancels out.
    const int a1 = v.at(QStringLiteral("A1")).x();
    struct Case {
        const char* text;
        double twips;  // from A1's text
    };
    // Each offset is a cell's start plus the 108-twip gap, counted from A1's text, which sits at 0
    // because its row starts at -108. So B1 is 2000+108 and B2 is 3000+108. L3 is its row's own
    // left, 1000, plus 108.
    const Case cases[] = {{"B1", 2108}, {"C1", 4108}, {"A2", 0}, {"B2", 3108}, {"L3", 1108}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Dividing by 15 turns twips into pixels at 96 per inch. For example, 2108 twips is about
        // 140.5 pixels, checked to within 2.
        EXPECT_NEAR(v.at(QString::fromUtf8(c.text)).x() - a1, c.twips / 15, 2);
    }
    // The row's gap keeps the text from the cell's edge: the border, then as much space.
    const QImage shot = v.shot();
    // L3 uses the usual 108-twip gap, and Gap300 a row whose \trgaph is 300. So the distance is
    // about 7 pixels in the first case and 20 in the second.
    for (const auto& [text, gap] : {std::pair("L3", 108), std::pair("Gap300", 300)}) {
        SCOPED_TRACE(text);
        const QRect at = v.at(QString::fromUtf8(text));
        // This scans the text's middle row from the left edge up to the caret. The last ink run
        // there is the cell's left border, the nearest ink before the text.
        const auto runs = inkRuns(shot, at.center().y(), 0, at.x());
        ASSERT_FALSE(runs.empty()) << "the left border";
        // The run's end is its start plus its length: the first pixel right of the border.
        EXPECT_NEAR(at.x() - (runs.back().first + runs.back().second), gap / 15.0, 2);
    }
    // The first row's cells lie on its edges, not on the grid of every row: one border inside it at 2000 and 4000.
    const auto row1 = inkRuns(shot, middleOf(v, QStringLiteral("A1")), 0, shot.width());
    const auto row2 = inkRuns(shot, middleOf(v, QStringLiteral("A2")), 0, shot.width());
    // A border counts as near when an ink run starts within 2 pixels of the expected x.
    auto borderNear = [&](const std::vector<std::pair<int, int>>& runs, double x) {
        return std::any_of(runs.begin(), runs.end(), [&](const auto& r) { return std::abs(r.first - x) <= 2; });
    };
    // Subtracting 108 twips from A1's text gives the row's \trleft of -108. Adding 2108 twips to
    // that lands on the 2000-twip edge, and adding 3108 lands on the 3000-twip edge.
    const double left = a1 - 108 / 15.0;  // the table's own left edge
    // Row 1 has an edge at 2000 and none at 3000, while row 2 has the opposite, so neither row
    // takes the other's grid.
    EXPECT_TRUE(borderNear(row1, left + 2108 / 15.0));
    EXPECT_FALSE(borderNear(row1, left + 3108 / 15.0));
    EXPECT_TRUE(borderNear(row2, left + 3108 / 15.0));
    EXPECT_FALSE(borderNear(row2, left + 2108 / 15.0));
}

// \trqc centres a row and \trqr right-aligns it. A wide row and a narrow row are compared under
// each.
TEST(RichEditTables, CentredAndRightAlignedRowsLieOnTheirOwnCentreAndRightEdge)
{
    const std::string b = rtfBorders();
    for (const char* words : {"\\trqc", "\\trqr"}) {
        SCOPED_TRACE(words);
        ShownView v;
        // The wide row spans 4000 twips and the narrow row 1000, both starting at 0.
        v.load(rtfDocument(rtfRow({{2000, b, "wide1"}, {4000, b, "wide2"}}, words) + rtfRow({{1000, b, "narrow"}}, words) +
                           "\\pard after\\par"));
        const QImage shot = v.shot();
        const auto wide = inkRuns(shot, middleOf(v, QStringLiteral("wide1")) , 0, shot.width());
        const auto narrow = inkRuns(shot, middleOf(v, QStringLiteral("narrow")), 0, shot.width());
        // Each row needs at least its left and right border before its outer extent can be
        // measured.
        ASSERT_GE(wide.size(), 2u);
        ASSERT_GE(narrow.size(), 2u);
        // The extent runs from the first run's start to the end of the last run.
        const int wideLeft = wide.front().first, wideRight = wide.back().first + wide.back().second;
        const int narrowLeft = narrow.front().first, narrowRight = narrow.back().first + narrow.back().second;
        // 4000 twips is about 266.7 pixels and 1000 twips about 66.7. The narrow row must not be
        // stretched to the wide row's width.
        EXPECT_NEAR(wideRight - wideLeft, 4000 / 15.0, 3);
        EXPECT_NEAR(narrowRight - narrowLeft, 1000 / 15.0, 3) << "a row as wide as its own cells";
        if (std::string_view(words) == "\\trqc") {
            // Comparing left+right sums tests for equal centres without halving either side.
            EXPECT_NEAR(wideLeft + wideRight, narrowLeft + narrowRight, 3) << "both on one centre";
            // The shared centre must also lie within 8 pixels of the viewport's centre.
            EXPECT_NEAR((wideLeft + wideRight) / 2.0, shot.width() / 2.0, 8) << "the view's";
        } else {
            EXPECT_NEAR(wideRight, narrowRight, 2) << "both on one right edge";
            // A right-aligned row ends within 30 pixels of the viewport's right side.
            EXPECT_GT(wideRight, shot.width() - 30) << "the view's";
        }
    }
}

// \clmgf starts a horizontal merge and \clmrg continues it. \clvmgf and \clvmrg do the same
// downwards.
TEST(RichEditTables, MergedCellsSpanTheirColumnsAndRows)
{
    ShownView v;
    const std::string b = rtfBorders();
    v.load(rtfDocument(rtfRow({{2000, b + "\\clmgf", "Across"}, {4000, b + "\\clmrg", ""}, {6000, b + "\\clvmgf", "Down"}}) +
                       rtfRow({{2000, b, "c1"}, {4000, b, "c2"}, {6000, b + "\\clvmrg", ""}}) +
                       rtfRow({{2000, b, "d1"}, {4000, b, "d2"}, {6000, b, "d3"}}) + "\\pard after\\par"));
    QTextTable* t = tableOf(v.doc(), QStringLiteral("Across"));
    ASSERT_NE(t, nullptr);
    // The grid keeps all three columns and rows, and merging is expressed only through spans.
    ASSERT_EQ(t->rows(), 3);
    ASSERT_EQ(t->columns(), 3);
    EXPECT_EQ(t->cellAt(0, 0).columnSpan(), 2);
    EXPECT_EQ(t->cellAt(0, 2).rowSpan(), 2);
    // Asking for a covered position returns the spanning cell, whose row is 0.
    EXPECT_EQ(t->cellAt(1, 2).row(), 0) << "the cell below is part of the one above";
    EXPECT_EQ(t->cellAt(2, 2).rowSpan(), 1);
    // The leading line end is the empty block Qt keeps before a table at the document's start. The
    // merged continuation cells add no lines.
    EXPECT_EQ(v.edit->Text(), QStringLiteral("\nAcross\nDown\nc1\nc2\nd1\nd2\nd3\nafter"));
    // No border between the merged halves; one between the cells below them.
    const QImage shot = v.shot();
    // This is the column of the border between the first two columns. It is c2's caret less 7
    // pixels, because 108/15 in integer division is 7.
    const int inner = v.at(QStringLiteral("c2")).x() - 108 / 15;
    auto borderAt = [&](int y) {
        // A window 4 pixels to each side allows for rounding of the border's place.
        const auto runs = inkRuns(shot, y, inner - 4, inner + 4);
        return !runs.empty();
    };
    EXPECT_FALSE(borderAt(middleOf(v, QStringLiteral("Across"))));
    EXPECT_TRUE(borderAt(middleOf(v, QStringLiteral("c1"))));
    // Down the merged cell: no border between its rows.
    const int x = v.at(QStringLiteral("Down")).x() + 30;
    const int from = middleOf(v, QStringLiteral("Down")) + 4, to = middleOf(v, QStringLiteral("c1")) + 4;
    EXPECT_EQ(inkedRows(shot, x, x + 1, from, to), 0);
}

// \itap2 puts a paragraph at nesting depth 2, \nestcell and \nestrow close the inner cells and
// rows, and \nesttableprops carries the inner row's cell edges. The content of \nonesttables is
// skipped by a reader that builds nested tables.
TEST(RichEditTables, NestedTablesAreTablesInsideTheirCell)
{
    ShownView v;
    const std::string b = rtfBorders();
    v.load(rtfDocument("\\trowd" + b + "\\cellx3000" + b + "\\cellx7000\\pard\\intbl\\itap1 outer\\cell"
                       "\\pard\\intbl\\itap2 in1\\nestcell in2\\nestcell{\\*\\nesttableprops\\trowd" + b + "\\cellx1500" + b +
                       "\\cellx3000\\nestrow}{\\nonesttables\\par}"
                       "\\pard\\intbl\\itap2 in3\\nestcell in4\\nestcell{\\*\\nesttableprops\\trowd" + b + "\\cellx1500" + b +
                       "\\cellx3000\\nestrow}{\\nonesttables\\par}"
                       "\\pard\\intbl\\itap1 after nested\\cell\\trowd" + b + "\\cellx3000" + b + "\\cellx7000\\row"
                       "\\pard text\\par"));
    QTextTable* outer = tableOf(v.doc(), QStringLiteral("outer"));
    QTextTable* inner = tableOf(v.doc(), QStringLiteral("in1"));
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_NE(inner, outer);
    // A nested table's parent frame is the outer table itself, since cells are not frames of their
    // own.
    EXPECT_EQ(inner->parentFrame(), outer) << "the nested table is inside the outer one's cell";
    EXPECT_EQ(inner->rows(), 2);
    EXPECT_EQ(inner->columns(), 2);
    // Looking up the outer cell at in1's position shows the nested table sits in the outer second
    // column.
    EXPECT_EQ(outer->cellAt(v.doc()->find(QStringLiteral("in1")).selectionStart()).column(), 1);
    // Side by side in rows of their own, inside the outer cell.
    const QRect in1 = v.at(QStringLiteral("in1")), in2 = v.at(QStringLiteral("in2")), in3 = v.at(QStringLiteral("in3"));
    EXPECT_EQ(in1.y(), in2.y());
    // The inner cells are 1500 twips apart, which is 100 pixels.
    EXPECT_NEAR(in2.x() - in1.x(), 1500 / 15.0, 2);
    EXPECT_GT(in3.y(), in1.y());
    EXPECT_EQ(in3.x(), in1.x());
    // The outer first cell is 3000 twips, or 200 pixels, wide. The nested table must begin past
    // it, with 10 pixels of slack.
    EXPECT_GT(in1.x(), v.at(QStringLiteral("outer")).x() + 3000 / 15 - 10);
    EXPECT_GT(v.at(QStringLiteral("after nested")).y(), in3.y());
    // Qt keeps an empty block before a table at the start of a cell, and after it.
    EXPECT_EQ(v.edit->Text(), QStringLiteral("\nouter\n\nin1\nin2\nin3\nin4\nafter nested\ntext"));
}

// Without the empty paragraph the two rows would join as one table, so the line between them is
// what keeps them apart.
TEST(RichEditTables, AnEmptyParagraphBetweenTwoTablesStaysALine)
{
    struct Case {
        const char* name;
        const char* between;
        bool line;
    };
    const Case cases[] = {{"an empty paragraph", "\\pard\\par", true}, {"nothing", "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShownView v;
        v.load(rtfDocument(rtfRow({{2000, rtfBorders(), "first"}}) + c.between + rtfRow({{2000, rtfBorders(), "second"}})));
        // This is the space between the bottom of the first cell's text and the top of the
        // second's.
        const int gap = v.at(QStringLiteral("second")).top() - v.at(QStringLiteral("first")).bottom();
        // The caret's height stands for one line of text.
        const int line = v.at(QStringLiteral("first")).height();
        if (c.line)
            EXPECT_GE(gap, line) << "a line between the tables";
        else
            EXPECT_LT(gap, line / 2);
    }
}

TEST(RichEditTables, AutomaticTextInADarkCellIsLight)
{
    struct Case {
        const char* name;
        std::string words;
        std::string text;
        bool light;
    };
    // \clshdng gives shading in hundredths of a percent, so 10000 is full and 5000 is half.
    // \clcbpat picks a background from the colour table passed to the load below.
    const Case cases[] = {
        {"shaded through", "\\clshdng10000", "XXXX", true},
        {"a dark background", "\\clcbpat1", "XXXX", true},
        {"a light grey one", "\\clcbpat2", "XXXX", false},
        {"shaded half", "\\clshdng5000", "XXXX", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShownView v;
        v.load(rtfDocument(rtfRow({{3000, c.words, "{\\fs40 " + c.text + "}"}}) + "\\pard\\par", {"Liberation Sans"},
                           {0x000080, 0xC8C8C8}));
        const QImage shot = v.shot();
        // The rectangle runs from the caret before the first letter to the caret after the fourth,
        // covering the letters.
        const QRect at = v.at(QStringLiteral("XXXX")).united(v.at(QStringLiteral("XXXX"), 4));
        // The letters are the pixels far from the cell's background, beside them.
        const int background = qGray(shot.pixel(at.right() + 20, at.center().y()));
        int lighter = 0, darker = 0;
        for (int y = at.top(); y <= at.bottom(); ++y)
            for (int x = at.left(); x <= at.right(); ++x) {
                const int g = qGray(shot.pixel(x, y));
                // Only pixels more than 60 grey levels from the background count as letters. This
                // keeps antialiased edges out of both counts.
                lighter += g > background + 60;
                darker += g < background - 60;
            }
        // More than 40 letter pixels must contrast in the expected direction, and none in the
        // other. That rules out text drawn in a shade close to the background.
        EXPECT_GT(c.light ? lighter : darker, 40) << "letters of the other kind than the background";
        EXPECT_EQ(c.light ? darker : lighter, 0);
    }
    // A colour of the text's own stays.
    ShownView v;
    // Here \cf1 gives the text its own red. Full shading must not replace that colour with the
    // automatic light one.
    v.load(rtfDocument(rtfRow({{3000, "\\clshdng10000", "{\\cf1\\fs40 RRRR}"}}) + "\\pard\\par", {"Liberation Sans"}, {0xFF0000}));
    const QRect at = v.at(QStringLiteral("RRRR")).united(v.at(QStringLiteral("RRRR"), 4));
    EXPECT_GT(pixelsNear(v.shot(), at, qRgb(255, 0, 0)), 20);
}

TEST(RichEditTables, CellBordersAreDrawnInTheirKinds)
{
    ShownView v;
    std::string body = "\\pard Start\\par";
    for (const char* style : {"\\brdrs", "\\brdrdot", "\\brdrdash", "\\brdrdb", "\\brdrth"})
        body += rtfRow({{6000, std::string("\\clbrdrt") + style + "\\brdrw30", std::string("text") + (style + 5)}}) + "\\pard\\par";
    v.load(rtfDocument(body));
    const QImage shot = v.shot();
    struct Border {
        std::vector<std::pair<int, int>> along;  // the ink runs along its middle
        int lines = 0, thickness = 0;            // down through it: separate lines, rows of ink
    };
    auto border = [&](const char* name) {
        const QRect at = v.at(QString::fromUtf8(name));
        Border b;
        // The rows of ink above the text, through its top border, at a column inside the cell.
        const int x = at.x() + 40;
        bool inLine = false;
        // This scans the 12 rows above the text, where the cell's top border lies, clamped at the
        // image's top.
        for (int y = std::max(at.top() - 12, 0); y < at.top(); ++y) {
            // Three adjacent columns are checked so that a gap between dots or dashes at one
            // column does not hide the border.
            const bool ink = inked(shot.pixel(x, y)) || inked(shot.pixel(x + 1, y)) || inked(shot.pixel(x + 2, y));
            // A row of ink after a row without ink begins a new line, so a double border counts 2.
            b.lines += ink && !inLine;
            b.thickness += ink;
            // At the first inked row, this records the ink runs across 300 pixels of the border's
            // length.
            if (ink && b.along.empty()) b.along = inkRuns(shot, y, at.x(), at.x() + 300);
            inLine = ink;
        }
        return b;
    };
    const Border solid = border("texts"), dotted = border("textdot"), dashed = border("textdash"),
                 twice = border("textdb"), thick = border("textth");
    // A solid border is one run, dots make many short runs, and dashes make fewer runs than dots
    // but more than three.
    EXPECT_EQ(solid.along.size(), 1u) << "one line";
    EXPECT_GT(dotted.along.size(), 20u) << "dots";
    EXPECT_GT(dashed.along.size(), 3u) << "dashes";
    EXPECT_LT(dashed.along.size(), dotted.along.size());
    EXPECT_EQ(twice.lines, 2) << "two lines";
    EXPECT_EQ(solid.lines, 1);
    // The thick border must cover at least twice as many inked rows as the solid one.
    EXPECT_GE(thick.thickness, 2 * solid.thickness) << "twice as thick";
}

}  // namespace
