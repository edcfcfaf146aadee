/*
 * Reads little-endian integers and byte ranges from a span through a cursor that each successful
 * read advances, checking the bytes left before every read. The free functions le16 and le32 read
 * at a raw pointer with no check, for code that has checked the range itself. rangeFits is that
 * check, written so that it cannot overflow.
 */
#pragma once
// Bounds-checked little-endian reading of untrusted bytes. Every read either
// succeeds completely or fails and leaves the position where it was.
#include <cstddef>
#include <cstdint>
#include <span>

namespace formats {

// True when [offset, offset + length) lies inside a buffer of `size` bytes,
// with no overflow on the way.
constexpr bool rangeFits(uint64_t size, uint64_t offset, uint64_t length)
{
    // Testing length against size - offset, and only after offset <= size, avoids computing the
    // sum, which could wrap: size 10, offset 8, length 3 fails because 3 > 2.
    return offset <= size && length <= size - offset;
}

inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}

    size_t size() const { return data_.size(); }
    size_t offset() const { return pos_; }
    size_t remaining() const { return data_.size() - pos_; }
    std::span<const uint8_t> data() const { return data_; }

    // Seeking to exactly the end is allowed and leaves nothing remaining.
    bool seek(uint64_t offset)
    {
        if (offset > data_.size()) return false;
        pos_ = size_t(offset);
        return true;
    }
    bool skip(uint64_t n)
    {
        if (n > remaining()) return false;
        pos_ += size_t(n);
        return true;
    }
    bool u8(uint8_t& out)
    {
        if (remaining() < 1) return false;
        out = data_[pos_++];
        return true;
    }
    bool u16(uint16_t& out)
    {
        if (remaining() < 2) return false;
        out = le16(data_.data() + pos_);
        pos_ += 2;
        return true;
    }
    bool u32(uint32_t& out)
    {
        if (remaining() < 4) return false;
        out = le32(data_.data() + pos_);
        pos_ += 4;
        return true;
    }
    bool i16(int16_t& out)
    {
        uint16_t v;
        if (!u16(v)) return false;
        out = int16_t(v);
        return true;
    }
    bool i32(int32_t& out)
    {
        uint32_t v;
        if (!u32(v)) return false;
        out = int32_t(v);
        return true;
    }
    // The span returned views the reader's own data, so nothing is copied.
    bool bytes(uint64_t n, std::span<const uint8_t>& out)
    {
        if (n > remaining()) return false;
        out = data_.subspan(pos_, size_t(n));
        pos_ += size_t(n);
        return true;
    }

private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

}  // namespace formats
