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

// A premultiplied 0xAARRGGBB pixel as the raster operations see it: its
// colour over white, as 0x00RRGGBB.
uint32_t overWhite(uint32_t premultiplied);

}  // namespace formats
