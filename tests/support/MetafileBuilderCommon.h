#pragma once
// What the metafile builders share: lists of points, and colours and floats
// as the files store them.
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

namespace testsupport {

using Points = std::vector<std::pair<int, int>>;

namespace detail {

// 0xRRGGBB as a COLORREF, 0x00BBGGRR.
inline uint32_t colorRef(uint32_t rgb) { return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF); }

inline uint32_t f32(float f) { return std::bit_cast<uint32_t>(f); }

}  // namespace detail

}  // namespace testsupport
