// Plain text read in windows: the index and the blocks read through it give
// the text the whole file decodes to, wherever a window or a block boundary
// falls, and stay whole when the file changes or a read fails.
#include "formats/text/TextBlocks.h"
#include "formats/text/TextIndex.h"

#include "tests/support/TextSources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using formats::TextEncoding;

// Views the string's characters as bytes without copying, so the span is only good while the
// string is alive.
std::span<const uint8_t> bytesOf(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// The whole of `file` in one step, as the reference.
std::u16string decodedWhole(std::string_view file, TextEncoding encoding)
{
    // A file detected as UTF-8 with a byte order mark is decoded from past its three mark bytes,
    // so this reference, like the indexed read, leaves the mark out of the text.
    const size_t skip = encoding == TextEncoding::Utf8WithBom ? 3 : 0;
    // One unit per byte plus two more. Whatever stays '?' past what the step wrote is cut off by
    // the resize below.
    std::u16string out(file.size() + 2, u'?');
    // Passing true marks these bytes as the file's end, so a sequence or CR at the end is decoded
    // and not held back for a next step.
    const formats::TextStep step = formats::decodeTextStep(bytesOf(file).subspan(skip), encoding, true, out.data(), out.size());
    out.resize(step.written);
    return out;
}

// What indexAll leaves behind: the blocks that read text through the checkpoints, and the
// indexer's final progress, whose encoding, measured length and widest line the tests check.
struct Indexed {
    formats::TextBlocks blocks;
    formats::TextIndexer::Progress last;
};

// Indexes all of `source`, `bytes` a step, as the view's worker does.
void indexAll(const std::shared_ptr<const formats::TextSource>& source, Indexed& out, size_t bytes = formats::kTextWindowBytes,
              const formats::TextMetrics* metrics = nullptr)
{
    const formats::TextStart start = *formats::startOfText(*source);
    // The blocks and the indexer start from the same source and the same start, so the checkpoints
    // appended later are in the blocks' terms.
    out.blocks.reset(source, start);
    formats::TextIndexer indexer(source, start);
    indexer.setMetrics(metrics);
    // Each step indexes up to `bytes` more and returns false once there is nothing left, so this
    // empty loop runs the index to its end.
    while (indexer.step(bytes)) {
    }
    // The progress is taken only after the last step. The blocks get its encoding before its
    // checkpoints are appended.
    out.last = indexer.take();
    out.blocks.setEncoding(out.last.encoding, out.last.decided);
    out.blocks.append(out.last.checkpoints);
}

std::u16string textOf(formats::TextBlocks& blocks)
{
    // A failed copy is recorded as a non-fatal failure, and the text is still returned for the
    // comparisons that follow.
    std::u16string text(blocks.length(), u'?');
    EXPECT_TRUE(blocks.copy(0, blocks.length(), text.data()));
    return text;
}

// Every line start and every position's line, against the decoded text.
void expectLinesOf(formats::TextBlocks& blocks, const std::u16string& text)
{
    // Line starts are worked out independently from the decoded text: 0, then one past each '\n'.
    // For "a\nb" they are 0 and 2.
    std::vector<uint64_t> starts{0};
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == u'\n') starts.push_back(i + 1);
    ASSERT_EQ(blocks.lineCount(), starts.size());
    for (uint64_t line = 0; line < starts.size(); ++line) {
        ASSERT_EQ(blocks.lineStart(line), starts[line]) << "line " << line;
        const uint64_t end = line + 1 < starts.size() ? starts[line + 1] - 1 : text.size();
        ASSERT_EQ(blocks.lineLength(line), end - starts[line]) << "line " << line;
        ASSERT_EQ(blocks.lineOf(starts[line]), line);
        // Asking lineOf at a line's end checks that the '\n' itself, and the text's end for the
        // last line, belong to the line they end.
        ASSERT_EQ(blocks.lineOf(end), line) << "its line end is in the line";
    }
}

TEST(TextIndex, SequencesAndLineEndsSplitByWindowsAndBlocksReadWhole)
{
    // A character of every length, and CR LF, put across each boundary at
    // each offset it can be cut at.
    struct Case {
        const char* name;
        std::string piece;  // what straddles the boundary
        const char* lead;   // what makes the file's encoding
    };
    const Case cases[] = {
        {"CR LF", "\r\n", ""},
        {"a lone CR before text", "\rx", ""},
        {"two bytes", "\xC3\xA4", "\xC3\xB6"},
        {"three bytes", "\xE2\x82\xAC", "\xC3\xB6"},
        {"four bytes", "\xF0\x9F\x98\x80", "\xC3\xB6"},
        {"CR LF in UTF-8", "\r\n", "\xC3\xB6"},
        {"an invalid sequence after the mark", "\xE2\x82" "A", "\xEF\xBB\xBF"},
        {"a Windows-1252 byte", "\xE4", "\xF6"},
    };
    for (const Case& c : cases) {
        // Each piece is put across one block boundary, the window boundary and a later block
        // boundary.
        for (size_t boundary : {formats::kTextBlockBytes, formats::kTextWindowBytes, 3 * formats::kTextBlockBytes}) {
            // `cut` is how many of the piece's bytes lie before the boundary. With cut 0 the piece
            // starts exactly at the boundary; for the four-byte piece, cut 3 leaves only its last
            // byte past it.
            for (size_t cut = 0; cut < c.piece.size(); ++cut) {
                SCOPED_TRACE(std::string(c.name) + ", boundary " + std::to_string(boundary) + ", cut after " + std::to_string(cut));
                std::string file = c.lead;
                while (file.size() < boundary - cut) file += std::string(999, 'x') + "\n";
                // Trims the filler to exactly boundary - cut bytes. With boundary B and cut 1, the
                // piece's first byte is byte B-1 and the rest start at B.
                file.resize(boundary - cut, 'x');
                file += c.piece + "ende\r\n";
                // Pads with 'y' to two blocks past the boundary, so more text follows the piece
                // and the file's last line has no line end.
                file.resize(boundary + 2 * formats::kTextBlockBytes, 'y');
                auto source = std::make_shared<formats::MemoryTextSource>(bytesOf(file));
                Indexed idx;
                indexAll(source, idx);
                // Detection over the whole file is what the index must arrive at, and decoding the
                // whole file in one step gives the text the blocks must read back.
                const TextEncoding encoding = formats::detectTextEncoding(bytesOf(file));
                EXPECT_EQ(idx.last.encoding, encoding);
                const std::u16string text = textOf(idx.blocks);
                ASSERT_EQ(text, decodedWhole(file, encoding));
                expectLinesOf(idx.blocks, text);
            }
        }
    }
}

TEST(TextIndex, ALineLongerThanTheWindowIsFoundAndMeasuredAcrossItsBlocks)
{
    // Three lines, the middle one of 3 MiB: "ab" and a tab repeated.
    std::string file = "kurz\n";
    for (size_t i = 0; i < (size_t(1) << 20); ++i) file += "ab\t";
    file += "\nletzte";
    auto source = std::make_shared<formats::MemoryTextSource>(bytesOf(file));
    // Every character measures 7. As the widest check below shows, each "ab\t" repetition moves x
    // on by exactly 80.
    const formats::TextMetrics metrics([](char32_t) { return 7.0f; }, 5, 80);
    Indexed idx;
    indexAll(source, idx, formats::kTextWindowBytes, &metrics);
    formats::TextBlocks& blocks = idx.blocks;
    ASSERT_EQ(blocks.lineCount(), 3u);
    EXPECT_EQ(blocks.lineStart(1), 5u);
    EXPECT_EQ(blocks.lineLength(1), 3u << 20);
    EXPECT_EQ(blocks.lineStart(2), 5u + (3u << 20) + 1);
    // Measuring reached the whole text, not just its first window.
    EXPECT_EQ(idx.last.measured, blocks.length());
    // "ab" is 14 pixels, the tab goes on to 80: each repetition one stop.
    EXPECT_DOUBLE_EQ(idx.last.widest, 80.0 * (1 << 20));
    size_t inside = 0;
    for (size_t k = 1; k < blocks.blockCount(); ++k) {
        const formats::TextCheckpoint& c = blocks.checkpoint(k);
        // Only checkpoints inside the long line and not at a line start are checked, since only
        // their x carries over from units earlier in the same line.
        if (c.line != 1 || c.lineStart) continue;
        ++inside;
        // Its x is what the units before it in the line add up to.
        const uint64_t column = c.unit - blocks.lineStart(1);
        // Each full repetition adds 80, and each of the 0 to 2 units after the last full one adds
        // 7. A checkpoint 7 units into the line gives 2 repeats and 1 unit of rest, so x = 167.
        const uint64_t repeats = column / 3, rest = column % 3;
        EXPECT_DOUBLE_EQ(c.x, 80.0 * double(repeats) + 7.0 * double(rest)) << "checkpoint " << k;
    }
    // At least one checkpoint per block of the long line, less one, shows that blocks are cut
    // inside a line and not only at line ends.
    EXPECT_GE(inside, (3u << 20) / formats::kTextBlockBytes - 1) << "a checkpoint every block of the line";
}

TEST(TextIndex, AHugeFilesEncodingIsDecidedByWhatWasScanned)
{
    // With a 40 MiB file, the byte patched at 20 MiB lies past the first encoding scan.
    const uint64_t size = uint64_t(40) << 20;
    const uint64_t late = uint64_t(20) << 20;  // past the first scan
    struct Case {
        const char* name;
        std::map<uint64_t, std::string> patches;
        TextEncoding encoding;
        uint64_t at;
        std::u16string_view shown;  // the text at `at`
    };
    const Case cases[] = {
        {"ASCII, then UTF-8 late: UTF-8", {{late, "\xC3\xA4"}}, TextEncoding::Utf8, late, u"ä"},
        {"ASCII, then a Windows-1252 byte late", {{late, "\xE4"}}, TextEncoding::Windows1252, late, u"ä"},
        {"ASCII, then UTF-8 late that breaks off within the scan from there", {{late, "\xC3\xA4"}, {late + (8 << 20), "\xE4"}},
         TextEncoding::Windows1252, late, u"Ã¤"},
        {"UTF-8 first, a broken sequence late: one U+FFFD", {{5, "\xC3\xA4"}, {late, "\xE4"}}, TextEncoding::Utf8, late - 1,
         u"\uFFFD"},
        {"UTF-8 first, broken within the scan: Windows-1252", {{5, "\xC3\xA4"}, {late / 2, "\xE4"}},
         TextEncoding::Windows1252, 5, u"Ã¤"},
        {"only ASCII", {}, TextEncoding::Windows1252, late, u"a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lines of 16 bytes; past a two-byte character a unit stands one before its byte.
        auto source = std::make_shared<testsupport::PatternTextSource>(size, "abcdefghijklmno\n", c.patches);
        Indexed idx;
        // Steps of 4 MiB, so the late patches are reached several steps after the start.
        indexAll(source, idx, size_t(4) << 20);
        EXPECT_EQ(idx.last.encoding, c.encoding);
        // Every case, the ASCII-only one included, must end with its encoding decided.
        EXPECT_TRUE(idx.last.decided);
        std::u16string shown(c.shown.size(), u'?');
        // Reads only the units at `at`. Where a Windows-1252 case shows two units for the two
        // patched bytes, both are read and compared.
        ASSERT_TRUE(idx.blocks.copy(c.at, c.at + shown.size(), shown.data()));
        EXPECT_EQ(shown, c.shown);
    }
}

TEST(TextIndex, AFileThatChangesOrShrinksKeepsEveryLineAndPositionTheIndexNames)
{
    const uint64_t size = uint64_t(3) << 20;
    struct Case {
        const char* name;
        std::function<void(testsupport::PatternTextSource&)> change;
    };
    const Case cases[] = {
        {"cut to 1000 bytes", [](testsupport::PatternTextSource& s) { s.shrink(1000); }},
        {"emptied", [](testsupport::PatternTextSource& s) { s.shrink(0); }},
        {"without line ends", [](testsupport::PatternTextSource& s) { s.change("x"); }},
        {"all line ends", [](testsupport::PatternTextSource& s) { s.change("\r"); }},
        {"UTF-8 sequences cut anywhere", [](testsupport::PatternTextSource& s) { s.change("\xF0\x9F\x98"); }},
        {"its reads failing", [](testsupport::PatternTextSource& s) { s.failFrom = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_shared<testsupport::PatternTextSource>(size, "Zeile \xC3\xA4 mit Text\r\n");
        Indexed idx;
        indexAll(source, idx);
        formats::TextBlocks& blocks = idx.blocks;
        // Length and line count are taken right after indexing, and every check below holds the
        // blocks to them after the file has changed.
        const uint64_t length = blocks.length(), lines = blocks.lineCount();
        // The source changes only once the index is built, so every read below goes through
        // checkpoints made from the old contents.
        c.change(*source);
        // Every 997th line, a sample spread over the whole file.
        for (uint64_t line = 0; line < lines; line += 997) {
            const uint64_t start = blocks.lineStart(line);
            ASSERT_LE(start + blocks.lineLength(line), length);
            ASSERT_EQ(blocks.lineOf(start), line);
        }
        std::u16string text(length, u'?');
        const bool read = blocks.copy(0, length, text.data());
        // A copy fails only when reads fail. A shrunk or rewritten file still copies without
        // failure.
        EXPECT_EQ(read, source->failFrom == UINT64_MAX);
        // Whatever the bytes are now, the text read back has as many line ends as the index
        // counted.
        EXPECT_EQ(std::count(text.begin(), text.end(), u'\n'), int64_t(lines - 1)) << "as many line ends as before";
        EXPECT_EQ(blocks.length(), length);
        // readFailed must match the copy's own result.
        EXPECT_EQ(blocks.readFailed(), !read);
    }
}

TEST(TextIndex, ShrinkingWhileIndexedEndsTheIndexWhereTheFileNowEnds)
{
    auto source = std::make_shared<testsupport::PatternTextSource>(uint64_t(8) << 20, "zehn Bytes\n");
    const formats::TextStart start = *formats::startOfText(*source);
    formats::TextIndexer indexer(source, start);
    // The first step runs while the file is still 8 MiB long.
    ASSERT_TRUE(indexer.step(formats::kTextWindowBytes));
    // The file shrinks to 3 MiB between steps, so the steps that follow read the shorter file.
    source->shrink(uint64_t(3) << 20);
    while (indexer.step(formats::kTextWindowBytes)) {
    }
    const formats::TextIndexer::Progress p = indexer.take();
    // A shrink is not a read failure: the index ends without a failure, and its last checkpoint is
    // at the new end, 3 << 20.
    EXPECT_EQ(p.failure, formats::TextFailure::None);
    ASSERT_FALSE(p.checkpoints.empty());
    EXPECT_EQ(p.checkpoints.back().byte, uint64_t(3) << 20);
}

TEST(TextIndex, AReadThatFailsEndsTheIndexWithTheFailure)
{
    struct Case {
        const char* name;
        uint64_t failFrom;
        bool started;
    };
    const Case cases[] = {
        {"at the start", 0, false},
        {"past the first scan", uint64_t(20) << 20, true},
        {"in the middle", uint64_t(5) << 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_shared<testsupport::PatternTextSource>(uint64_t(40) << 20, "abc\n");
        source->failFrom = c.failFrom;
        const std::optional<formats::TextStart> start = formats::startOfText(*source);
        // The encoding scan reads the first 16 MiB.
        EXPECT_EQ(start.has_value(), c.failFrom > formats::kEncodingScanBytes || c.failFrom == UINT64_MAX);
        // Cases that fail within the scan get no start and end here; the others build an index.
        if (!start) continue;
        formats::TextIndexer indexer(source, *start);
        while (indexer.step(formats::kTextWindowBytes)) {
        }
        const formats::TextIndexer::Progress p = indexer.take();
        // A failing read still finishes the index: done is set and the failure is recorded.
        EXPECT_TRUE(p.done);
        EXPECT_EQ(p.failure, formats::TextFailure::Read);
        ASSERT_FALSE(p.checkpoints.empty());
        EXPECT_LE(p.checkpoints.back().byte, c.failFrom);
        // The last checkpoint is at or before the failing byte and less than a window before it,
        // so indexing went on up to the window where the read failed.
        EXPECT_GT(p.checkpoints.back().byte + formats::kTextWindowBytes, c.failFrom) << "indexed up to the failure";
    }
}

}  // namespace
