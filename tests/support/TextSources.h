#pragma once
// Text files of any size that need no memory of their own: a pattern
// repeated, with patches at given offsets. A test can cut one short, change
// its bytes or make its reads fail while a view or an index reads it, and
// sees how much was read.
#include "formats/text/TextSource.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace testsupport {

class PatternTextSource : public formats::TextSource {
public:
    PatternTextSource(uint64_t size, std::string pattern, std::map<uint64_t, std::string> patches = {})
        : size_(size), now_(size), pattern_(std::move(pattern)), patches_(std::move(patches))
    {
    }

    uint64_t size() const override { return size_; }

    int64_t read(uint64_t offset, uint8_t* to, size_t n) const override
    {
        if (offset + n > failFrom.load()) return -1;
        const std::lock_guard<std::mutex> lock(mutex_);
        if (offset >= now_) return 0;
        const size_t k = size_t(std::min<uint64_t>(n, now_ - offset));
        for (size_t done = 0; done < k;) {
            const size_t at = size_t((offset + done) % pattern_.size());
            const size_t piece = std::min(k - done, pattern_.size() - at);
            std::copy_n(pattern_.data() + at, piece, to + done);
            done += piece;
        }
        for (const auto& [where, bytes] : patches_)
            for (size_t i = 0; i < bytes.size(); ++i)
                if (where + i >= offset && where + i < offset + k) to[where + i - offset] = uint8_t(bytes[i]);
        bytesRead += k;
        return int64_t(k);
    }

    // The file as it is now: cut to `length`, or of another pattern.
    void shrink(uint64_t length)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        now_ = std::min(now_, length);
    }
    void change(std::string pattern)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        pattern_ = std::move(pattern);
        patches_.clear();
    }

    // Reads that reach this offset fail.
    std::atomic<uint64_t> failFrom{UINT64_MAX};
    mutable std::atomic<uint64_t> bytesRead{0};

private:
    uint64_t size_;
    uint64_t now_;
    std::string pattern_;
    std::map<uint64_t, std::string> patches_;
    mutable std::mutex mutex_;
};

}  // namespace testsupport
