// Metafile text: fonts, alignment, code pages, advances, symbol fonts.
#include "formats/metafile/Metafile.h"
#include "formats/metafile/WmfRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/MetafileBuilder.h"
#include "tests/support/RecordingCanvas.h"

namespace {

using namespace testsupport;
using formats::Pen;

TEST(MetafileText, WindowsTextTakesFontAlignmentAndCodePage)
{
    // This WMF maps 1000 logical units onto 40 pixels, a scale of 0.04: the origin 500 becomes 20,
    // and the font height -200 becomes -8, keeping its sign.
    auto wmf = WmfBuilder(0, 0, 1000, 1000, 1000)
                   .createFont(-200, "Liberation Sans", 700)
                   .select(0)
                   .setTextColor(0x0000FF)
                   .setBkMode(1)
                   .setTextAlign(24 | 6)  // baseline, centre
                   .textOut(500, 500, "Gr\xFC\xDF\x80")
                   .build();
    auto canvas = played(wmf);
    ASSERT_EQ(canvas.texts.size(), 1u);
    const auto& t = canvas.texts[0];
    EXPECT_EQ(t.run.text, u"Grüß€");
    EXPECT_NEAR(t.run.origin.x, 20, 1e-9);
    EXPECT_NEAR(t.run.origin.y, 20, 1e-9);
    EXPECT_EQ(t.run.halign, formats::TextRun::Center);
    EXPECT_EQ(t.run.valign, formats::TextRun::Baseline);
    EXPECT_EQ(t.run.color, 0x0000FFu);
    // setBkMode(1) leaves the background untouched, which the run reports as not opaque.
    EXPECT_FALSE(t.run.opaque);
    EXPECT_EQ(t.font.face, "Liberation Sans");
    EXPECT_NEAR(t.font.height, -8, 1e-9);
    EXPECT_EQ(t.font.weight, 700);
}

TEST(MetafileText, EnhancedTextCarriesScaledAdvances)
{
    // At 40/96 the x of 48 becomes 20, the advances 12 and 24 become 5 and 10, and the cell height
    // 24 becomes 10.
    auto emf = EmfBuilder(0, 0, 2540, 2540)
                   .createFont(1, 24, u"DejaVu Sans")
                   .select(1)
                   .extTextOut(48, 0, u"Ab", {12, 24})
                   .build();
    auto canvas = played(emf);
    ASSERT_EQ(canvas.texts.size(), 1u);
    const auto& t = canvas.texts[0];
    EXPECT_EQ(t.run.text, u"Ab");
    EXPECT_NEAR(t.run.origin.x, 20, 1e-9);
    ASSERT_EQ(t.run.advances.size(), 2u);
    EXPECT_NEAR(t.run.advances[0], 5, 1e-9);
    EXPECT_NEAR(t.run.advances[1], 10, 1e-9);
    EXPECT_NEAR(t.font.height, 10, 1e-9);  // positive: a cell height
    EXPECT_EQ(t.font.face, "DejaVu Sans");
}

TEST(MetafileText, OpaqueBoxClipAndAdvancesOfExtendedText)
{
    // "AB" at (10, 10), boxed in (0, 0)-(50, 50), opaque and clipped.
    auto wmf = WmfBuilder(0, 0, 100, 100, 100)
                   .setBkColor(0xFFFF00)
                   .record(formats::META_EXTTEXTOUT, {10, 10, 2, 6, 0, 0, 50, 50, 0x4241, 20, 30})
                   .rectangle(0, 0, 10, 10)
                   .build();
    // Two draws are expected: first the opaque box, in the background colour with no pen, then the
    // rectangle. At 0.4 the 50 by 50 box becomes 20 by 20, and the advances 20 and 30 become 8 and
    // 12.
    auto canvas = played(wmf);
    ASSERT_EQ(canvas.draws.size(), 2u);
    EXPECT_EQ(canvas.draws[0].brush.color, 0xFFFF00u);
    EXPECT_EQ(canvas.draws[0].pen.style, Pen::None);
    EXPECT_TRUE(nearRect(boundsOf(canvas.draws[0].path), {0, 0, 20, 20}));
    ASSERT_EQ(canvas.texts.size(), 1u);
    const auto& t = canvas.texts[0];
    EXPECT_EQ(t.run.text, u"AB");
    ASSERT_EQ(t.run.advances.size(), 2u);
    EXPECT_NEAR(t.run.advances[0], 8, 1e-9);
    EXPECT_NEAR(t.run.advances[1], 12, 1e-9);
    ASSERT_TRUE(t.clip.active);
    ASSERT_EQ(t.clip.rects.size(), 1u);
    EXPECT_TRUE(nearRect(t.clip.rects[0], {0, 0, 20, 20}));
    // The clip was the text's alone.
    EXPECT_FALSE(canvas.draws[1].clip.active);
}

TEST(MetafileText, UpdatingAlignmentStartsAtAndMovesTheCurrentPosition)
{
    // The recording canvas reports 10 pixels a character: 25 logical units here.
    auto wmf =
        WmfBuilder(0, 0, 100, 100, 100).setTextAlign(1).moveTo(50, 50).textOut(0, 0, "abc").textOut(0, 0, "d").build();
    // With updating alignment the textOut coordinates are ignored. The first run starts at the
    // moveTo point, where 50 times 0.4 gives 20. Its three characters of 25 units move the
    // position to 125, so the second run starts at 125 times 0.4, that is 50.
    auto canvas = played(wmf);
    ASSERT_EQ(canvas.texts.size(), 2u);
    EXPECT_NEAR(canvas.texts[0].run.origin.x, 20, 1e-9);
    EXPECT_NEAR(canvas.texts[0].run.origin.y, 20, 1e-9);
    EXPECT_NEAR(canvas.texts[1].run.origin.x, 50, 1e-9);
}

TEST(MetafileText, SymbolFontsShowTheCharactersTheirCodesStandFor)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::u16string text;
    };
    // Each helper builds a file that selects a font of the given face and character set and draws
    // the codes once, so every case must give exactly one text run.
    auto wmf = [](const char* face, uint8_t charset, const std::string& codes) {
        return WmfBuilder(0, 0, 100, 100, 100).createFont(-10, face, 400, 0, charset).select(0).textOut(0, 0, codes).build();
    };
    auto emf = [](const char16_t* face, const std::u16string& units, std::vector<int32_t> dx = {}) {
        // Character set 2 is used for the symbol-font cases in both formats.
        return EmfBuilder(0, 0, 2540, 2540).createFont(1, -10, face, 400, 2).select(1).extTextOut(0, 0, units, dx).build();
    };
    // A font of the ANSI character set, as a word processor's equations ask for Symbol.
    auto ansi = [](const char16_t* face, const std::u16string& units) {
        return EmfBuilder(0, 0, 2540, 2540).createFont(1, -10, face, 400, 0).select(1).extTextOut(0, 0, units).build();
    };
    auto ansiBytes = [](const char16_t* face, const std::string& bytes) {
        return EmfBuilder(0, 0, 2540, 2540).createFont(1, -10, face, 400, 0).select(1).extTextOutA(0, 0, bytes).build();
    };
    // EMF+ strings, which name no character set: laid out, or at positions by their characters.
    auto plus = [](const char16_t* face, const std::u16string& text, bool positioned) {
        // EMF+ records are built on their own and embedded in the EMF; drawDriverString puts each
        // character at its own point, while drawString lays the text out in a box.
        EmfPlusBuilder p;
        p.header().font(1, 12, face);
        if (positioned)
            p.drawDriverString(1, 0xFF000000, text, EmfPlusBuilder::PointsF(text.size(), {10, 40}), 1);
        else
            p.drawString(1, 0xFF000000, text, {0, 0, 96, 96});
        return EmfBuilder(0, 0, 2540, 2540).emfPlus(p.endOfFile()).build();
    };
    const Case cases[] = {
        {"Symbol, a byte", wmf("Symbol", 2, "\xB9" "a"), u"\u2260\u03B1"},
        {"the same byte in a Latin face", wmf("Arial", 0, "\xB9" "a"), u"\u00B9a"},
        {"Symbol, the private-use code", emf(u"Symbol", u"\uF0B9\uF061"), u"\u2260\u03B1"},
        {"Wingdings bullets and check mark", wmf("Wingdings", 2, "l\xFC\xA7"), u"\u25CF\u2714\u25AA"},
        {"Wingdings beyond the first plane", emf(u"wingdings", u"\uF021"), u"\U0001F589"},
        {"a symbol face of unknown layout keeps its codes", wmf("Marlett", 2, "a"), u"\uF061"},
        {"Symbol in the ANSI set, a byte", wmf("Symbol", 0, "\xB9" "a"), u"\u2260\u03B1"},
        {"Symbol in the ANSI set, a wide character", ansi(u"Symbol", u"\u00B9a"), u"\u2260\u03B1"},
        {"Symbol in the ANSI set, an EMF byte", ansiBytes(u"SYMBOL", "\xB9"), u"\u2260"},
        {"Wingdings in the Greek set", wmf("Wingdings", 161, "J"), u"\u263A"},
        {"Webdings in the ANSI set keeps its codes", wmf("Webdings", 0, "a"), u"\uF061"},
        {"Marlett in the ANSI set keeps its codes", ansi(u"Marlett", u"a"), u"\uF061"},
        {"a Latin face in the ANSI set keeps its characters", ansi(u"Arial", u"\u00B9a"), u"\u00B9a"},
        {"an EMF+ string in Symbol", plus(u"Symbol", u"\u00B9a", false), u"\u2260\u03B1"},
        {"an EMF+ string in Wingdings, at positions", plus(u"Wingdings", u"J", true), u"\u263A"},
        {"an EMF+ string in a Latin face", plus(u"Arial", u"\u00B9a", false), u"\u00B9a"},
    };
    // Whatever record or format carried the codes, the single run's text must be the mapped
    // characters.
    for (const Case& c : cases) {
        auto canvas = played(c.bytes);
        ASSERT_EQ(canvas.texts.size(), 1u) << c.name;
        EXPECT_EQ(canvas.texts[0].run.text, c.text) << c.name;
    }
    // A code that became two UTF-16 units keeps its one advance.
    auto canvas = played(emf(u"Wingdings", u"\uF021J", {24, 48}));
    ASSERT_EQ(canvas.texts.size(), 1u);
    const auto& run = canvas.texts[0].run;
    EXPECT_EQ(run.text, u"\U0001F589\u263A");
    ASSERT_EQ(run.advances.size(), 3u);
    EXPECT_NEAR(run.advances[0], 10, 1e-9);
    EXPECT_EQ(run.advances[1], 0);
    EXPECT_NEAR(run.advances[2], 20, 1e-9);
}

TEST(MetafileText, EscapementTurnsTheBaseline)
{
    // An escapement of 300, in tenths of a degree, must show as a font angle of 30.
    auto canvas = played(
        WmfBuilder(0, 0, 100, 100, 100).createFont(-10, "Arial", 400, 300).select(0).textOut(0, 0, "x").build());
    ASSERT_EQ(canvas.texts.size(), 1u);
    EXPECT_NEAR(canvas.texts[0].font.angle, 30, 1e-9);
}

// The four records of 8-bit text: WMF META_TEXTOUT and META_EXTTEXTOUT, EMF
// EMR_EXTTEXTOUTA and EMR_POLYTEXTOUTA, in a font of the character set.
std::vector<std::vector<uint8_t>> eightBitTexts(uint8_t charset, const std::string& bytes)
{
    // Two separate WMF builders, since each file must hold its own font and exactly one text
    // record.
    WmfBuilder textOut(0, 0, 100, 100, 100), extTextOut(0, 0, 100, 100, 100);
    textOut.createFont(-10, "Arial", 400, 0, charset).select(0).textOut(0, 0, bytes);
    extTextOut.createFont(-10, "Arial", 400, 0, charset).select(0).extTextOut(0, 0, bytes);
    // The files come back in the order named by records[] in the test below; the last one carries
    // two strings, one at y 0 and one at y 20.
    return {textOut.build(), extTextOut.build(),
            EmfBuilder(0, 0, 2540, 2540).createFont(1, -10, u"Arial", 400, charset).select(1).extTextOutA(0, 0, bytes).build(),
            EmfBuilder(0, 0, 2540, 2540)
                .createFont(1, -10, u"Arial", 400, charset)
                .select(1)
                .polyTextOutA({{0, 0, bytes, {}}, {0, 20, bytes, {}}})
                .build()};
}

TEST(MetafileText, EightBitTextIsReadInTheCodePageOfItsFontsCharacterSet)
{
    struct Case {
        const char* name;
        uint8_t charset;
        std::string bytes;
        std::u16string text;
    };
    // Every case goes through all four text records, so one byte string checks each 8-bit path
    // against the same expected text.
    const Case cases[] = {
        {"ANSI, Windows-1252", 0, "\x80\x9C", u"\u20AC\u0153"},
        {"DEFAULT_CHARSET names no code page: Windows-1252", 1, "\x80", u"\u20AC"},
        {"GREEK", 161, "\xC1\xE8\xE1", u"\u0391\u03B8\u03B1"},
        {"RUSSIAN", 204, "\xCF\xF0\xE8\xE2\xE5\xF2", u"\u041F\u0440\u0438\u0432\u0435\u0442"},
        {"TURKISH", 162, "\xD0\xDD\xDE\xF0\xFD\xFE", u"\u011E\u0130\u015E\u011F\u0131\u015F"},
        {"BALTIC", 186, "\xC0\xE0\xD0\xF0", u"\u0104\u0105\u0160\u0161"},
        {"EASTEUROPE", 238, "\x8A\xE8\xF8", u"\u0160\u010D\u0159"},
        {"ARABIC", 178, "\xC7\xE1\xD3\xE1\xC7\xE3", u"\u0627\u0644\u0633\u0644\u0627\u0645"},
        {"HEBREW", 177, "\xF9\xEC\xE5\xED", u"\u05E9\u05DC\u05D5\u05DD"},
        {"THAI", 222, "\xA1\xD2", u"\u0E01\u0E32"},
        {"VIETNAMESE: a mark stays a character of its own byte", 163, "\xD0\xF0" "a\xEC", u"\u0110\u0111a\u0301"},
        {"SHIFTJIS: pairs, and a half-width letter of one byte", 128, "\x93\xFA\x96\x7B\xB1", u"\u65E5\u672C\uFF71"},
        {"HANGUL", 129, "\xC7\xD1\xB1\xDB", u"\uD55C\uAE00"},
        {"JOHAB", 130, "\xD0\x65\x8B\x69", u"\uD55C\uAE00"},
        {"GB2312", 134, "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},
        {"CHINESEBIG5", 136, "\xA4\xA4\xA4\xE5", u"\u4E2D\u6587"},
        {"a lead byte without its trail byte", 128, "a\x93", u"a\uFFFD"},
        {"a lead byte before a byte that is no trail byte", 136, "\xA4\x0A" "b", u"\uFFFD\nb"},
    };
    // Names of the four files, in the order eightBitTexts returns them; used only in failure
    // messages.
    const char* records[] = {"META_TEXTOUT", "META_EXTTEXTOUT", "EMR_EXTTEXTOUTA", "EMR_POLYTEXTOUTA"};
    for (const Case& c : cases) {
        auto files = eightBitTexts(c.charset, c.bytes);
        for (size_t k = 0; k < files.size(); ++k) {
            auto canvas = played(files[k]);
            // The poly-text file, index 3, holds two strings and so gives two runs, and every run
            // must decode to the expected text.
            ASSERT_EQ(canvas.texts.size(), k == 3 ? 2u : 1u) << c.name << ", " << records[k];
            for (const auto& t : canvas.texts) EXPECT_EQ(t.run.text, c.text) << c.name << ", " << records[k];
        }
    }
}

TEST(MetafileText, DoubleByteCharactersTakeTheAdvancesOfBothTheirBytes)
{
    // "A", two characters of two bytes each, "B": an advance a byte.
    const std::string bytes = "A\x93\xFA\x96\x7B" "B";
    // One advance per byte: each double-byte character takes the sum of its pair. So A gets 24,
    // the first pair 48 + 24 = 72, the second 72 + 24 = 96, and B 48, which at 40/96 give 10, 30,
    // 40 and 20.
    auto emf = EmfBuilder(0, 0, 2540, 2540)
                   .createFont(1, -10, u"MS Gothic", 400, 128)
                   .select(1)
                   .extTextOutA(0, 0, bytes, {24, 48, 24, 72, 24, 48})
                   .polyTextOutA({{0, 0, bytes, {24, 48, 24, 72, 24, 48}}})
                   .build();
    // The WMF advances sum the same way: 10, 20 + 5, 30 + 5 and 10, which at 0.4 give 4, 10, 14
    // and 4.
    auto wmf = WmfBuilder(0, 0, 100, 100, 100)
                   .createFont(-10, "MS Gothic", 400, 0, 128)
                   .select(0)
                   .extTextOut(0, 0, bytes, {10, 20, 5, 30, 5, 10})
                   .build();
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        size_t runs;
        std::vector<double> advances;
    };
    const Case cases[] = {
        {"EMR_EXTTEXTOUTA and EMR_POLYTEXTOUTA, 40/96 of a unit", emf, 2, {10, 30, 40, 20}},
        {"META_EXTTEXTOUT, 0.4 of a unit", wmf, 1, {4, 10, 14, 4}},
    };
    for (const Case& c : cases) {
        auto canvas = played(c.file);
        // The EMF file holds both records and so gives two runs; each must carry the same four
        // characters and four summed advances.
        ASSERT_EQ(canvas.texts.size(), c.runs) << c.name;
        for (const auto& t : canvas.texts) {
            EXPECT_EQ(t.run.text, u"A\u65E5\u672CB") << c.name;
            ASSERT_EQ(t.run.advances.size(), c.advances.size()) << c.name;
            for (size_t k = 0; k < c.advances.size(); ++k) EXPECT_NEAR(t.run.advances[k], c.advances[k], 1e-9) << c.name;
        }
    }
}

TEST(MetafileText, WindowsFaceNamesAreReadInTheirCharacterSet)
{
    struct Case {
        uint8_t charset;
        std::string face;
        std::string want;  // UTF-8
    };
    const Case cases[] = {
        {0, "Times New Roman", "Times New Roman"},
        {204, "\xC0\xF0\xE8\xE0\xEB", "\xD0\x90\xD1\x80\xD0\xB8\xD0\xB0\xD0\xBB"},  // Ариал
        {128, "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E",
         "\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF"},  // ＭＳ ゴシック
    };
    for (const Case& c : cases) {
        // The face bytes must be decoded in the font's own character set and reported as UTF-8.
        auto canvas = played(WmfBuilder(0, 0, 100, 100, 100).createFont(-10, c.face, 400, 0, c.charset).select(0).textOut(0, 0, "a").build());
        ASSERT_EQ(canvas.texts.size(), 1u) << c.want;
        EXPECT_EQ(canvas.texts[0].font.face, c.want);
    }
}

}  // namespace
