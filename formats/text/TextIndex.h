#pragma once
// The index of a plain-text file of any size, made by reading it front to
// back in windows: every kTextBlockBytes a checkpoint of where the text
// stands there (byte, UTF-16 unit, line, x in its line), so that any line or
// position is found by decoding at most one block. The file's encoding is
// decided from what has been scanned: the byte order mark, else the first
// kEncodingScanBytes (invalid UTF-8 there makes it Windows-1252, valid UTF-8
// with a byte above 0x7F makes it UTF-8); when those are all ASCII, the
// first byte above 0x7F decides by the kEncodingScanBytes from there, as the
// text before reads the same either way. Past what was scanned, an invalid
// sequence in a UTF-8 file is one U+FFFD, as in a marked file.
#include "formats/text/Text.h"
#include "formats/text/TextMetrics.h"
#include "formats/text/TextSource.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace formats {

inline constexpr size_t kTextBlockBytes = size_t(64) << 10;
inline constexpr size_t kEncodingScanBytes = size_t(16) << 20;
// What one read of the file asks for.
inline constexpr size_t kTextWindowBytes = size_t(1) << 20;

struct TextCheckpoint {
    uint64_t byte = 0;       // a character boundary, never between CR and LF
    uint64_t unit = 0;       // the UTF-16 units of text before it
    uint64_t line = 0;       // the line it stands in, from 0
    double x = 0;            // its x in that line
    bool lineStart = true;   // whether that line starts here
};

// Where a file's text starts and how it is read.
struct TextStart {
    TextEncoding encoding = TextEncoding::Windows1252;
    bool decided = true;  // false while all that was scanned is ASCII
    uint64_t byte = 0;    // 3 after a byte order mark
};

enum class TextFailure { None, Read, Memory };

// Reads the start of the file for its encoding; nothing when a read failed.
std::optional<TextStart> startOfText(const TextSource& source);

class TextIndexer {
public:
    // What the indexer found since it was last asked.
    struct Progress {
        std::vector<TextCheckpoint> checkpoints;
        double widest = 0;      // the widest line so far
        uint64_t measured = 0;  // units measured
        TextEncoding encoding = TextEncoding::Windows1252;
        bool decided = true;
        bool done = false;
        TextFailure failure = TextFailure::None;
    };
    // Takes the text's units in order; false stops the indexer.
    using Sink = std::function<bool(const char16_t* units, size_t n)>;

    TextIndexer(std::shared_ptr<const TextSource> source, const TextStart& start);
    // Goes on from a checkpoint that an indexer of the same source made.
    TextIndexer(std::shared_ptr<const TextSource> source, TextEncoding encoding, bool decided,
                const TextCheckpoint& from);

    // Without metrics nothing is measured and every x is 0.
    void setMetrics(const TextMetrics* metrics) { metrics_ = metrics; }
    // With a sink the units go there and no checkpoints are kept.
    void setSink(Sink sink) { sink_ = std::move(sink); }
    // Reads on for about `bytes` more; false once the end is reached (the
    // size the source had when it was opened, or where it now ends), the
    // sink said stop, or a read or an allocation failed.
    bool step(size_t bytes);
    Progress take();
    bool done() const { return done_; }
    TextFailure failure() const { return failure_; }
    const TextCheckpoint& at() const { return at_; }

private:
    bool stepBlock();
    void walk(const char16_t* units, size_t n);

    std::shared_ptr<const TextSource> source_;
    uint64_t limit_;
    TextEncoding encoding_;
    bool decided_;
    TextCheckpoint at_;
    double widest_ = 0;
    uint64_t measured_ = 0;
    const TextMetrics* metrics_ = nullptr;
    Sink sink_;
    std::unique_ptr<uint8_t[]> window_;
    uint64_t windowStart_ = 0;
    size_t windowFill_ = 0;
    std::unique_ptr<char16_t[]> units_;
    std::vector<TextCheckpoint> found_;
    bool done_ = false;
    TextFailure failure_ = TextFailure::None;
};

}  // namespace formats
