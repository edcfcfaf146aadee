// The geometry of EMF+ records, and filling and stroking it onto the device.
#include <algorithm>
#include <cmath>

#include "formats/EmfPlusData.h"
#include "formats/Region.h"

namespace formats::detail {

using namespace emfplus;

// Relative points are offsets from the previous point, starting at 0,0; compressed points are two
// 16-bit integers, four bytes a point; otherwise two floats, eight bytes a point. On failure out
// may already hold some points.
bool EmfPlusPlayer::points(std::span<const uint8_t> bytes, size_t at, uint32_t count, uint16_t flags,
                           std::vector<PointF>& out) const
{
    Data d{bytes};
    out.clear();
    if (flags & kRelative) {
        // Each coordinate one byte (7 bits) or two (15 bits), from the point before.
        double x = 0, y = 0;
        auto next = [&](double& v) {
            if (!d.has(at, 1)) return false;
            uint8_t b0 = d.b[at];
            if (b0 & 0x80) {
                if (!d.has(at, 2)) return false;
                // Example: bytes 0xC0 0x00 give 0x4000, which the sign bit turns into -16384; a
                // single byte 0x7F gives -1.
                int v15 = ((b0 & 0x7F) << 8) | d.b[at + 1];
                if (v15 & 0x4000) v15 -= 0x8000;
                v += v15;
                at += 2;
            } else {
                int v7 = b0 & 0x7F;
                if (v7 & 0x40) v7 -= 0x80;
                v += v7;
                at += 1;
            }
            return true;
        };
        // Every relative point takes at least two bytes, so a count above the byte size is refused
        // before reading.
        if (count > d.b.size()) return false;
        for (uint32_t k = 0; k < count; ++k) {
            if (!next(x) || !next(y)) return false;
            out.push_back({x, y});
        }
        return true;
    }
    bool small = flags & kCompressed;
    // The size is checked in 64 bits so a large count cannot wrap.
    if (!d.has(at, uint64_t(count) * (small ? 4 : 8))) return false;
    out.reserve(count);
    for (uint32_t k = 0; k < count; ++k) {
        size_t p = at + k * (small ? 4 : 8);
        out.push_back(small ? PointF{double(d.i16(p)), double(d.i16(p + 2))} : PointF{d.f(p), d.f(p + 4)});
    }
    return true;
}

bool EmfPlusPlayer::rects(std::span<const uint8_t> bytes, size_t at, uint32_t count, bool small,
                          std::vector<RectF>& out) const
{
    Data d{bytes};
    out.clear();
    // Compressed rectangles take 8 bytes, float rectangles 16.
    if (!d.has(at, uint64_t(count) * (small ? 8 : 16))) return false;
    for (uint32_t k = 0; k < count; ++k) out.push_back(small ? d.rect16(at + k * 8) : d.rectF(at + k * 16));
    return true;
}

std::optional<Region> EmfPlusPlayer::deviceRegion(const Path& worldPath, FillRule rule) const
{
    return Region::fromPath(transformed(worldPath, toDevice()), rule, dc_.universe(), dc_.maxClipRects());
}

void EmfPlusPlayer::fill(const Path& worldPath, const Brush& brush, FillRule rule)
{
    // Each path point costs one unit of the work budget; once it is spent nothing more is filled.
    if (worldPath.empty() || !spend(worldPath.points.size())) return;
    fillDevice(transformed(worldPath, toDevice()), brush, rule);
}

void EmfPlusPlayer::fillDevice(const Path& devicePath, const Brush& brush, FillRule rule)
{
    Pen none;
    none.style = Pen::None;
    dc_.canvas().drawPath(devicePath, none, brush, rule);
}

void EmfPlusPlayer::stroke(const Path& worldPath, const Pen& pen)
{
    if (worldPath.empty() || !spend(worldPath.points.size())) return;
    Brush none;
    none.style = Brush::Null;
    // A null brush, so only the pen draws.
    dc_.canvas().drawPath(transformed(worldPath, toDevice()), pen, none, FillRule::Winding);
}

}  // namespace formats::detail
