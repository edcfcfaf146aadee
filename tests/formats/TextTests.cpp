/*
 * Checks the plain-text reader. decodeText takes each byte as one Windows-1252 character and turns
 * each CR LF, lone CR or lone LF into one LF. looksLikeRtf judges a file by its opening bytes
 * alone. Each test runs a table of cases through bytesOf and names the failing case.
 */
#include "formats/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "formats/CodePage.h"

namespace {

std::span<const uint8_t> bytesOf(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(Text, EachLineEndConventionEndsOneLine)
{
    struct Case {
        const char* name;
        std::string_view file;
        std::u16string_view text;
    };
    const Case cases[] = {
        {"empty", "", u""},
        {"no line end", "abc", u"abc"},
        {"CR LF", "a\r\nb\r\n", u"a\nb\n"},
        {"lone LF", "a\nb\nc", u"a\nb\nc"},
        {"lone CR", "a\rb\rc", u"a\nb\nc"},
        {"mixed", "a\r\nb\nc\rd", u"a\nb\nc\nd"},
        {"LF CR is two ends", "a\n\rb", u"a\n\nb"},
        {"CR CR LF is two ends", "a\r\r\nb", u"a\n\nb"},
        {"CR at the very end", "a\r", u"a\n"},
        {"empty lines", "\r\n\r\n", u"\n\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(formats::decodeText(bytesOf(c.file)), c.text) << c.name;
}

TEST(Text, EveryByteIsOneWindows1252Character)
{
    std::string all;
    // CR is left out because decodeText turns it into LF, so each remaining byte should give
    // exactly one character at its own index.
    for (int b = 0; b < 256; ++b)
        if (b != '\r') all.push_back(char(b));
    const std::u16string text = formats::decodeText(bytesOf(all));
    ASSERT_EQ(text.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(text[i], formats::cp1252ToUnicode(uint8_t(all[i]))) << "byte " << int(uint8_t(all[i]));
    // Spot checks of the table itself, NUL and the bytes above 0x7F included.
    EXPECT_EQ(text[0], u'\0');
    EXPECT_EQ(text[0x80 - 1], u'\u20AC');  // CR left out before it
    // Each byte after CR (0x0D) sits one place early, so 0xE4 is found at index 0xE3.
    EXPECT_EQ(text[0xE4 - 1], u'\u00E4');
}

TEST(Text, RtfIsToldByItsFirstBytes)
{
    struct Case {
        std::string_view file;
        bool rtf;
    };
    // The match is case-sensitive and needs "{\rtf" at the very first byte, with no version digit
    // required.
    const Case cases[] = {
        {"{\\rtf1\\ansi hello}", true},
        {"{\\rtf", true},
        {"{\\rt", false},
        {" {\\rtf1 }", false},
        {"{\\RTF1 }", false},
        {"plain text that mentions {\\rtf1", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(formats::looksLikeRtf(bytesOf(c.file)), c.rtf) << c.file;
}

}  // namespace
