// Metafile text: fonts, alignment, code pages, advances, symbol fonts.
#include "formats/Metafile.h"
#include "formats/WmfRecords.h"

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
    // Playback maps this picture so that 500 logical units land at 20 and a font height of -200
    // becomes -8, the same factor of 0.04 for positions and sizes.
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
    // The bytes are read as Windows-1252, so 0xFC, 0xDF and 0x80 give ü, ß and €.
    EXPECT_EQ(t.run.text, u"Grüß€");
    EXPECT_NEAR(t.run.origin.x, 20, 1e-9);
    EXPECT_NEAR(t.run.origin.y, 20, 1e-9);
    EXPECT_EQ(t.run.halign, formats::TextRun::Center);
    EXPECT_EQ(t.run.valign, formats::TextRun::Baseline);
    EXPECT_EQ(t.run.color, 0x0000FFu);
    // Background mode 1 is transparent, so the run carries no opaque background.
    EXPECT_FALSE(t.run.opaque);
    EXPECT_EQ(t.font.face, "Liberation Sans");
    // The negative height stays negative after scaling, which keeps a character height apart from
    // the positive cell height an enhanced font gives.
    EXPECT_NEAR(t.font.height, -8, 1e-9);
    EXPECT_EQ(t.font.weight, 700);
}

TEST(MetafileText, EnhancedTextCarriesScaledAdvances)
{
    // Here 48 logical units become 20, a factor of 5/12. The same factor scales the advances, 12
    // to 5 and 24 to 10, and the height, 24 to 10.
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
    // After the position come the count 2, the options 6 (opaque and clipped), the box, the two
    // characters packed into one word, and their advances 20 and 30.
    auto canvas = played(wmf);
    // With a factor of 0.4, the box 0..50 becomes 0..20, and the advances 20 and 30 become 8 and
    // 12. The first draw is the box, filled with the background colour and drawn with no pen; the
    // second is the rectangle.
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
    // Alignment 1 starts text at the current position and ignores the text's own (0, 0), so
    // moveTo(50, 50) puts "abc" at 20, 20. "abc" is 3 × 25 = 75 units wide, so "d" starts at 125,
    // which is 50 on the canvas.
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
    auto wmf = [](const char* face, uint8_t charset, const std::string& codes) {
        return WmfBuilder(0, 0, 100, 100, 100).createFont(-10, face, 400, 0, charset).select(0).textOut(0, 0, codes).build();
    };
    auto emf = [](const char16_t* face, const std::u16string& units, std::vector<int32_t> dx = {}) {
        return EmfBuilder(0, 0, 2540, 2540).createFont(1, -10, face, 400, 2).select(1).extTextOut(0, 0, units, dx).build();
    };
    // Character set 2 marks a symbol font. A byte, or an enhanced code in the U+F0xx block, is
    // looked up by face: Symbol and Wingdings have known layouts, the face name matches in any
    // case, a Latin face reads the byte as Windows-1252, and an unknown symbol face has its byte
    // moved into U+F0xx.
    const Case cases[] = {
        {"Symbol, a byte", wmf("Symbol", 2, "\xB9" "a"), u"\u2260\u03B1"},
        {"the same byte in a Latin face", wmf("Arial", 0, "\xB9" "a"), u"\u00B9a"},
        {"Symbol, the private-use code", emf(u"Symbol", u"\uF0B9\uF061"), u"\u2260\u03B1"},
        {"Wingdings bullets and check mark", wmf("Wingdings", 2, "l\xFC\xA7"), u"\u25CF\u2714\u25AA"},
        {"Wingdings beyond the first plane", emf(u"wingdings", u"\uF021"), u"\U0001F589"},
        {"a symbol face of unknown layout keeps its codes", wmf("Marlett", 2, "a"), u"\uF061"},
    };
    for (const Case& c : cases) {
        auto canvas = played(c.bytes);
        ASSERT_EQ(canvas.texts.size(), 1u) << c.name;
        EXPECT_EQ(canvas.texts[0].run.text, c.text) << c.name;
    }
    // A code that became two UTF-16 units keeps its one advance.
    auto canvas = played(emf(u"Wingdings", u"\uF021J", {24, 48}));
    ASSERT_EQ(canvas.texts.size(), 1u);
    // U+1F589 takes a surrogate pair and its second unit gets advance 0, so the remaining units
    // take 24 and 48 scaled by 5/12, which gives 10 and 20.
    const auto& run = canvas.texts[0].run;
    EXPECT_EQ(run.text, u"\U0001F589\u263A");
    ASSERT_EQ(run.advances.size(), 3u);
    EXPECT_NEAR(run.advances[0], 10, 1e-9);
    EXPECT_EQ(run.advances[1], 0);
    EXPECT_NEAR(run.advances[2], 20, 1e-9);
}

TEST(MetafileText, EscapementTurnsTheBaseline)
{
    auto canvas = played(
        WmfBuilder(0, 0, 100, 100, 100).createFont(-10, "Arial", 400, 300).select(0).textOut(0, 0, "x").build());
    ASSERT_EQ(canvas.texts.size(), 1u);
    // Escapement counts tenths of a degree, so 300 gives 30.
    EXPECT_NEAR(canvas.texts[0].font.angle, 30, 1e-9);
}

}  // namespace
