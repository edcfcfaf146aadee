#pragma once
// The bytes of a text file as the text view reads them: in windows, from
// any thread, while the file may change under it.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

namespace formats {

class TextSource {
public:
    virtual ~TextSource() = default;
    // The size when it was opened; what the view indexes.
    virtual uint64_t size() const = 0;
    // Up to `n` bytes at `offset` into `to`: how many, fewer at the end (or
    // where the file has shrunk since), or -1 when the read failed. Called
    // from several threads at once.
    virtual int64_t read(uint64_t offset, uint8_t* to, size_t n) const = 0;
};

// Bytes kept in memory, copied from the caller's.
class MemoryTextSource : public TextSource {
public:
    // Throws std::bad_alloc.
    explicit MemoryTextSource(std::span<const uint8_t> bytes)
        : bytes_(std::make_unique_for_overwrite<uint8_t[]>(bytes.size() + 1)), size_(bytes.size())
    {
        if (!bytes.empty()) std::memcpy(bytes_.get(), bytes.data(), bytes.size());
    }
    uint64_t size() const override { return size_; }
    int64_t read(uint64_t offset, uint8_t* to, size_t n) const override
    {
        if (offset >= size_) return 0;
        const size_t k = size_t(std::min<uint64_t>(n, size_ - offset));
        std::memcpy(to, bytes_.get() + offset, k);
        return int64_t(k);
    }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_;
};

}  // namespace formats
