// The rich edit's load: RTF read by our reader and built into the Qt
// document, everything else as plain text; checked on the document.
#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"
#include "vcl/private/PlainTextView.h"
#include "tests/vcl/RichTextFixture.h"

#include "tests/support/BitmapBuilder.h"
#include "tests/support/MetafileBuilder.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QImage>
#include <QLocale>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextDocumentFragment>
#include <QTextFragment>
#include <QTextTable>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

// The C runtime's environment table is handed to posix_spawn, so a child sees the variable set
// just before it.
extern char** environ;

using namespace vcl;
using namespace richtexttest;

namespace {

TEST(RichEditLoad, RtfRunsKeepTheirCharacterFormats)
{
    View v;
    // The colour table starts with an empty entry for the automatic colour, so \cf1 is red and
    // \cb2 is blue. \fs is in half-points, so \fs36 is 18 points.
    v.load("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman Times New Roman;}}"
           "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
           "\\pard plain {\\b bold} {\\i italic} {\\ul under} {\\strike struck} x{\\super up} x{\\sub down} "
           "{\\cf1 red} {\\cb2 onblue} {\\f1\\fs36 times}\\par}");
    // Braces and control words add no characters, and the single paragraph gives no line end.
    EXPECT_EQ(v.edit->Text(), QStringLiteral("plain bold italic under struck xup xdown red onblue times"));
    struct Case {
        const char* text;
        bool bold, italic, underline, strike;
        QTextCharFormat::VerticalAlignment vertical;
        const char* family;
        double points;
        QColor foreground, background;  // invalid: not set
    };
    const auto N = QTextCharFormat::AlignNormal;
    const Case cases[] = {
        {"plain", false, false, false, false, N, "Arial", 12, {}, {}},
        {"bold", true, false, false, false, N, "Arial", 12, {}, {}},
        {"italic", false, true, false, false, N, "Arial", 12, {}, {}},
        {"under", false, false, true, false, N, "Arial", 12, {}, {}},
        {"struck", false, false, false, true, N, "Arial", 12, {}, {}},
        {"up", false, false, false, false, QTextCharFormat::AlignSuperScript, "Arial", 12, {}, {}},
        {"down", false, false, false, false, QTextCharFormat::AlignSubScript, "Arial", 12, {}, {}},
        {"red", false, false, false, false, N, "Arial", 12, QColor(255, 0, 0), {}},
        {"onblue", false, false, false, false, N, "Arial", 12, {}, QColor(0, 0, 255)},
        {"times", false, false, false, false, N, "Times New Roman", 18, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // charAt reads the format at the match's start plus one. A cursor reports the format of
        // the character before it, so this is the first matched character's own format.
        const QTextCharFormat f = v.charAt(QString::fromUtf8(c.text));
        // Weights are compared with >= so that any weight at or above bold counts as bold.
        EXPECT_EQ(f.fontWeight() >= QFont::Bold, c.bold);
        EXPECT_EQ(f.fontItalic(), c.italic);
        EXPECT_EQ(f.fontUnderline(), c.underline);
        EXPECT_EQ(f.fontStrikeOut(), c.strike);
        EXPECT_EQ(f.verticalAlignment(), c.vertical);
        // This compares only the first of the format's font families.
        EXPECT_EQ(f.fontFamilies().toStringList().value(0).toStdString(), c.family);
        EXPECT_DOUBLE_EQ(f.fontPointSize(), c.points);
        // Colours must be set only where the RTF gives them, so other runs keep the view's
        // palette.
        EXPECT_EQ(f.hasProperty(QTextFormat::ForegroundBrush), c.foreground.isValid());
        if (c.foreground.isValid()) {
            EXPECT_EQ(f.foreground().color(), c.foreground);
        }
        EXPECT_EQ(f.hasProperty(QTextFormat::BackgroundBrush), c.background.isValid());
        if (c.background.isValid()) {
            EXPECT_EQ(f.background().color(), c.background);
        }
    }
}

// Each face is one that cannot be found. For all but the first few, the reader must give up on the
// name rather than pay for a substitution search.
TEST(RichEditLoad, ThousandsOfFacesThatAreNotInstalledCostOneSubstitutionSearchEachForTheFirstFew)
{
    // 1000 faces no machine has, then one every machine here has, each used once.
    std::string rtf = "{\\rtf1\\ansi{\\fonttbl";
    // Fonts 0 to 999 name absent faces, and font 1000 names one that is installed.
    for (int i = 0; i < 1000; ++i) rtf += "{\\f" + std::to_string(i) + " Nowhere Face " + std::to_string(i) + ";}";
    rtf += "{\\f1000 Liberation Sans;}}";
    // Each font is used once, for a word "wN" that is followed by a space.
    for (int i = 0; i <= 1000; ++i) rtf += "\\f" + std::to_string(i) + " w" + std::to_string(i) + " ";
    rtf += "}";
    View v;
    v.load(rtf);
    auto family = [&](int i) {
        // The trailing space in "w%1 " keeps "w1 " from matching inside "w10".
        return v.charAt(QStringLiteral("w%1 ").arg(i)).fontFamilies().toStringList().value(0).toStdString();
    };
    // Faces 0 through 31, the first 32, keep their names. From face 32 on the family is empty,
    // which leaves the view's font.
    EXPECT_EQ(family(0), "Nowhere Face 0");
    EXPECT_EQ(family(31), "Nowhere Face 31");
    EXPECT_EQ(family(32), "") << "past the first few, the view's own font";
    EXPECT_EQ(family(999), "");
    EXPECT_EQ(family(1000), "Liberation Sans") << "an installed face is always taken as named";
}

TEST(RichEditLoad, ParagraphsTakeAlignmentAndIndentsInPixels)
{
    View v;
    v.load("{\\rtf1\\pard\\qc centre\\par\\pard\\qr right\\par\\pard\\qj just\\par"
           "\\pard\\li1440\\ri720\\fi-360\\sb150\\sa300 indented\\par}");
    // Four \par marks give four blocks, with no empty block after the last.
    EXPECT_EQ(v.doc()->blockCount(), 4);
    EXPECT_EQ(v.blockAt(QStringLiteral("centre")).alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(v.blockAt(QStringLiteral("right")).alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(v.blockAt(QStringLiteral("just")).alignment() & Qt::AlignHorizontal_Mask, Qt::AlignJustify);
    const QTextBlockFormat b = v.blockAt(QStringLiteral("indented"));
    EXPECT_EQ(b.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    // Twips divide by 15 into pixels. 1440 gives 96, 720 gives 48, -360 gives -24, 150 gives 10
    // and 300 gives 20.
    EXPECT_DOUBLE_EQ(b.leftMargin(), 96);  // an inch
    EXPECT_DOUBLE_EQ(b.rightMargin(), 48);
    EXPECT_DOUBLE_EQ(b.textIndent(), -24);
    EXPECT_DOUBLE_EQ(b.topMargin(), 10);
    EXPECT_DOUBLE_EQ(b.bottomMargin(), 20);
}

TEST(RichEditLoad, TablesBecomeQtTablesWithTheirCellsAndWidths)
{
    View v;
    v.load("{\\rtf1 before\\par\\trowd\\cellx1440\\cellx4320\\pard\\intbl {\\b A1}\\cell B1\\cell\\row"
           "\\trowd\\cellx1440\\cellx4320\\pard\\intbl A2\\cell B\\par 2\\cell\\row\\pard after\\par}");
    QTextTable* table = nullptr;
    // This takes the table among the root frame's direct children. If there were several, the last
    // one would win; here there is one.
    for (QTextFrame* f : v.doc()->rootFrame()->childFrames())
        if (auto* t = qobject_cast<QTextTable*>(f)) table = t;
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rows(), 2);
    ASSERT_EQ(table->columns(), 2);
    auto cellText = [&](int r, int c) {
        // The cell's text is selected from its first cursor position to its last.
        QTextCursor cur = table->cellAt(r, c).firstCursorPosition();
        cur.setPosition(table->cellAt(r, c).lastCursorPosition().position(), QTextCursor::KeepAnchor);
        return cur.selectedText();
    };
    EXPECT_EQ(cellText(0, 0), QStringLiteral("A1"));
    EXPECT_EQ(cellText(0, 1), QStringLiteral("B1"));
    EXPECT_EQ(cellText(1, 0), QStringLiteral("A2"));
    // selectedText marks a block boundary with U+2029, so the \par inside the cell gives two
    // blocks.
    EXPECT_EQ(cellText(1, 1), QStringLiteral("B\u20292"));  // two paragraphs
    EXPECT_TRUE(v.charAt(QStringLiteral("A1")).fontWeight() >= QFont::Bold);
    const QList<QTextLength> widths = table->format().columnWidthConstraints();
    ASSERT_EQ(widths.size(), 2);
    // Column widths are the differences between successive \cellx values. 1440 twips gives 96
    // pixels, and 4320-1440=2880 gives 192.
    EXPECT_DOUBLE_EQ(widths[0].rawValue(), 96);
    EXPECT_DOUBLE_EQ(widths[1].rawValue(), 192);
    // Each cell and each paragraph, the two inside B2 included, is its own line in the plain text.
    EXPECT_EQ(v.edit->Text(), QStringLiteral("before\nA1\nB1\nA2\nB\n2\nafter"));
}

TEST(RichEditLoad, PicturesAreShownInlineAtTheirSize)
{
    // A 4x2 red image, saved as PNG, supplies the hex of the \pngblip cases.
    QImage red(4, 2, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    const std::string pngHex = hexImage(red, "PNG");
    QImage blue(16, 16, QImage::Format_RGB32);
    blue.fill(QColor(0, 0, 255));
    const std::string jpegHex = hexImage(blue, "JPEG");

    // The metafile's window is 100x100 units, and the blue rectangle fills its left half: x from 0
    // to 50.
    std::vector<uint8_t> wmf = testsupport::WmfBuilder(0, 0, 1, 1)
                                   .setWindowOrg(0, 0)
                                   .setWindowExt(100, 100)
                                   .createBrush(0x0000FF)
                                   .select(0)
                                   .rectangle(0, 0, 50, 100)
                                   .build();
    wmf.erase(wmf.begin(), wmf.begin() + 22);  // RTF holds the metafile without its placeable header

    const std::vector<uint8_t> emf = testsupport::EmfBuilder(0, 0, 2540, 2540)  // an inch: 96 reference pixels
                                         .createBrush(1, 0xFF00FF)
                                         .select(1)
                                         .rectangle(0, 0, 48, 96)
                                         .build();

    // A 2x2 green bitmap is packed as a DIB for the \dibitmap case.
    auto dibSpec = testsupport::solidBmp(2, 2, 0x00FF00);
    const std::vector<uint8_t> dib = testsupport::makePackedDib(dibSpec);

    struct Case {
        const char* name;
        std::string rtf;
        QSize size;
        QRgb sample;  // at the centre of the left half; 0: a blank, nothing drawn
    };
    // Goal sizes are in twips: 600x300 gives 40x20. \picscalex50 and \picscaley200 turn that into
    // 20x40. \picw and \pich give pixels for bitmaps and 0.01 mm for metafiles, so 2540 gives 96
    // and 1270 gives 48.
    const std::vector<Case> cases = {
        {"PNG at its goal size", "{\\pict\\pngblip\\picw4\\pich2\\picwgoal600\\pichgoal300 " + pngHex + "}",
         QSize(40, 20), qRgb(255, 0, 0)},
        {"PNG scaled", "{\\pict\\pngblip\\picwgoal600\\pichgoal300\\picscalex50\\picscaley200 " + pngHex + "}",
         QSize(20, 40), qRgb(255, 0, 0)},
        {"PNG at its own size", "{\\pict\\pngblip " + pngHex + "}", QSize(4, 2), qRgb(255, 0, 0)},
        {"JPEG at its own size", "{\\pict\\jpegblip\\picw16\\pich16 " + jpegHex + "}", QSize(16, 16),
         qRgb(0, 0, 255)},
        {"metafile at its goal size",
         "{\\pict\\wmetafile8\\picw2540\\pich2540\\picwgoal1440\\pichgoal1440 " + hex(wmf) + "}", QSize(96, 96),
         qRgb(0, 0, 255)},
        {"metafile at its own size in 0.01 mm", "{\\pict\\wmetafile8\\picw2540\\pich1270 " + hex(wmf) + "}",
         QSize(96, 48), qRgb(0, 0, 255)},
        {"enhanced metafile", "{\\pict\\emfblip\\picwgoal720\\pichgoal720 " + hex(emf) + "}", QSize(48, 48),
         qRgb(255, 0, 255)},
        {"DIB", "{\\pict\\dibitmap0\\picw2\\pich2\\picwgoal300\\pichgoal300 " + hex(dib) + "}", QSize(20, 20),
         qRgb(0, 255, 0)},
        {"device bitmap, its second row black",
         "{\\pict\\wbitmap0\\picw16\\pich2\\wbmbitspixel1\\wbmplanes1\\wbmwidthbytes2 ffff0000}", QSize(16, 2),
         qRgb(0, 0, 0)},
        {"unreadable PNG: a blank of its size", "{\\pict\\pngblip\\picwgoal300\\pichgoal150 0102030405}",
         QSize(20, 10), 0},
        {"unreadable metafile: a blank of its size", "{\\pict\\emfblip\\picwgoal300\\pichgoal150 0102}",
         QSize(20, 10), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View v;
        // The picture sits between the letters a and b.
        v.load("{\\rtf1 a" + c.rtf + "b\\par}");
        EXPECT_EQ(v.edit->Text(), QStringLiteral("ab")) << "a copy leaves the picture's placeholder out";
        const QTextImageFormat f = v.image();
        ASSERT_FALSE(f.name().isEmpty()) << "no image in the document";
        // The laid-out size is compared in whole pixels.
        EXPECT_EQ(QSize(int(f.width()), int(f.height())), c.size);
        // The resource is scaled to the laid-out size so the sample point means the same place
        // whatever resolution the resource has.
        const QImage shown = v.imageResource(f).scaled(c.size);
        ASSERT_FALSE(shown.isNull());
        // The point at a quarter of the width and half the height lies inside the left-half
        // rectangles of both metafiles. For the device bitmap it lies in the second row, which is
        // black.
        const QRgb px = shown.pixel(c.size.width() / 4, c.size.height() / 2);
        // A sample of 0 marks a blank, which must be fully transparent.
        if (c.sample == 0)
            EXPECT_EQ(qAlpha(px), 0);
        else
            EXPECT_TRUE(qAlpha(px) == 255 && near(px, c.sample)) << std::hex << px;
    }
    // One that cannot be read and gives no size is not shown: no object for
    // Qt to look up by an empty name, at a file lookup each layout.
    std::string rtf = "{\\rtf1 a";
    // A thousand pictures of one unreadable byte, with no size given.
    for (int i = 0; i < 1000; ++i) rtf += "{\\pict\\pngblip 00}";
    View v;
    v.load(rtf + "b\\par}");
    EXPECT_EQ(v.edit->Text(), QStringLiteral("ab"));
    // None of them adds an image to the document.
    EXPECT_TRUE(v.image().name().isEmpty());
}

TEST(RichEditLoad, WhatIsNotRtfIsPlainTextInTheWindowsFont)
{
    struct Case {
        const char* name;
        std::string content;
        const char* text;  // UTF-8
    };
    const Case cases[] = {
        {"CR LF", "one\r\ntwo\r\n", "one\ntwo\n"},
        {"LF only", "one\ntwo\nthree", "one\ntwo\nthree"},
        {"CR only", "one\rtwo\rthree", "one\ntwo\nthree"},
        {"Windows-1252", "\x80 \xe4\xf6\xfc \x93q\x94", "€ äöü “q”"},
        {"RTF source that the reader refuses", std::string(2000, '{').insert(0, "{\\rtf1"),
         nullptr},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View v;
        // After an RTF document, so that nothing of its formats may stay.
        v.load("{\\rtf1{\\fonttbl{\\f0 Courier New;}}\\f0\\fs40\\b\\cf1 rtf\\par}");
        v.load(c.content);
        // Every byte of the refused source is ASCII, so Latin-1 reads it unchanged.
        const QString want = c.text ? QString::fromUtf8(c.text) : QString::fromLatin1(c.content.c_str());
        EXPECT_EQ(v.edit->Text(), want);
        // Plain text is shown by the plain view, in the window's font.
        ASSERT_TRUE(v.edit->ShowsPlainText());
        const PlainTextView* plain = v.edit->PlainView();
        // Lines are line ends plus one. The empty text has one line, and "one\ntwo\n" has three.
        EXPECT_EQ(plain->lineCount(), int(want.count(QLatin1Char('\n'))) + 1);
        const QFont shown = plain->font();
        // The plain view uses the editor's family, not the bold font of the earlier RTF. Its size
        // of 11 is the one View gives the window's font.
        EXPECT_EQ(shown.family(), v.edit->Editor()->font().family());
        EXPECT_FALSE(shown.bold());
        EXPECT_EQ(shown.pixelSize(), 11);
    }
}

TEST(RichEditLoad, FilesAreReadByContentWhateverTheirExtension)
{
    QTemporaryDir dir;
    auto write = [&](const char* name, std::string_view content) {
        // The file is written in binary so line ends and bytes reach it unchanged.
        std::ofstream(dir.filePath(QString::fromLatin1(name)).toStdString(), std::ios::binary) << content;
        return dir.filePath(QString::fromLatin1(name));
    };
    View v;
    // An RTF header makes the content RTF despite the .TXT extension.
    v.edit->LoadFromFile(write("LIES.TXT", "{\\rtf1 {\\b formatted}\\par}"));
    EXPECT_EQ(v.edit->Text(), QStringLiteral("formatted"));
    EXPECT_TRUE(v.charAt(QStringLiteral("formatted")).fontWeight() >= QFont::Bold);
    // Without the header, an .rtf file is plain text, braces included.
    v.edit->LoadFromFile(write("plain.rtf", "just {text}"));
    EXPECT_EQ(v.edit->Text(), QStringLiteral("just {text}"));

    const QString missing = dir.filePath(QStringLiteral("gone.txt"));
    // A missing file must raise EFOpenError. If the call returns, the test fails.
    try {
        v.edit->LoadFromFile(missing);
        ADD_FAILURE() << "no exception";
    } catch (const EFOpenError& e) {
        // The message must carry the full path of the missing file.
        EXPECT_EQ(e.Message, QStringLiteral("Datei %1 kann nicht geöffnet werden").arg(missing));
    }
}

TEST(RichEditLoad, TheControlsSettingsOutliveTheLoad)
{
    for (const char* content : {"{\\rtf1 {\\b rich}\\par}", "plain"}) {
        SCOPED_TRACE(content);
        View v;
        // Settings made before the load must still hold after it, for whichever widget ends up
        // showing the content.
        v.edit->SetScrollBars(ssBoth, false);
        v.load(content);
        // RTF in the editor, plain text in the plain view; the settings hold for both.
        QTextEdit* e = v.edit->Editor();
        // Plain content is shown by the plain view and RTF by the editor. Each check below uses
        // the widget actually on show.
        QAbstractScrollArea* shown = v.edit->ShowsPlainText() ? static_cast<QAbstractScrollArea*>(v.edit->PlainView()) : e;
        // Here only the RTF case starts with a brace.
        EXPECT_EQ(v.edit->ShowsPlainText(), content[0] != '{');
        EXPECT_TRUE(e->isReadOnly());
        EXPECT_EQ(e->lineWrapMode(), QTextEdit::NoWrap);
        EXPECT_EQ(shown->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(shown->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        const QString before = v.edit->Text();
        // Typing, deleting and Return in the shown widget must leave the text as it was, because
        // the view is read-only.
        QTest::keyClicks(shown, QStringLiteral("typed"));
        QTest::keyClick(shown, Qt::Key_Backspace);
        QTest::keyClick(shown, Qt::Key_Delete);
        QTest::keyClick(shown, Qt::Key_Return);
        EXPECT_EQ(v.edit->Text(), before);
        // Each load replaces the document; the old ones go. Plain text makes none.
        for (int i = 0; i < 3; ++i) v.load(content);
        EXPECT_EQ(e->findChildren<QTextDocument*>(Qt::FindDirectChildrenOnly).size(), v.edit->ShowsPlainText() ? 0 : 1);
        // A long line runs on: the text is as wide as its line, not the view.
        v.load(std::string(2000, 'x'));
        // It must lay out wider than 1000 pixels and scroll more than 800, because the line is not
        // wrapped to the view.
        EXPECT_GT(v.edit->PlainView()->widestLine(), 1000);
        EXPECT_GT(v.edit->PlainView()->horizontalScrollBar()->maximum(), 800);
    }
}

TEST(RichEditLoad, TextAndSelectionArePlainText)
{
    View v;
    v.load("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}{\\b bold} and {\\cf1 red}\\par second\\line line\\tab tab\\par}");
    // A line break is a line end in the plain text.
    EXPECT_EQ(v.edit->Text().toStdString(), "bold and red\nsecond\nline\ttab");
    QTextCursor c(v.doc());
    // In "bold and red", positions 2 to 11 select "ld and re".
    c.setPosition(2);
    c.setPosition(11, QTextCursor::KeepAnchor);
    v.edit->Editor()->setTextCursor(c);
    EXPECT_EQ(v.edit->SelText(), QStringLiteral("ld and re"));
    // A cursor with no selection yields an empty string.
    v.edit->Editor()->setTextCursor(QTextCursor(v.doc()));
    EXPECT_EQ(v.edit->SelText(), QString());
}

TEST(RichEditLoad, CopiesLeaveOutPicturesAndKeepNoBreakSpaces)
{
    QImage red(4, 2, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    View v;
    v.load("{\\rtf1 one\\~two {\\pict\\pngblip\\picwgoal600\\pichgoal300 " + hexImage(red, "PNG") +
           "}three\\par\\trowd\\cellx1000\\pard\\intbl in\\~cell\\cell\\row\\pard end\\par}");
    ASSERT_FALSE(v.image().name().isEmpty()) << "the picture is shown";
    // \~ is a no-break space, U+00A0. The picture adds no character, and the cell's text is its
    // own line.
    EXPECT_EQ(v.edit->Text(), QStringLiteral("one\u00A0two three\nin\u00A0cell\nend"));
    v.edit->Editor()->selectAll();
    EXPECT_EQ(v.edit->SelText(), QStringLiteral("one\u00A0two three\nin\u00A0cell\nend"));
    QTextCursor c(v.doc());
    // Positions 2 to 10 cover "e", the no-break space, "two ", the picture and "t". The picture's
    // placeholder is dropped from the copy.
    c.setPosition(2);
    c.setPosition(10, QTextCursor::KeepAnchor);
    v.edit->Editor()->setTextCursor(c);
    EXPECT_EQ(v.edit->SelText(), QStringLiteral("e\u00A0two t")) << "a selection across the picture";
}

TEST(RichEditLoad, HiddenTextIsNeitherShownNorCopied)
{
    View v;
    // "\v " starts hidden text that includes " gone", and \v0 ends it before the full stop.
    v.load("{\\rtf1 shown{\\v hidden} text\\v  gone\\v0 .\\par}");
    EXPECT_EQ(v.edit->Text(), QStringLiteral("shown text."));
    v.edit->Editor()->selectAll();
    EXPECT_EQ(v.edit->SelText(), QStringLiteral("shown text."));
    // The hidden words must not appear even in the selection's HTML.
    EXPECT_FALSE(v.edit->Editor()->textCursor().selection().toHtml().contains(QStringLiteral("hidden")));
}

TEST(RichEditLoad, TabStopsLineUpColumnsAndLeadersAreDrawn)
{
    // A decimal tab aligns on the decimal point of the system's locale, as the word processor does.
    const QString point = QLocale().decimalPoint();
    const QString number = QStringLiteral("3") + point + QStringLiteral("25");
    ShownView v;
    // \deftab360 sets a default stop every 360 twips, 24 pixels. \tx4320 is 288 pixels, \tx2880
    // 192 and \tx5760 384. \tldot adds a dotted leader.
    v.load("{\\rtf1\\deftab360\\pard\\tqr\\tldot\\tx4320 Intro\\tab 5\\par"
           "\\pard\\tqr\\tldot\\tx4320 Chapter two\\tab 12\\par"
           "\\pard\\tqr\\tx4320 Bare\\tab 7\\par"
           "\\pard\\tqc\\tx2880\\tqdec\\tx5760 x\\tab centre\\tab " + number.toStdString() + "\\par"
           "\\pard\\li720\\tx1440 in\\tab dent\\par"
           "\\pard a\\tab b\\par}");
    using T = QTextOption;
    struct Case {
        const char* text;
        QList<T::Tab> tabs;
    };
    const Case cases[] = {
        {"Intro", {T::Tab(288, T::RightTab)}},
        {"centre", {T::Tab(192, T::CenterTab), T::Tab(384, T::DelimiterTab, point.at(0))}},
        {"in\t", {T::Tab(48, T::LeftTab)}},  // from the left indent, where the line starts
        {"a\t", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(v.blockAt(QString::fromUtf8(c.text)).tabPositions(), c.tabs);
    }
    const int left = v.at(QStringLiteral("Intro")).x();
    // Right tabs: the numbers end at the stop, whatever the title's length.
    EXPECT_NEAR(v.at(QStringLiteral("Intro\t5"), 7).x(), left + 288, 1);
    // Offset 6 in "two\t12" is after the 2.
    EXPECT_NEAR(v.at(QStringLiteral("two\t12"), 6).x(), left + 288, 1);
    // A centred tab centres the text on the stop; a decimal one puts the point there.
    EXPECT_NEAR((v.at(QStringLiteral("centre")).x() + v.at(QStringLiteral("centre"), 6).x()) / 2.0, left + 192, 1);
    // Offset 1 is the caret before the decimal point, which must sit on the 384-pixel stop.
    EXPECT_NEAR(v.at(number, 1).x(), left + 384, 1);
    EXPECT_NEAR(v.at(QStringLiteral("dent")).x(), left + 96, 1) << "the stop counts from the text's left edge";
    // Offset 2 in "a\tb" is before the b, which sits on the first default stop at 24 pixels.
    EXPECT_NEAR(v.at(QStringLiteral("a\tb"), 2).x(), left + 24, 1) << "the default tab of \\deftab";

    // Dots between the title and the number; none without a leader.
    const QImage shot = v.shot();
    auto leader = [&](const char* title) {
        // The two carets bound the tab's run: one after the title and one after the tab.
        const QRect from = v.at(QString::fromUtf8(title), int(strlen(title)));
        const QRect to = v.at(QString::fromUtf8(title), int(strlen(title)) + 1);
        // Three pixels are left out at each side so the neighbouring letters do not count as
        // leader ink.
        return std::pair(inkedColumns(shot, from.x() + 3, to.x() - 3, from.top(), from.bottom() + 1),
                         to.x() - from.x() - 6);
    };
    const auto [dots, width] = leader("Intro");
    // Dots leave gaps, so they ink between a fifth and four fifths of the columns, while a rule
    // would ink nearly all.
    EXPECT_GT(dots, width / 5) << "a leader";
    EXPECT_LT(dots, width * 4 / 5) << "of dots, not a line";
    EXPECT_GT(leader("Chapter two").first, 0);
    EXPECT_EQ(leader("Bare").first, 0);
}

TEST(RichEditLoad, ListTextStartsAtTheLeftIndentAfterItsBullet)
{
    ShownView v;
    // \pntext and \listtext hold a paragraph's marker and the tab after it. The Symbol-font
    // character \'b7 must become a bullet.
    v.load("{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fnil\\fcharset2 Symbol;}}\\f0 plain\\par"
           "\\pard\\li720\\fi-360{\\pntext\\f1\\'b7\\tab}Item\\par"
           "\\pard\\li1440\\fi-720{\\listtext\\f0 10.\\tab}Tenth\\par}");
    EXPECT_EQ(v.edit->Text(), QStringLiteral("plain\n\u2022\tItem\n10.\tTenth"));
    const int left = v.at(QStringLiteral("plain")).x();
    // \li720 with \fi-360 puts the marker at 360 twips, 24 pixels, and the text at 48. \li1440
    // with \fi-720 gives 48 and 96.
    EXPECT_NEAR(v.at(QStringLiteral("\u2022")).x(), left + 24, 1) << "the marker at the first-line indent";
    EXPECT_NEAR(v.at(QStringLiteral("Item")).x(), left + 48, 1) << "the text at the left indent";
    EXPECT_NEAR(v.at(QStringLiteral("10.")).x(), left + 48, 1);
    EXPECT_NEAR(v.at(QStringLiteral("Tenth")).x(), left + 96, 1);
    const QRect bullet = v.at(QStringLiteral("\u2022"));
    // The bullet must leave ink within 12 pixels of its caret.
    EXPECT_GT(inkedColumns(v.shot(), bullet.x(), bullet.x() + 12, bullet.top(), bullet.bottom() + 1), 0)
        << "the bullet is drawn, not left to a font of symbol codes that has no such character";
    v.edit->Editor()->selectAll();
    EXPECT_TRUE(v.edit->SelText().contains(QStringLiteral("\u2022\tItem")));
}

TEST(RichEditLoad, LineSpacingRaisedTextAndCapitals)
{
    ShownView v;
    // \sl480\slmult1 is double spacing. \sl-600 is exactly 600 twips, 40 pixels, and \sl600 at
    // least that. \sl60 is at least 4 pixels, which is less than a line.
    v.load("{\\rtf1\\pard single\\par\\pard\\sl480\\slmult1 double\\par\\pard\\sl-600 exact\\par"
           "\\pard\\sl600 least\\par\\pard\\sl60 tiny\\par"
           "\\par\\pard base {\\up12 bup}{\\dn12 bdn} {\\caps caps} caps {\\scaps small}\\par}");
    struct Case {
        const char* text;
        int type;
        double height;
    };
    // A single line is the word processor's, a share of Qt's; a double line twice that share.
    const QTextBlockFormat singleFormat = v.blockAt(QStringLiteral("single"));
    // If the single-spaced block is proportional, its percentage is the share. Otherwise the share
    // is taken as 100.
    const double share = singleFormat.lineHeightType() == QTextBlockFormat::ProportionalHeight ? singleFormat.lineHeight() : 100;
    const Case cases[] = {{"double", QTextBlockFormat::ProportionalHeight, 2 * share},
                          {"exact", QTextBlockFormat::FixedHeight, 40},
                          {"least", QTextBlockFormat::MinimumHeight, 40}};
    // From the block's top to the next one's: its lines' advance.
    auto blockHeight = [&](const char* text) {
        // Each block measured here has a next block, whose top ends the measurement.
        const QTextBlock b = v.doc()->find(QString::fromUtf8(text)).block();
        QAbstractTextDocumentLayout* layout = v.doc()->documentLayout();
        return layout->blockBoundingRect(b.next()).top() - layout->blockBoundingRect(b).top();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QTextBlockFormat b = v.blockAt(QString::fromUtf8(c.text));
        EXPECT_EQ(b.lineHeightType(), c.type);
        EXPECT_NEAR(b.lineHeight(), c.height, 1e-9);
    }
    const double single = blockHeight("single");
    // Double spacing must lay out twice the single line's advance, within 2 pixels.
    EXPECT_NEAR(blockHeight("double"), 2 * single, 2);
    EXPECT_NEAR(blockHeight("exact"), 40, 1);
    EXPECT_NEAR(blockHeight("least"), 40, 1);
    EXPECT_NEAR(blockHeight("tiny"), single, 1) << "at least a line";

    EXPECT_GT(v.charAt(QStringLiteral("bup")).baselineOffset(), 0);
    EXPECT_LT(v.charAt(QStringLiteral("bdn")).baselineOffset(), 0);
    EXPECT_EQ(v.charAt(QStringLiteral("base")).baselineOffset(), 0);
    // Raised text is painted higher than the text beside it, lowered text lower (each word starts with a "b").
    const QImage shot = v.shot();
    auto inkTop = [&](const char* text) {
        const QRect from = v.at(QString::fromUtf8(text)), to = v.at(QString::fromUtf8(text), int(strlen(text)));
        for (int y = from.top() - 12; y <= from.bottom(); ++y)  // below an empty line
            if (inkedColumns(shot, from.x(), to.x(), y, y + 1) > 0) return y;
        return -1;
    };
    const int base = inkTop("base");
    // Raised and lowered words must each differ from the base by more than 5 pixels.
    EXPECT_LT(inkTop("bup"), base - 5);
    EXPECT_GT(inkTop("bdn"), base + 5);

    // Capitals are shown, the letters kept: copies have them as the document does.
    EXPECT_EQ(v.charAt(QStringLiteral("caps c")).fontCapitalization(), QFont::AllUppercase);
    EXPECT_EQ(v.charAt(QStringLiteral("small")).fontCapitalization(), QFont::SmallCaps);
    EXPECT_EQ(v.charAt(QStringLiteral("caps s")).fontCapitalization(), QFont::MixedCase);
    // The text keeps the lower-case letters as the document has them.
    EXPECT_TRUE(v.edit->Text().endsWith(QStringLiteral("caps caps small")));
    // This is the width of the four letters with and without \caps.
    const int shownCaps = v.at(QStringLiteral("caps c"), 4).x() - v.at(QStringLiteral("caps c")).x();
    const int plainCaps = v.at(QStringLiteral("caps s"), 4).x() - v.at(QStringLiteral("caps s")).x();
    EXPECT_GT(shownCaps, plainCaps) << "upper-case letters are wider";
}

TEST(RichEditLoad, CellsShowTheirShadingAndOnlyTheBordersTheDocumentGives)
{
    ShownView v;
    // Only the first cell gets a blue background (\clcbpat2) and red borders 45 twips, 3 pixels,
    // wide. The second cell, up to \cellx3000, gets neither.
    v.load("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
           "\\trowd\\clcbpat2\\clbrdrt\\brdrs\\brdrw45\\brdrcf1\\clbrdrl\\brdrs\\brdrw45\\brdrcf1"
           "\\clbrdrb\\brdrs\\brdrw45\\brdrcf1\\clbrdrr\\brdrs\\brdrw45\\brdrcf1\\cellx1500\\cellx3000"
           "\\pard\\intbl A\\cell B\\cell\\row}");
    QTextTable* table = nullptr;
    for (QTextFrame* f : v.doc()->rootFrame()->childFrames())
        if (auto* t = qobject_cast<QTextTable*>(f)) table = t;
    ASSERT_NE(table, nullptr);
    const QTextTableCellFormat a = table->cellAt(0, 0).format().toTableCellFormat();
    EXPECT_EQ(a.background().color(), QColor(0, 0, 255));
    EXPECT_DOUBLE_EQ(a.topBorder(), 3);
    EXPECT_EQ(a.topBorderStyle(), QTextFrameFormat::BorderStyle_Solid);
    EXPECT_EQ(a.leftBorderBrush().color(), QColor(255, 0, 0));
    const QTextTableCellFormat b = table->cellAt(0, 1).format().toTableCellFormat();
    EXPECT_FALSE(b.hasProperty(QTextFormat::BackgroundBrush));
    EXPECT_EQ(b.bottomBorderStyle(), QTextFrameFormat::BorderStyle_None);
    // The table's own border is 0, so only the borders the cells give are drawn.
    EXPECT_EQ(table->format().border(), 0);

    const QImage shot = v.shot();
    const QRect atA = v.at(QStringLiteral("A")), atB = v.at(QStringLiteral("B"));
    const int y = atA.center().y();
    int red = 0, blue = 0, other = 0;
    // The scan runs along the middle of A's line, from the left edge to B's caret, crossing A's
    // cell.
    for (int x = 0; x < atB.x(); ++x) {
        const QRgb px = shot.pixel(x, y);
        red += near(px, qRgb(255, 0, 0));
        blue += near(px, qRgb(0, 0, 255));
    }
    // Right of B's text: the cell without shading or borders is blank.
    for (int x = atB.x() + 12; x < shot.width() - 30; ++x) other += !near(shot.pixel(x, y), qRgb(255, 255, 255));
    // The five rows just above B's text, where a top border of the second cell would be, must be
    // white too.
    for (int yy = atB.top() - 6; yy < atB.top() - 1; ++yy) other += !near(shot.pixel(atB.x() + 20, yy), qRgb(255, 255, 255));
    EXPECT_GE(red, 6) << "the left and right borders, 3 pixels each";
    EXPECT_GT(blue, 50) << "the shading";
    EXPECT_EQ(other, 0);
}

TEST(RichEditLoad, FootnoteMarksStayInTheTextAndTheNotesComeAtTheEnd)
{
    View v;
    // \chftn is the automatic footnote mark, numbered 1 here. The \footnote group's text must move
    // to the document's end.
    v.load("{\\rtf1 Text{\\super\\chftn}{\\footnote\\pard\\plain{\\super\\chftn} Note one.} end\\par after\\par}");
    EXPECT_EQ(v.edit->Text(), QStringLiteral("Text1 end\nafter\n1 Note one."));
    // The mark in the text and the mark opening the note both stay superscript.
    EXPECT_EQ(v.charAt(QStringLiteral("1 end")).verticalAlignment(), QTextCharFormat::AlignSuperScript);
    EXPECT_EQ(v.charAt(QStringLiteral("1 Note")).verticalAlignment(), QTextCharFormat::AlignSuperScript);
    EXPECT_EQ(v.doc()->lastBlock().text(), QStringLiteral("1 Note one."));
}

TEST(RichEditLoad, HyperlinksKeepTheirFormatAndCarryTheirTarget)
{
    View v;
    // The first field links to a URL. The second uses the \l switch, which names a place in the
    // document and becomes a "#" anchor.
    v.load("{\\rtf1{\\colortbl;\\red0\\green128\\blue0;}see {\\field{\\*\\fldinst{HYPERLINK \"http://example.org/a\"}}"
           "{\\fldrslt{\\cf1 here}}} and {\\field{\\*\\fldinst HYPERLINK \\\\l \"Ziel\"}{\\fldrslt{\\b there}}}\\par}");
    EXPECT_EQ(v.edit->Text(), QStringLiteral("see here and there"));
    const QTextCharFormat here = v.charAt(QStringLiteral("here"));
    EXPECT_TRUE(here.isAnchor());
    EXPECT_EQ(here.anchorHref(), QStringLiteral("http://example.org/a"));
    EXPECT_EQ(here.foreground().color(), QColor(0, 128, 0));
    // The link keeps only its result's own format, with no underline added.
    EXPECT_FALSE(here.fontUnderline()) << "the field result's own format";
    const QTextCharFormat there = v.charAt(QStringLiteral("there"));
    EXPECT_EQ(there.anchorHref(), QStringLiteral("#Ziel"));
    EXPECT_TRUE(there.fontWeight() >= QFont::Bold);
    // The anchor covers only the field's result, not the text around it.
    EXPECT_FALSE(v.charAt(QStringLiteral("see")).isAnchor());
    EXPECT_FALSE(v.charAt(QStringLiteral(" and")).isAnchor());
    v.edit->Editor()->selectAll();
    // The target survives into the HTML of a selection.
    EXPECT_TRUE(v.edit->Editor()->textCursor().selection().toHtml().contains(QStringLiteral("href=\"http://example.org/a\"")));
    // The view stays read-only and does not follow links.
    EXPECT_TRUE(v.edit->Editor()->isReadOnly());
    // Mouse interaction with links is off, so clicking never follows a link.
    EXPECT_FALSE(v.edit->Editor()->textInteractionFlags() & Qt::LinksAccessibleByMouse);
}

TEST(RichEditLoad, PicturesInShapesAndTextBoxesAreShown)
{
    QImage red(4, 2, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    const std::string pngHex = hexImage(red, "PNG");
    View v;
    // shapeType 202 is a text box whose \shptxt text is not copied, and the \shprslt "old" is not
    // used. The second shape's picture comes from its "pib" property.
    v.load("{\\rtf1{\\shp{\\*\\shpinst{\\sp{\\sn shapeType}{\\sv 202}}{\\shptxt box\\par}}{\\shprslt old}}"
           "a{\\shp{\\*\\shpinst{\\sp{\\sn pib}{\\sv{\\pict\\pngblip\\picwgoal600\\pichgoal300 " + pngHex +
           "}}}}{\\shprslt{\\pict\\wmetafile8\\picw10\\pich10 0100}}}b\\par}");
    EXPECT_EQ(v.edit->Text(), QStringLiteral("ab")) << "the text box's text is drawn in its shape, not copied; nor is a picture";
    const QTextImageFormat f = v.image();
    ASSERT_FALSE(f.name().isEmpty()) << "no image in the document";
    // The 40x20 goal size of the PNG, rather than the metafile's 10x10 in \shprslt, shows the
    // property's picture was taken.
    EXPECT_EQ(QSize(int(f.width()), int(f.height())), QSize(40, 20));
    const QImage shown = v.imageResource(f);
    ASSERT_FALSE(shown.isNull());
    EXPECT_TRUE(near(shown.pixel(shown.width() / 2, shown.height() / 2), qRgb(255, 0, 0)));
}

// The cells of every table in the document.
int tableCells(QTextDocument* doc)
{
    // Only top-level tables count, each as rows times columns.
    int cells = 0;
    for (QTextFrame* f : doc->rootFrame()->childFrames())
        if (auto* t = qobject_cast<QTextTable*>(f)) cells += t->rows() * t->columns();
    return cells;
}

TEST(RichEditLoad, DocumentsOfMoreParagraphsAndCellsThanTheirSizePaysForCopyTheSameText)
{
    // Budgets as the reader gives them: 4,096 blocks plus one per 64 bytes, a cell eight.
    auto budget = [](const std::string& rtf) { return 4096 + int(rtf.size() / 64); };
    struct Case {
        const char* name;
        std::string rtf;
        QString text;
    };
    // A table at the start follows an empty block, as in Qt's documents.
    const Case cases[] = {
        {"bare paragraph marks", "{\\rtf1 " + repeated("\\par", 40000) + "}", QString(39999, QLatin1Char('\n'))},
        {"a long table", "{\\rtf1 " + repeated("\\trowd\\cellx1000\\cellx2000 a\\cell b\\cell\\row", 20000) + "}",
         QString::fromStdString("\n" + repeated("a\nb\n", 20000)).chopped(1)},
        {"rows of 500 cells",
         "{\\rtf1\\trowd" + repeated("\\cellx10", 500) + repeated(repeated("x\\cell ", 500) + "\\row ", 60) + "}",
         QString::fromStdString("\n" + repeated("x\n", 30000)).chopped(1)},
        {"a paragraph of line breaks", "{\\rtf1 " + repeated("a\\line ", 20000) + "}",
         QString::fromStdString(repeated("a\n", 20000))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View v;
        v.edit->SetBounds(0, 0, 400, 300);
        v.load(c.rtf);
        // Text past the reader's budget is kept in full and in order, only grouped differently.
        EXPECT_EQ(v.edit->Text(), c.text);
        // Each paragraph past the budget is a line of a block, a block at most 4,096 lines.
        EXPECT_LE(v.doc()->blockCount() + 7 * tableCells(v.doc()), budget(c.rtf) + c.text.size() / 4096 + 2);
        // Qt's layout of a block grows faster than its lines: a block has at most 4,096.
        int most = 0;
        for (QTextBlock b = v.doc()->begin(); b.isValid(); b = b.next())
            most = std::max(most, int(b.text().count(QChar::LineSeparator)));
        EXPECT_LT(most, 4096);
        // A table of more than 1,024 cells is laid out without collapsed borders, which cost Qt thrice.
        for (QTextFrame* f : v.doc()->rootFrame()->childFrames())
            if (auto* t = qobject_cast<QTextTable*>(f)) {
                // Collapsed borders are used exactly when a table has at most 1,024 cells.
                EXPECT_EQ(t->format().borderCollapse(), t->rows() * t->columns() <= 1024);
            }
        // Every line is there to scroll to: as high as its lines.
        EXPECT_GE(v.doc()->size().height(), c.text.count(QLatin1Char('\n')) * 10);
    }

    View v;
    v.load(cases[0].rtf);
    QTextCursor c(v.doc());
    // Positions 3 to 8 in the run of empty paragraphs copy as five line ends, whether the
    // paragraphs are blocks or lines within one.
    c.setPosition(3);
    c.setPosition(8, QTextCursor::KeepAnchor);
    v.edit->Editor()->setTextCursor(c);
    EXPECT_EQ(v.edit->SelText(), QString(5, QLatin1Char('\n')));
    c.movePosition(QTextCursor::End);
    // characterCount includes the final block separator. Going back to characterCount-4 selects
    // three characters, which copy as three line ends.
    c.setPosition(v.doc()->characterCount() - 4, QTextCursor::KeepAnchor);
    v.edit->Editor()->setTextCursor(c);
    EXPECT_EQ(v.edit->SelText(), QString(3, QLatin1Char('\n')));
}

TEST(RichEditLoad, CharactersNoFontHasAreLaidOutWithoutTheFallbackSearch)
{
    View v;
    // U+0378 is no character at all, so in no font; every font has a-z and the umlauts.
    v.load("{\\rtf1\\ansi a\\u888?\\u888?b\\'e4{\\b\\u888?}c\\par}");
    EXPECT_EQ(v.edit->Text(), QStringLiteral("a\u0378\u0378b\u00e4\u0378c"));
    struct Case {
        int position;
        bool merged;
        bool bold;
    };
    // The text is a, U+0378, U+0378, b, ä, bold U+0378, c at positions 0 to 6. Only the U+0378
    // characters must turn font merging off, and only position 5 is bold.
    const Case cases[] = {{0, true, false}, {1, false, false}, {2, false, false}, {3, true, false},
                          {4, true, false}, {5, false, true},  {6, true, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.position);
        QTextCursor c(v.doc());
        // As in charAt, the cursor goes one past the position so that it reports that character's
        // format.
        c.setPosition(k.position + 1);
        EXPECT_EQ(c.charFormat().fontStyleStrategy() == QFont::NoFontMerging, !k.merged);
        EXPECT_EQ(c.charFormat().fontWeight() >= QFont::Bold, k.bold);
    }
}

TEST(RichEditLoad, ADocumentIsBuiltUpToFourMillionPixelsOfLinesAndCutThere)
{
    // Lines of 100 points, some 150 pixels each: past the bound Qt's layout takes minutes.
    struct Case {
        const char* name;
        std::string rtf;
        const char* line;
    };
    const Case cases[] = {
        {"line breaks", "{\\rtf1\\fs200 " + repeated("a\\line ", 40000) + "}", "a\n"},
        {"paragraphs", "{\\rtf1\\fs200 " + repeated("b\\par ", 40000) + "}", "b\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View v;
        v.load(c.rtf);
        const QString text = v.edit->Text();
        const QString all = QString::fromStdString(repeated(c.line, 40000));
        // Cutting keeps a prefix: the lines that fit, in order.
        EXPECT_TRUE(all.startsWith(text));
        // Each line is two characters, so 20,000 to 30,000 lines are kept.
        EXPECT_GT(text.size(), 2 * 20000);
        EXPECT_LT(text.size(), 2 * 30000);
        const double height = v.doc()->size().height();
        // The laid-out height must reach past three million pixels and stop short of 4.1 million.
        EXPECT_GT(height, 3'000'000);
        // Lines are counted at the font's line spacing; Qt rounds each a little up.
        EXPECT_LT(height, 4'100'000);
    }
}

// What the view keeps of a document, Qt's own heap included, is linear in
// the file whatever it holds: at most some 30 bytes a byte, laid out and painted.
TEST(RichEditLoad, AHostileDocumentKeepsAtMostThirtyBytesAByte)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps no accounts in mallinfo2";
#else
    struct Case {
        const char* name;
        std::string rtf;
    };
    const Case cases[] = {
        {"one-letter paragraphs", "{\\rtf1 " + repeated("a\\par ", 170000) + "}"},
        {"bare paragraph marks", "{\\rtf1 " + repeated("\\par", 250000) + "}"},
        {"a format run every 3 bytes", "{\\rtf1 " + repeated("\\b a\\b0 b", 110000) + "}"},
        {"rows of 2 cells", "{\\rtf1 " + repeated("\\trowd\\cellx1000\\cellx2000 a\\cell b\\cell\\row", 22000) + "}"},
        {"tabs", "{\\rtf1 " + repeated("a\\tab ", 170000) + "}"},
        {"one line", "{\\rtf1 " + repeated("abcdefghij", 100000) + "}"},
    };
    auto heap = [] {
        const struct mallinfo2 m = mallinfo2();
        // Bytes in use by the heap plus bytes in mmapped blocks count what the process holds.
        return m.uordblks + m.hblkhd;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View v;
        v.edit->SetBounds(0, 0, 400, 300);
        const size_t before = heap();
        v.load(c.rtf);
        // Asking for the size forces the layout, and grabbing the viewport paints it, so both are
        // counted.
        v.doc()->size();
        v.edit->Editor()->viewport()->grab();
        // If the heap shrank, kept is 0 rather than an unsigned wrap.
        const size_t kept = heap() - std::min(heap(), before);
        EXPECT_LE(kept, 30 * c.rtf.size()) << kept / c.rtf.size() << " bytes a byte";
        // Keeping more than the file's size shows the document was actually built.
        EXPECT_GT(kept, c.rtf.size()) << "the document is there";
    }
#endif
}

// Pictures are kept at their display size, and all of a document's together
// at most a share of its size, whatever size they claim: a small file of
// many metafiles that each claim millions of pixels keeps few of them drawn.
TEST(RichEditLoad, PicturesTogetherKeepAShareOfTheirFilesSizeWhateverTheyClaim)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps no accounts in mallinfo2";
#else
    const std::vector<uint8_t> emf = testsupport::EmfBuilder(0, 0, 2540, 2540).createBrush(1, 0x00FF00).select(1)
                                         .rectangle(0, 0, 96, 96).build();
    std::string rtf = "{\\rtf1 ";
    // Each metafile is an inch square but asks for 45000 twips, 3000 pixels, on each side.
    for (int i = 0; i < 1000; ++i) rtf += "{\\pict\\emfblip\\picwgoal45000\\pichgoal45000 " + hex(emf) + "}";
    rtf += "\\par}";
    auto heap = [] {
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    View v;
    v.edit->SetBounds(0, 0, 400, 300);
    const size_t before = heap();
    v.load(rtf);
    v.doc()->size();
    v.edit->Editor()->viewport()->grab();
    const size_t kept = heap() - std::min(heap(), before);
    // A fixed 128 MiB is allowed on top of 30 bytes per byte of the file.
    EXPECT_LE(kept, 30 * rtf.size() + (size_t(128) << 20)) << (kept >> 20) << " MiB";
    // Each is laid out at its size; those drawn fit the share, the rest are blanks.
    int drawn = 0, pictures = 0;
    for (QTextBlock b = v.doc()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (!f.isImageFormat()) continue;
            ++pictures;
            // Every picture is still laid out at its claimed 3000 pixels.
            EXPECT_EQ(int(f.toImageFormat().width()), 3000);
            // A resource wider than one pixel counts as drawn, and the blanks are narrower.
            drawn += v.imageResource(f.toImageFormat()).width() > 1;
        }
    EXPECT_EQ(pictures, 1000);
    EXPECT_GE(drawn, 1);
    // At 3000x3000 = 9,000,000 pixels each, the drawn pictures must fit in 2^24 pixels plus twice
    // the file's size.
    EXPECT_LE(int64_t(drawn) * 3000 * 3000, (int64_t(1) << 24) + 2 * int64_t(rtf.size()));
#endif
}

// Qt crashes where its own allocations fail while it builds or lays out a
// document; the load must fail with std::bad_alloc before that, whatever
// the address space left. Each limit is tried in a fresh run of this test
// (its heap as at the start), told the case and the limit in the environment.
TEST(RichEditLoad, ADocumentThatMemoryCannotHoldFailsTheLoadAtEveryLimit)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory takes no address-space limit";
#else
    const std::string cases[] = {
        "{\\rtf1 " + repeated("\\par a", 50000) + "}",
        "{\\rtf1 " + repeated("\\trowd\\cellx1000\\cellx2000 a\\cell b\\cell\\row", 20000) + "}",
        "{\\rtf1 " + repeated("abcdefghij", 50000) + "}",
    };
    constexpr const char* kChild = "ORBISA_TEST_RTF_LIMIT";  // "CASE MIB CHARACTERS"
    // The variable is set only when a parent run spawns this binary, so its presence selects the
    // child's part.
    if (const char* task = std::getenv(kChild)) {
        size_t index = 0, mib = 0;
        long long characters = 0;
        // A malformed task or an out-of-range case ends the child with code 4.
        if (std::sscanf(task, "%zu %zu %lld", &index, &mib, &characters) != 3 || index >= std::size(cases)) _exit(4);
        View v;
        v.edit->SetBounds(0, 0, 400, 300);
        // The first field of statm is the process's size in pages. The limit is that size plus the
        // spare MiB.
        std::ifstream statm("/proc/self/statm");
        size_t pages = 0;
        statm >> pages;
        const size_t bytes = pages * size_t(sysconf(_SC_PAGESIZE)) + (mib << 20);
        const rlimit limit{bytes, bytes};
        // From here on, allocations that would take the address space past the limit fail.
        setrlimit(RLIMIT_AS, &limit);
        // _exit ends the child at once, without atexit handlers or destructors, so the exit code
        // alone carries the result.
        try {
            v.load(cases[index]);
            v.doc()->size();
            v.edit->Editor()->viewport()->grab();
            // Code 0 means the whole text loaded, and 2 means the load finished with a different
            // text.
            _exit(v.edit->Text().size() == characters ? 0 : 2);
        } catch (const std::bad_alloc&) {
            // Code 3 means the load failed cleanly with std::bad_alloc.
            _exit(3);
        }
    }
    // The parent runs its own executable again, filtered to this test.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=RichEditLoad.ADocumentThatMemoryCannotHoldFailsTheLoadAtEveryLimit";
    for (size_t index = 0; index < std::size(cases); ++index) {
        SCOPED_TRACE(index);
        View whole;
        // An unlimited load in the parent gives the character count a full load must reach.
        whole.load(cases[index]);
        const qsizetype characters = whole.edit->Text().size();
        int loaded = 0, refused = 0;
        // The spare amounts run from none to 192 MiB, so both failing and succeeding limits are
        // tried.
        for (const size_t mib : {0, 2, 6, 12, 24, 48, 96, 192}) {
            const std::string task = std::to_string(index) + " " + std::to_string(mib) + " " + std::to_string(characters);
            // The variable is set only for the spawn and removed right after, so no other child or
            // later test inherits it.
            setenv(kChild, task.c_str(), 1);
            std::string a0 = self, a1 = filter;
            char* argv[] = {a0.data(), a1.data(), nullptr};
            posix_spawn_file_actions_t quiet;
            posix_spawn_file_actions_init(&quiet);
            // The child's output and errors go to /dev/null.
            posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addchdir_np(&quiet, "/");  // the folder a test left may be gone
            pid_t child = 0;
            const int spawned = posix_spawn(&child, self.c_str(), &quiet, nullptr, argv, environ);
            posix_spawn_file_actions_destroy(&quiet);
            unsetenv(kChild);
            ASSERT_EQ(spawned, 0);
            int status = 0;
            waitpid(child, &status, 0);
            // A child killed by a signal fails the test.
            ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status) << " with " << mib
                                           << " MiB to spare";
            const int code = WEXITSTATUS(status);
            // Codes 2 and 4 fail the test here.
            EXPECT_TRUE(code == 0 || code == 3) << code << " with " << mib << " MiB to spare";
            loaded += code == 0;
            refused += code == 3;
        }
        // The limits range from too little to enough.
        EXPECT_GT(refused, 0);
        EXPECT_GT(loaded, 0);
    }
#endif
}

}  // namespace
