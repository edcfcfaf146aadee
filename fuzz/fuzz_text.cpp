// The plain view's reading of a text file in windows: whatever the bytes, the
// index and the blocks read through it give the text that one decoding of the
// whole file gives, and every line the index names starts and ends within it.
// The input is repeated past two block boundaries, so that its bytes meet one.
//   limits: -max_len=65536 -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10
#include "formats/text/TextBlocks.h"
#include "formats/text/TextIndex.h"

#include <cstdlib>
#include <string>

namespace {

void check(bool ok)
{
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    std::string file;
    while (file.size() < 2 * formats::kTextBlockBytes + 7) file.append(reinterpret_cast<const char*>(data), size);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    auto source = std::make_shared<formats::MemoryTextSource>(bytes);
    const std::optional<formats::TextStart> start = formats::startOfText(*source);
    check(start.has_value() && start->decided);
    check(start->encoding == formats::detectTextEncoding(bytes));

    std::u16string whole(file.size() + 2, u'?');
    const formats::TextStep step =
        formats::decodeTextStep(bytes.subspan(start->byte), start->encoding, true, whole.data(), whole.size());
    check(step.read == file.size() - start->byte);
    whole.resize(step.written);

    formats::TextIndexer indexer(source, *start);
    // Steps of a size the input chooses: the index does not depend on them.
    const size_t stepBytes = 1 + data[0] * 97;
    while (indexer.step(stepBytes)) {
    }
    formats::TextIndexer::Progress p = indexer.take();
    check(p.failure == formats::TextFailure::None);
    formats::TextBlocks blocks;
    blocks.reset(source, *start);
    blocks.setEncoding(p.encoding, p.decided);
    blocks.append(p.checkpoints);
    check(blocks.length() == whole.size());
    std::u16string text(blocks.length(), u'?');
    check(blocks.copy(0, blocks.length(), text.data()));
    check(text == whole);

    uint64_t ends = 0;
    for (char16_t c : whole) ends += c == u'\n';
    check(blocks.lineCount() == ends + 1);
    uint64_t before = 0;
    for (uint64_t line = 0; line < blocks.lineCount(); line += 1 + line / 16) {
        const uint64_t at = blocks.lineStart(line);
        check(at >= before && at + blocks.lineLength(line) <= whole.size());
        check(at == 0 || whole[at - 1] == u'\n');
        check(blocks.lineOf(at) == line);
        before = at;
    }
    return 0;
}
