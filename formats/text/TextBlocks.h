#pragma once
// The text of an indexed file as the view reads it: the blocks between two
// checkpoints decoded as they are needed, a few megabytes of them kept. The
// index says how many units and line ends each block holds; a block that
// decodes otherwise (the file changed or shrank since it was indexed, or a
// read failed) is made to fit, blanks for what is missing, so that every
// position and line the index names stays valid whatever the file holds now.
#include "formats/text/TextIndex.h"

#include <memory>
#include <string>
#include <vector>

namespace formats {

class TextBlocks {
public:
    struct Block {
        std::u16string units;
        std::vector<uint32_t> ends;  // where its line ends stand, from its start
    };

    TextBlocks() { clear(); }
    void clear();
    void reset(std::shared_ptr<const TextSource> source, const TextStart& start);
    // The index grew: checkpoints past the last one.
    void append(const std::vector<TextCheckpoint>& more);
    void setEncoding(TextEncoding encoding, bool decided);

    const std::shared_ptr<const TextSource>& source() const { return source_; }
    TextEncoding encoding() const { return encoding_; }
    bool decided() const { return decided_; }
    uint64_t length() const { return checkpoints_.back().unit; }
    uint64_t lineCount() const { return checkpoints_.back().line + 1; }
    size_t blockCount() const { return checkpoints_.size() - 1; }
    const TextCheckpoint& checkpoint(size_t k) const { return checkpoints_[k]; }
    const TextCheckpoint& end() const { return checkpoints_.back(); }

    // The block that holds the unit at pos (pos < length()).
    size_t blockOf(uint64_t pos) const;
    // The block in which `line` starts; blockCount() when it starts at the end.
    size_t blockOfLine(uint64_t line) const;
    uint64_t lineStart(uint64_t line);
    // Units in the line, its line end left out.
    uint64_t lineLength(uint64_t line);
    uint64_t lineOf(uint64_t pos);

    std::shared_ptr<const Block> block(size_t k);
    // Copies the units [from, to) into `out`, reading the blocks anew; false
    // when a read failed (blanks stand where it did).
    bool copy(uint64_t from, uint64_t to, char16_t* out);
    // A read that failed since the last reset.
    bool readFailed() const { return readFailed_; }

    // The decoded blocks kept at most, in bytes.
    static constexpr size_t kKeptBytes = size_t(8) << 20;

private:
    Block decode(size_t k);
    void fit(size_t k, Block& b) const;

    std::shared_ptr<const TextSource> source_;
    TextEncoding encoding_ = TextEncoding::Windows1252;
    bool decided_ = true;
    std::vector<TextCheckpoint> checkpoints_;
    struct Kept {
        size_t k;
        std::shared_ptr<const Block> block;
        uint64_t used;
    };
    std::vector<Kept> kept_;
    size_t keptBytes_ = 0;
    uint64_t uses_ = 0;
    bool readFailed_ = false;
};

}  // namespace formats
