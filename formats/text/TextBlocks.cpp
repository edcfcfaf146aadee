/*
 * Serves the decoded text of an indexed file one block at a time, where a block is the span
 * between two adjacent checkpoints. Each block is decoded from the source when needed and then
 * forced by fit to hold exactly the units and line ends the checkpoints record. Position and line
 * lookups binary-search the checkpoints, then search one block's line ends. Decoded blocks sit in
 * a small least-recently-used cache bounded by kKeptBytes, while copy decodes afresh. reset sets
 * the source and the first checkpoint, and append extends the list as indexing goes on.
 */
#include "formats/text/TextBlocks.h"

#include <algorithm>

namespace formats {

void TextBlocks::clear()
{
    source_.reset();
    encoding_ = TextEncoding::Windows1252;
    decided_ = true;
    // One default checkpoint stays, so an empty index has length() 0, lineCount() 1 and
    // blockCount() 0; the swaps also release the old capacity.
    std::vector<TextCheckpoint>(1).swap(checkpoints_);
    std::vector<Kept>().swap(kept_);
    keptBytes_ = 0;
    readFailed_ = false;
}

void TextBlocks::reset(std::shared_ptr<const TextSource> source, const TextStart& start)
{
    // Clearing first drops the kept blocks decoded from the previous source.
    clear();
    source_ = std::move(source);
    encoding_ = start.encoding;
    decided_ = start.decided;
    checkpoints_[0].byte = start.byte;
}

void TextBlocks::append(const std::vector<TextCheckpoint>& more)
{
    checkpoints_.insert(checkpoints_.end(), more.begin(), more.end());
}

void TextBlocks::setEncoding(TextEncoding encoding, bool decided)
{
    // Only ASCII was indexed before a decision, which reads the same either way.
    encoding_ = encoding;
    decided_ = decided;
}

size_t TextBlocks::blockOf(uint64_t pos) const
{
    auto it = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), pos,
                               [](uint64_t p, const TextCheckpoint& c) { return p < c.unit; });
    const size_t k = size_t(it - checkpoints_.begin());
    // Takes the last checkpoint whose unit is at most pos, clamped to the last block. With units
    // 0, 50 and 100, pos 50 gives block 1, and pos 100 also gives block 1.
    return std::min(k == 0 ? 0 : k - 1, blockCount() == 0 ? 0 : blockCount() - 1);
}

size_t TextBlocks::blockOfLine(uint64_t line) const
{
    // Checkpoints ordered by line, the one at a line's start before those inside it.
    auto key = [](const TextCheckpoint& c) { return 2 * c.line + (c.lineStart ? 0 : 1); };
    auto it = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), 2 * line,
                               [&](uint64_t k, const TextCheckpoint& c) { return k < key(c); });
    return it == checkpoints_.begin() ? 0 : size_t(it - checkpoints_.begin()) - 1;
}

uint64_t TextBlocks::lineStart(uint64_t line)
{
    line = std::min(line, lineCount() - 1);
    const size_t k = blockOfLine(line);
    const TextCheckpoint& c = checkpoints_[k];
    // Either the checkpoint itself starts the line, or it is the end checkpoint and there is no
    // block to look in.
    if (c.line >= line || k >= blockCount()) return c.unit;
    const std::shared_ptr<const Block> b = block(k);
    // The block's first end closes line c.line, so line c.line+j+1 starts after end j; with no
    // such end, the line starts at the next checkpoint.
    const size_t j = size_t(line - c.line - 1);
    return j < b->ends.size() ? c.unit + b->ends[j] + 1 : checkpoints_[k + 1].unit;
}

uint64_t TextBlocks::lineLength(uint64_t line)
{
    if (line + 1 >= lineCount()) return length() - std::min(length(), lineStart(line));
    const uint64_t start = lineStart(line), next = lineStart(line + 1);
    // The next line starts one past this line's line end, so that end is taken off.
    return next > start ? next - start - 1 : 0;
}

uint64_t TextBlocks::lineOf(uint64_t pos)
{
    if (pos >= length() || blockCount() == 0) return end().line;
    const size_t k = blockOf(pos);
    const std::shared_ptr<const Block> b = block(k);
    const uint32_t rel = uint32_t(pos - checkpoints_[k].unit);
    // Counts the line ends before rel, so a line end belongs to the line it closes. With ends {1,
    // 4}, rel 1 gives c.line and rel 2 gives c.line + 1.
    return checkpoints_[k].line + uint64_t(std::lower_bound(b->ends.begin(), b->ends.end(), rel) - b->ends.begin());
}

std::shared_ptr<const TextBlocks::Block> TextBlocks::block(size_t k)
{
    ++uses_;
    for (Kept& kept : kept_)
        if (kept.k == k) {
            kept.used = uses_;
            return kept.block;
        }
    auto made = std::make_shared<const Block>(decode(k));
    // The estimate is two bytes per unit, four per line end, plus 64; eviction subtracts the same
    // formula.
    const size_t bytes = made->units.size() * 2 + made->ends.size() * 4 + 64;
    // The least recently used go, down to the bound, keeping at least one.
    while (!kept_.empty() && keptBytes_ + bytes > kKeptBytes) {
        auto oldest = std::min_element(kept_.begin(), kept_.end(), [](const Kept& a, const Kept& b) { return a.used < b.used; });
        keptBytes_ -= oldest->block->units.size() * 2 + oldest->block->ends.size() * 4 + 64;
        kept_.erase(oldest);
    }
    // The new block is kept even when it alone passes the bound.
    kept_.push_back({k, made, uses_});
    keptBytes_ += bytes;
    return made;
}

TextBlocks::Block TextBlocks::decode(size_t k)
{
    const TextCheckpoint& from = checkpoints_[k];
    const TextCheckpoint& to = checkpoints_[k + 1];
    Block b;
    const size_t n = size_t(to.byte - from.byte);
    auto bytes = std::make_unique_for_overwrite<uint8_t[]>(n + 1);
    const int64_t got = source_ ? source_->read(from.byte, bytes.get(), n) : 0;
    // A failed read leaves have at 0, so fit fills the whole block with spaces.
    if (got < 0) readFailed_ = true;
    const size_t have = got < 0 ? 0 : size_t(got);
    b.units.resize(have + 2);
    const TextStep step = decodeTextStep({bytes.get(), have}, encoding_, true, b.units.data(), b.units.size());
    b.units.resize(step.written);
    fit(k, b);
    return b;
}

// The block made to hold what the index says: its units, its line ends, and
// a line end last exactly when a line starts after it.
void TextBlocks::fit(size_t k, Block& b) const
{
    const TextCheckpoint& from = checkpoints_[k];
    const TextCheckpoint& to = checkpoints_[k + 1];
    const size_t m = size_t(to.unit - from.unit);
    const size_t e = size_t(to.line - from.line);
    // Pads with spaces when fewer units were decoded than the index counts, and truncates when
    // more were.
    b.units.resize(m, u' ');
    if (m > 0) {
        char16_t& lastUnit = b.units[m - 1];
        // Only a line end last in the block makes the next checkpoint a line start, so a stray one
        // there becomes U+FFFD.
        if (to.lineStart && e > 0) lastUnit = u'\n';
        else if (lastUnit == u'\n') lastUnit = u'\uFFFD';
    }
    // The last unit's line end, fixed above, and the others the index counts.
    const size_t tail = m > 0 && to.lineStart && e > 0 ? 1 : 0;
    const size_t others = e - tail;
    size_t seen = 0;
    // Keeps the first `others` line ends before the tail and turns any beyond them into U+FFFD.
    // For units a,\n,b,\n,c with m 5, e 2 and a line start after: the last unit becomes \n, tail
    // is 1 and others is 1, the \n at 1 stays and the one at 3 becomes U+FFFD, giving ends {1, 4}.
    for (size_t i = 0; i + tail < m; ++i) {
        if (b.units[i] != u'\n') continue;
        if (seen < others) ++seen;
        else b.units[i] = u'\uFFFD';
    }
    // When too few line ends remain, turns units into line ends from the back, just before the
    // tail, until the count matches.
    for (size_t i = m - tail; seen < others && i-- > 0;)
        if (b.units[i] != u'\n') {
            b.units[i] = u'\n';
            ++seen;
        }
    b.ends.clear();
    for (size_t i = 0; i < m; ++i)
        if (b.units[i] == u'\n') b.ends.push_back(uint32_t(i));
}

bool TextBlocks::copy(uint64_t from, uint64_t to, char16_t* out)
{
    // Clearing the flag lets only a failure during this copy decide the result; the earlier state
    // is ORed back in afterwards.
    const bool failedBefore = readFailed_;
    readFailed_ = false;
    to = std::min(to, length());
    while (from < to) {
        const size_t k = blockOf(from);
        // Decodes directly rather than through block(), so the copy rereads the file and leaves
        // the kept blocks alone.
        const Block b = decode(k);
        const uint64_t start = checkpoints_[k].unit;
        const size_t i = size_t(from - start);
        const size_t n = size_t(std::min<uint64_t>(to, start + b.units.size()) - from);
        std::copy_n(b.units.data() + i, n, out);
        out += n;
        from += n;
    }
    const bool failed = readFailed_;
    readFailed_ |= failedBefore;
    return !failed;
}

}  // namespace formats
