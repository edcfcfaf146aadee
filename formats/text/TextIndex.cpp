/*
 * Decides a text file's encoding and indexes it in one forward pass. startOfText looks for a byte
 * order mark or scans the head through scanFrom. A TextIndexer built from that result is then
 * driven by repeated step calls, which read windows of the file and decode kTextBlockBytes at a
 * time in stepBlock, while walk counts lines and measures x. Checkpoints collect in found_ until
 * take hands them over, unless a sink receives the units instead. An undecided encoding is settled
 * by a second scanFrom at the first byte above 0x7F.
 */
#include "formats/text/TextIndex.h"

#include <algorithm>
#include <new>

namespace formats {

namespace {

enum class Scanned { Invalid, Utf8, Ascii };

// UTF-8 or not, by the kEncodingScanBytes from `offset` on; `whole` says
// whether that reached the end of the file.
std::optional<Scanned> scanFrom(const TextSource& source, uint64_t offset, bool& whole)
{
    const uint64_t end = source.size();
    // Scans at most kEncodingScanBytes and stops at the file's end: for a 10 MiB file at offset 0,
    // stop is 10 MiB and whole is true.
    const uint64_t stop = std::min(end, offset + std::min<uint64_t>(kEncodingScanBytes, end - std::min(end, offset)));
    auto buffer = std::make_unique_for_overwrite<uint8_t[]>(kTextWindowBytes);
    bool high = false;
    whole = stop == end;
    for (uint64_t pos = offset; pos < stop;) {
        const size_t want = size_t(std::min<uint64_t>(kTextWindowBytes, stop - pos));
        const int64_t got = source.read(pos, buffer.get(), want);
        if (got < 0) return std::nullopt;
        // Tells the scan when these bytes reach the file's end.
        const bool fileEnd = size_t(got) < want || pos + uint64_t(got) == end;
        const Utf8Scan scan = scanUtf8({buffer.get(), size_t(got)}, fileEnd);
        if (scan.invalid) return Scanned::Invalid;
        high |= scan.high;
        if (size_t(got) < want) {
            whole = true;  // the file has shrunk: scanned to its end
            break;
        }
        if (scan.read == 0) break;      // a sequence that the scan's end cuts
        pos += scan.read;
    }
    // Valid UTF-8 with any byte above 0x7F counts as UTF-8; otherwise every scanned byte was
    // ASCII.
    return high ? Scanned::Utf8 : Scanned::Ascii;
}

}  // namespace

std::optional<TextStart> startOfText(const TextSource& source)
{
    uint8_t head[3];
    const int64_t got = source.read(0, head, 3);
    if (got < 0) return std::nullopt;
    // A byte order mark settles UTF-8, and the text starts after its 3 bytes.
    if (startsWithBom({head, size_t(got)})) return TextStart{TextEncoding::Utf8WithBom, true, 3};
    bool whole = true;
    const std::optional<Scanned> scanned = scanFrom(source, 0, whole);
    if (!scanned) return std::nullopt;
    if (*scanned == Scanned::Utf8) return TextStart{TextEncoding::Utf8, true, 0};
    // Invalid UTF-8 settles Windows-1252, as does an all-ASCII file scanned to its end. A longer
    // file with an ASCII head stays undecided, for example a 20 MiB file whose first 16 MiB are
    // ASCII.
    return TextStart{TextEncoding::Windows1252, *scanned == Scanned::Invalid || whole, 0};
}

TextIndexer::TextIndexer(std::shared_ptr<const TextSource> source, const TextStart& start)
    : source_(std::move(source)), limit_(source_->size()), encoding_(start.encoding), decided_(start.decided)
{
    // Only the byte moves past a byte order mark; unit, line and x start at 0.
    at_.byte = start.byte;
}

TextIndexer::TextIndexer(std::shared_ptr<const TextSource> source, TextEncoding encoding, bool decided,
                         const TextCheckpoint& from)
    : source_(std::move(source)), limit_(source_->size()), encoding_(encoding), decided_(decided), at_(from)
{
}

bool TextIndexer::step(size_t bytes)
{
    try {
        // The buffers are allocated on the first step; a std::bad_alloc there or in the block loop
        // ends indexing as a Memory failure.
        if (!window_) {
            window_ = std::make_unique_for_overwrite<uint8_t[]>(kTextWindowBytes);
            units_ = std::make_unique_for_overwrite<char16_t[]>(kTextBlockBytes + 2);
        }
        const uint64_t from = at_.byte;
        while (!done_ && at_.byte - from < bytes) done_ = !stepBlock();
        // All of a file that never left ASCII is read the one way there is.
        if (done_ && failure_ == TextFailure::None) decided_ = true;
    } catch (const std::bad_alloc&) {
        failure_ = TextFailure::Memory;
        done_ = true;
    }
    return !done_;
}

// One block: the window refilled when it does not hold the block whole.
bool TextIndexer::stepBlock()
{
    if (at_.byte >= limit_) return false;
    const size_t need = size_t(std::min<uint64_t>(kTextBlockBytes, limit_ - at_.byte));
    // Rereads only when the block's bytes are not all inside the window already held, which spans
    // 16 blocks.
    if (at_.byte < windowStart_ || at_.byte + need > windowStart_ + windowFill_) {
        const size_t want = size_t(std::min<uint64_t>(kTextWindowBytes, limit_ - at_.byte));
        const int64_t got = source_->read(at_.byte, window_.get(), want);
        if (got < 0) {
            failure_ = TextFailure::Read;
            return false;
        }
        windowStart_ = at_.byte;
        windowFill_ = size_t(got);
        // A short read means the file shrank, so the end moves to where the file now ends.
        if (windowFill_ < want) limit_ = at_.byte + windowFill_;  // it has shrunk
        if (windowFill_ == 0) return false;
    }
    // Recomputed because a short read may have moved limit_.
    const size_t n = size_t(std::min<uint64_t>(kTextBlockBytes, limit_ - at_.byte));
    const uint8_t* bytes = window_.get() + (at_.byte - windowStart_);
    const bool last = at_.byte + n == limit_;
    if (!decided_) {
        // All before was ASCII, which reads the same either way: the first
        // byte above 0x7F decides.
        const uint8_t* high = std::find_if(bytes, bytes + n, [](uint8_t b) { return b >= 0x80; });
        if (high != bytes + n) {
            bool whole = true;
            const std::optional<Scanned> scanned = scanFrom(*source_, at_.byte + uint64_t(high - bytes), whole);
            if (!scanned) {
                failure_ = TextFailure::Read;
                return false;
            }
            // Invalid UTF-8 from the high byte on gives Windows-1252.
            encoding_ = *scanned == Scanned::Utf8 ? TextEncoding::Utf8 : TextEncoding::Windows1252;
            decided_ = true;
        }
    }
    // step.read, the bytes consumed, advances the byte position, and step.written advances the
    // unit count.
    const TextStep step = decodeTextStep({bytes, n}, encoding_, last, units_.get(), kTextBlockBytes + 2);
    walk(units_.get(), step.written);
    at_.byte += step.read;
    at_.unit += step.written;
    // With a sink, no checkpoint is kept, and a false from the sink ends the pass.
    if (sink_) {
        if (!sink_(units_.get(), step.written)) return false;
    } else {
        found_.push_back(at_);
    }
    return at_.byte < limit_;
}

void TextIndexer::walk(const char16_t* units, size_t n)
{
    // x carries over from the previous block, because a line can span blocks.
    double x = at_.x;
    for (size_t i = 0; i < n; ++i) {
        if (units[i] == u'\n') {
            widest_ = std::max(widest_, x);
            x = 0;
            ++at_.line;
        } else if (metrics_) {
            x += metrics_->advance(units, i, n, x);
        }
    }
    // The next checkpoint is a line start only when this block ended with a line end.
    if (n) at_.lineStart = units[n - 1] == u'\n';
    if (metrics_) measured_ += n;
    at_.x = x;
    widest_ = std::max(widest_, x);
}

TextIndexer::Progress TextIndexer::take()
{
    Progress p;
    // Swapping hands over the checkpoints found since the last take and leaves found_ empty.
    // measured_ is likewise counted per take, while widest stays cumulative.
    p.checkpoints.swap(found_);
    p.widest = widest_;
    p.measured = measured_;
    measured_ = 0;
    p.encoding = encoding_;
    p.decided = decided_;
    p.done = done_;
    p.failure = failure_;
    return p;
}

}  // namespace formats
