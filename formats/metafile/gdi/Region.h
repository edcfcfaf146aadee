#pragma once
// Sets of whole device pixels, kept as the platform keeps its clipping
// regions: bands of rows, top to bottom, each a run of disjoint spans left to
// right, and no two neighbouring bands alike. A region is a value over shared
// rectangles that never change, so copying or moving one costs the same
// whatever it holds; building one is bounded by the rectangles it may hold.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "formats/metafile/Canvas.h"

namespace formats {

struct IntRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    bool empty() const { return left >= right || top >= bottom; }
    IntRect intersected(const IntRect& o) const
    {
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    }
};

class Region {
public:
    Region() = default;  // no pixels
    explicit Region(IntRect r);

    enum class Op : uint8_t { And, Or, Xor, Diff };
    // Each of these gives nothing when the result would hold more than
    // `maxRects` rectangles.
    static std::optional<Region> combine(const Region& a, const Region& b, Op op, size_t maxRects);
    // The union of any rectangles.
    static std::optional<Region> fromRects(std::span<const IntRect> rects, size_t maxRects);
    // The pixels of `bounds` whose centres lie inside the path by `rule`,
    // every figure taken as closed. Costs the rows of `bounds` the path's box
    // spans, unless the path is a rectangle (see isRectangle).
    static std::optional<Region> fromPath(const Path& path, FillRule rule, IntRect bounds, size_t maxRects);
    // True for a path of one rectangle with its sides along the axes (a move
    // and three lines, closed or not): its pixels are found at once.
    static bool isRectangle(const Path& path);

    // Moved by whole pixels, without touching the rectangles.
    Region translated(int32_t dx, int32_t dy) const;

    bool empty() const { return size() == 0; }
    size_t size() const { return data_ ? data_->rects.size() : 0; }
    IntRect rect(size_t i) const { return moved(data_->rects[i]); }
    IntRect bounds() const { return data_ ? moved(data_->bounds) : IntRect{}; }
    // The same rectangles at the same place: the region was copied, not rebuilt.
    bool sameAs(const Region& other) const
    {
        return data_ == other.data_ && (empty() || (dx_ == other.dx_ && dy_ == other.dy_));
    }

private:
    struct Data {
        std::vector<IntRect> rects;
        IntRect bounds;
    };
    explicit Region(std::vector<IntRect>&& rects);
    IntRect moved(IntRect r) const { return {r.left + dx_, r.top + dy_, r.right + dx_, r.bottom + dy_}; }
    std::shared_ptr<const Data> data_;
    int32_t dx_ = 0, dy_ = 0;
};

}  // namespace formats
