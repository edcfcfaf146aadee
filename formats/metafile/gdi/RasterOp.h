#pragma once
// The platform's raster operations on pixels: ternary ones of pattern,
// source and destination, and the binary mix modes of pen and destination.
#include <cstdint>

namespace formats {

// The ternary operation a mix mode is: the pen or brush as the pattern.
// Mixes outside 1 to 16 count as the nearest of them.
uint8_t ternaryOfMix(uint8_t mix);

// The ternary operation `code` on 0x00RRGGBB colours, bit by bit: bit
// (pattern << 2 | source << 1 | destination) of the code is the result.
uint32_t ternary(uint8_t code, uint32_t pattern, uint32_t source, uint32_t destination);

// Whether a ternary operation reads its source; one that does not is a mix
// mode of pattern and destination, the one mixOf gives.
inline bool readsSource(uint8_t code) { return ((code >> 2) ^ code) & 0x33; }
inline uint8_t mixOf(uint8_t code)
{
    // Bit (P << 1 | D) of the binary table is bit (P << 2 | D) of the ternary one.
    uint8_t table = uint8_t((code & 3) | ((code >> 2) & 12));
    return uint8_t(table + 1);
}

// A premultiplied 0xAARRGGBB pixel as the raster operations see it: its
// colour over white, as 0x00RRGGBB.
uint32_t overWhite(uint32_t premultiplied);

}  // namespace formats
