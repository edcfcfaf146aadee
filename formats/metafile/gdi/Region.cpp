/*
 * Builds regions of whole pixels and combines them, each result passing through a Builder that
 * takes one band of rows at a time, joins it to the band above when it starts there with equal
 * spans, and fails past the rectangle limit. combine sweeps both operands' bands together;
 * fromRects unites rectangles in pairs; fromPath samples each row's centre against the path's
 * edges.
 */
#include "formats/metafile/gdi/Region.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

namespace formats {

namespace {

// Coordinates and offsets stay within this, so that their sums fit.
constexpr int32_t kLimit = 1 << 28;

int32_t clampCoordinate(int64_t v) { return int32_t(std::clamp<int64_t>(v, -kLimit, kLimit)); }

struct Span {
    int32_t left, right;
};

// Builds the rectangles band by band, joining a band to the one above it
// when they meet and hold the same spans.
class Builder {
public:
    explicit Builder(size_t maxRects) : maxRects_(maxRects) {}

    // False once the region would hold too many rectangles.
    bool band(int32_t top, int32_t bottom, const std::vector<Span>& spans)
    {
        if (spans.empty() || top >= bottom) return true;
        // Joining needs the new band to start at the last one's bottom with as many spans, all
        // equal: rows 0 to 1 and 1 to 2, each holding 2 to 5, end as the one rectangle 2, 0, 5, 2.
        // Joining adds no rectangle, so it passes even at the limit.
        if (lastBottom_ == top && spans.size() == rects_.size() - lastBand_) {
            bool same = true;
            for (size_t i = 0; i < spans.size() && same; ++i) {
                const IntRect& r = rects_[lastBand_ + i];
                same = r.left == spans[i].left && r.right == spans[i].right;
            }
            if (same) {
                for (size_t i = lastBand_; i < rects_.size(); ++i) rects_[i].bottom = bottom;
                lastBottom_ = bottom;
                return true;
            }
        }
        if (rects_.size() + spans.size() > maxRects_) return false;
        lastBand_ = rects_.size();
        lastBottom_ = bottom;
        for (const Span& s : spans) rects_.push_back({s.left, top, s.right, bottom});
        return true;
    }
    std::vector<IntRect> take() { return std::move(rects_); }

private:
    size_t maxRects_;
    std::vector<IntRect> rects_;
    size_t lastBand_ = 0;
    int32_t lastBottom_ = INT32_MIN;
};

// Every op gives false when both inputs are false, so combineSpans closes any open span once both
// lists are passed.
bool apply(Region::Op op, bool a, bool b)
{
    switch (op) {
    case Region::Op::And: return a && b;
    case Region::Op::Or: return a || b;
    case Region::Op::Xor: return a != b;
    case Region::Op::Diff: return a && !b;
    }
    return false;
}

// One operand of a combination, read band by band.
struct Bands {
    // The region's rectangles must be in band order, each band's rectangles sharing top and
    // bottom, as Builder makes them; top and bottom read the band's first.
    const Region& region;
    size_t at = 0;  // first rectangle of the current band
    size_t end = 0;  // one past it

    explicit Bands(const Region& r) : region(r) { findEnd(); }
    bool done() const { return at >= region.size(); }
    int32_t top() const { return region.rect(at).top; }
    int32_t bottom() const { return region.rect(at).bottom; }
    void next()
    {
        at = end;
        findEnd();
    }
    void spans(std::vector<Span>& out) const
    {
        out.clear();
        for (size_t i = at; i < end; ++i) out.push_back({region.rect(i).left, region.rect(i).right});
    }

private:
    void findEnd()
    {
        end = at;
        while (end < region.size() && region.rect(end).top == region.rect(at).top) ++end;
    }
};

// Walks the boundaries of both sorted, disjoint lists left to right, the lower first, each
// toggling its list's inside state. Diff of 0 to 10 and 3 to 5 opens at 0, closes 0 to 3, opens at
// 5 and closes 5 to 10.
void combineSpans(const std::vector<Span>& a, const std::vector<Span>& b, Region::Op op, std::vector<Span>& out)
{
    out.clear();
    size_t i = 0, j = 0;  // boundaries passed: even ones open a span, odd ones close it
    bool inA = false, inB = false, open = false;
    int32_t start = 0;
    auto boundary = [](const std::vector<Span>& s, size_t k) {
        return k >= 2 * s.size() ? INT32_MAX : (k % 2 ? s[k / 2].right : s[k / 2].left);
    };
    while (i < 2 * a.size() || j < 2 * b.size()) {
        int32_t xa = boundary(a, i), xb = boundary(b, j), x = std::min(xa, xb);
        // Equal boundaries in both lists pass in one step, so Or of 0 to 5 and 5 to 8 stays the
        // one span 0 to 8, not two touching ones.
        if (xa == x) inA = ++i % 2;
        if (xb == x) inB = ++j % 2;
        bool in = apply(op, inA, inB);
        if (in && !open) {
            start = x;
            open = true;
        } else if (!in && open) {
            out.push_back({start, x});
            open = false;
        }
    }
}

// The corners of a path that isRectangle takes, as its left, top, right and bottom.
std::optional<std::array<double, 4>> rectangleOf(const Path& path)
{
    // Needs exactly four finite points; a rectangle of no width or height passes, and its pixels
    // come out empty.
    const auto& v = path.verbs;
    const bool shape = (v.size() == 4 || (v.size() == 5 && v[4] == Path::Close)) && v[0] == Path::Move &&
                       v[1] == Path::Line && v[2] == Path::Line && v[3] == Path::Line && path.points.size() == 4;
    if (!shape) return std::nullopt;
    const PointF* p = path.points.data();
    for (size_t k = 0; k < 4; ++k)
        if (!std::isfinite(p[k].x) || !std::isfinite(p[k].y)) return std::nullopt;
    // Across, down, back and up, or down, across, up and back.
    const bool across = p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x;
    const bool down = p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y;
    if (!across && !down) return std::nullopt;
    return std::array<double, 4>{std::min(p[0].x, p[2].x), std::min(p[0].y, p[2].y), std::max(p[0].x, p[2].x),
                                 std::max(p[0].y, p[2].y)};
}

}  // namespace

bool Region::isRectangle(const Path& path) { return rectangleOf(path).has_value(); }

Region::Region(IntRect r)
{
    r = {clampCoordinate(r.left), clampCoordinate(r.top), clampCoordinate(r.right), clampCoordinate(r.bottom)};
    if (!r.empty()) data_ = std::make_shared<const Data>(Data{{r}, r});
}

Region::Region(std::vector<IntRect>&& rects)
{
    if (rects.empty()) return;
    // rects must be in band order: the top comes from the first and the bottom from the last, and
    // only left and right are searched.
    IntRect b{rects.front().left, rects.front().top, rects.front().right, rects.back().bottom};
    for (const IntRect& r : rects) {
        b.left = std::min(b.left, r.left);
        b.right = std::max(b.right, r.right);
    }
    data_ = std::make_shared<const Data>(Data{std::move(rects), b});
}

Region Region::translated(int32_t dx, int32_t dy) const
{
    Region r = *this;
    r.dx_ = clampCoordinate(int64_t(dx_) + dx);
    r.dy_ = clampCoordinate(int64_t(dy_) + dy);
    return r;
}

std::optional<Region> Region::combine(const Region& a, const Region& b, Op op, size_t maxRects)
{
    Bands ba(a), bb(b);
    Builder out(maxRects);
    std::vector<Span> sa, sb, spans;
    const std::vector<Span> none;
    int32_t y = INT32_MIN;
    // y is the first row not yet emitted. Each step runs from the first row at or past y where
    // either operand has begun a band to the nearest start or end of a band: A over rows 0 to 10
    // and B over 5 to 8 give 0 to 5 with A alone, 5 to 8 with both, then 8 to 10 with A alone.
    while (!ba.done() || !bb.done()) {
        // The rows from `from` to `to` where neither operand changes.
        int32_t topA = ba.done() ? INT32_MAX : ba.top(), topB = bb.done() ? INT32_MAX : bb.top();
        int32_t from = std::max(y, std::min(topA, topB));
        // An operand whose current band starts after from takes no spans in this stretch, and that
        // start bounds the stretch instead.
        bool inA = topA <= from, inB = topB <= from;
        int32_t to = std::min(inA ? ba.bottom() : topA, inB ? bb.bottom() : topB);
        if (inA) ba.spans(sa);
        if (inB) bb.spans(sb);
        combineSpans(inA ? sa : none, inB ? sb : none, op, spans);
        if (!out.band(from, to, spans)) return std::nullopt;
        y = to;
        if (!ba.done() && ba.bottom() <= y) ba.next();
        if (!bb.done() && bb.bottom() <= y) bb.next();
    }
    return Region(out.take());
}

std::optional<Region> Region::fromRects(std::span<const IntRect> rects, size_t maxRects)
{
    // Pairs of pairs: each rectangle takes part in a logarithmic number of unions.
    std::vector<Region> parts;
    for (const IntRect& r : rects)
        if (!r.empty()) parts.emplace_back(r);
    if (parts.size() > maxRects) return std::nullopt;
    // Each round unites neighbours in pairs and carries an odd last one on, five parts becoming
    // three, two, then one; one union over the limit fails the whole call.
    while (parts.size() > 1) {
        std::vector<Region> next;
        for (size_t i = 0; i + 1 < parts.size(); i += 2) {
            auto joined = combine(parts[i], parts[i + 1], Op::Or, maxRects);
            if (!joined) return std::nullopt;
            next.push_back(std::move(*joined));
        }
        if (parts.size() % 2) next.push_back(std::move(parts.back()));
        parts = std::move(next);
    }
    return parts.empty() ? Region() : std::move(parts[0]);
}

std::optional<Region> Region::fromPath(const Path& path, FillRule rule, IntRect bounds, size_t maxRects)
{
    if (bounds.empty()) return Region();
    if (auto r = rectangleOf(path)) {
        // The pixels whose centres it covers, as the rows below find them.
        auto pixel = [](double v, int32_t low, int32_t high) {
            // The first pixel whose centre is at or past v, kept in bounds: sides 1.2 and 3.7 give
            // ceil(0.7) = 1 and ceil(3.2) = 4, pixels 1 to 3.
            return int32_t(std::clamp(std::ceil(v - 0.5), double(low), double(high)));
        };
        const IntRect pixels{pixel((*r)[0], bounds.left, bounds.right), pixel((*r)[1], bounds.top, bounds.bottom),
                             pixel((*r)[2], bounds.left, bounds.right), pixel((*r)[3], bounds.top, bounds.bottom)};
        if (pixels.empty()) return Region();
        if (maxRects == 0) return std::nullopt;
        return Region(pixels);
    }
    // Each segment stored top to bottom, dir +1 if it ran down and -1 if it ran up, the sign the
    // winding rule sums.
    struct Edge {
        double x0, y0, x1, y1;  // y0 < y1
        int dir;
    };
    std::vector<Edge> edges;
    edges.reserve(path.points.size());
    auto edge = [&](PointF a, PointF b) {
        if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return;
        // An edge holds row centres from its top up to but not including its bottom, so a
        // horizontal one holds none.
        if (a.y == b.y) return;
        if (a.y < b.y)
            edges.push_back({a.x, a.y, b.x, b.y, 1});
        else
            edges.push_back({b.x, b.y, a.x, a.y, -1});
    };
    // Figures closed and curves cut into lines.
    PointF start{}, at{};
    bool open = false;
    size_t i = 0;
    const auto& pts = path.points;
    // i walks the points as the verbs use them; a verb short of points adds no edge, and a short
    // cubic uses up the rest, so later moves, lines and cubics add none.
    for (Path::Verb verb : path.verbs) {
        switch (verb) {
        case Path::Move:
            if (i >= pts.size()) break;
            if (open) edge(at, start);
            start = at = pts[i++];
            open = true;
            break;
        case Path::Line:
            if (i >= pts.size()) break;
            edge(at, pts[i]);
            at = pts[i++];
            break;
        case Path::Cubic: {
            if (i + 2 >= pts.size()) {
                i = pts.size();
                break;
            }
            PointF c1 = pts[i], c2 = pts[i + 1], p = pts[i + 2];
            // reach, the control polygon's length, sets the pieces to ceil(sqrt(2 * reach)) within
            // 1 to 16: a reach of 50 gives 10 lines.
            double reach = std::hypot(c1.x - at.x, c1.y - at.y) + std::hypot(c2.x - c1.x, c2.y - c1.y) +
                           std::hypot(p.x - c2.x, p.y - c2.y);
            // A curve above or below every row crosses none of them, nor does its chord.
            double top = std::min({at.y, c1.y, c2.y, p.y}), bottom = std::max({at.y, c1.y, c2.y, p.y});
            bool seen = bottom >= bounds.top && top <= bounds.bottom;
            int pieces = seen && std::isfinite(reach) ? std::clamp(int(std::ceil(std::sqrt(2 * reach))), 1, 16) : 1;
            PointF from = at;
            for (int k = 1; k <= pieces; ++k) {
                double t = double(k) / pieces, u = 1 - t;
                PointF q{u * u * u * at.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * p.x,
                         u * u * u * at.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * p.y};
                edge(from, q);
                from = q;
            }
            at = p;
            i += 3;
            break;
        }
        case Path::Close:
            if (open) edge(at, start);
            at = start;
            open = false;
            break;
        }
    }
    if (open) edge(at, start);

    // Rows top to bottom, sampled at their centres.
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
    Builder out(maxRects);
    std::vector<const Edge*> active;
    struct Crossing {
        double x;
        int dir;
    };
    std::vector<Crossing> crossings;
    std::vector<Span> spans;
    size_t next = 0;
    int32_t y = bounds.top;
    // Edges enter the active list in order of top once it reaches the row's centre y + 0.5, and
    // leave once their bottom does.
    while (y < bounds.bottom) {
        double centre = y + 0.5;
        while (next < edges.size() && edges[next].y0 <= centre) active.push_back(&edges[next++]);
        std::erase_if(active, [&](const Edge* e) { return e->y1 <= centre; });
        // A row with no active edge emits no band; with no edge left the scan ends, and each jump
        // moves at least one row.
        if (active.empty()) {
            if (next == edges.size()) break;
            // Straight on to the first row the next edge reaches.
            double first = std::ceil(edges[next].y0 - 0.5);
            y = first >= bounds.bottom ? bounds.bottom : std::max(y + 1, int32_t(first));
            continue;
        }
        crossings.clear();
        for (const Edge* e : active)
            if (e->y0 <= centre) {
                double t = (centre - e->y0) / (e->y1 - e->y0);
                crossings.push_back({e->x0 + t * (e->x1 - e->x0), e->dir});
            }
        std::sort(crossings.begin(), crossings.end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
        // The pixels whose centres lie between two crossings.
        auto pixel = [&](double x) {
            return int32_t(std::clamp(std::ceil(x - 0.5), double(bounds.left), double(bounds.right)));
        };
        spans.clear();
        int winding = 0;
        // Under the winding rule a gap is inside while the sum of dir so far is non-zero,
        // otherwise after an even count of crossings: alternate crossings at 2.3, 5.6, 7.1 and 9.0
        // give the spans 2 to 6 and 7 to 9.
        for (size_t k = 0; k + 1 < crossings.size(); ++k) {
            winding += crossings[k].dir;
            bool inside = rule == FillRule::Winding ? winding != 0 : (k % 2) == 0;
            if (!inside) continue;
            int32_t left = pixel(crossings[k].x), right = pixel(crossings[k + 1].x);
            if (left >= right) continue;
            // Spans arrive left to right, so one touching or overlapping the last joins it,
            // keeping the band's spans disjoint.
            if (!spans.empty() && spans.back().right >= left)
                spans.back().right = std::max(spans.back().right, right);
            else
                spans.push_back({left, right});
        }
        if (!out.band(y, y + 1, spans)) return std::nullopt;
        ++y;
    }
    return Region(out.take());
}

}  // namespace formats
