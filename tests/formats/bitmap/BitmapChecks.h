#pragma once
// What the bitmap reader's tests share: pixel comparisons that name the first
// pixel that differs, errors as their messages, patched headers, and a sink
// that counts the rows a decode visits.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "formats/bitmap/Bitmap.h"

namespace bitmaptests {

using formats::Image;

inline constexpr uint32_t kBlack = 0xFF000000;

inline std::span<const uint8_t> bytesOf(const std::vector<uint8_t>& v) { return v; }

// Compares a decoded image with the expected pixels, top row first, and names
// the first pixel that differs.
inline ::testing::AssertionResult samePixels(const Image& img, int width, int height, const std::vector<uint32_t>& want)
{
    if (img.width != width || img.height != height)
        return ::testing::AssertionFailure() << "size " << img.width << "x" << img.height << ", want " << width << "x"
                                             << height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t got = img.pixel(x, y), exp = want[size_t(y) * size_t(width) + size_t(x)];
            if (got != exp)
                return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is " << std::hex << got
                                                     << ", want " << exp;
        }
    return ::testing::AssertionSuccess();
}

inline std::string errorOf(const formats::Result<Image>& r) { return r.ok() ? "(no error)" : r.error().message(); }

// The pixels of a stream test's rows, top row first: a digit is that palette
// entry, '.' a pixel the stream leaves unpainted.
inline std::vector<uint32_t> rleExpect(const std::vector<std::string>& rows, const std::vector<uint32_t>& pal)
{
    std::vector<uint32_t> px;
    for (const std::string& row : rows)
        for (char ch : row) px.push_back(ch == '.' ? kBlack : kBlack | pal[size_t(ch - '0')]);
    return px;
}

// A header field patched into a valid file.
struct Patch {
    size_t offset;
    int bytes;
    uint32_t value;
};

inline std::vector<uint8_t> patched(std::vector<uint8_t> file, std::initializer_list<Patch> patches)
{
    for (const Patch& p : patches)
        for (int i = 0; i < p.bytes; ++i) file.at(p.offset + size_t(i)) = uint8_t(p.value >> (8 * i));
    return file;
}

// A sink that shrinks to 40 x 40 and counts the rows a decode visits one by one.
struct CountingShrink : formats::ShrinkSink {
    CountingShrink() : ShrinkSink(40, 40) {}
    uint32_t* row(int y) override
    {
        ++rows;
        return ShrinkSink::row(y);
    }
    uint64_t rows = 0;
};

}  // namespace bitmaptests
