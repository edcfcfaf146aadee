/*
 * Checks the RTF reader end to end: each test passes RTF bytes to parse and inspects the Document
 * it returns. A Document holds blocks of paragraphs and tables, and spans with character formats.
 * Paragraphs and spans refer by index into shared lists of fonts, pictures, shapes, links, line
 * layouts, cell looks and paragraph frames, with -1 meaning none. Helpers flatten a Document into
 * visible or copied text, or find the paragraph and span where a needle starts, so most cases are
 * table-driven string comparisons. Later tests check the reader's bounds on nesting, shown text,
 * runs, blocks, tab stops, layouts, shapes and merge work, computing each bound from the input's
 * size and the reader's constants such as kBaseBlocks and kBytesPerBlock.
 */
#include "formats/rtf/Rtf.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/text/CodePage.h"
#include "formats/rtf/RtfParser.h"
#include "tests/support/MetafileBuilder.h"

namespace {

using namespace formats::rtf;

// Views the characters of a string literal as the byte span parse takes, with no copy, so the
// string must outlive the span.
std::span<const uint8_t> bytesOf(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Parses and records any failure together with the first 200 characters of the input. On failure
// it returns an empty Document, so the test goes on and fails on its own later checks instead of
// touching an error value.
Document parsed(std::string_view rtf)
{
    auto r = parse(bytesOf(rtf));
    EXPECT_TRUE(r.ok()) << rtf.substr(0, 200);
    return r.ok() ? std::move(r).value() : Document{};
}

// Document text is UTF-16 while expectations are written as UTF-8 literals, so every text
// comparison in this file goes through this conversion.
std::string utf8(std::u16string_view s) { return formats::utf16ToUtf8(s); }

// The visible text: paragraphs end in "\n"; a table row is its cells between
// "|", a cell's blocks joined by "/", a table nested in a cell between "{"
// and "}"; a picture is "[pic]".
std::string para(const Paragraph& p)
{
    // A span is either a picture (picture >= 0), printed as [pic] whatever unit it covers, or a
    // slice of the paragraph's UTF-16 text by start and length. Text that no span covers is not
    // printed, so gaps in the spans show up as missing text.
    std::string s;
    for (const Span& span : p.spans)
        s += span.picture >= 0 ? std::string("[pic]") : utf8(std::u16string_view(p.text).substr(span.start, span.length));
    return s;
}

// Declared ahead because a cell can hold tables and a table holds cells, so cellText and rows call
// each other for nested tables.
std::string rows(const Table& t);

std::string cellText(const Cell& cell)
{
    std::string out;
    for (size_t i = 0; i < cell.blocks.size(); ++i) {
        // The slash goes before every block but the first, so a cell of one paragraph prints with
        // no slash and an empty cell prints nothing at all.
        out += i ? "/" : "";
        // A block is a paragraph or a table. A nested table prints its rows inside braces, and
        // each of its rows still ends in a newline, as in "{|x|y|\n}".
        if (const auto* p = std::get_if<Paragraph>(&cell.blocks[i]))
            out += para(*p);
        else
            out += "{" + rows(std::get<Table>(cell.blocks[i])) + "}";
    }
    return out;
}

std::string rows(const Table& t)
{
    std::string out;
    // Each row opens with a bar and every shown cell closes with one, so cells A and B read |A|B|
    // and a row with one empty cell reads ||.
    for (const Row& row : t.rows) {
        out += "|";
        // Covered cells, those merged into a cell above, print nothing, so a row whose only cell
        // is covered prints as a lone bar.
        for (const Cell& cell : row.cells)
            if (!cell.covered) out += cellText(cell) + "|";
        out += "\n";
    }
    return out;
}

std::string visible(const Document& doc)
{
    std::string out;
    // Only top-level blocks are walked here. Paragraphs get their newline here, while table rows
    // carry their own, so a table adds no extra empty line.
    for (const Block& b : doc.blocks) {
        if (const auto* p = std::get_if<Paragraph>(&b))
            out += para(*p) + "\n";
        else
            out += rows(std::get<Table>(b));
    }
    return out;
}

// The paragraph and span where `needle` starts, searched in every paragraph
// outside tables.
struct Found {
    // Both pointers stay null when no paragraph holds the needle. Only span stays null when the
    // paragraph matches at an offset that lies in no span.
    const Paragraph* para = nullptr;
    const Span* span = nullptr;
};
Found find(const Document& doc, std::string_view needle)
{
    // Only top-level paragraphs are searched, so text inside table cells and shapes is never
    // found. The first paragraph in block order that holds the needle wins.
    for (const Block& b : doc.blocks) {
        const auto* p = std::get_if<Paragraph>(&b);
        if (!p) continue;
        // The UTF-16 offset where the UTF-8 needle starts.
        for (size_t units = 0; units < p->text.size(); ++units) {
            // Converting each suffix to UTF-8 lets the needle be any UTF-8 text, including
            // characters outside the BMP, at one conversion per offset. The first offset that
            // matches wins, so "2, H" matches where the superscript 2 begins.
            if (!utf8(std::u16string_view(p->text).substr(units)).starts_with(needle)) continue;
            // The span returned is the one whose half-open range [start, start + length) holds the
            // needle's first unit. The formats of the needle's later characters are not looked at.
            for (const Span& s : p->spans)
                if (units >= s.start && units < s.start + s.length) return {p, &s};
            // A match that no span covers still reports the paragraph, so paragraph-format checks
            // work without spans.
            return {p, nullptr};
        }
    }
    return {};
}

std::string fontOf(const Document& doc, const Span& s)
{
    // A negative font index means no font and prints "(none)". An index past the font table makes
    // at() throw, which fails the test.
    return s.format.font >= 0 ? doc.fonts.at(size_t(s.format.font)).name : std::string("(none)");
}

// As a word processor writes it: font, colour and style tables, an info
// group, a generator, Unicode with fallbacks, fields.
const char* const kWordDocument =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1031"
    "{\\fonttbl{\\f0\\fnil\\fcharset0 Calibri;}{\\f1\\froman\\fprq2\\fcharset0 Times New Roman{\\*\\falt Times};}"
    "{\\f2\\fswiss\\fcharset204 Arial;}{\\f3\\fmodern\\fcharset0{\\*\\panose 02070309020205020404}Courier New;}}\r\n"
    "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;\\red0\\green128\\blue0;}\r\n"
    "{\\*\\defchp \\fs22}{\\stylesheet{ \\ql \\li0\\ri0\\widctlpar\\f0\\fs24 \\snext0 Normal;}"
    "{\\s1\\ql \\sbasedon0 \\snext0 heading 1;}}\r\n"
    "{\\info{\\title Ein Titel}{\\author Jemand}{\\creatim\\yr2020\\mo1\\dy2\\hr10\\min5}}"
    "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
    "{\\header \\pard\\plain Kopfzeile\\par}{\\footer \\pard\\plain Fusszeile\\par}"
    "\\pard\\sa200\\sl276\\slmult1\\qc\\b\\f0\\fs32 \\'dcberschrift\\b0\\par\r\n"
    "\\pard\\li720\\ri360\\fi-360\\sb120\\sa240\\fs24 Normal \\i kursiv\\i0 , \\ul unter\\ulnone , "
    "\\strike durch\\strike0 , x\\super 2\\nosupersub , H\\sub 2\\nosupersub O.\\par\r\n"
    "\\pard\\qr\\cf1 rot \\cf2\\highlight1 blau auf rot\\cf0\\highlight0\\par\r\n"
    "\\pard\\qj\\f1\\fs20 Times \\u8364?\\u-10179?\\u-8704? \\'e4\\'f6\\'fc\\emdash\\tab x\\line y\\par\r\n"
    "\\pard\\f2\\'c0\\'c1 {\\f3\\fs18 mono}\\par\r\n"
    "{\\field{\\*\\fldinst{HYPERLINK \"http://example.org\"}}{\\fldrslt{\\ul\\cf3 Verweis}}}\\par\r\n"
    "{\\*\\bkmkstart x}{\\*\\unknowndest hidden text}\\~{\\uc2\\u8364\\'80\\'80}{\\uc0\\u252}\\par\r\n"
    "}\r\n";

TEST(Rtf, AWordProcessorsDocumentShowsItsTextOnly)
{
    const Document doc = parsed(kWordDocument);
    EXPECT_EQ(visible(doc),
              "Überschrift\n"
              "Normal kursiv, unter, durch, x2, H2O.\n"
              "rot blau auf rot\n"
              "Times €😀 äöü—\tx\u2028y\n"
              "АБ mono\n"
              "Verweis\n"
              "\u00A0€ü\n");
}

TEST(Rtf, CharacterFormatsFollowTheirGroupsAndSwitches)
{
    const Document doc = parsed(kWordDocument);
    // Each case checks the span where its text starts. Colours are 0xRRGGBB, or kAutoColor where
    // no \cf or \highlight is in force.
    struct Case {
        const char* text;
        bool bold, italic, underline, strike;
        VerticalAlign vertical;
        int halfPoints;
        const char* font;
        int32_t foreground, background;
    };
    constexpr auto B = VerticalAlign::Baseline;
    // \pard does not reset character formats, so \fs24 carries into "rot". \cf1 and \highlight1
    // both take colour-table entry 1, the red. "Verweis" keeps \f2 and \fs20 from the paragraph
    // before, because only the group around "mono" was closed.
    const Case cases[] = {
        {"Überschrift", true, false, false, false, B, 32, "Calibri", kAutoColor, kAutoColor},
        {"Normal", false, false, false, false, B, 24, "Calibri", kAutoColor, kAutoColor},
        {"kursiv", false, true, false, false, B, 24, "Calibri", kAutoColor, kAutoColor},
        {"unter", false, false, true, false, B, 24, "Calibri", kAutoColor, kAutoColor},
        {"durch", false, false, false, true, B, 24, "Calibri", kAutoColor, kAutoColor},
        {"2, H", false, false, false, false, VerticalAlign::Superscript, 24, "Calibri", kAutoColor, kAutoColor},
        {"2O", false, false, false, false, VerticalAlign::Subscript, 24, "Calibri", kAutoColor, kAutoColor},
        {"rot ", false, false, false, false, B, 24, "Calibri", 0xFF0000, kAutoColor},
        {"blau", false, false, false, false, B, 24, "Calibri", 0x0000FF, 0xFF0000},
        {"Times", false, false, false, false, B, 20, "Times New Roman", kAutoColor, kAutoColor},
        {"АБ", false, false, false, false, B, 20, "Arial", kAutoColor, kAutoColor},
        {"mono", false, false, false, false, B, 18, "Courier New", kAutoColor, kAutoColor},
        {"Verweis", false, false, true, false, B, 20, "Arial", 0x008000, kAutoColor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A missing span ends the whole test, not just this case, because ASSERT returns from the
        // test body.
        const Found f = find(doc, c.text);
        ASSERT_NE(f.span, nullptr);
        const CharFormat& fmt = f.span->format;
        EXPECT_EQ(fmt.bold, c.bold);
        EXPECT_EQ(fmt.italic, c.italic);
        // Any underline style counts as underlined here; CharacterEffectsSpacingAndDirection tells
        // the styles apart.
        EXPECT_EQ(fmt.underline != Underline::None, c.underline);
        EXPECT_EQ(fmt.strikeOut, c.strike);
        EXPECT_EQ(fmt.vertical, c.vertical);
        EXPECT_EQ(fmt.halfPoints, c.halfPoints);
        // Fonts are compared by name through the font table, so a wrong index shows up as a wrong
        // name rather than a bare number.
        EXPECT_EQ(fontOf(doc, *f.span), c.font);
        EXPECT_EQ(fmt.foreground, c.foreground);
        EXPECT_EQ(fmt.background, c.background);
    }
}

TEST(Rtf, ParagraphFormatsAreThoseInForceAtTheParagraphsEnd)
{
    const Document doc = parsed(kWordDocument);
    struct Case {
        const char* text;
        Align align;
        int left, right, first, before, after;
    };
    // Indents and spaces are in twips as written. \pard resets every paragraph property, so "rot"
    // has only right alignment and zeros, although the paragraph before it had indents.
    const Case cases[] = {
        {"Überschrift", Align::Center, 0, 0, 0, 0, 200},
        {"Normal", Align::Left, 720, 360, -360, 120, 240},
        {"rot", Align::Right, 0, 0, 0, 0, 0},
        {"Times", Align::Justify, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Found f = find(doc, c.text);
        ASSERT_NE(f.para, nullptr);
        const ParaFormat& p = f.para->format;
        EXPECT_EQ(p.align, c.align);
        EXPECT_EQ(p.leftIndent, c.left);
        EXPECT_EQ(p.rightIndent, c.right);
        EXPECT_EQ(p.firstIndent, c.first);
        EXPECT_EQ(p.spaceBefore, c.before);
        EXPECT_EQ(p.spaceAfter, c.after);
    }
}

TEST(Rtf, SpansCoverTheTextAndChangeOnlyWithTheFormat)
{
    // A thousand groups of the same format make one span; alternating formats one each.
    std::string same = "{\\rtf1 ", alternating = "{\\rtf1 ";
    // A span boundary comes only from a change of format, never from a group boundary. So a
    // thousand {\b x} groups merge into one span of length 1000.
    for (int i = 0; i < 1000; ++i) {
        same += "{\\b x}";
        // Even i writes italic and odd i bold, so span i must be bold exactly when i is odd, with
        // starts 0, 1, 2 and so on.
        alternating += i % 2 ? "{\\b x}" : "{\\i x}";
    }
    const Document a = parsed(same + "}");
    const auto& pa = std::get<Paragraph>(a.blocks.at(0));
    ASSERT_EQ(pa.spans.size(), 1u);
    EXPECT_EQ(pa.spans[0].length, 1000u);
    const Document b = parsed(alternating + "}");
    const auto& pb = std::get<Paragraph>(b.blocks.at(0));
    ASSERT_EQ(pb.spans.size(), 1000u);
    for (size_t i = 0; i < pb.spans.size(); ++i) {
        EXPECT_EQ(pb.spans[i].start, i);
        EXPECT_EQ(pb.spans[i].length, 1u);
        EXPECT_EQ(pb.spans[i].format.bold, i % 2 == 1);
    }
}

TEST(Rtf, EscapesUnicodeAndFallbacks)
{
    // Raw bytes and \' escapes are read in the document's code page, which is 1252 when none is
    // given, so 0x80 is the euro sign. A control word, a \' escape or a whole \bin block each
    // count as one fallback character, and a closing brace ends a fallback early.
    struct Case {
        const char* name;
        std::string rtf;
        const char* text;
    };
    const Case cases[] = {
        {"escaped braces and backslash", "{\\rtf1 a\\{b\\}c\\\\d}", "a{b}c\\d\n"},
        {"hex escapes in 1252", "{\\rtf1 \\'80\\'e4\\'9f\\'A9}", "€äŸ©\n"},
        {"raw 8-bit text in 1252", "{\\rtf1 \x80\xe4\xfc}", "€äü\n"},
        {"one delimiting space is eaten", "{\\rtf1\\b  x\\b0  y}", " x y\n"},
        {"the fallback of \\u is skipped", "{\\rtf1 \\u8364?x}", "€x\n"},
        {"\\uc2 skips two", "{\\rtf1\\uc2 \\u8364\\'80\\'81x}", "€x\n"},
        {"\\uc0 skips nothing", "{\\rtf1\\uc0 \\u8364 x}", "€x\n"},
        {"a control word counts as one fallback character", "{\\rtf1\\uc1 \\u8364\\emdash x}", "€x\n"},
        {"a group ends the fallback", "{\\rtf1\\uc3 {\\u8364?}x}", "€x\n"},
        {"\\uc is scoped to its group", "{\\rtf1{\\uc2 \\u1234 ab}\\u1235 cd}", "\u04D2\u04D3d\n"},
        {"negative \\u", "{\\rtf1 \\u-3971?}", "\uF07D\n"},
        {"surrogate pair", "{\\rtf1 \\u-10179?\\u-8704?}", "😀\n"},
        {"a \\bin in a fallback is one character", "{\\rtf1 \\u8364\\bin3 abcx}", "€x\n"},
        {"named characters", "{\\rtf1 \\lquote\\rquote\\ldblquote\\rdblquote\\bullet\\endash\\emdash\\~\\_\\-}",
         "‘’“”•–—\u00A0\u2011\n"},
        {"control symbols for line ends", "{\\rtf1 a\\\nb\\\rc}", "a\nb\nc\n"},
        {"line ends in the source are not text", "{\\rtf1 a\r\nb\nc\rd}", "abcd\n"},
        {"tabs", "{\\rtf1 a\\tab b\tc}", "a\tb\tc\n"},
        {"\\par, \\page and \\sect end paragraphs", "{\\rtf1 a\\par b\\page c\\sect d}", "a\nb\nc\nd\n"},
        {"nested groups", "{\\rtf1 a{b{c{d}e}f}g}", "abcdefg\n"},
        {"unknown words are ignored", "{\\rtf1 a\\foo b\\bar-12 c\\zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz d}", "abcd\n"},
        {"unknown destinations after \\* are skipped", "{\\rtf1 a{\\*\\foo b{c}d}e}", "ae\n"},
        {"\\* before a word we know as no destination skips", "{\\rtf1 a{\\*\\b b}c}", "ac\n"},
        {"stylesheet, info, header, footer", "{\\rtf1{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}}{\\header H}"
                                             "{\\footerl F}x}", "x\n"},
        {"a field shows its result", "{\\rtf1{\\field{\\*\\fldinst PAGE}{\\fldrslt 7}}}", "7\n"},
        {"a field instruction without \\*", "{\\rtf1{\\field{\\fldinst PAGE}{\\fldrslt 7}}}", "7\n"},
        {"list text for older readers is shown", "{\\rtf1{\\listtext\\'b7\\tab}item\\par}", "·\titem\n"},
        {"binary data in text is skipped", "{\\rtf1 a\\bin4 {}\\\\b}", "ab\n"},
        {"the last paragraph needs no \\par", "{\\rtf1 a\\par b}", "a\nb\n"},
        {"no paragraph after the last \\par", "{\\rtf1 a\\par}", "a\n"},
    };
    // EXPECT_EQ does not stop the loop, so every case is checked and each failure is named by its
    // case.
    for (const Case& c : cases) EXPECT_EQ(visible(parsed(c.rtf)), c.text) << c.name;
}

TEST(Rtf, CodePagesOfTheDocumentAndTheFont)
{
    // A Shift-JIS document: \ansicpg932 plus a default font with \fcharset128, whose own name is
    // written as double-byte escapes. Font 1 is a Latin font in the same file.
    const std::string sjisHeader =
        "{\\rtf1\\ansi\\ansicpg932\\deff0{\\fonttbl{\\f0\\fnil\\fcharset128 \\'82\\'6c\\'82\\'72 \\'96\\'be\\'92\\'a9;}"
        "{\\f1\\fswiss\\fcharset0 Arial;}}";
    struct Case {
        const char* name;
        std::string rtf;
        const char* text;
    };
    // A double-byte character may be split across escapes or raw bytes, or have an escaped
    // backslash as its trail byte. A lead byte whose trail byte lies outside its group decodes,
    // with that trail byte, as two U+FFFD.
    const Case cases[] = {
        {"Shift-JIS as hex escapes", sjisHeader + "\\f0 \\'93\\'fa\\'96\\'7b\\'8c\\'ea\\par}", "日本語\n"},
        {"Shift-JIS as raw bytes", sjisHeader + "\\f0 \x93\xfa\x8c\xea\\par}", "日語\n"},
        {"a trail byte that is a backslash", sjisHeader + "\\f0 \\'95\\'5c \\'95\\\\x\\par}", "表 表x\n"},
        {"ASCII between double-byte characters", sjisHeader + "\\f0 \\'93\\'faa\\'96\\'7b\\par}", "日a本\n"},
        {"a Latin font in the same document", sjisHeader + "\\f0 \\'93\\'fa\\f1 \\'e4\\par}", "日ä\n"},
        {"a lead byte cut off by a group", sjisHeader + "\\f0 {\\'93}\\'fa\\par}", "\uFFFD\uFFFD\n"},
        {"GBK", "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset134 SimSun;}}\\f0 \\'d6\\'d0\\'ce\\'c4}", "中文\n"},
        {"Korean", "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset129 Gulim;}}\\f0 \\'c7\\'d1\\'b1\\'b9}", "한국\n"},
        {"Big5", "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset136 MingLiU;}}\\f0 \\'a4\\'a4\\'a4\\'e5}", "中文\n"},
        {"Cyrillic by charset", "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset204 Arial;}}\\f0 \\'c0\\'c1}", "АБ\n"},
        {"\\cpg of the font wins over its charset",
         "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset0\\cpg1253 Arial;}}\\f0 \\'e1}", "α\n"},
        {"\\ansicpg for a font without a charset", "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0 Arial;}}\\f0 \\'c0}",
         "А\n"},
        {"a default charset takes the document's code page",
         "{\\rtf1\\ansi\\ansicpg1250{\\fonttbl{\\f0\\fcharset1 Arial;}}\\f0 \\'b9}", "ą\n"},
        {"the default font's code page", "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fcharset161 Arial;}}\\'e1}", "α\n"},
        {"a code page that is none of Windows' is read as 1252",
         "{\\rtf1\\ansi\\ansicpg99999{\\fonttbl{\\f0 Arial;}}\\f0 \\'e4\\'80}", "ä€\n"},
        {"UTF-8 as a code page", "{\\rtf1\\ansi\\ansicpg65001 \\'c3\\'a4\\'e2\\'82\\'ac}", "ä€\n"},
        {"Unicode inside Shift-JIS text", sjisHeader + "\\f0 \\'93\\'fa\\uc2\\u26412\\'96\\'7b\\'8c\\'ea\\par}",
         "日本語\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(visible(parsed(c.rtf)), c.text) << c.name;

    // A document with only the header has no text but keeps both fonts, and font 0 takes code page
    // 932 from its charset.
    const Document doc = parsed(sjisHeader + "}");
    ASSERT_EQ(doc.fonts.size(), 2u);
    EXPECT_EQ(doc.fonts[0].name, "ＭＳ 明朝");
    EXPECT_EQ(doc.fonts[0].codePage, 932);
    EXPECT_EQ(doc.fonts[1].name, "Arial");
}

// Writes bytes as lowercase hex pairs and starts a new CRLF line after every lineLength bytes, so
// 8 gives lines of 16 digits. This lets the tests check that line ends inside picture data are
// skipped.
std::string hex(std::span<const uint8_t> bytes, size_t lineLength = 64)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // No break comes before the first byte, so the output never starts with a line end.
        if (i && i % lineLength == 0) out += "\r\n";
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

TEST(Rtf, PicturesComeInlineWithTheirDataAndSizes)
{
    // The bytes are not decoded here; any will do after the signature.
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 1, 2, 3};
    // \shppict holds the picture to use and \nonshppict a metafile copy for older readers. The
    // \picprop shape properties, \bliptag and \blipuid must all be skipped without adding to the
    // data.
    const std::string pngRtf = "{\\rtf1 a{\\*\\shppict{\\pict{\\*\\picprop{\\sp{\\sn x}{\\sv 1}}}\\picscalex50\\picscaley200"
                               "\\picw32\\pich16\\picwgoal480\\pichgoal240\\pngblip\\bliptag-1{\\*\\blipuid 0011}\r\n" +
                               hex(png, 8) +
                               "}}{\\nonshppict{\\pict\\wmetafile8\\picw32\\pich16 0100}}b\\par}";
    const Document doc = parsed(pngRtf);
    EXPECT_EQ(visible(doc), "a[pic]b\n");
    ASSERT_EQ(doc.pictures.size(), 1u) << "the picture for older readers is skipped";
    const Picture& p = doc.pictures[0];
    EXPECT_EQ(p.kind, PictureKind::Png);
    EXPECT_EQ(p.data, png);
    EXPECT_EQ(p.width, 32);
    EXPECT_EQ(p.height, 16);
    EXPECT_EQ(p.goalWidth, 480);
    EXPECT_EQ(p.goalHeight, 240);
    EXPECT_EQ(p.scaleX, 50);
    EXPECT_EQ(p.scaleY, 200);
    const auto& para = std::get<Paragraph>(doc.blocks.at(0));
    // The picture sits in the text as one U+FFFC unit with a span of its own, between the spans of
    // a and b. That span's picture field indexes doc.pictures.
    ASSERT_EQ(para.spans.size(), 3u);
    EXPECT_EQ(para.spans[1].picture, 0);
    EXPECT_EQ(para.text[para.spans[1].start], u'\uFFFC');

    // A metafile as Word embeds it: the standard metafile without the placeable header.
    std::vector<uint8_t> wmf = testsupport::WmfBuilder(0, 0, 1000, 1000, 1000)
                                   .setWindowExt(1000, 1000)
                                   .createBrush(0xFF0000)
                                   .select(0)
                                   .rectangle(0, 0, 500, 500)
                                   .build();
    // The builder writes a 22-byte placeable header first; dropping it leaves the bytes that must
    // come back unchanged as the picture data.
    wmf.erase(wmf.begin(), wmf.begin() + 22);
    const Document m = parsed("{\\rtf1{\\pict\\wmetafile8\\picw2540\\pich1270\\picwgoal1440\\pichgoal720 " + hex(wmf) +
                              "}}");
    ASSERT_EQ(m.pictures.size(), 1u);
    EXPECT_EQ(m.pictures[0].kind, PictureKind::Wmf);
    // The parameter of \wmetafile becomes the map mode.
    EXPECT_EQ(m.pictures[0].mapMode, 8);
    EXPECT_EQ(m.pictures[0].data, wmf);
    EXPECT_EQ(m.pictures[0].width, 2540);

    struct Case {
        const char* name;
        std::string rtf;
        PictureKind kind;
        std::vector<uint8_t> data;
    };
    // The five raw bytes are 0, {, }, backslash and 0xFF. After \bin5 they are taken as data, so
    // the braces and backslash neither end the group nor start a control word.
    const std::string binary("\x00\x7B\x7D\x5C\xFF", 5);
    // Hex digits may be split by spaces and line ends, as in the DIB case. With an odd digit count
    // the last lone digit is dropped, so abc gives 0xAB. A kind the reader does not know keeps its
    // data, and a file ending inside a picture keeps what was read.
    const Case cases[] = {
        {"JPEG", "{\\rtf1{\\pict\\jpegblip ffd8ffe0}}", PictureKind::Jpeg, {0xFF, 0xD8, 0xFF, 0xE0}},
        {"EMF", "{\\rtf1{\\pict\\emfblip 01000000}}", PictureKind::Emf, {1, 0, 0, 0}},
        {"DIB", "{\\rtf1{\\pict\\dibitmap0 28 00\r\n0000}}", PictureKind::Dib, {0x28, 0, 0, 0}},
        {"device bitmap", "{\\rtf1{\\pict\\wbitmap0\\wbmbitspixel1\\wbmplanes1\\wbmwidthbytes2 aa55}}",
         PictureKind::DeviceBitmap, {0xAA, 0x55}},
        {"binary data with braces in it", "{\\rtf1{\\pict\\pngblip\\bin5 " + binary + "}}", PictureKind::Png,
         {0x00, 0x7B, 0x7D, 0x5C, 0xFF}},
        {"an odd hex digit at the end is dropped", "{\\rtf1{\\pict\\pngblip abc}}", PictureKind::Png, {0xAB}},
        {"a kind we do not read", "{\\rtf1{\\pict\\macpict 0102}}", PictureKind::Unknown, {1, 2}},
        {"a picture cut short by the end of the file", "{\\rtf1{\\pict\\pngblip 0102", PictureKind::Png, {1, 2}},
    };
    for (const Case& c : cases) {
        const Document d = parsed(c.rtf);
        ASSERT_EQ(d.pictures.size(), 1u) << c.name;
        EXPECT_EQ(d.pictures[0].kind, c.kind) << c.name;
        EXPECT_EQ(d.pictures[0].data, c.data) << c.name;
        EXPECT_EQ(visible(d), "[pic]\n") << c.name;
    }
    // Device-bitmap parameters are kept beside the data.
    const Document d = parsed("{\\rtf1{\\pict\\wbitmap0\\wbmbitspixel1\\wbmplanes1\\wbmwidthbytes2 aa55}}");
    EXPECT_EQ(d.pictures[0].bitsPerPixel, 1);
    EXPECT_EQ(d.pictures[0].widthBytes, 2);
}

TEST(Rtf, TablesAreRowsOfCellsOfParagraphs)
{
    // Row properties before the cells, as older writers put them, and
    // repeated after them in a group, as newer ones do.
    const Document doc = parsed(
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}before\\par\r\n"
        "\\trowd\\trgaph108\\trleft-108\\cellx2000\\cellx4000\\pard\\intbl\\b A1\\b0\\cell \\qc B1\\cell\\row\r\n"
        "\\pard\\intbl{A2\\cell}{B\\par 2\\cell}\\pard\\intbl{\\trowd\\trgaph108\\cellx2500\\cellx5000\\row}\r\n"
        "\\pard after\\par\r\n"
        "\\trowd\\cellx1000\\pard\\intbl second table\\cell\\row\r\n"
        "}");
    // The first row takes edges 2000 and 4000 from its \trowd before the cells. The second row's
    // definition comes in a group just before \row and must still give 2500 and 5000. "B\par 2"
    // makes two paragraphs in one cell, and the plain "after" ends the table, so a fourth block
    // starts a new table.
    EXPECT_EQ(visible(doc), "before\n|A1|B1|\n|A2|B/2|\nafter\n|second table|\n");
    ASSERT_EQ(doc.blocks.size(), 4u);
    const Table& t = std::get<Table>(doc.blocks[1]);
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.rows[0].cells[0].right, 2000);
    EXPECT_EQ(t.rows[0].cells[1].right, 4000);
    EXPECT_EQ(t.rows[1].cells[0].right, 2500);
    EXPECT_EQ(t.rows[1].cells[1].right, 5000);
    const Paragraph& a1 = std::get<Paragraph>(t.rows[0].cells[0].blocks.at(0));
    // Character and paragraph formats inside cells are kept: A1 stays bold and B1 centred.
    EXPECT_TRUE(a1.spans.at(0).format.bold);
    EXPECT_EQ(std::get<Paragraph>(t.rows[0].cells[1].blocks.at(0)).format.align, Align::Center);
    EXPECT_EQ(std::get<Table>(doc.blocks[3]).rows.size(), 1u);

    struct Case {
        const char* name;
        std::string rtf;
        const char* text;
    };
    // A row missing \row is closed at end of file, keeping the unfinished cell b, or at a
    // paragraph without \intbl. An empty cell still prints, and \row outside a table does nothing.
    // \itap2 cells end with \nestcell, their row comes from \nesttableprops, and the \nonesttables
    // copy is skipped.
    const Case cases[] = {
        {"a row without \\row at the end of the file", "{\\rtf1\\trowd\\cellx100\\pard\\intbl a\\cell b", "|a|b|\n"},
        {"a row without \\row before a plain paragraph", "{\\rtf1\\pard\\intbl a\\cell\\pard b\\par}", "|a|\nb\n"},
        {"an empty cell", "{\\rtf1\\pard\\intbl\\cell x\\cell\\row}", "||x|\n"},
        {"\\row outside a table", "{\\rtf1 a\\row b}", "ab\n"},
        {"a nested table is a table in its cell",
         "{\\rtf1\\pard\\intbl\\itap2 x\\nestcell y\\nestcell{\\*\\nesttableprops\\trowd\\cellx10\\cellx20\\nestrow}"
         "{\\nonesttables x y\\par}\\itap1 z\\cell\\row}",
         "|{|x|y|\n}/z|\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(visible(parsed(c.rtf)), c.text) << c.name;
}

TEST(Rtf, BrokenInputGivesWhatWasReadOrTheLoadError)
{
    // Holds an embedded NUL and control bytes. The literal is split so that c is not read as a hex
    // digit of \x1F, and the length comes from sizeof so the NUL stays in the input.
    static const char kControlBytes[] = "{\\rtf1 a\0b\x01\x1F" "c}";
    struct Case {
        const char* name;
        std::string rtf;
        const char* text;  // nullptr: the load error
    };
    // Only input that does not start as RTF fails. Anything else yields what was read: cut escapes
    // and parameters are dropped, surplus closing braces end the document, unclosed groups close
    // at the end, and indices past the colour or font tables are ignored. \bin with a count past
    // the input takes the rest, while a negative count is ignored.
    const Case cases[] = {
        {"empty", "", nullptr},
        {"plain text", "hello", nullptr},
        {"RTF signature alone", "{\\rtf", ""},
        {"cut in the text", "{\\rtf1 abc", "abc\n"},
        {"cut after a backslash", "{\\rtf1 abc\\", "abc\n"},
        {"cut in a hex escape", "{\\rtf1 abc\\'", "abc\n"},
        {"cut in a hex escape after one digit", "{\\rtf1 abc\\'4", "abc\n"},
        {"cut in a parameter", "{\\rtf1 abc\\fs-2", "abc\n"},
        {"cut in the font table", "{\\rtf1{\\fonttbl{\\f0 Ari", ""},
        {"cut in a \\u", "{\\rtf1 a\\u", "a\n"},
        {"cut in a fallback", "{\\rtf1 a\\uc5\\u8364 ab", "a€\n"},
        {"closing braces too many: the document ends", "{\\rtf1 a}} b}", "a\n"},
        {"opening braces too many", "{\\rtf1 {{{{a{b", "ab\n"},
        {"not a hex escape", "{\\rtf1 a\\'zz}", "azz\n"},
        {"\\bin claiming gigabytes", "{\\rtf1 a\\bin4000000000 bcd}", "a\n"},
        {"\\bin with a negative count", "{\\rtf1 a\\bin-5 b}", "ab\n"},
        {"a huge parameter", "{\\rtf1\\fs999999999999999999999999 a\\par\\li-99999999999999 b}", "a\nb\n"},
        {"a colour index past the table", "{\\rtf1{\\colortbl;\\red1;}\\cf7 a}", "a\n"},
        {"a font that is not in the table", "{\\rtf1{\\fonttbl{\\f0 A;}}\\f9 a}", "a\n"},
        {"a \\u out of range", "{\\rtf1 \\u99999?a\\u-99999?b}", "ab\n"},
        {"NUL and control bytes", std::string(kControlBytes, sizeof kControlBytes - 1), "abc\n"},
        {"a picture with neither data nor size", "{\\rtf1 a{\\pict\\pngblip}b}", "ab\n"},
        {"a picture inside a picture", "{\\rtf1{\\pict\\pngblip 01{\\pict 02}03}}", "[pic]\n"},
        {"a picture inside the font table", "{\\rtf1{\\fonttbl{\\pict 01}{\\f0 A;}}x}", "x\n"},
    };
    for (const Case& c : cases) {
        auto r = parse(bytesOf(c.rtf));
        if (!c.text) {
            ASSERT_FALSE(r.ok()) << c.name;
            // Every failing input must give this same message.
            EXPECT_EQ(r.error().message(), "Das Laden des Streams ist mißlungen") << c.name;
        } else {
            ASSERT_TRUE(r.ok()) << c.name;
            EXPECT_EQ(visible(r.value()), c.text) << c.name;
        }
    }

    // Over-large parameters are clamped, not wrapped. The test expects the font size at 3276
    // half-points and the left indent at -31680 twips.
    const Document huge = parsed("{\\rtf1\\fs999999999999999999999999 a\\li-99999999999999 b\\par}");
    const auto& p = std::get<Paragraph>(huge.blocks.at(0));
    EXPECT_EQ(p.spans.at(0).format.halfPoints, 3276);
    EXPECT_EQ(p.format.leftIndent, -31680);
}

TEST(Rtf, DeepNestingIsFollowedUpToTheBoundAndRefusedBeyond)
{
    // Builds depth opening braces around x, closed by as many, inside the document group.
    auto nested = [](int depth) { return "{\\rtf1 " + std::string(size_t(depth), '{') + "x" + std::string(size_t(depth), '}') + "}"; };
    // 900 levels lie within the bound. 100000 lie beyond it and must fail with the load error
    // rather than give partial text.
    EXPECT_EQ(visible(parsed(nested(900))), "x\n");
    const auto deep = parse(bytesOf(nested(100000)));
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().message(), "Das Laden des Streams ist mißlungen");
    // Many groups one after another are no nesting.
    std::string flat = "{\\rtf1 ";
    // 200000 empty groups side by side never go deeper than one level, so they must all be
    // accepted.
    for (int i = 0; i < 200000; ++i) flat += "{}";
    EXPECT_EQ(visible(parsed(flat + "y}")), "y\n");
}

TEST(Rtf, HiddenTextIsLeftOut)
{
    struct Case {
        const char* name;
        const char* rtf;
        const char* text;
    };
    // \v hides text until \v0, \plain or the end of its group; in the \plain case one of the two
    // spaces is the delimiter and is eaten. A hidden \par does not end its paragraph, so a and c
    // join. A cell whose text is hidden still counts and prints empty.
    const Case cases[] = {
        {"in a group", "{\\rtf1 shown{\\v hidden} after\\par}", "shown after\n"},
        {"switched off", "{\\rtf1 a\\v gone\\v0 b\\par}", "ab\n"},
        {"switched off by \\plain", "{\\rtf1 a\\v gone\\plain  b\\par}", "a b\n"},
        {"a hidden picture", "{\\rtf1 a{\\v{\\pict\\pngblip\\picw1\\pich1 0102}}b\\par}", "ab\n"},
        {"hidden escapes, Unicode and symbols", "{\\rtf1 a{\\v\\'e4\\u8364?\\emdash\\tab}b\\par}", "ab\n"},
        {"a hidden paragraph mark joins the paragraphs", "{\\rtf1 a{\\v b\\par}c\\par}", "ac\n"},
        {"hidden cells keep the table", "{\\rtf1\\trowd\\cellx100\\cellx200\\pard\\intbl{\\v x}\\cell y\\cell\\row}",
         "||y|\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(visible(parsed(c.rtf)), c.text) << c.name;
}

TEST(Rtf, TabStopsAreKeptPerParagraphWithTheirKindsAndLeaders)
{
    // Each \tq and \tl word applies to the stop set by the \tx after it, and \tb sets a bar tab.
    // "same stops" inherits its stops through the paragraph format, "restated" repeats them and
    // must reuse layout 0, and in "replaced" the later centred stop at 2000 replaces the earlier
    // one.
    const Document doc = parsed(
        "{\\rtf1\\deftab360\\pard\\tx1000\\tqr\\tldot\\tx9000\\tqc\\tx5000\\tqdec\\tlhyph\\tx6000\\tlul\\tx7000"
        "\\tlth\\tx7500\\tleq\\tx8000\\tb4000 one\\par "
        "same stops\\par"
        "\\pard none\\par"
        "\\pard\\tx1000\\tqr\\tldot\\tx9000\\tqc\\tx5000\\tqdec\\tlhyph\\tx6000\\tlul\\tx7000\\tlth\\tx7500\\tleq\\tx8000 "
        "restated\\par"
        "\\pard\\tx2000\\tqc\\tx2000 replaced\\par}");
    // \deftab gives the default tab width; without it the expected default is 720.
    EXPECT_EQ(doc.defaultTab, 360);
    EXPECT_EQ(parsed("{\\rtf1 x}").defaultTab, 720);
    ASSERT_EQ(doc.lineLayouts.size(), 2u) << "the same stops make one layout";
    using K = TabKind;
    using L = TabLeader;
    const std::vector<TabStop> want = {{1000, K::Left, L::None},    {5000, K::Center, L::None},
                                       {6000, K::Decimal, L::Hyphens}, {7000, K::Left, L::Underline},
                                       {7500, K::Left, L::ThickLine}, {8000, K::Left, L::Equals},
                                       {9000, K::Right, L::Dots}};
    EXPECT_EQ(doc.lineLayouts[0].tabs, want) << "in order of position; the bar tab is no stop";
    EXPECT_EQ(doc.lineLayouts[1].tabs, (std::vector<TabStop>{{2000, K::Center, L::None}}));
    // A paragraph refers to its stops by index into lineLayouts; "none" follows a \pard that sets
    // no stops, so it gets -1.
    EXPECT_EQ(find(doc, "one").para->format.lineLayout, 0);
    EXPECT_EQ(find(doc, "same").para->format.lineLayout, 0) << "stops go on with the paragraph format";
    EXPECT_EQ(find(doc, "none").para->format.lineLayout, -1);
    EXPECT_EQ(find(doc, "restated").para->format.lineLayout, 0);
    EXPECT_EQ(find(doc, "replaced").para->format.lineLayout, 1);

    // Stops are bounded as the word processor bounds them, whatever the file repeats.
    std::string many = "{\\rtf1\\pard";
    // 1000 right-aligned dotted stops at 10, 20, 30 and so on. Only the first kMaxTabStops are
    // kept, so the last kept stop sits at kMaxTabStops * 10.
    for (int i = 1; i <= 1000; ++i) many += "\\tqr\\tldot\\tx" + std::to_string(i * 10);
    many += " a";
    for (int i = 0; i < 1000; ++i) many += "\\tab ";
    const Document bounded = parsed(many + "b\\par}");
    ASSERT_EQ(bounded.lineLayouts.size(), 1u);
    EXPECT_EQ(bounded.lineLayouts[0].tabs.size(), kMaxTabStops);
    EXPECT_EQ(bounded.lineLayouts[0].tabs.back().position, int(kMaxTabStops) * 10);
}

TEST(Rtf, SymbolFontBulletsAreTheCharactersTheyShow)
{
    const Document doc = parsed(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fnil\\fcharset2 Symbol;}{\\f2\\fcharset0 Symbol;}"
        "{\\f3\\fnil\\fcharset2 Wingdings;}}"
        "\\pard\\li720\\fi-360{\\pntext\\f1\\'b7\\tab}One\\par"
        "{\\listtext\\pard\\plain\\f2\\u-3913?\\tab}Two\\par"
        "{\\listtext\\f3\\'a7\\tab}Three\\par"
        "{\\f1 a}\\'b7\\par}");
    EXPECT_EQ(visible(doc),
              "\u2022\tOne\n"
              "\u2022\tTwo\n"
              "\u25AA\tThree\n"
              "\u03B1\u00B7\n");
    // \pntext shows like \listtext, so the bullet and tab lead the paragraph text that find
    // searches.
    const ParaFormat& f = find(doc, "\u2022\tOne").para->format;
    EXPECT_EQ(f.leftIndent, 720);
    EXPECT_EQ(f.firstIndent, -360);
}

TEST(Rtf, LineSpacingRaisedTextAndCaps)
{
    const Document doc = parsed(
        "{\\rtf1\\pard\\sl360\\slmult1 multiple\\par\\pard\\sl-300 exact\\par\\pard\\sl300\\slmult0 least\\par"
        "\\pard plain {\\up6 up}{\\dn4 down}{\\up high}{\\up8\\up0 base}{\\caps Caps}{\\scaps Small}"
        "{\\caps\\caps0 not}\\par}");
    struct Para {
        const char* text;
        int32_t value;
        bool multiple;
    };
    for (const Para& c : {Para{"multiple", 360, true}, Para{"exact", -300, false}, Para{"least", 300, false},
                          Para{"plain", 0, false}}) {
        SCOPED_TRACE(c.text);
        const int16_t layout = find(doc, c.text).para->format.lineLayout;
        // A paragraph with no layout compares as a default LineSpacing, so "plain" must equal {0,
        // false}.
        const LineSpacing spacing = layout >= 0 ? doc.lineLayouts.at(size_t(layout)).spacing : LineSpacing{};
        EXPECT_EQ(spacing, (LineSpacing{int16_t(c.value), c.multiple}));
    }
    // Three distinct spacings give three layouts; "plain" adds none.
    EXPECT_EQ(doc.lineLayouts.size(), 3u);
    EXPECT_EQ(find(doc, "plain").para->format.lineLayout, -1);

    // Distinct layouts are bounded; the paragraphs past the bound keep the default.
    // A skipped destination makes the file large enough to pay for a paragraph each.
    std::string many = "{\\rtf1{\\*\\padding " + std::string(size_t(1) << 20, 'p') + "}";
    // i % 30000 + 1 runs from 1 to 30000, and i / 30000 switches \slmult after 30000 paragraphs.
    // So every pair of spacing and multiple flag differs, no two paragraphs can share a layout,
    // and each value fits in int16.
    for (size_t i = 1; i <= kMaxLineLayouts + 10; ++i)
        many += "\\pard\\sl" + std::to_string(i % 30000 + 1) + "\\slmult" + std::to_string(i / 30000) + " x\\par";
    const Document bounded = parsed(many + "}");
    EXPECT_EQ(bounded.lineLayouts.size(), kMaxLineLayouts);
    // The padding destination makes no block, so block kMaxLineLayouts - 1 is the paragraph that
    // took the last layout index. The final paragraph, past the bound, keeps -1.
    EXPECT_EQ(std::get<Paragraph>(bounded.blocks.at(kMaxLineLayouts - 1)).format.lineLayout, int16_t(kMaxLineLayouts - 1));
    EXPECT_EQ(std::get<Paragraph>(bounded.blocks.back()).format.lineLayout, -1);
    struct Run {
        const char* text;
        int raise;
        Caps caps;
    };
    const Run runs[] = {{"plain", 0, Caps::None}, {"up", 6, Caps::None},    {"down", -4, Caps::None},
                        {"high", 6, Caps::None},  {"base", 0, Caps::None},  {"Caps", 0, Caps::All},
                        {"Small", 0, Caps::Small}, {"not", 0, Caps::None}};
    for (const Run& r : runs) {
        SCOPED_TRACE(r.text);
        const Found f = find(doc, r.text);
        ASSERT_NE(f.span, nullptr);
        EXPECT_EQ(f.span->format.raise, r.raise);
        EXPECT_EQ(f.span->format.caps, r.caps);
    }
    EXPECT_EQ(visible(doc).substr(visible(doc).find("plain")), "plain updownhighbaseCapsSmallnot\n")
        << "the letters stay as the document has them";
}

TEST(Rtf, CellsTakeTheirShadingAndBorders)
{
    // Row 0 defines five cells. Cell 0 has background 2, a top border 30 wide in colour 1, a
    // bottom border with no width, and a left border cleared by \brdrnone. Cell 1 has pattern 1 at
    // \clshdng2500, 25 %. Cell 2 has a blue pattern at 50 % over green, plus a paragraph \brdrt.
    // Cell 3 has full shading and no pattern colour, and cell 4 has nothing.
    const Document doc = parsed(
        "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;\\red0\\green255\\blue0;}"
        "\\trowd\\trbrdrt\\brdrs\\brdrw50"
        "\\clcbpat2\\clbrdrt\\brdrs\\brdrw30\\brdrcf1\\clbrdrb\\brdrs\\clbrdrl\\brdrs\\brdrnone\\cellx1000"
        "\\clcfpat1\\clshdng2500\\cellx2000"
        "\\clcbpat3\\clcfpat2\\clshdng5000\\brdrt\\brdrs\\brdrw20\\cellx3000"
        "\\clshdng10000\\cellx4000\\cellx5000"
        "\\pard\\intbl A\\cell B\\cell C\\cell D\\cell E\\cell\\row"
        "\\trowd\\cellx1000\\pard\\intbl F\\cell\\row}");
    const Table& t = std::get<Table>(doc.blocks.at(0));
    ASSERT_EQ(t.rows.size(), 2u);
    ASSERT_EQ(t.rows[0].cells.size(), 5u);
    struct Case {
        const char* name;
        const Cell& cell;
        int32_t background;
        Border top, left, bottom, right;
    };
    // A cell with look -1 compares as a default CellLook.
    auto lookOf = [&](const Cell& c) { return c.look >= 0 ? doc.cellLooks.at(size_t(c.look)) : CellLook{}; };
    const Border none{};
    // Shading mixes pattern over background per channel. Red at 25 % over white keeps red 255 and
    // gives 255 × 0.75 = 191 (0xBF) for green and blue, so 0xFFBFBF. Blue at 50 % over green gives
    // 0, 128, 128, so 0x008080. A bottom border with no \brdrw is expected at width 1.
    const Case cases[] = {
        {"background and borders", t.rows[0].cells[0], 0x0000FF, {30, 0xFF0000}, none, {1, kAutoColor}, none},
        {"a red pattern at 25 % over white", t.rows[0].cells[1], 0xFFBFBF, none, none, none, none},
        {"blue over green at 50 %, a paragraph's border is not the cell's", t.rows[0].cells[2], 0x008080, none,
         none, none, none},
        {"full shading, black by default", t.rows[0].cells[3], 0x000000, none, none, none, none},
        {"nothing given", t.rows[0].cells[4], kAutoColor, none, none, none, none},
        {"a new row definition starts afresh", t.rows[1].cells[0], kAutoColor, none, none, none, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CellLook look = lookOf(c.cell);
        EXPECT_EQ(look.background, c.background);
        EXPECT_EQ(look.top, c.top);
        EXPECT_EQ(look.left, c.left);
        EXPECT_EQ(look.bottom, c.bottom);
        EXPECT_EQ(look.right, c.right);
    }
    // An all-default cell gets no look entry at all.
    EXPECT_EQ(t.rows[0].cells[4].look, -1);
    // Rows defined alike share their cells' looks.
    const Document rows = parsed(
        "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}"
        "\\trowd\\clcbpat1\\cellx100\\clbrdrb\\brdrs\\cellx200\\pard\\intbl a\\cell b\\cell\\row"
        "\\trowd\\clcbpat1\\cellx100\\clbrdrb\\brdrs\\cellx200\\pard\\intbl c\\cell d\\cell\\row}");
    // Two rows defined alike add only two looks, one per column, and their cells share the
    // indices.
    EXPECT_EQ(rows.cellLooks.size(), 2u);
    const Table& shared = std::get<Table>(rows.blocks.at(0));
    EXPECT_EQ(shared.rows.at(1).cells.at(0).look, shared.rows.at(0).cells.at(0).look);
    EXPECT_EQ(shared.rows.at(1).cells.at(1).look, shared.rows.at(0).cells.at(1).look);
}

TEST(Rtf, FootnotesFollowTheTextAndTheirMarksStayInIt)
{
    // Each \footnote group leaves the text, and its paragraphs follow all of the body's blocks in
    // order. \chftn shows the note's number at the mark and at the start of the note. The note in
    // the table cell comes after the table, and its \cell shows as a tab.
    const Document doc = parsed(
        "{\\rtf1 Text{\\super\\chftn}{\\footnote\\pard\\plain{\\super\\chftn} Note one.}more"
        "{\\chftn{\\footnote{\\chftn} Two\\par second}} end\\par"
        "\\trowd\\cellx1000\\pard\\intbl cell{\\super\\chftn}{\\footnote\\pard\\intbl{\\chftn} Three\\cell}\\cell\\row"
        "\\pard after\\par}");
    EXPECT_EQ(visible(doc),
              "Text1more2 end\n"
              "|cell3|\n"
              "after\n"
              "1 Note one.\n"
              "2 Two\n"
              "second\n"
              "3 Three\t\n");
    // Marks are superscript even where no \super is given, as for footnote 2.
    for (const char* mark : {"1more", "2 end", "1 Note", "2 Two"}) {
        SCOPED_TRACE(mark);
        const Found f = find(doc, mark);
        ASSERT_NE(f.span, nullptr);
        EXPECT_EQ(f.span->format.vertical, VerticalAlign::Superscript);
    }
    EXPECT_EQ(find(doc, "more").span->format.vertical, VerticalAlign::Baseline);
    // A file cut inside a footnote still places the footnote's text after the body.
    EXPECT_EQ(visible(parsed("{\\rtf1 a{\\footnote b")), "a\nb\n") << "a file cut in a footnote";
    // The inner footnote is dropped with its text, while the outer one keeps b and d.
    EXPECT_EQ(visible(parsed("{\\rtf1 a{\\footnote b{\\footnote c}d}e\\par}")), "ae\nbd\n")
        << "a footnote in a footnote is not read";
}

TEST(Rtf, HyperlinksCarryTheirTargetOnTheFieldResult)
{
    const Document doc = parsed(std::string(kWordDocument));
    const Found word = find(doc, "Verweis");
    ASSERT_NE(word.span, nullptr);
    // A span refers to its target by index into doc.links, with -1 meaning no link.
    ASSERT_GE(word.span->format.link, 0);
    EXPECT_EQ(doc.links.at(size_t(word.span->format.link)), "http://example.org");

    // The \\l switch makes the target a bookmark reference written with #. A lower-case field name
    // still makes a hyperlink, and other switches such as \\o and \\t are left out of the target.
    // A PAGE field, even with its instruction in an inner group, gets no link.
    const Document d = parsed(
        "{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \\\\l \"Kapitel\" \\\\o \"Tipp\"}{\\fldrslt{\\b Sprung}}}"
        " {\\field{\\*\\fldinst {PAGE}}{\\fldrslt 3}} "
        "{\\field{\\*\\fldinst hyperlink \"http://a.example/x y\" \\\\t \"_blank\"}{\\fldrslt zwei\\par Zeilen}} danach\\par}");
    struct Case {
        const char* text;
        const char* link;  // nullptr: none
    };
    const Case cases[] = {{"Sprung", "#Kapitel"}, {"3", nullptr}, {"zwei", "http://a.example/x y"},
                          {"Zeilen", "http://a.example/x y"}, {" danach", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Found f = find(d, c.text);
        ASSERT_NE(f.span, nullptr);
        if (!c.link) {
            EXPECT_EQ(f.span->format.link, -1);
            continue;
        }
        ASSERT_GE(f.span->format.link, 0);
        EXPECT_EQ(d.links.at(size_t(f.span->format.link)), c.link);
    }
    EXPECT_TRUE(find(d, "Sprung").span->format.bold) << "the result keeps its format";
    // The result's \par splits the linked text over two paragraphs, both keeping the link, and the
    // text after the field has none.
    EXPECT_EQ(visible(d), "Sprung 3 zwei\nZeilen danach\n");
}

TEST(Rtf, ShapesShowTheirPictureAndTextBoxesOnce)
{
    // Shape 1 carries two pictures as properties; the pib one is kept, not the fillBlip fill, and
    // its \shprslt metafile is not shown. Shape 2's \shptxt paragraphs go to the shape, not the
    // body, and its fallback text is dropped. The \shppict/\nonshppict pair keeps only the first,
    // and shape 3 shows nothing of its result.
    const Document doc = parsed(
        "{\\rtf1 a{\\shp{\\*\\shpinst\\shpleft0\\shpright100{\\sp{\\sn shapeType}{\\sv 75}}"
        "{\\sp{\\sn fillBlip}{\\sv{\\pict\\pngblip\\picw1\\pich1 00}}}"
        "{\\sp{\\sn pib}{\\sv{\\pict\\pngblip\\picw2\\pich2 0102}}}}"
        "{\\shprslt{\\*\\do\\dobxcolumn}{\\pict\\wmetafile8\\picw5\\pich5 0304}}}b\\par "
        "c{\\shp{\\*\\shpinst{\\sp{\\sn shapeType}{\\sv 202}}{\\shptxt\\pard\\qc Box one\\par Box two\\par}}"
        "{\\shprslt fallback text}}d\\par"
        "{\\*\\shppict{\\pict\\pngblip\\picw3\\pich3 05}}{\\nonshppict{\\pict\\wmetafile8\\picw4\\pich4 06}}\\par "
        "e{\\shp{\\*\\shpinst{\\sp{\\sn shapeType}{\\sv 1}}}{\\shprslt{\\pict\\pngblip\\picw7\\pich7 07}}}f\\par}");
    EXPECT_EQ(visible(doc), "a[pic]b\ncd\n[pic]\nef\n")
        << "a text box's text is its shape's; a shape drawn shows no result for older readers";
    // The two pictures are the first shape's pib and the lone \shppict one.
    ASSERT_EQ(doc.pictures.size(), 2u);
    EXPECT_EQ(doc.pictures[0].width, 2) << "the shape's picture, not its fill";
    EXPECT_EQ(doc.pictures[0].data, (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(doc.pictures[1].kind, PictureKind::Png);
    ASSERT_EQ(doc.shapes.size(), 2u) << "the text box and the rectangle; the picture frame is its picture";
    ASSERT_EQ(doc.shapes[0].text.size(), 2u);
    EXPECT_EQ(para(doc.shapes[0].text[0]), "Box one");
    EXPECT_EQ(para(doc.shapes[0].text[1]), "Box two");
    EXPECT_EQ(doc.shapes[0].text[0].format.align, Align::Center);
    EXPECT_EQ(find(doc, "cd").para->format.align, Align::Left) << "the text box's format stays in it";
    // The text box is anchored in "cd"; the last shape is index 1 in doc.shapes, after the text
    // box.
    EXPECT_EQ(find(doc, "cd").para->shapeCount, 1u);
    EXPECT_EQ(find(doc, "ef").para->firstShape, 1);
    // A shape of a kind not drawn here shows its result.
    EXPECT_EQ(visible(parsed("{\\rtf1 g{\\shp{\\*\\shpinst{\\sp{\\sn shapeType}{\\sv 136}}}"
                             "{\\shprslt{\\pict\\pngblip\\picw7\\pich7 07}}}h\\par}")),
              "g[pic]h\n");
}

}  // namespace

namespace {

// Every paragraph of `blocks` in order, those of tables' cells (nested ones
// included) row by row; and every table.
void eachParagraph(const std::vector<Block>& blocks, const std::function<void(const Paragraph&)>& paragraph,
                   const std::function<void(const Table&)>& table = {})
{
    // Recursion goes into every cell's blocks depth first, so a nested table is reported before
    // its own paragraphs. An empty table callback skips those reports.
    for (const Block& b : blocks) {
        if (const auto* p = std::get_if<Paragraph>(&b)) {
            paragraph(*p);
            continue;
        }
        const Table& t = std::get<Table>(b);
        if (table) table(t);
        for (const Row& row : t.rows)
            for (const Cell& cell : row.cells) eachParagraph(cell.blocks, paragraph, table);
    }
}

// Copies the blocks into the std::vector<Block> eachParagraph takes, once per call.
std::vector<Block> blocksOf(const Document& doc) { return {doc.blocks.begin(), doc.blocks.end()}; }

// The text as the view copies it: every paragraph, in or out of a table, a
// line, and a line separator a line end.
std::string copied(const Document& doc)
{
    // Each paragraph is prefixed with a newline and the first newline is dropped, so n paragraphs
    // give n - 1 newlines. Turning U+2028 into a newline makes a paragraph joined as a line of the
    // one before copy the same as one standing alone, which the budget tests rely on.
    std::u16string out;
    eachParagraph(blocksOf(doc), [&](const Paragraph& p) {
        out += u'\n';
        out += p.text;
    });
    for (char16_t& c : out)
        if (c == u'\u2028') c = u'\n';
    return out.empty() ? std::string() : utf8(std::u16string_view(out).substr(1));
}

// Counts filled by shapeOf.
struct Layout {
    size_t tables = 0, paragraphs = 0, cells = 0;
    size_t grid = 0;  // the tables' cells as Qt lays them out: every row through every column of the grid
};

Layout shapeOf(const Document& doc)
{
    Layout s;
    eachParagraph(
        blocksOf(doc),
        [&](const Paragraph& p) {
            ++s.paragraphs;
            // The spans still cover the text, in order.
            uint32_t at = 0;
            for (const Span& span : p.spans) {
                EXPECT_EQ(span.start, at);
                at += span.length;
            }
            EXPECT_EQ(at, p.text.size());
        },
        [&](const Table& t) {
            ++s.tables;
            // widest starts at the table's column count and grows with any wider row. For example,
            // 3 columns and one row of 5 cells cost 5 per row.
            size_t widest = t.columns;
            for (const Row& row : t.rows) widest = std::max(widest, row.cells.size());
            s.grid += widest * t.rows.size();
            for (const Row& row : t.rows) s.cells += row.cells.size();
        });
    return s;
}

std::string repeated(std::string_view s, size_t n)
{
    std::string out;
    // Reserving the final size up front avoids regrowth for inputs that repeat a pattern tens of
    // thousands of times.
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

TEST(Rtf, PastTheViewsBudgetParagraphsAndCellsAreLinesOfTheParagraphBefore)
{
    struct Case {
        const char* name;
        std::string rtf;
        std::string text;  // as copied
    };
    // Each input passes the budget its own way: bare paragraphs, paragraphs of two formats, many
    // rows, one very wide row, wide rows before or after narrow ones, one cell of many paragraphs,
    // or many footnotes. In every case the copied text must still hold every character in order.
    const Case cases[] = {
        {"bare paragraph marks", "{\\rtf1 " + repeated("\\par", 40000) + "}", std::string(39999, '\n')},
        {"short paragraphs of two formats", "{\\rtf1 " + repeated("{\\b x}y\\par", 30000) + "}",
         repeated("xy\n", 30000).substr(0, 30000 * 3 - 1)},
        {"a long table", "{\\rtf1 " + repeated("\\trowd\\cellx1000\\cellx2000 a\\cell b\\cell\\row", 20000) + "}",
         repeated("a\nb\n", 20000).substr(0, 20000 * 4 - 1)},
        {"one row wider than the budget", "{\\rtf1\\trowd " + repeated("x\\cell ", 30000) + "\\row}",
         repeated("x\n", 30000).substr(0, 30000 * 2 - 1)},
        {"a wide row over narrow rows",
         "{\\rtf1\\trowd " + repeated("w\\cell ", 400) + "\\row " + repeated("\\trowd\\cellx100 n\\cell\\row ", 2000) + "}",
         repeated("w\n", 400) + repeated("n\n", 2000).substr(0, 2000 * 2 - 1)},
        {"narrow rows under a wide row", "{\\rtf1 " + repeated("\\trowd\\cellx100 n\\cell\\row ", 2000) + "\\trowd " +
         repeated("w\\cell ", 400) + "\\row}",
         repeated("n\n", 2000) + repeated("w\n", 400).substr(0, 400 * 2 - 1)},
        {"a cell of many paragraphs", "{\\rtf1\\pard\\intbl " + repeated("p\\par ", 40000) + "q\\cell\\row}",
         repeated("p\n", 40000) + "q"},
        {"many footnotes", "{\\rtf1 " + repeated("a{\\footnote n}", 30000) + "\\par}",
         std::string(30000, 'a') + "\n" + repeated("n\n", 30000).substr(0, 30000 * 2 - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Document doc = parsed(c.rtf);
        EXPECT_EQ(copied(doc), c.text);
        const Layout s = shapeOf(doc);
        // The budget grows with the input: kBaseBlocks plus one block per kBytesPerBlock bytes.
        const size_t budget = kBaseBlocks + c.rtf.size() / kBytesPerBlock;
        // Past the budget a paragraph or row is a line of the paragraph
        // before; only the first after a table or at the start is one of its own.
        EXPECT_LE(s.grid * kCellBlocks + s.paragraphs, budget + s.cells + s.tables + 1);
    }

    // Past the budget a joined paragraph keeps its runs' formats.
    const Document doc = parsed("{\\rtf1 " + repeated("{\\b x}y\\par", 30000) + "}");
    // 30000 paragraphs of a bold x and a plain y. Past the budget they join into the last block,
    // which must still hold bold x spans among plain ones and end with a plain y.
    const auto& last = std::get<Paragraph>(doc.blocks.back());
    ASSERT_GT(last.spans.size(), 4u);
    const Span* x = nullptr;
    for (const Span& s : last.spans)
        if (last.text.substr(s.start, s.length) == u"x") x = &s;
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(x->format.bold);
    EXPECT_FALSE(last.spans.back().format.bold);
}

TEST(Rtf, PastTheViewsBudgetOfRunsTheFormatOfTheRunBeforeGoesOn)
{
    // Bold and plain in turn, a run every 3.5 bytes.
    const size_t pairs = 60000;
    // Each 7-byte pair gives two runs, a bold x and a plain y, all in one paragraph.
    const std::string rtf = "{\\rtf1 " + repeated("{\\b x}y", pairs) + "\\par}";
    const Document doc = parsed(rtf);
    ASSERT_EQ(doc.blocks.size(), 1u);
    const auto& p = std::get<Paragraph>(doc.blocks[0]);
    EXPECT_EQ(utf8(p.text), repeated("xy", pairs));
    shapeOf(doc);  // the spans cover the text
    // Runs allowed grow with size: kBaseRuns plus one per kBytesPerRun bytes, and one more is
    // allowed for the run that takes the rest.
    const size_t budget = kBaseRuns + rtf.size() / kBytesPerRun;
    EXPECT_LE(p.spans.size(), budget + 1);
    // The runs paid for keep their formats; the last goes on in the one before.
    ASSERT_GT(p.spans.size(), 100u);
    // The first 100 runs lie well within any budget, so they alternate bold and plain, one
    // character each.
    for (size_t i = 0; i < 100; ++i) {
        EXPECT_EQ(p.spans[i].format.bold, i % 2 == 0) << i;
        EXPECT_EQ(p.spans[i].length, 1u) << i;
    }
    // Everything past the budget falls into the last span. So it holds the 2 * pairs characters
    // less those the earlier spans, about budget of them, took.
    EXPECT_GT(p.spans.back().length, 2 * pairs - budget - 2);
}

TEST(Rtf, ADocumentIsShownUpToItsBoundAndCutThere)
{
    struct Case {
        const char* name;
        std::string rtf;
        char16_t shown;  // what the text is made of
    };
    // 1000 characters over kMaxShown, so the cut shows.
    const size_t over = kMaxShown + 1000;
    const Case cases[] = {
        {"plain text", "{\\rtf1 " + std::string(over, 'x') + "}", u'x'},
        // Bytes of a code page not 1252 are converted in pieces, and counted as they go.
        {"a code page's bytes", "{\\rtf1\\ansicpg1251 " + std::string(over, '\xe0') + "}", u'\u0430'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second case's \'e0 bytes are each one Cyrillic character in code page 1251.
        const Document doc = parsed(c.rtf);
        ASSERT_EQ(doc.blocks.size(), 1u);
        const auto& p = std::get<Paragraph>(doc.blocks[0]);
        // The bound, or as far past it as the piece of code-page bytes that passed it.
        EXPECT_GE(p.text.size(), kMaxShown);
        EXPECT_LE(p.text.size(), c.shown == u'x' ? kMaxShown : kMaxShown + kMaxPending);
        // Every unit kept is the expected character, so no replacement character or other trace of
        // the cut may appear.
        EXPECT_EQ(p.text.find_first_not_of(c.shown), std::u16string::npos);
    }
    // Up to the bound the file is read to its end.
    EXPECT_EQ(std::get<Paragraph>(parsed("{\\rtf1 " + std::string(kMaxShown - 10, 'x') + "y}").blocks.at(0)).text.back(),
              u'y');
}

namespace {

const Table& tableAt(const Document& doc, size_t block) { return std::get<Table>(doc.blocks.at(block)); }

// A cell's place in its grid: first column, columns and rows spanned, covered.
struct Place {
    // column is the first grid column, columns and rows the span of the cell, and covered marks a
    // cell merged into one above.
    uint32_t column, columns, rows;
    bool covered;
    bool operator==(const Place&) const = default;
};
Place placeOf(const Cell& c) { return {c.column, c.columns, c.rows, c.covered}; }

}  // namespace

TEST(Rtf, EveryRowLiesOnItsOwnCellEdgesInTheTablesGrid)
{
    struct Case {
        const char* name;
        std::string rows;
        std::vector<int32_t> edges;
        RowAlign align;
        std::vector<std::vector<Place>> places;
    };
    // Three cells at 2000, 4000 and 6000 after a left edge of -108.
    const std::string wide = "\\trowd\\trgaph108\\trleft-108\\cellx2000\\cellx4000\\cellx6000\\pard\\intbl a\\cell b\\cell c\\cell\\row";
    // A centred row spans its width about 0: 4000 wide gives -2000 to 2000 and 1000 wide gives
    // -500 to 500. A right-aligned row ends at 0, and \trleft500 shifts a row's edges by 500. In
    // the across merge, the \clmrg part disappears from the cells and its \clmgf cell spans two
    // columns. In the down merge, the first cell spans three rows and the cells below it are
    // covered.
    const Case cases[] = {
        {"a row of 3000/6000 under one of 2000/4000/6000",
         wide + "\\trowd\\trgaph108\\trleft-108\\cellx3000\\cellx6000\\pard\\intbl d\\cell e\\cell\\row",
         {-108, 2000, 3000, 4000, 6000}, RowAlign::Left,
         {{{0, 1, 1, false}, {1, 2, 1, false}, {3, 1, 1, false}}, {{0, 2, 1, false}, {2, 2, 1, false}}}},
        {"rows shifted by \\trleft", "\\trowd\\cellx1000\\pard\\intbl a\\cell\\row\\trowd\\trleft500\\cellx1500\\pard\\intbl b\\cell\\row",
         {0, 500, 1000, 1500}, RowAlign::Left, {{{0, 2, 1, false}}, {{1, 2, 1, false}}}},
        {"centred rows share their centre",
         "\\trowd\\trqc\\cellx2000\\cellx4000\\pard\\intbl a\\cell b\\cell\\row\\trowd\\trqc\\cellx1000\\pard\\intbl c\\cell\\row",
         {-2000, -500, 0, 500, 2000}, RowAlign::Center, {{{0, 2, 1, false}, {2, 2, 1, false}}, {{1, 2, 1, false}}}},
        {"right-aligned rows share their right edge",
         "\\trowd\\trqr\\cellx3000\\pard\\intbl a\\cell\\row\\trowd\\trqr\\cellx1000\\cellx2000\\pard\\intbl b\\cell c\\cell\\row",
         {-3000, -2000, -1000, 0}, RowAlign::Right, {{{0, 3, 1, false}}, {{1, 1, 1, false}, {2, 1, 1, false}}}},
        {"merged across: \\clmgf and \\clmrg make one cell of their edges",
         "\\trowd\\clmgf\\cellx1000\\clmrg\\cellx2000\\cellx3000\\pard\\intbl a\\cell\\cell b\\cell\\row"
         "\\trowd\\cellx1000\\cellx2000\\cellx3000\\pard\\intbl c\\cell d\\cell e\\cell\\row",
         {0, 1000, 2000, 3000}, RowAlign::Left,
         {{{0, 2, 1, false}, {2, 1, 1, false}}, {{0, 1, 1, false}, {1, 1, 1, false}, {2, 1, 1, false}}}},
        {"merged down: \\clvmgf and the \\clvmrg cells below it",
         "\\trowd\\cellx1000\\clvmgf\\cellx2000\\pard\\intbl a\\cell b\\cell\\row"
         "\\trowd\\cellx1000\\clvmrg\\cellx2000\\pard\\intbl c\\cell\\cell\\row"
         "\\trowd\\cellx1000\\clvmrg\\cellx2000\\pard\\intbl d\\cell\\cell\\row"
         "\\trowd\\cellx1000\\cellx2000\\pard\\intbl e\\cell f\\cell\\row",
         {0, 1000, 2000}, RowAlign::Left,
         {{{0, 1, 1, false}, {1, 1, 3, false}},
          {{0, 1, 1, false}, {1, 1, 1, true}},
          {{0, 1, 1, false}, {1, 1, 1, true}},
          {{0, 1, 1, false}, {1, 1, 1, false}}}},
        {"rows without edges: as many columns as the widest row",
         "\\pard\\intbl a\\cell b\\cell\\row\\pard\\intbl c\\cell\\row", {}, RowAlign::Left,
         {{{0, 1, 1, false}, {1, 1, 1, false}}, {{0, 1, 1, false}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Document doc = parsed("{\\rtf1 " + c.rows + "}");
        ASSERT_EQ(doc.blocks.size(), 1u);
        const Table& t = tableAt(doc, 0);
        // Edges are the sorted union of every row's left edge and cell edges, and columns is one
        // fewer. With no \cellx at all, columns is the widest row's cell count, 2 here.
        EXPECT_EQ(t.edges, c.edges);
        EXPECT_EQ(t.columns, c.edges.empty() ? 2u : uint32_t(c.edges.size() - 1));
        EXPECT_EQ(t.align, c.align);
        ASSERT_EQ(t.rows.size(), c.places.size());
        for (size_t r = 0; r < t.rows.size(); ++r) {
            ASSERT_EQ(t.rows[r].cells.size(), c.places[r].size()) << "row " << r;
            for (size_t i = 0; i < c.places[r].size(); ++i)
                EXPECT_EQ(placeOf(t.rows[r].cells[i]), c.places[r][i]) << "row " << r << " cell " << i;
        }
    }
    // The row's own words: its gap, its left edge; a merged cell holds what its parts held.
    const Document doc = parsed("{\\rtf1 " + wide + "\\trowd\\trgaph50\\trleft300\\clmgf\\cellx1000\\clmrg\\cellx2000"
                                "\\pard\\intbl x\\cell y\\cell\\row\\trowd\\clvmgf\\cellx500\\pard\\intbl p\\cell\\row"
                                "\\trowd\\clvmrg\\cellx500\\pard\\intbl q\\cell\\row}");
    const Table& t = tableAt(doc, 0);
    // Each row keeps its own \trgaph and \trleft, even within one table.
    EXPECT_EQ(t.rows[0].gap, 108);
    EXPECT_EQ(t.rows[0].left, -108);
    EXPECT_EQ(t.rows[1].gap, 50);
    EXPECT_EQ(t.rows[1].left, 300);
    // x and y join in the \clmgf cell, p and q in the \clvmgf cell, and the last row's only cell
    // is covered, so it prints as a lone bar.
    EXPECT_EQ(visible(doc), "|a|b|c|\n|x/y|\n|p/q|\n|\n") << "the cell merged into the one above is covered";
}

TEST(Rtf, NestedTablesAreTablesInTheirCells)
{
    // \itap gives each paragraph's nesting depth. \nestcell and \nestrow end inner cells and rows,
    // with the row's definition after its cells in \nesttableprops, and the \nonesttables copies
    // are skipped. The depth-3 table sits in the first cell of the depth-2 table's second row,
    // ahead of in3.
    const Document doc = parsed(
        "{\\rtf1\\trowd\\cellx3000\\cellx6000\\pard\\intbl\\itap1 outer\\cell"
        "\\pard\\intbl\\itap2 in1\\nestcell in2\\nestcell{\\*\\nesttableprops\\trowd\\cellx1000\\cellx2000\\nestrow}"
        "{\\nonesttables in1 in2\\par}"
        "\\pard\\intbl\\itap3 deep\\nestcell{\\*\\nesttableprops\\trowd\\cellx500\\nestrow}{\\nonesttables deep\\par}"
        "\\pard\\intbl\\itap2 in3\\nestcell in4\\nestcell{\\*\\nesttableprops\\trowd\\cellx1500\\cellx2000\\nestrow}"
        "\\pard\\intbl\\itap1 after\\cell\\trowd\\cellx3000\\cellx6000\\row"
        "\\pard text\\par}");
    EXPECT_EQ(visible(doc), "|outer|{|in1|in2|\n|{|deep|\n}/in3|in4|\n}/after|\ntext\n");
    const Table& outer = tableAt(doc, 0);
    const Table& inner = std::get<Table>(outer.rows.at(0).cells.at(1).blocks.at(0));
    // The inner table's edges are the union of its rows' 1000/2000 and 1500/2000.
    EXPECT_EQ(inner.edges, (std::vector<int32_t>{0, 1000, 1500, 2000})) << "a nested row's own edges, from its \\nesttableprops";
    EXPECT_EQ(outer.edges, (std::vector<int32_t>{0, 3000, 6000})) << "the outer row's definition is not the nested one's";

    // Deeper than is shown, a table is flat in its cell: cells apart by tabs, rows by line breaks.
    std::string deep = "{\\rtf1\\pard\\intbl\\itap" + std::to_string(kMaxTableDepth + 1) + " x\\nestcell y\\nestcell"
                       "{\\*\\nesttableprops\\trowd\\cellx10\\cellx20\\nestrow}z\\nestcell\\nestrow";
    for (int d = kMaxTableDepth; d >= 2; --d)
        deep += "\\pard\\intbl\\itap" + std::to_string(d) + " d\\nestcell{\\*\\nesttableprops\\trowd\\cellx100\\nestrow}";
    const Document flat = parsed(deep + "\\pard\\intbl\\itap1 e\\cell\\row}");
    std::string want = "x\ty\u2028z\u2028d";
    // want is built from the inside out: one brace-wrapped table level per shown depth, each
    // followed by its own d.
    for (int d = 1; d < kMaxTableDepth - 1; ++d) want = "{|" + want + "|\n}/d";
    EXPECT_EQ(visible(flat), "|{|" + want + "|\n}/e|\n");
}

TEST(Rtf, ParagraphsKeepTheirBordersAndShadingAsFrames)
{
    // An empty paragraph with \brdrb and \brsp20. \box sets all four sides from one description,
    // while "sides" sets each side by its own word and \brdrw applies to the side it follows.
    // \cbpat gives a background, \cfpat with \shading a pattern mix, and the cell paragraph's
    // \brdrb becomes a frame beside the cell's border.
    const Document doc = parsed(
        "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;\\red220\\green220\\blue220;}"
        "\\pard\\brdrb\\brdrs\\brdrw15\\brsp20 \\par"
        "\\pard\\box\\brdrdb\\brdrw30\\brdrcf2\\brsp80 boxed\\par"
        "\\pard\\brdrt\\brdrdot\\brdrw20\\brdrl\\brdrdash\\brdrr\\brdrth\\brdrw10\\brdrbtw\\brdrs\\brdrb\\brdrnone sides\\par"
        "\\pard\\cbpat3 shaded\\par\\pard\\cfpat1\\shading5000 pattern\\par"
        "\\pard\\box\\brdrdb\\brdrw30\\brdrcf2\\brsp80 again\\par\\pard plain\\par"
        "\\trowd\\clbrdrt\\brdrs\\cellx1000\\pard\\intbl\\brdrb\\brdrs cell\\cell\\row}");
    struct Case {
        const char* text;
        Border top, left, bottom, right, between;
        int32_t background;
    };
    const Border none{};
    // Borders are width, colour, style and space, and a side with no \brdrw is expected at width
    // 1. The pattern case mixes red at 50 % over white: 255, 128, 128, so 0xFF8080.
    const Case cases[] = {
        {"", none, none, {15, kAutoColor, BorderStyle::Single, 20}, none, none, kAutoColor},
        {"boxed", {30, 0x0000FF, BorderStyle::Double, 80}, {30, 0x0000FF, BorderStyle::Double, 80},
         {30, 0x0000FF, BorderStyle::Double, 80}, {30, 0x0000FF, BorderStyle::Double, 80}, none, kAutoColor},
        {"sides", {20, kAutoColor, BorderStyle::Dotted, 0}, {1, kAutoColor, BorderStyle::Dashed, 0}, none,
         {10, kAutoColor, BorderStyle::Thick, 0}, {1, kAutoColor, BorderStyle::Single, 0}, kAutoColor},
        {"shaded", none, none, none, none, none, 0xDCDCDC},
        {"pattern", none, none, none, none, none, 0xFF8080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Paragraph* p = nullptr;
        // Paragraphs are matched by whole text rather than by find, so the empty paragraph can be
        // found; the last match wins.
        for (const Block& b : doc.blocks)
            if (const auto* q = std::get_if<Paragraph>(&b); q && utf8(q->text) == c.text) p = q;
        ASSERT_NE(p, nullptr);
        ASSERT_GE(p->format.frame, 0);
        const ParaFrame& f = doc.paraFrames.at(size_t(p->format.frame));
        EXPECT_EQ(f.top, c.top);
        EXPECT_EQ(f.left, c.left);
        EXPECT_EQ(f.bottom, c.bottom);
        EXPECT_EQ(f.right, c.right);
        EXPECT_EQ(f.between, c.between);
        EXPECT_EQ(f.background, c.background);
    }
    EXPECT_EQ(find(doc, "again").para->format.frame, find(doc, "boxed").para->format.frame) << "alike frames are shared";
    EXPECT_EQ(find(doc, "plain").para->format.frame, -1) << "\\pard ends the frame";
    const Table& t = tableAt(doc, doc.blocks.size() - 1);
    const Cell& cell = t.rows.at(0).cells.at(0);
    EXPECT_EQ(doc.cellLooks.at(size_t(cell.look)).top.width, 1) << "the cell's border";
    EXPECT_GE(std::get<Paragraph>(cell.blocks.at(0)).format.frame, 0) << "and its paragraph's own";
}

TEST(Rtf, ListParagraphsTakeTheirNumbersFromTheListTable)
{
    // List 10 has three levels: decimal with a period, lower letter with a parenthesis, and a
    // level that shows level 0's number before its own lower roman. List 20 shows bullets in three
    // fonts, the first followed by a space. List 30 counts in upper roman from 4 with nothing
    // after. List 40 uses upper letter, leading zero and ordinal, and list 50 shows no number.
    // \ls5 restarts list 10 at 7.
    const std::string lists =
        "{\\*\\listtable"
        "{\\list{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}"
        "{\\listlevel\\levelnfc4\\levelstartat1{\\leveltext\\'02\\'01);}\\fi-360\\li1440}"
        "{\\listlevel\\levelnfc2\\levelstartat1{\\leveltext\\'03\\'00.\\'02;}\\fi-360\\li2160}\\listid10}"
        "{\\list{\\listlevel\\levelnfc23\\levelfollow1{\\leveltext\\'01\\u-3913 ?;}\\f1\\fi-360\\li720}"
        "{\\listlevel\\levelnfc23{\\leveltext\\'01o;}\\f2}{\\listlevel\\levelnfc23{\\leveltext\\'01\\'a7;}\\f3}\\listid20}"
        "{\\list{\\listlevel\\levelnfc1\\levelstartat4\\levelfollow2{\\leveltext\\'02\\'00.;}}\\listid30}"
        "{\\list{\\listlevel\\levelnfc3{\\leveltext\\'02\\'00.;}}{\\listlevel\\levelnfc22{\\leveltext\\'01\\'01;}}"
        "{\\listlevel\\levelnfc5{\\leveltext\\'01\\'02;}}\\listid40}"
        "{\\list{\\listlevel\\levelnfc255{\\leveltext\\'00;}}\\listid50}}"
        "{\\*\\listoverridetable{\\listoverride\\listid10\\listoverridecount0\\ls1}{\\listoverride\\listid20\\ls2}"
        "{\\listoverride\\listid30\\ls3}{\\listoverride\\listid40\\ls4}"
        "{\\listoverride\\listid10\\listoverridecount1{\\lfolevel\\listoverridestartat\\levelstartat7}\\ls5}"
        "{\\listoverride\\listid50\\ls6}}";
    // Counting is per list. "Between", outside any list, neither resets the count nor takes a
    // number, and a sub-level restarts under each parent. \ls5 sets list 10's counter to 7 and
    // \ls1 goes on with 8. An existing \listtext is replaced by the computed number.
    const Document doc = parsed(
        "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset2 Symbol;}{\\f2 Courier New;}{\\f3\\fcharset2 Wingdings;}}" + lists +
        "\\pard\\ls1 First\\par\\pard\\ls1 Second\\par\\pard\\ls1\\ilvl1 Sub a\\par\\pard\\ls1\\ilvl1 Sub b\\par"
        "\\pard\\ls1\\ilvl2 Deep\\par\\pard\\ls1 Third\\par\\pard Between\\par\\pard\\ls1 Fourth\\par"
        "\\pard\\ls2 Bullet\\par\\pard\\ls2\\ilvl1 Circle\\par\\pard\\ls2\\ilvl2 Square\\par"
        "\\pard\\ls3 Four\\par\\pard\\ls3 Five\\par"
        "\\pard\\ls4 Letter\\par\\pard\\ls4\\ilvl1 Zero\\par\\pard\\ls4\\ilvl2 Ordinal\\par"
        "\\pard\\ls5 Seven\\par\\pard\\ls1 Eight\\par\\pard\\ls6 None\\par"
        "{\\listtext\\pard\\plain 9.\\tab}\\pard\\ls1 Replaced\\par"
        "{\\listtext\\tab}\\pard\\li720\\fi-360 Empty\\par{\\listtext 1)\\tab}\\pard Kept\\par"
        "\\pard\\ls1\\li2880\\fi0 Own\\par}");
    // "Deep" shows as 2.i. "None" keeps only its tab. A \listtext of only a tab on a paragraph
    // without \ls shows nothing, while one holding "1)" is kept.
    EXPECT_EQ(visible(doc),
              "1.\tFirst\n2.\tSecond\na)\tSub a\nb)\tSub b\n2.i\tDeep\n3.\tThird\nBetween\n4.\tFourth\n"
              "\u2022 Bullet\no\tCircle\n\u25AA\tSquare\nIV.Four\nV.Five\n"
              "A.\tLetter\n01\tZero\n1st\tOrdinal\n7.\tSeven\n8.\tEight\n\tNone\n9.\tReplaced\n"
              "Empty\n1)\tKept\n10.\tOwn\n");
    struct Indents {
        const char* text;
        int32_t left, first;
    };
    // "Own" gives its own \li and \fi, which replace the level's; the others take the level's
    // indents.
    for (const Indents& c : {Indents{"1.\tFirst", 720, -360}, Indents{"a)\tSub", 1440, -360}, Indents{"10.\tOwn", 2880, 0},
                             Indents{"Empty", 720, -360}}) {
        SCOPED_TRACE(c.text);
        const ParaFormat& f = find(doc, c.text).para->format;
        EXPECT_EQ(f.leftIndent, c.left) << "the level's, where the paragraph gives none";
        EXPECT_EQ(f.firstIndent, c.first);
    }
    EXPECT_EQ(fontOf(doc, *find(doc, "o\tCircle").span), "Courier New") << "the level's font";
    EXPECT_EQ(fontOf(doc, *find(doc, "1.\tFirst").span), "Arial") << "else the text's";
    // A list of no list table, or of an \ls none defines, is its \listtext.
    EXPECT_EQ(visible(parsed("{\\rtf1{\\listtext 3.\\tab}\\pard\\ls9 x\\par}")), "3.\tx\n");
}

TEST(Rtf, ShapesAndDrawingObjectsKeepTheirPlaceLookAndText)
{
    // Shapes come in a paragraph as \shp or \shpgrp, and old drawing objects as \do groups. The
    // text box's \shptxt paragraphs and the drawn text box's \dptxbxtext go to the shapes. The
    // group's \shprslt fallback is dropped.
    const Document doc = parsed(
        "{\\rtf1 first\\par a{\\shp{\\*\\shpinst\\shpleft100\\shptop200\\shpright2100\\shpbottom1200\\shpbxpage\\shpbymargin"
        "\\shpfblwtxt1{\\sp{\\sn shapeType}{\\sv 3}}{\\sp{\\sn fillColor}{\\sv 255}}{\\sp{\\sn lineColor}{\\sv 16711680}}"
        "{\\sp{\\sn lineWidth}{\\sv 25400}}}}b"
        "{\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright500\\shpbottom300{\\sp{\\sn shapeType}{\\sv 20}}{\\sp{\\sn fFlipH}{\\sv 1}}"
        "{\\sp{\\sn fFilled}{\\sv 0}}}}"
        "{\\shp{\\*\\shpinst\\shpleft10\\shptop20\\shpright1010\\shpbottom520{\\sp{\\sn shapeType}{\\sv 202}}"
        "{\\sp{\\sn fLine}{\\sv 0}}{\\shptxt\\pard\\qc inside\\par two\\par}}{\\shprslt{\\*\\do\\dobxcolumn\\dptxbx x}}}"
        "{\\shpgrp{\\*\\shpinst\\shpleft1000\\shptop1000\\shpright2000\\shpbottom2000{\\sp{\\sn groupRight}{\\sv 100}}"
        "{\\sp{\\sn groupBottom}{\\sv 100}}{\\shp{\\*\\shpinst\\shpleft50\\shptop0\\shpright100\\shpbottom50"
        "{\\sp{\\sn shapeType}{\\sv 1}}}}}{\\shprslt fallback}}c\\par"
        "{\\*\\do\\dobxcolumn\\dobypara\\dprect\\dpx100\\dpy50\\dpxsize400\\dpysize200\\dpfillfgcr0\\dpfillfgcg128"
        "\\dpfillfgcb0\\dpfillpat1\\dplinecor255\\dplinew30}"
        "{\\*\\do\\dobxcolumn\\dobypara\\dpline\\dpptx400\\dppty0\\dpptx0\\dppty300\\dpx0\\dpy0\\dpxsize400\\dpysize300\\dplinehollow}"
        "{\\*\\do\\dobxcolumn\\dobypara\\dptxbx{\\dptxbxtext old text\\par}\\dpx0\\dpy0\\dpxsize1000\\dpysize500}d\\par}");
    EXPECT_EQ(visible(doc), "first\nabc\nd\n") << "a shape's text is its own; results of drawn shapes are not shown";
    ASSERT_EQ(doc.shapes.size(), 7u);
    struct Case {
        const char* name;
        ShapeKind kind;
        int32_t left, top, right, bottom;
        ShapeOrigin across, down;
        bool filled, lined, behind;
        int32_t fill, line, width;
    };
    const ShapeOrigin T = ShapeOrigin::Text, P = ShapeOrigin::Paragraph;
    // Shape colours are 0x00BBGGRR, so fillColor 255 is red 0xFF0000 and lineColor 16711680 is
    // blue 0x0000FF. lineWidth 25400 EMU at 635 EMU per twip is 40 twips. The group maps 0..100
    // onto 1000..2000, ten twips per unit, so the child's 50..100 across becomes 1500..2000.
    // Drawing colours come per channel, 0/128/0 giving 0x008000.
    const Case cases[] = {
        {"an ellipse from the page and margin, behind the text", ShapeKind::Ellipse, 100, 200, 2100, 1200, ShapeOrigin::Page,
         ShapeOrigin::Margin, true, true, true, 0xFF0000, 0x0000FF, 40},
        {"a line, flipped", ShapeKind::Line, 0, 0, 500, 300, T, P, false, true, false, 0xFFFFFF, 0, 15},
        {"a text box", ShapeKind::Rectangle, 10, 20, 1010, 520, T, P, true, false, false, 0xFFFFFF, 0, 15},
        {"a group's rectangle, in the group's place", ShapeKind::Rectangle, 1500, 1000, 2000, 1500, T, P, true, true, false,
         0xFFFFFF, 0, 15},
        {"a drawing object's rectangle", ShapeKind::Rectangle, 100, 50, 500, 250, T, P, true, true, false, 0x008000, 0xFF0000, 30},
        {"a drawing object's line", ShapeKind::Line, 0, 0, 400, 300, T, P, false, false, false, 0xFFFFFF, 0, 15},
        {"a drawing object's text box", ShapeKind::Rectangle, 0, 0, 1000, 500, T, P, false, true, false, 0xFFFFFF, 0, 15},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const Shape& s = doc.shapes[i];
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ((std::vector<int32_t>{s.left, s.top, s.right, s.bottom}), (std::vector<int32_t>{c.left, c.top, c.right, c.bottom}));
        EXPECT_EQ(s.across, c.across);
        EXPECT_EQ(s.down, c.down);
        EXPECT_EQ(s.filled, c.filled);
        EXPECT_EQ(s.lined, c.lined);
        EXPECT_EQ(s.behindText, c.behind);
        // Colours and width are checked only where fill or line is on.
        if (c.filled) {
            EXPECT_EQ(s.fillColor, c.fill);
        }
        if (c.lined) {
            EXPECT_EQ(s.lineColor, c.line);
            EXPECT_EQ(s.lineWidth, c.width);
        }
    }
    // Exactly one flip is set: fFlipH for the shape, and for the drawn line because its points run
    // from (400, 0) to (0, 300).
    EXPECT_TRUE(doc.shapes[1].flipX != doc.shapes[1].flipY) << "from the top right corner";
    EXPECT_TRUE(doc.shapes[5].flipX != doc.shapes[5].flipY) << "its points from the top right corner";
    ASSERT_EQ(doc.shapes[2].text.size(), 2u);
    EXPECT_EQ(para(doc.shapes[2].text[0]), "inside");
    EXPECT_EQ(doc.shapes[2].text[0].format.align, Align::Center);
    ASSERT_EQ(doc.shapes[6].text.size(), 1u);
    EXPECT_EQ(para(doc.shapes[6].text[0]), "old text");
    // Each paragraph names the shapes anchored in it.
    EXPECT_EQ(find(doc, "abc").para->firstShape, 0);
    EXPECT_EQ(find(doc, "abc").para->shapeCount, 4u);
    EXPECT_EQ(find(doc, "d").para->firstShape, 4);
    EXPECT_EQ(find(doc, "d").para->shapeCount, 3u);
    EXPECT_EQ(find(doc, "first").para->shapeCount, 0u);

    // A document draws as many shapes as its size pays for: a share of its
    // own, each a cell's worth of the view's budget besides.
    for (const char* filler : {"", "{\\*\\filler xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx}"}) {
        std::string many = "{\\rtf1 x";
        for (int i = 0; i < 3000; ++i) many += std::string(filler) + "{\\shp{\\*\\shpinst{\\sp{\\sn shapeType}{\\sv 1}}}}";
        many += "\\par}";
        const Document bounded = parsed(many);
        // The share is the smaller of the shape budget and the block budget divided by
        // kCellBlocks, a cell's worth per shape. The count may fall one short of it.
        const size_t share = std::min(kBaseShapes + many.size() / kBytesPerShape, (kBaseBlocks + many.size() / kBytesPerBlock) / kCellBlocks);
        EXPECT_LE(bounded.shapes.size(), share);
        EXPECT_GE(bounded.shapes.size(), share - 1);
    }
}

TEST(Rtf, CharacterEffectsSpacingAndDirection)
{
    const Document doc = parsed(
        "{\\rtf1 {\\ul single}{\\uldb double}{\\ulwave wave}{\\uld dotted}{\\uldash dashed}{\\ulth thick}{\\ulw words}"
        "{\\ul\\ulnone none}{\\strike struck}{\\striked1 twice}{\\outl hollow}{\\shad shadow}{\\embo raised}{\\impr sunk}"
        "{\\expndtw40 wide}{\\expnd-4 narrow}\\par\\pard\\rtlpar rtl\\par\\pard\\rtlpar\\ltrpar ltr\\par}");
    struct Case {
        const char* text;
        Underline underline;
        bool strike, twice;
        uint8_t effects;
        int16_t spacing;
    };
    const Case cases[] = {
        {"single", Underline::Single, false, false, 0, 0},  {"double", Underline::Double, false, false, 0, 0},
        {"wave", Underline::Wave, false, false, 0, 0},      {"dotted", Underline::Dotted, false, false, 0, 0},
        {"dashed", Underline::Dashed, false, false, 0, 0},  {"thick", Underline::Thick, false, false, 0, 0},
        {"words", Underline::Words, false, false, 0, 0},    {"none", Underline::None, false, false, 0, 0},
        {"struck", Underline::None, true, false, 0, 0},     {"twice", Underline::None, false, true, 0, 0},
        {"hollow", Underline::None, false, false, kOutline, 0}, {"shadow", Underline::None, false, false, kShadow, 0},
        {"raised", Underline::None, false, false, kEmboss, 0},  {"sunk", Underline::None, false, false, kEngrave, 0},
        {"wide", Underline::None, false, false, 0, 40},     {"narrow", Underline::None, false, false, 0, -20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Found f = find(doc, c.text);
        ASSERT_NE(f.span, nullptr);
        EXPECT_EQ(f.span->format.underline, c.underline);
        EXPECT_EQ(f.span->format.strikeOut, c.strike);
        EXPECT_EQ(f.span->format.doubleStrike, c.twice);
        EXPECT_EQ(f.span->format.effects, c.effects);
        EXPECT_EQ(f.span->format.spacing, c.spacing);
    }
    // \rtlpar sets right to left, and a later \ltrpar in the same paragraph clears it.
    EXPECT_TRUE(find(doc, "rtl").para->format.rightToLeft);
    EXPECT_FALSE(find(doc, "ltr").para->format.rightToLeft);
    EXPECT_FALSE(find(doc, "single").para->format.rightToLeft);
}

TEST(Rtf, AWideHostileTableMergesOnlyWhatItsBoundAllows)
{
    // Every other row on edges of its own: each cell of the others spans two grid columns.
    std::string rows;
    // Each odd row puts its first edge at 1000 + i, an edge no other row shares, so the table's
    // grid keeps gaining columns and its merges keep growing.
    for (int i = 0; i < 3000; ++i)
        rows += i % 2 ? "\\trowd\\cellx" + std::to_string(1000 + i) + "\\cellx9000\\pard\\intbl a\\cell b\\cell\\row"
                      : "\\trowd\\cellx9000\\pard\\intbl c\\cell\\row";
    const Document doc = parsed("{\\rtf1 " + rows + "}");
    // merged counts cells spanning more than one column or row, and grid is the largest table's
    // columns times rows.
    size_t merged = 0, grid = 0;
    for (const Block& b : doc.blocks) {
        if (const auto* t = std::get_if<Table>(&b)) {
            grid = std::max(grid, size_t(t->columns) * t->rows.size());
            for (const Row& r : t->rows)
                for (const Cell& c : r.cells) merged += c.columns > 1 || c.rows > 1;
        }
    }
    EXPECT_GT(merged, 0u);
    // Some merging must still happen, while the merged cells times the grid stay within
    // kMaxMergeWork.
    EXPECT_LE(merged * grid, kMaxMergeWork);
}
