#pragma once
// Small icon files made by code, for tests.
//
//   makeIcon({iconImage(16, 16, 4, 0xFF0000), iconImage(32, 32, 32, 0x8000FF00)})
#include <cstdint>
#include <optional>
#include <vector>

#include "tests/support/BitmapBuilder.h"

namespace testsupport {

struct IconImageSpec {
    // The colour image at its real height; the builder stores twice the
    // height and appends the AND mask.
    BmpSpec bmp;
    std::vector<uint8_t> mask;  // width * height, top row first, 1 = transparent; empty: all opaque
    bool omitMask = false;      // leave the AND mask out of the entry
    std::vector<uint8_t> png;   // when set, the entry holds these bytes instead of a DIB
    // Directory fields; unset ones are taken from the image.
    std::optional<uint8_t> dirWidth, dirHeight;
    std::optional<uint16_t> dirBitCount;
    std::optional<uint32_t> dirOffset, dirBytes;
};

struct IconSpec {
    uint16_t reserved = 0;
    uint16_t type = 1;
    std::optional<uint16_t> count;  // unset: the number of images
    std::vector<IconImageSpec> images;
};

// An image of one colour; at 1, 4 and 8 bits with a palette of that colour.
IconImageSpec iconImage(int width, int height, int bitCount, uint32_t colour);
// A PNG entry of the given size.
IconImageSpec pngIconImage(int width, int height, uint32_t argb);

std::vector<uint8_t> makeIcon(const IconSpec& spec);
std::vector<uint8_t> makeIcon(const std::vector<IconImageSpec>& images);  // type 1, no overrides

// A real, uncompressed PNG (8-bit RGBA, stored deflate blocks) of one colour.
std::vector<uint8_t> makePng(int width, int height, uint32_t argb);

}  // namespace testsupport
