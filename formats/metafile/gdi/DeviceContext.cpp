// The device context: mapping, saved states, selected objects and what they become on the device.
#include "formats/metafile/gdi/DeviceContext.h"

#include <algorithm>
#include <cmath>

#include "formats/metafile/gdi/DeviceContextHelpers.h"
#include "formats/text/SymbolFonts.h"

namespace formats::detail {

namespace {

// A clip may hold this many rectangles, and this many more for each row of
// the destination: a circle takes one a row, text a few.
constexpr size_t kClipRects = 4096;
// Combined in the constructor: a destination 1000 rows high allows 4096 + 16 × 1000 = 20096
// rectangles.
constexpr size_t kClipRectsPerRow = 16;
// saveDc drops any save past this depth.
constexpr size_t kMaxSavedStates = 1024;
// Pixels the DIBs of a file may decode to in all: a fixed part, enough for a
// screenshot in RLE, and a part that grows with the file. A DIB past it is
// not shown.
constexpr uint64_t kPixelAllowance = 8 << 20;
// Example: a 1 MiB file gets 8 Mi + 4 × 1 Mi = 12582912 pixels.
constexpr uint64_t kPixelsPerFileByte = 4;
// Pixels flood fills may reach in all: a page of 8192 x 8192 pixels, and
// more for a larger file. A fill past it is not drawn.
constexpr uint64_t kFloodAllowance = 64 << 20;
// Example: a 1 MiB file may flood 64 Mi + 64 Mi pixels.
constexpr uint64_t kFloodPixelsPerFileByte = 64;

double length(PointF v) { return std::hypot(v.x, v.y); }

}  // namespace

// ---- mapping --------------------------------------------------------------

DeviceContext::DeviceContext(const Metafile& metafile, Canvas& canvas, const RectF& dest, PlaybackStats* stats)
    : metafile_(metafile), canvas_(canvas), stats_(stats), dest_(dest)
{
    const MetafileHeader& h = metafile.header();
    double frameWidth = double(h.right) - h.left;
    double frameHeight = double(h.bottom) - h.top;
    // Micrometres per reference pixel, divided by 10, give hundredths of a millimetre. The
    // header's frame, in those units, is then stretched onto dest, with its left-top corner
    // landing on dest's.
    if (metafile.enhanced()) {
        // Reference pixels -> 0.01 mm -> destination.
        double umX = double(h.deviceMicronsX) / h.devicePixelsX;
        double umY = double(h.deviceMicronsY) / h.devicePixelsY;
        // A frame of zero width or height gives scale 0 on that axis instead of a division by
        // zero.
        double sx = frameWidth != 0 ? dest.width() / frameWidth : 0;
        double sy = frameHeight != 0 ? dest.height() / frameHeight : 0;
        referenceToDest_ = {umX / 10 * sx, 0, 0, umY / 10 * sy, dest.left - h.left * sx, dest.top - h.top * sy};
        // A non-finite scale, such as one from a header with zero device pixels, puts everything
        // on dest's corner.
        if (!referenceToDest_.finite()) referenceToDest_ = {0, 0, 0, 0, dest.left, dest.top};
    } else {
        // Old-style files have no viewport: the header's bounds become the window, which
        // mappingChanged stretches over dest.
        state.mapMode = MM_ANISOTROPIC;
        state.windowOrg = {double(h.left), double(h.top)};
        state.windowExt = {frameWidth, frameHeight};
    }
    // 12 destination pixels per unit of metafile.height(). Example: 300 units drawn on 600 pixels
    // gives 24.
    if (metafile.height() != 0) defaultFontPixels_ = 12 * std::abs(dest.height() / metafile.height());
    RectF d = normalized(dest);
    // Non-finite edges become 0 and the rest are held to ±1e8, so the int32 casts stay in range.
    // The box is rounded outward.
    auto edge = [](double v) { return std::isfinite(v) ? std::clamp(v, -1e8, 1e8) : 0.0; };
    universe_ = {int32_t(std::floor(edge(d.left))), int32_t(std::floor(edge(d.top))), int32_t(std::ceil(edge(d.right))),
                 int32_t(std::ceil(edge(d.bottom)))};
    pixelAllowance_ = kPixelAllowance + kPixelsPerFileByte * metafile.bytes().size();
    floodAllowance_ = kFloodAllowance + kFloodPixelsPerFileByte * metafile.bytes().size();
    // Rows are capped at 65536, so the limit stays bounded even for a huge destination.
    maxClipRects_ = kClipRects + kClipRectsPerRow * size_t(std::min<int64_t>(universe_.bottom - universe_.top, 1 << 16));
    // toDevice_ has to be set before any record draws.
    mappingChanged();
}

void DeviceContext::mappingChanged()
{
    // Old-style files map the window straight onto dest, with no viewport or world transform.
    if (!metafile_.enhanced()) {
        double sx = state.windowExt.x != 0 ? dest_.width() / state.windowExt.x : 0;
        double sy = state.windowExt.y != 0 ? dest_.height() / state.windowExt.y : 0;
        // Isotropic mode keeps the smaller scale on both axes, each with its own sign. Example: sx
        // 2 and sy -3 give 2 and -2.
        if (state.mapMode == MM_ISOTROPIC) {
            double m = std::min(std::abs(sx), std::abs(sy));
            sx = std::copysign(m, sx);
            sy = std::copysign(m, sy);
        }
        toDevice_ = {sx, 0, 0, sy, dest_.left - state.windowOrg.x * sx, dest_.top - state.windowOrg.y * sy};
    } else {
        double sx = state.windowExt.x != 0 ? state.viewportExt.x / state.windowExt.x : 0;
        double sy = state.windowExt.y != 0 ? state.viewportExt.y / state.windowExt.y : 0;
        if (state.mapMode == MM_ISOTROPIC) {
            // Equal physical size along both axes on the reference device.
            const MetafileHeader& h = metafile_.header();
            double pxPerUmX = double(h.devicePixelsX) / h.deviceMicronsX;
            double pxPerUmY = double(h.devicePixelsY) / h.deviceMicronsY;
            // Example: with 4 and 2 pixels per micrometre and sx = sy = 8, the physical scales are
            // 2 and 4. m is 2, so sx stays 8 and sy becomes 4.
            double m = std::min(std::abs(sx) / pxPerUmX, std::abs(sy) / pxPerUmY);
            sx = std::copysign(m * pxPerUmX, sx);
            sy = std::copysign(m * pxPerUmY, sy);
        }
        Affine page{sx, 0, 0, sy, state.viewportOrg.x - state.windowOrg.x * sx, state.viewportOrg.y - state.windowOrg.y * sy};
        // The world transform applies first, then window to viewport, then reference pixels to
        // dest.
        toDevice_ = state.world.then(page).then(referenceToDest_);
    }
    // A non-finite mapping collapses to dest's corner, so no NaN reaches drawing.
    if (!toDevice_.finite()) toDevice_ = {0, 0, 0, 0, dest_.left, dest_.top};
}

// The device length of one logical unit along x, rotation and shear included. Pen widths, dash
// lengths and font widths scale by it.
double DeviceContext::xScale() const { return length(toDevice_.mapVector({1, 0})); }
double DeviceContext::yScale() const { return length(toDevice_.mapVector({0, 1})); }

void DeviceContext::setMapMode(int mode)
{
    // Modes outside the range are ignored and the mapping stays as it was.
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC) return;
    state.mapMode = mode;
    if (metafile_.enhanced() && mode < MM_ISOTROPIC) {
        // The fixed modes as extents, so that a later switch to an
        // anisotropic mode starts from them as the platform's does.
        const MetafileHeader& h = metafile_.header();
        // Reference pixels per millimetre. Example: 1000 pixels over 250000 micrometres gives 4,
        // so MM_HIMETRIC gives 0.04 pixels per unit.
        double pxPerMmX = double(h.devicePixelsX) * 1000 / h.deviceMicronsX;
        double pxPerMmY = double(h.devicePixelsY) * 1000 / h.deviceMicronsY;
        double mmPerUnit = 1;
        switch (mode) {
        case MM_LOMETRIC: mmPerUnit = 0.1; break;
        case MM_HIMETRIC: mmPerUnit = 0.01; break;
        case MM_LOENGLISH: mmPerUnit = 0.254; break;
        case MM_HIENGLISH: mmPerUnit = 0.0254; break;
        case MM_TWIPS: mmPerUnit = 25.4 / 1440; break;
        default: break;
        }
        state.windowExt = {1, 1};
        // The y extent is negated for the metric and English modes. MM_TEXT is one pixel per unit.
        state.viewportExt = mode == MM_TEXT ? PointF{1, 1} : PointF{pxPerMmX * mmPerUnit, -pxPerMmY * mmPerUnit};
    }
    mappingChanged();
}

void DeviceContext::setWindowOrg(PointF p)
{
    state.windowOrg = p;
    mappingChanged();
}

void DeviceContext::setWindowExt(PointF e)
{
    // A zero extent is ignored, so the previous extent is kept.
    if (e.x == 0 || e.y == 0) return;
    // Fixed modes in enhanced files keep the extents that setMapMode gave them.
    if (metafile_.enhanced() && state.mapMode < MM_ISOTROPIC) return;
    state.windowExt = e;
    mappingChanged();
}

void DeviceContext::setViewportOrg(PointF p)
{
    // Old-style files map the window straight onto dest, so their viewport origin is never stored.
    if (!metafile_.enhanced()) return;
    state.viewportOrg = p;
    mappingChanged();
}

void DeviceContext::setViewportExt(PointF e)
{
    // Only enhanced files in the isotropic or anisotropic mode take a viewport extent.
    if (!metafile_.enhanced() || e.x == 0 || e.y == 0 || state.mapMode < MM_ISOTROPIC) return;
    state.viewportExt = e;
    mappingChanged();
}

void DeviceContext::offsetWindowOrg(PointF d)
{
    // Goes through the setter so that the mapping is recomputed.
    setWindowOrg({state.windowOrg.x + d.x, state.windowOrg.y + d.y});
}

void DeviceContext::offsetViewportOrg(PointF d)
{
    setViewportOrg({state.viewportOrg.x + d.x, state.viewportOrg.y + d.y});
}

void DeviceContext::scaleWindowExt(double xNum, double xDenom, double yNum, double yDenom)
{
    // A zero denominator is ignored. A zero numerator gives a zero extent, which setWindowExt then
    // ignores.
    if (xDenom == 0 || yDenom == 0) return;
    setWindowExt({state.windowExt.x * xNum / xDenom, state.windowExt.y * yNum / yDenom});
}

void DeviceContext::scaleViewportExt(double xNum, double xDenom, double yNum, double yDenom)
{
    if (xDenom == 0 || yDenom == 0) return;
    setViewportExt({state.viewportExt.x * xNum / xDenom, state.viewportExt.y * yNum / yDenom});
}

void DeviceContext::setWorldTransform(const Affine& world)
{
    // A non-finite transform is ignored and the previous one stays.
    if (!world.finite()) return;
    state.world = world;
    mappingChanged();
}

void DeviceContext::modifyWorldTransform(const Affine& xform, uint32_t mode)
{
    Affine next;
    // 1 resets to identity, 2 applies xform before the current world transform, 3 applies it
    // after, and 4 replaces it. Other modes change nothing.
    switch (mode) {
    case 1: next = Affine{}; break;
    case 2: next = xform.then(state.world); break;
    case 3: next = state.world.then(xform); break;
    case 4: next = xform; break;
    default: return;
    }
    setWorldTransform(next);
}

RectF DeviceContext::deviceRect(RectF logical) const
{
    // Only two opposite corners are mapped, then normalized. Under rotation the result spans just
    // those two points.
    PointF a = toDevice_.map({logical.left, logical.top});
    PointF b = toDevice_.map({logical.right, logical.bottom});
    return normalized({a.x, a.y, b.x, b.y});
}

// ---- the values of state records ---------------------------------------------

void DeviceContext::setPolyFillMode(uint32_t mode) { state.fillRule = mode == 2 ? FillRule::Winding : FillRule::Alternate; }

void DeviceContext::setRop2(uint32_t mode)
{
    // Values outside 1 to 16 keep the current mode.
    if (mode >= 1 && mode <= 16) state.rop2 = mode;
}

void DeviceContext::setTextColor(uint32_t colorRef) { state.textColor = colorFromRef(colorRef); }

void DeviceContext::setBkColor(uint32_t colorRef) { state.bkColor = colorFromRef(colorRef); }

// 2 means clockwise; any other value means counterclockwise.
void DeviceContext::setArcDirection(uint32_t direction) { state.arcClockwise = direction == 2; }

// ---- saved states and objects --------------------------------------------

void DeviceContext::saveDc()
{
    // Deeper than any drawing nests: a file of nothing but saves stays small.
    if (saved_.size() < kMaxSavedStates) saved_.push_back(state);
}

void DeviceContext::restoreDc(int which)
{
    int64_t depth = int64_t(saved_.size());
    // Negative values count back from the newest save; positive values are 1-based from the
    // oldest. Example: with three saved, -1 and 3 both pick saved_[2], and 1 picks saved_[0].
    int64_t target = which < 0 ? depth + which : int64_t(which) - 1;
    if (which == 0 || target < 0 || target >= depth) return;
    // The chosen state and every state above it leave the stack. The mapping is then recomputed
    // from the restored extents.
    state = std::move(saved_[size_t(target)]);
    saved_.resize(size_t(target));
    mappingChanged();
}

void DeviceContext::select(const GdiObject& object)
{
    // Only pens, brushes and fonts change the state; other kinds of object are ignored.
    switch (object.kind) {
    case GdiObject::PenObject: state.pen = object.pen; break;
    case GdiObject::BrushObject: state.brush = object.brush; break;
    case GdiObject::FontObject: state.font = object.font; break;
    default: break;
    }
}

void DeviceContext::selectStock(uint32_t index)
{
    // Indices 0 to 4 are solid brushes from white to black, 5 a null brush, 6 and 7 white and
    // black pens, 8 a null pen. 10 to 14, 16 and 17 give a default font, and 18 and 19 a default
    // brush and pen. Any other index, such as 9 or 15, changes nothing.
    static constexpr uint32_t kBrushes[5] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
    if (index <= 4) {
        state.brush = LogBrush{BS_SOLID, kBrushes[index], 0, nullptr};
    } else if (index == 5) {
        state.brush = LogBrush{BS_NULL, 0, 0, nullptr};
    } else if (index == 6 || index == 7) {
        state.pen = LogPen{PS_SOLID, 0, index == 6 ? 0xFFFFFFu : 0u, false, nullptr, nullptr};
    } else if (index == 8) {
        state.pen = LogPen{PS_NULL, 0, 0, false, nullptr, nullptr};
    } else if ((index >= 10 && index <= 14) || index == 16 || index == 17) {
        state.font = LogFont{};
    } else if (index == 18) {
        state.brush = LogBrush{};
    } else if (index == 19) {
        state.pen = LogPen{};
    }
}

// ---- device styles --------------------------------------------------------

Pen DeviceContext::devicePen() const
{
    Pen p;
    p.color = state.pen.color;
    // The low four bits hold the dash style; the 0x10000 bit marks a geometric pen.
    uint32_t style = state.pen.style & 0xF;
    bool geometric = (state.pen.style & 0xF0000) == 0x10000;
    // Extended pens that are not geometric get width 0. Every other pen takes its logical width
    // times xScale.
    p.width = state.pen.extended && !geometric ? 0 : state.pen.width * xScale();
    switch (style) {
    case PS_NULL: p.style = Pen::None; break;
    case PS_DASH: p.style = Pen::Dash; break;
    // User and alternate styles start as dotted; for extended pens the dashes below replace the
    // dots.
    case PS_DOT:
    case PS_USERSTYLE:
    case PS_ALTERNATE: p.style = Pen::Dot; break;
    case PS_DASHDOT: p.style = Pen::DashDot; break;
    case PS_DASHDOTDOT: p.style = Pen::DashDotDot; break;
    default: p.style = Pen::Solid; break;
    }
    // Plain pens are styled only while they are one pixel wide.
    if (!state.pen.extended && p.width > 1 && p.style != Pen::None) p.style = Pen::Solid;
    // End cap bits here and join bits below; both default to round when unset.
    switch (state.pen.style & 0xF00) {
    case 0x100: p.cap = Pen::SquareCap; break;
    case 0x200: p.cap = Pen::FlatCap; break;
    default: p.cap = Pen::RoundCap; break;
    }
    switch (state.pen.style & 0xF000) {
    case 0x1000: p.join = Pen::BevelJoin; break;
    case 0x2000: p.join = Pen::MiterJoin; break;
    default: p.join = Pen::RoundJoin; break;
    }
    if (state.pen.extended && p.style != Pen::None) {
        // Every other pixel; or the file's own dashes, in logical units for
        // a geometric pen and in pixels for a cosmetic one, given to the
        // canvas in pen widths.
        if (style == PS_ALTERNATE) p.dashes = {1, 1};
        if (style == PS_USERSTYLE && state.pen.styleEntries) {
            // Geometric entries are scaled to pixels and then divided by the pen width. Example:
            // xScale 2, width 4 and an entry of 3 give 1.5 widths. A pattern that is all zero is
            // cleared.
            double unit = geometric ? xScale() / std::max(1.0, p.width) : 1;
            for (double entry : *state.pen.styleEntries) p.dashes.push_back(std::max(0.0, entry) * unit);
            if (std::all_of(p.dashes.begin(), p.dashes.end(), [](double d) { return d <= 0; })) p.dashes.clear();
        }
        // A pen carries a brush only for hatched or pattern fills; other pens draw with their
        // colour.
        if (state.pen.brush && (state.pen.brush->style == BS_HATCHED || state.pen.brush->pattern))
            p.brush = std::make_shared<const Brush>(deviceBrush(*state.pen.brush));
    }
    return p;
}

Brush DeviceContext::deviceBrush(const LogBrush& brush) const
{
    Brush b;
    b.color = brush.color;
    // Background and opacity are read from the state when the device brush is made, not when the
    // brush was selected.
    b.background = state.bkColor;
    b.opaque = state.bkMode == OPAQUE;
    switch (brush.style) {
    case BS_NULL: b.style = Brush::Null; break;
    case BS_HATCHED:
        // Hatch indices above 5 fall back to a solid fill in the brush colour.
        b.style = brush.hatch <= 5 ? Brush::Hatched : Brush::Solid;
        b.hatch = Brush::Hatch(brush.hatch <= 5 ? brush.hatch : 0);
        // Hatches lie on the device's pixels from its origin, the brush
        // origin the platform starts with, however the drawing turns.
        b.origin = {0, 0};
        break;
    case BS_PATTERN:
    case BS_DIBPATTERN:
    case BS_DIBPATTERNPT:
        if (brush.pattern) {
            b.style = Brush::Pattern;
            b.pattern = brush.monochrome ? colouredPattern(brush.pattern) : brush.pattern;
            // Patterns start at the top-left of the destination's integer box.
            b.origin = {double(universe_.left), double(universe_.top)};
        } else {
            // A pattern style with no pattern fills solid.
            b.style = Brush::Solid;
        }
        break;
    default: b.style = Brush::Solid; break;
    }
    return b;
}

Font DeviceContext::deviceFont() const
{
    Font f;
    f.face = state.font.face;
    // A height of 0 picks the default size, negated. Other heights keep their sign and are scaled
    // by yScale.
    f.height = state.font.height == 0 ? -defaultFontPixels_ : state.font.height * yScale();
    f.width = std::abs(double(state.font.width)) * xScale();
    // A weight of 0 means 400; other weights are held to 1 to 1000.
    f.weight = state.font.weight == 0 ? 400 : std::clamp(state.font.weight, 1, 1000);
    f.italic = state.font.italic;
    f.underline = state.font.underline;
    f.strikeOut = state.font.strikeOut;
    // Escapement is in tenths of a degree: 900 gives 90.
    f.angle = state.font.escapement / 10.0;
    f.pitchAndFamily = state.font.pitchAndFamily;
    return f;
}

}  // namespace formats::detail
