// The device context: the clip, one region of device pixels.
#include "formats/metafile/gdi/DeviceContext.h"

#include <algorithm>
#include <cmath>

#include "formats/metafile/gdi/DeviceContextHelpers.h"

namespace formats::detail {

// ---- clipping -------------------------------------------------------------

Canvas& DeviceContext::canvas()
{
    // The clip reaches the canvas only when it differs from the one last handed over, compared by
    // sameAs. canvasClipKnown_ being false forces the first hand-over, and no clip on both sides
    // counts as the same.
    bool same = canvasClipKnown_ && (state.clip ? canvasClip_ && canvasClip_->sameAs(*state.clip) : !canvasClip_);
    if (!same) {
        canvasClipKnown_ = true;
        canvasClip_ = state.clip;
        // A null pointer lifts the canvas clip; canvasClip_ keeps a copy so the next call can
        // compare against it.
        canvas_.setClip(state.clip ? &*state.clip : nullptr);
    }
    return canvas_;
}

namespace {

// The platform's rounding of device coordinates: to nearest.
int32_t pixelOf(double v) { return std::isfinite(v) ? int32_t(std::clamp(std::round(v), -1e8, 1e8)) : 0; }

}  // namespace

// The corners are ordered before rounding, so a rectangle given right to left still yields left <=
// right; e.g. {10.6, 5, 2.4, 8} gives {2, 5, 11, 8}.
IntRect DeviceContext::devicePixels(RectF r) const
{
    r = normalized(r);
    return {pixelOf(r.left), pixelOf(r.top), pixelOf(r.right), pixelOf(r.bottom)};
}

// Mode values outside the five known ones leave the clip untouched, and RGN_COPY replaces the clip
// outright without combining.
void DeviceContext::combineClip(const Region& region, uint32_t mode)
{
    Region::Op op;
    switch (mode) {
    case RGN_AND: op = Region::Op::And; break;
    case RGN_OR: op = Region::Op::Or; break;
    case RGN_XOR: op = Region::Op::Xor; break;
    case RGN_DIFF: op = Region::Op::Diff; break;
    case RGN_COPY: state.clip = region; return;
    default: return;
    }
    // No clip is taken as the whole universe_, so an And against it yields the region itself,
    // limited to the universe.
    Region current = state.clip ? *state.clip : Region(universe_);
    if (current.sameAs(region)) {
        // The region that is the clip already, as files set it again and again.
        if (op == Region::Op::Xor || op == Region::Op::Diff) state.clip = Region();
        return;
    }
    // When there was no clip, current is the universe, so even this shortcut leaves an engaged
    // clip equal to universe_. E.g. bounds {0,0,100,100} anded with {-5,-5,200,200} counts as
    // contained and keeps the clip as it is.
    if (region.size() == 1) {
        // Records that change nothing, as clips to the frame mostly do, cost nothing.
        IntRect r = region.rect(0), b = current.bounds();
        bool contains = r.left <= b.left && r.top <= b.top && r.right >= b.right && r.bottom >= b.bottom;
        // Rectangles that only touch along an edge count as disjoint here.
        bool disjoint = r.right <= b.left || r.left >= b.right || r.bottom <= b.top || r.top >= b.bottom;
        if ((op == Region::Op::And && contains) || (op == Region::Op::Diff && disjoint)) {
            state.clip = std::move(current);
            return;
        }
    }
    // combine is given maxClipRects_ as a limit; when it yields nothing, the clip stays as it was.
    auto combined = Region::combine(current, region, op, maxClipRects_);
    if (combined) state.clip = std::move(*combined);
}

void DeviceContext::intersectClip(RectF logical) { combineClip(Region(devicePixels(deviceRect(logical))), RGN_AND); }

void DeviceContext::excludeClip(RectF logical) { combineClip(Region(devicePixels(deviceRect(logical))), RGN_DIFF); }

// The offset is a displacement, so mapVector applies the transform without its translation; with
// no clip there is nothing to move.
void DeviceContext::offsetClip(PointF logical)
{
    if (!state.clip) return;
    PointF d = toDevice_.mapVector(logical);
    state.clip = state.clip->translated(pixelOf(d.x), pixelOf(d.y));
}

// Rectangles map through referenceToDest_, not the logical-to-device transform. Pieces that fall
// outside universe_ are dropped.
void DeviceContext::selectClipRegion(std::span<const RectF> rects, uint32_t mode)
{
    std::vector<IntRect> pixels;
    pixels.reserve(std::min(rects.size(), maxClipRects_));
    for (const RectF& r : rects) {
        // Once the list would pass maxClipRects_ non-empty rectangles, the whole record is dropped
        // and the clip stays unchanged.
        if (pixels.size() >= maxClipRects_) return;
        PointF a = referenceToDest_.map({r.left, r.top});
        PointF b = referenceToDest_.map({r.right, r.bottom});
        IntRect p = devicePixels({a.x, a.y, b.x, b.y});
        p = p.intersected(universe_);
        if (!p.empty()) pixels.push_back(p);
    }
    auto region = Region::fromRects(pixels, maxClipRects_);
    if (region) combineClip(*region, mode);
}

// Ends the path bracket and turns the collected path into pixels with the current fill rule. The
// path is cleared even when no region results.
void DeviceContext::selectClipPath(uint32_t mode)
{
    inPath_ = false;
    auto region = Region::fromPath(path_, state.fillRule, universe_, maxClipRects_);
    if (region) combineClip(*region, mode);
    path_.clear();
}

// Same gathering as selectClipRegion, but through deviceRect; too many rectangles yield nullopt
// rather than a partial region.
std::optional<Region> DeviceContext::deviceRegion(std::span<const RectF> logical) const
{
    std::vector<IntRect> pixels;
    pixels.reserve(std::min(logical.size(), maxClipRects_));
    for (const RectF& r : logical) {
        if (pixels.size() >= maxClipRects_) return std::nullopt;
        IntRect p = devicePixels(deviceRect(r));
        p = p.intersected(universe_);
        if (!p.empty()) pixels.push_back(p);
    }
    return Region::fromRects(pixels, maxClipRects_);
}

}  // namespace formats::detail
