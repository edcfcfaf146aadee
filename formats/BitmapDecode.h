#pragma once
// What the stages of the bitmap reader share: the info header as they read
// it, the colour table, and the decoders of the bits after them
// (BitmapHeader.cpp, BitmapRows.cpp, BitmapRle.cpp). Internal to the reader.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/Bitmap.h"

namespace formats::bitmap {

inline constexpr uint32_t kBiRgb = 0;
inline constexpr uint32_t kBiRle8 = 1;
inline constexpr uint32_t kBiRle4 = 2;
inline constexpr uint32_t kBiBitfields = 3;
inline constexpr uint32_t kBiAlphaBitfields = 6;

inline constexpr uint32_t kOpaque = 0xFF000000u;
inline constexpr uint32_t kBlack = 0xFF000000u;

// A picture decoded whole holds at most 2^28 pixels (1 GiB); decoded into a
// reduced form (ShrinkSink, RegionSink) it may be larger, as long as one row
// of it fits kMaxRowPixels.
inline constexpr uint64_t kMaxPixels = uint64_t(1) << 28;
inline constexpr uint64_t kMaxRowPixels = uint64_t(1) << 26;
inline constexpr uint64_t kMaxRows = uint64_t(1) << 31;

// The info header in any of its forms, with what we derive from it.
struct Header {
    uint32_t size = 0;
    int width = 0;
    int rows = 0;               // rows to decode
    bool topDown = false;
    int bitCount = 0;
    uint32_t compression = kBiRgb;
    std::array<uint32_t, 4> masks{};  // red, green, blue, alpha; with bitfields only
    size_t tableOffset = 0;     // header plus the masks that follow a 40-byte header
    uint64_t tableEntries = 0;  // colour-table entries the DIB stores
    size_t entrySize = 4;
    uint64_t stride = 0;        // bytes per stored row, padded to 32 bits

    uint64_t tableEnd() const { return tableOffset + tableEntries * entrySize; }
};

// Reads and checks the info header that `info` starts with.
Result<Header> parseHeader(std::span<const uint8_t> info, const DibOptions& options);

using Palette = std::array<uint32_t, 256>;

// The colour table as far as `info` holds it; the entries past it are black.
void readPalette(const Header& h, std::span<const uint8_t> info, Palette& pal);

// Plain bits, and bit fields, from `bitsAt` in the source.
Result<PictureSize> decodeUncompressed(const Header& h, std::span<const uint8_t> info, ByteSource& source,
                                       uint64_t bitsAt, const DibOptions& options, RowSink& img);

// An RLE8 or RLE4 stream.
Result<PictureSize> decodeRle(const Header& h, std::span<const uint8_t> info, std::span<const uint8_t> bits,
                              RowSink& sink);

}  // namespace formats::bitmap
