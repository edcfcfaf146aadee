#pragma once
// What the files of the EMF+ player share: the bounds-checked reader of a
// record's data, the player's state and small helpers of colour and geometry.
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "formats/ByteReader.h"
#include "formats/metafile/emfplus/EmfPlusConstants.h"
#include "formats/metafile/emfplus/EmfPlusPlayer.h"
#include "formats/metafile/gdi/Region.h"

namespace formats::detail {

namespace emfplus {

constexpr double kPi = std::numbers::pi;

// A 32-bit float by its bits; 0 for infinities and NaN.
inline double finiteFloat(uint32_t bits)
{
    float v = std::bit_cast<float>(bits);
    return std::isfinite(v) ? double(v) : 0.0;
}

// Bounds-checked reading of one record's data.
struct Data {
    std::span<const uint8_t> b;
    bool has(size_t at, uint64_t n) const { return rangeFits(b.size(), at, n); }
    uint16_t u16(size_t at) const { return le16(b.data() + at); }
    int16_t i16(size_t at) const { return int16_t(le16(b.data() + at)); }
    uint32_t u32(size_t at) const { return le32(b.data() + at); }
    int32_t i32(size_t at) const { return int32_t(le32(b.data() + at)); }
    double f(size_t at) const { return finiteFloat(le32(b.data() + at)); }
    RectF rectF(size_t at) const { return {f(at), f(at + 4), f(at) + f(at + 8), f(at + 4) + f(at + 12)}; }
    RectF rect16(size_t at) const
    {
        double x = i16(at), y = i16(at + 2);
        return {x, y, x + i16(at + 4), y + i16(at + 6)};
    }
    Affine matrix(size_t at) const { return {f(at), f(at + 4), f(at + 8), f(at + 12), f(at + 16), f(at + 20)}; }
    std::span<const uint8_t> from(size_t at) const { return b.subspan(std::min(at, b.size())); }
};

// The pixels a box of device coordinates touches, within a billion of the origin.
inline IntRect coveringPixels(double left, double top, double right, double bottom)
{
    auto edge = [](double v) { return int32_t(std::clamp(v, -1e9, 1e9)); };
    return {edge(std::floor(left)), edge(std::floor(top)), edge(std::ceil(right)), edge(std::ceil(bottom))};
}

// The colour of an EMF+ ARGB value, and its opacity.
inline uint32_t rgbOf(uint32_t argb) { return argb & 0xFFFFFF; }
inline uint8_t alphaOf(uint32_t argb) { return uint8_t(argb >> 24); }

inline Brush solid(uint32_t argb)
{
    Brush b;
    b.color = rgbOf(argb);
    b.alpha = alphaOf(argb);
    return b;
}

inline Path transformed(const Path& p, const Affine& m)
{
    Path out;
    out.verbs = p.verbs;
    out.points.reserve(p.points.size());
    for (PointF q : p.points) out.points.push_back(m.map(q));
    return out;
}

}  // namespace emfplus

struct EmfPlusPlayer::State {
    Affine world;
    uint32_t pageUnit = emfplus::UnitTypeDisplay;  // pixels on the screens these files come from
    double pageScale = 1;
    std::optional<Region> clip;
    bool antialias = false;
    // SourceCopy: what is drawn replaces what is beneath, its opacity
    // included, which a screen without an alpha channel cannot keep.
    bool sourceCopy = false;
};

}  // namespace formats::detail
