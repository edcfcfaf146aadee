/*
 * Evaluates the platform's raster operations on 0x00RRGGBB colours: mix modes widen to ternary
 * codes, ternary applies a code bit by bit, and overWhite flattens premultiplied pixels for them.
 */
#include "formats/metafile/gdi/RasterOp.h"

#include <algorithm>

namespace formats {

uint8_t ternaryOfMix(uint8_t mix)
{
    const uint8_t table = uint8_t(std::clamp<int>(mix, 1, 16) - 1);
    uint8_t code = 0;
    // Ternary bit P << 2 | S << 1 | D copies binary bit P << 1 | D, so the source never changes
    // the result.
    for (int i = 0; i < 8; ++i)
        if ((table >> ((((i >> 2) & 1) << 1) | (i & 1))) & 1) code |= uint8_t(1 << i);
    return code;
}

uint32_t ternary(uint8_t code, uint32_t p, uint32_t s, uint32_t d)
{
    uint32_t r = 0;
    for (int i = 0; i < 8; ++i)
        if ((code >> i) & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    return r & 0xFFFFFF;
}

uint32_t overWhite(uint32_t premultiplied)
{
    const uint32_t a = premultiplied >> 24, white = 255 - a;
    const uint32_t r = (premultiplied >> 16) & 0xFF, g = (premultiplied >> 8) & 0xFF, b = premultiplied & 0xFF;
    return (std::min(255u, r + white) << 16) | (std::min(255u, g + white) << 8) | std::min(255u, b + white);
}

}  // namespace formats
