/*
 * Checks plain text decoding, from line ends through encoding detection to decoding in steps. Most
 * tests feed a file through readText, which runs startOfText and a TextIndexer to its end, then
 * reads the text and line starts back through TextBlocks built from the indexer's progress. Other
 * tests call decodeText, detectTextEncoding, looksLikeRtf or decodeTextStep directly, and some
 * compare what they give with what readText gives. Every case keeps the same rules. Valid UTF-8
 * with high bytes, or a file with a byte order mark, is read as UTF-8. Anything else is read as
 * Windows-1252, byte for byte. CR LF, a lone CR and a lone LF each end one line and are read as
 * '\n'.
 */
#include "formats/text/Text.h"
#include "formats/text/TextBlocks.h"
#include "formats/text/TextIndex.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "formats/text/CodePage.h"

namespace {

std::span<const uint8_t> bytesOf(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// A file read as the view reads it: its encoding decided, indexed, and its
// text and line starts read back through the index.
struct Read {
    formats::TextEncoding encoding;
    std::u16string text;
    std::vector<uint64_t> starts;
};

Read readText(std::string_view file)
{
    // The in-memory source is built from the string's bytes, so `file` has to outlive the whole
    // read.
    auto source = std::make_shared<formats::MemoryTextSource>(bytesOf(file));
    const formats::TextStart start = *formats::startOfText(*source);
    formats::TextIndexer indexer(source, start);
    while (indexer.step(formats::kTextWindowBytes)) {
    }
    // Taken only after the last step. As in indexAll, the encoding is set on the blocks before the
    // checkpoints are appended.
    formats::TextIndexer::Progress p = indexer.take();
    formats::TextBlocks blocks;
    blocks.reset(source, start);
    blocks.setEncoding(p.encoding, p.decided);
    blocks.append(p.checkpoints);
    Read r{p.encoding, std::u16string(blocks.length(), u'?'), {}};
    EXPECT_TRUE(blocks.copy(0, blocks.length(), r.text.data()));
    // One start per line as the blocks count them, so a file with no line end gives just {0}.
    for (uint64_t line = 0; line < blocks.lineCount(); ++line) r.starts.push_back(blocks.lineStart(line));
    return r;
}

TEST(Text, EachLineEndConventionEndsOneLine)
{
    struct Case {
        const char* name;
        std::string_view file;
        std::u16string_view text;
    };
    // A CR pairs only with an LF that directly follows it. LF then CR is two ends, and in CR CR LF
    // the first CR ends a line of its own.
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
    // decodeText maps line ends as listed here. As the next tests check, it reads every other byte
    // as Windows-1252.
    for (const Case& c : cases) EXPECT_EQ(formats::decodeText(bytesOf(c.file)), c.text) << c.name;
}

TEST(Text, EveryByteIsOneWindows1252Character)
{
    std::string all;
    // CR is left out because a lone CR would turn into '\n'. LF stays because it is '\n' already,
    // so every unit comes from one byte, and past 0x0D the unit at index b-1 comes from byte b.
    for (int b = 0; b < 256; ++b)
        if (b != '\r') all.push_back(char(b));
    const std::u16string text = formats::decodeText(bytesOf(all));
    // The same number of units as bytes shows that no byte is dropped or split.
    ASSERT_EQ(text.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(text[i], formats::cp1252ToUnicode(uint8_t(all[i]))) << "byte " << int(uint8_t(all[i]));
    // Spot checks of the table itself, NUL and the bytes above 0x7F included.
    EXPECT_EQ(text[0], u'\0');
    EXPECT_EQ(text[0x80 - 1], u'\u20AC');  // CR left out before it
    EXPECT_EQ(text[0xE4 - 1], u'\u00E4');
}

TEST(Text, RtfIsToldByItsFirstBytes)
{
    struct Case {
        std::string_view file;
        bool rtf;
    };
    // Only input that begins exactly with "{\rtf" counts. A shorter prefix, a leading space, upper
    // case or empty input each fail.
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

// The encoding a file is read in, and the text it gives.
TEST(Text, Utf8IsReadWhenValidWithHighBytesOrAfterTheByteOrderMark)
{
    using formats::TextEncoding;
    struct Case {
        const char* name;
        std::string_view file;
        TextEncoding encoding;
        std::u16string_view text;
    };
    // A file is read as UTF-8 only if every sequence in it is valid and it has a high byte. ASCII
    // alone stays Windows-1252, and a single invalid sequence turns the whole file into
    // Windows-1252. After a byte order mark the encoding stays Utf8WithBom whatever follows.
    const Case cases[] = {
        {"ASCII stays Windows-1252", "plain", TextEncoding::Windows1252, u"plain"},
        {"two-byte characters", "Gr\xC3\xB6\xC3\x9F" "e", TextEncoding::Utf8, u"Größe"},
        {"three-byte characters", "\xE2\x82\xAC 5", TextEncoding::Utf8, u"€ 5"},
        {"four bytes become a surrogate pair", "a\xF0\x9F\x98\x80z", TextEncoding::Utf8, u"a\U0001F600z"},
        {"the highest code point", "\xF4\x8F\xBF\xBF", TextEncoding::Utf8, u"\U0010FFFF"},
        {"the smallest of each length", "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80", TextEncoding::Utf8,
         u"\u0080\u0800\U00010000"},
        {"line ends in UTF-8", "\xC3\xA4\r\n\xC3\xB6\r\xC3\xBC\n", TextEncoding::Utf8, u"ä\nö\nü\n"},
        {"the byte order mark is not shown", "\xEF\xBB\xBFhi", TextEncoding::Utf8WithBom, u"hi"},
        {"only the byte order mark", "\xEF\xBB\xBF", TextEncoding::Utf8WithBom, u""},
        {"a second mark is text", "\xEF\xBB\xBF\xEF\xBB\xBF", TextEncoding::Utf8WithBom, u"\uFEFF"},
        // Invalid sequences: the file is Windows-1252, byte for byte.
        {"a lone continuation byte", "\xC3\xA4 \x80", TextEncoding::Windows1252, u"Ã¤ €"},
        {"Latin-1 umlauts", "Gr\xF6\xDF" "e", TextEncoding::Windows1252, u"Größe"},
        {"an overlong two-byte form", "\xC3\xA4\xC1\xBF", TextEncoding::Windows1252, u"Ã¤Á¿"},
        {"an overlong three-byte form", "\xE0\x9F\xBF", TextEncoding::Windows1252, u"àŸ¿"},
        {"an overlong four-byte form", "\xF0\x8F\xBF\xBF", TextEncoding::Windows1252, u"ð\u008F¿¿"},
        {"a high surrogate in UTF-8", "\xED\xA0\x80", TextEncoding::Windows1252, u"í\u00A0€"},
        {"a low surrogate in UTF-8", "\xED\xBF\xBF", TextEncoding::Windows1252, u"í¿¿"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", TextEncoding::Windows1252, u"ô\u0090€€"},
        {"a five-byte lead", "\xF8\x88\x80\x80\x80", TextEncoding::Windows1252, u"ø\u02C6€€€"},
        {"a sequence cut at the file's end", "\xC3\xA4\xE2\x82", TextEncoding::Windows1252, u"Ã¤â\u201A"},
        {"a lead byte before ASCII", "\xC3" "a", TextEncoding::Windows1252, u"Ãa"},
        // After the mark each invalid sequence is one U+FFFD, as far as its valid start goes.
        {"marked: a lone continuation byte", "\xEF\xBB\xBF" "a\x80z", TextEncoding::Utf8WithBom, u"a\uFFFDz"},
        {"marked: a cut three-byte sequence", "\xEF\xBB\xBF\xE2\x82z", TextEncoding::Utf8WithBom, u"\uFFFDz"},
        {"marked: a surrogate is three", "\xEF\xBB\xBF\xED\xA0\x80", TextEncoding::Utf8WithBom,
         u"\uFFFD\uFFFD\uFFFD"},
        {"marked: cut at the end", "\xEF\xBB\xBFok\xF0\x9F\x98", TextEncoding::Utf8WithBom, u"ok\uFFFD"},
        {"marked: Windows-1252 bytes", "\xEF\xBB\xBF\xF6\r\n", TextEncoding::Utf8WithBom, u"\uFFFD\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Detection on its own and the indexed read must agree on the encoding.
        EXPECT_EQ(formats::detectTextEncoding(bytesOf(c.file)), c.encoding);
        const Read lines = readText(c.file);
        EXPECT_EQ(lines.encoding, c.encoding);
        EXPECT_EQ(lines.text, c.text);
        // Four bytes give at most a surrogate pair, and mark bytes give nothing, so the text never
        // has more units than the file has bytes.
        EXPECT_LE(lines.text.size(), c.file.size()) << "never longer than the file";
    }
}

TEST(Text, LineStartsFollowEachLineEnd)
{
    struct Case {
        const char* name;
        std::string_view file;
        std::vector<uint64_t> starts;
    };
    // Starts count UTF-16 units. The two two-byte characters and their '\n' put the next start at
    // 3; the four-byte character, a surrogate pair, and its '\n' put the one after at 6.
    const Case cases[] = {
        {"empty", "", {0}},
        {"one line", "abc", {0}},
        {"CR LF", "a\r\nbc\r\n", {0, 2, 5}},
        {"lone CR and LF", "a\rb\nc", {0, 2, 4}},
        {"empty lines", "\n\n\r\r\n", {0, 1, 2, 3, 4}},
        {"LF CR is two ends", "a\n\rb", {0, 2, 3}},
        {"UTF-8 lines count characters", "\xC3\xA4\xC3\xB6\n\xF0\x9F\x98\x80\nz", {0, 3, 6}},
        {"after the mark", "\xEF\xBB\xBF\r\nx", {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read lines = readText(c.file);
        EXPECT_EQ(lines.starts, c.starts);
        // Every start but the first follows a '\n', and every '\n' starts a line.
        size_t ends = 0;
        for (char16_t ch : lines.text) ends += ch == u'\n';
        EXPECT_EQ(ends + 1, lines.starts.size());
        for (size_t i = 1; i < lines.starts.size(); ++i) EXPECT_EQ(lines.text[lines.starts[i] - 1], u'\n');
    }
}

TEST(Text, AStepStopsBeforeWhatTheEndOfItsBytesMayCutAndTheNextReadsItWhole)
{
    struct Case {
        const char* name;
        std::string_view file;
        size_t cut;
        formats::TextEncoding encoding;  // of the bytes before the cut
        std::u16string_view first;       // what a step over them gives
    };
    using formats::TextEncoding;
    // `first` is what a step over the bytes before the cut gives when they are not the file's end.
    // It stops before a sequence or CR that the cut could split. For "ab\r" it gives "ab" and
    // leaves the CR to be read with its LF.
    const Case cases[] = {
        {"Windows-1252 cut", "abc\xF6xyz", 5, TextEncoding::Windows1252, u"abcöx"},
        {"UTF-8 cut inside a character", "\xC3\xA4\xE2\x82\xAC", 4, TextEncoding::Utf8, u"ä"},
        {"UTF-8 cut after a character", "\xC3\xA4\xE2\x82\xAC!", 5, TextEncoding::Utf8, u"ä€"},
        {"marked, cut inside a character", "\xEF\xBB\xBFz\xF0\x9F\x98\x80", 6, TextEncoding::Utf8WithBom, u"z"},
        {"CR at the cut, LF past it", "ab\r\ncd", 3, TextEncoding::Windows1252, u"ab"},
        {"CR at the cut in UTF-8", "\xC3\xA4\r\n", 3, TextEncoding::Utf8, u"ä"},
        {"invalid before the cut", "\x80\xC3\xA4", 2, TextEncoding::Windows1252, u"€Ã"},
        {"marked, invalid before the cut", "\xEF\xBB\xBF\x80\xE2\x82", 5, TextEncoding::Utf8WithBom, u"\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::span<const uint8_t> all = bytesOf(c.file);
        // Detection sees only the bytes before the cut, as a step would.
        const TextEncoding encoding = formats::detectTextEncoding(all.first(c.cut), true);
        EXPECT_EQ(encoding, c.encoding);
        const size_t skip = encoding == TextEncoding::Utf8WithBom ? 3 : 0;
        std::u16string text(all.size() + 2, u'?');
        // Passing false lets the step stop short of the cut. The mark's bytes are skipped, as in
        // the whole-file read.
        const formats::TextStep first = formats::decodeTextStep(all.subspan(skip, c.cut - skip), encoding, false, text.data(), text.size());
        EXPECT_EQ(std::u16string_view(text.data(), first.written), c.first);
        // The second step resumes at the first byte the first step left unread, this time as the
        // file's end, and writes after the first step's units.
        const formats::TextStep rest = formats::decodeTextStep(all.subspan(skip + first.read), encoding, true,
                                                               text.data() + first.written, text.size() - first.written);
        // Between them the two steps read every byte past the mark, and none twice.
        EXPECT_EQ(skip + first.read + rest.read, all.size());
        EXPECT_EQ(text.substr(0, first.written + rest.written), readText(c.file).text) << "as the whole file reads";
    }
}

TEST(Text, LinesDecodeAsTheWindows1252TextDoes)
{
    // Every byte but the line ends, and every kind of line end, against decodeText.
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(char(b));
    // After all 256 bytes come CR LF, LF, CR and a final CR, so the index has to turn every line
    // end into '\n' just as decodeText does.
    all += "\r\n\n\r\r";
    const Read lines = readText(all);
    EXPECT_EQ(lines.encoding, formats::TextEncoding::Windows1252);
    EXPECT_EQ(lines.text, formats::decodeText(bytesOf(all)));
}

TEST(Text, Utf8RoundTripsAndWhatIsNotUtf8StaysByteForByte)
{
    // Every length of sequence: code points encoded by the shared encoder read back exactly.
    std::string utf8;
    std::u16string want;
    // The code points sit at the edges of each sequence length and on both sides of the surrogate
    // range.
    for (char32_t c : {U'a', U'\u00E4', U'\u07FF', U'\u0800', U'\uD7FF', U'\uE000', U'\uFFFD', U'\uFFFF',
                       U'\U00010000', U'\U0001F600', U'\U0010FFFF'}) {
        formats::appendUtf8(utf8, c);
        if (c > 0xFFFF) {
            // Above U+FFFF each code point becomes a surrogate pair. For U+1F600: 0xF600 >> 10 =
            // 0x3D gives 0xD83D, and 0xF600 & 0x3FF = 0x200 gives 0xDE00.
            want += char16_t(0xD800 + ((c - 0x10000) >> 10));
            want += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            want += char16_t(c);
        }
    }
    const Read read = readText(utf8);
    EXPECT_EQ(read.encoding, formats::TextEncoding::Utf8);
    EXPECT_EQ(read.text, want);

    // Strings of bytes that start, continue and break sequences: what is
    // read as UTF-8 encodes back to the same bytes, anything else is read
    // byte for byte; neither is ever longer than its bytes.
    const uint8_t alphabet[] = {'a', 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC1, 0xC2, 0xDF,
                                0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    uint32_t seed = 12345;
    int utf8Files = 0;
    for (int n = 0; n < 20000; ++n) {
        std::string file;
        // Lengths cycle from 1 to 7 bytes.
        const int length = 1 + n % 7;
        for (int i = 0; i < length; ++i) {
            // A linear congruential step from a fixed seed, so every run builds the same strings;
            // the higher bits pick each byte.
            seed = seed * 1103515245u + 12345u;
            file += char(alphabet[(seed >> 16) % std::size(alphabet)]);
        }
        const Read lines = readText(file);
        ASSERT_LE(lines.text.size(), file.size());
        // No byte in the alphabet is a line end, so every string reads as a single line.
        ASSERT_EQ(lines.starts, std::vector<uint64_t>{0});
        if (lines.encoding == formats::TextEncoding::Utf8) {
            ++utf8Files;
            // Text read as UTF-8 must encode back to exactly the file's bytes.
            ASSERT_EQ(formats::utf16ToUtf8(lines.text), file);
        } else {
            ASSERT_EQ(lines.encoding, formats::TextEncoding::Windows1252);
            ASSERT_EQ(lines.text, formats::decodeText(bytesOf(file)));
        }
    }
    // Enough strings must be valid UTF-8 for the round-trip branch to be exercised and not just
    // the Windows-1252 one.
    EXPECT_GT(utf8Files, 100) << "the strings reach both encodings";
}

}  // namespace
