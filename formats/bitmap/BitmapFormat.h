#pragma once
// The numbers of the bitmap format as its headers store them: compression
// kinds and header sizes. The reader, the DIBs of other formats and the test
// builders all name them from here.
#include <cstddef>
#include <cstdint>

namespace formats {

// biCompression of a Windows header.
inline constexpr uint32_t kBiRgb = 0;
inline constexpr uint32_t kBiRle8 = 1;
inline constexpr uint32_t kBiRle4 = 2;
inline constexpr uint32_t kBiBitfields = 3;
inline constexpr uint32_t kBiJpeg = 4;
inline constexpr uint32_t kBiPng = 5;
inline constexpr uint32_t kBiAlphaBitfields = 6;
// What an OS/2 2.x header stores for its own codings in the same field.
inline constexpr uint32_t kOs2Huffman1D = 3;
inline constexpr uint32_t kOs2Rle24 = 4;
// How the reader tells those apart from the Windows meanings of 3 and 4
// (DibLayout::compression).
inline constexpr uint32_t kDibHuffman1D = 0x100 | kOs2Huffman1D;
inline constexpr uint32_t kDibRle24 = 0x100 | kOs2Rle24;

// The file header before the info header of a .bmp file.
inline constexpr size_t kFileHeaderBytes = 14;
// The info header's sizes. An OS/2 2.x header has 64 bytes, or fewer down to
// 16 when its writer leaves out the fields after the last one it sets.
inline constexpr uint32_t kCoreHeaderBytes = 12;    // OS/2 1.x: 16-bit sizes, 3-byte colours
inline constexpr uint32_t kOs2ShortHeaderBytes = 16;
inline constexpr uint32_t kInfoHeaderBytes = 40;    // bit masks, if any, after it
inline constexpr uint32_t kV2HeaderBytes = 52;      // RGB masks inside
inline constexpr uint32_t kV3HeaderBytes = 56;      // RGBA masks inside
inline constexpr uint32_t kOs2HeaderBytes = 64;
inline constexpr uint32_t kV4HeaderBytes = 108;     // colour space
inline constexpr uint32_t kV5HeaderBytes = 124;     // colour profile

// bV5CSType of a profile stored in the file, 'MBED'.
inline constexpr uint32_t kProfileEmbedded = 0x4D424544;

}  // namespace formats
