/*
 * Plays a metafile's drawing records onto a Canvas, keeping the device-context state they rely on:
 * the logical-to-device mapping, the selected pen, brush and font, the clip region, the path
 * bracket and a stack of saved states. Every mapping setter updates state and then calls
 * mappingChanged, which rebuilds toDevice_. Points are mapped through toDevice_ when a record
 * arrives, so a later mapping change does not move shapes already drawn. Shape calls build
 * device-space paths in scratch_ and pass them to emit, which adds them to path_ while a bracket
 * is open and draws them otherwise. Decoded bitmaps and gradient triangles all draw on one pixel
 * allowance sized by the file.
 */
#include "formats/DeviceContext.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "formats/Bitmap.h"
#include "formats/ByteReader.h"
#include "formats/Resample.h"
#include "formats/SymbolFonts.h"

namespace formats::detail {

namespace {

constexpr double kPi = std::numbers::pi;
// A clip may hold this many rectangles, and this many more for each row of
// the destination: a circle takes one a row, text a few.
constexpr size_t kClipRects = 4096;
constexpr size_t kClipRectsPerRow = 16;
constexpr size_t kMaxSavedStates = 1024;
// Pixels the DIBs of a file may decode to in all: a fixed part, enough for a
// screenshot in RLE, and a part that grows with the file. A DIB past it is
// not shown.
constexpr uint64_t kPixelAllowance = 8 << 20;
// For a 100000-byte file the allowance is 8388608 + 400000 pixels, shared by every DIB and
// gradient triangle the file draws.
constexpr uint64_t kPixelsPerFileByte = 4;

RectF normalized(RectF r)
{
    // Swaps edges so that left <= right and top <= bottom, since a mapping that mirrors an axis
    // delivers the corners the other way round.
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

bool intersectRects(const RectF& a, const RectF& b, RectF& out)
{
    // Writes the overlap even when it is empty. Rectangles that only touch share no area and give
    // false.
    out = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return out.left < out.right && out.top < out.bottom;
}

double length(PointF v) { return std::hypot(v.x, v.y); }

// noPen and noBrush let a single drawPath call draw a shape that is only filled or only stroked.
Pen noPen()
{
    Pen p;
    p.style = Pen::None;
    return p;
}

Brush noBrush()
{
    Brush b;
    b.style = Brush::Null;
    return b;
}

Brush solidBrush(uint32_t color)
{
    Brush b;
    b.color = color;
    return b;
}

}  // namespace

// ---- small helpers --------------------------------------------------------

Affine Affine::then(const Affine& n) const
{
    // With the six numbers read as x' = a x + c y + e and y' = b x + d y + f, the result applies
    // this transform first and n after it.
    return {n.a * a + n.c * b, n.b * a + n.d * b, n.a * c + n.c * d,
            n.b * c + n.d * d, n.a * e + n.c * f + n.e, n.b * e + n.d * f + n.f};
}

bool Affine::finite() const
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(e) &&
           std::isfinite(f);
}

std::optional<Affine> Affine::inverted() const
{
    double det = this->det();
    // A non-finite determinant, or one too small to divide by, leaves the transform without an
    // inverse.
    if (!std::isfinite(det) || std::abs(det) < 1e-300) return std::nullopt;
    Affine r{d / det, -b / det, -c / det, a / det, 0, 0};
    // The inverse's translation is minus the original translation, taken through the inverted
    // linear part.
    r.e = -(r.a * e + r.c * f);
    r.f = -(r.b * e + r.d * f);
    return r;
}

Path rectPath(const RectF& r)
{
    Path p;
    p.moveTo({r.left, r.top});
    p.lineTo({r.right, r.top});
    p.lineTo({r.right, r.bottom});
    p.lineTo({r.left, r.bottom});
    p.close();
    return p;
}

uint32_t colorFromRef(uint32_t ref)
{
    // A top byte of 1 picks one of the 16 standard palette entries by the low four bits. Otherwise
    // the low and third bytes swap places and the top byte is dropped, so 0x00FF8000 becomes
    // 0x000080FF.
    if ((ref >> 24) == 0x01) return kStandardPalette[ref & 0x0F];
    return ((ref & 0xFF) << 16) | (ref & 0xFF00) | ((ref >> 16) & 0xFF);
}

DibOptions recordDibOptions(uint32_t usage)
{
    DibOptions options;
    // Usage 1 sets paletteIndices, which makes the DIB's colour table be read as 16-bit indices
    // rather than as colours.
    options.paletteIndices = usage == 1;
    return options;
}

bool splitRecordDib(std::span<const uint8_t> dib, uint32_t usage, std::span<const uint8_t>& info,
                    std::span<const uint8_t>& bits)
{
    auto parts = splitPackedDib(dib, recordDibOptions(usage));
    // On failure, info and bits keep the values they came in with.
    if (!parts) return false;
    info = parts.value().info;
    bits = parts.value().bits;
    return true;
}

// ---- object tables --------------------------------------------------------

WmfObjectTable::WmfObjectTable(size_t expected) { slots_.reserve(std::min<size_t>(expected, 1024)); }

void WmfObjectTable::create(GdiObject object)
{
    // A slot freed by remove is reused before the table grows, so indices handed out earlier never
    // move.
    if (!free_.empty()) {
        uint32_t index = free_.top();
        free_.pop();
        slots_[index] = std::move(object);
        return;
    }
    slots_.push_back(std::move(object));
}

const GdiObject* WmfObjectTable::get(uint32_t index) const
{
    // Freed slots and slots never filled both read as absent.
    if (index >= slots_.size() || slots_[index].kind == GdiObject::Empty) return nullptr;
    return &slots_[index];
}

void WmfObjectTable::remove(uint32_t index)
{
    // An out-of-range or already empty index is ignored, so no slot enters free_ twice and is
    // later given to two objects.
    if (index >= slots_.size() || slots_[index].kind == GdiObject::Empty) return;
    slots_[index] = GdiObject{};
    free_.push(index);
}

void EmfObjectTable::create(uint32_t index, GdiObject object)
{
    // Slot 0 stands for the metafile itself.
    if (index == 0 || index >= handles_) return;
    // Any other index replaces whatever was stored there before.
    objects_[index] = std::move(object);
}

const GdiObject* EmfObjectTable::get(uint32_t index) const
{
    auto it = objects_.find(index);
    return it == objects_.end() ? nullptr : &it->second;
}

// ---- mapping --------------------------------------------------------------

DeviceContext::DeviceContext(const Metafile& metafile, Canvas& canvas, const RectF& dest, PlaybackStats* stats)
    : metafile_(metafile), canvas_(canvas), stats_(stats), dest_(dest)
{
    const MetafileHeader& h = metafile.header();
    // Subtracting as double keeps bounds that lie far apart from overflowing an integer.
    double frameWidth = double(h.right) - h.left;
    double frameHeight = double(h.bottom) - h.top;
    if (metafile.enhanced()) {
        // Reference pixels -> 0.01 mm -> destination.
        double umX = double(h.deviceMicronsX) / h.devicePixelsX;
        double umY = double(h.deviceMicronsY) / h.devicePixelsY;
        // sx and sy scale the frame bounds onto dest; a zero-sized frame gives 0 instead of
        // dividing by zero.
        double sx = frameWidth != 0 ? dest.width() / frameWidth : 0;
        double sy = frameHeight != 0 ? dest.height() / frameHeight : 0;
        // At 250 micrometres per reference pixel, one pixel is 25 units of 0.01 mm, so x maps to
        // 25 sx x plus the offset that puts the frame's left edge at dest.left.
        referenceToDest_ = {umX / 10 * sx, 0, 0, umY / 10 * sy, dest.left - h.left * sx, dest.top - h.top * sy};
        // A header with a zero device size makes this mapping non-finite, and every point then
        // lands on dest's top left instead.
        if (!referenceToDest_.finite()) referenceToDest_ = {0, 0, 0, 0, dest.left, dest.top};
    } else {
        // For a WMF the header bounds become an anisotropic window, which mappingChanged stretches
        // over dest.
        state.mapMode = MM_ANISOTROPIC;
        state.windowOrg = {double(h.left), double(h.top)};
        state.windowExt = {frameWidth, frameHeight};
    }
    // defaultFontPixels_ is the device height used for fonts whose logical height is 0: twelve
    // times dest's height per unit of the metafile's height.
    if (metafile.height() != 0) defaultFontPixels_ = 12 * std::abs(dest.height() / metafile.height());
    RectF d = normalized(dest);
    // Non-finite edges become 0 and the rest are clamped to plus or minus 1e8, so the int32 casts
    // stay in range; the universe is dest rounded outward to whole pixels.
    auto edge = [](double v) { return std::isfinite(v) ? std::clamp(v, -1e8, 1e8) : 0.0; };
    universe_ = {int32_t(std::floor(edge(d.left))), int32_t(std::floor(edge(d.top))), int32_t(std::ceil(edge(d.right))),
                 int32_t(std::ceil(edge(d.bottom)))};
    pixelAllowance_ = kPixelAllowance + kPixelsPerFileByte * metafile.bytes().size();
    // The per-row part counts at most 65536 rows: a universe 1000 pixels tall allows 4096 + 16 ×
    // 1000 = 20096 rectangles.
    maxClipRects_ = kClipRects + kClipRectsPerRow * size_t(std::min<int64_t>(universe_.bottom - universe_.top, 1 << 16));
    // Must follow the window set-up above, because for a WMF the mapping is built from those
    // fields.
    mappingChanged();
}

void DeviceContext::mappingChanged()
{
    if (!metafile_.enhanced()) {
        // In a WMF the window maps straight onto dest and the viewport fields play no part: a
        // window 1000 units wide on a 500-pixel dest gives sx = 0.5.
        double sx = state.windowExt.x != 0 ? dest_.width() / state.windowExt.x : 0;
        double sy = state.windowExt.y != 0 ? dest_.height() / state.windowExt.y : 0;
        // Isotropic mode uses the smaller magnitude on both axes while keeping each axis's sign,
        // so one axis may not fill dest.
        if (state.mapMode == MM_ISOTROPIC) {
            double m = std::min(std::abs(sx), std::abs(sy));
            sx = std::copysign(m, sx);
            sy = std::copysign(m, sy);
        }
        toDevice_ = {sx, 0, 0, sy, dest_.left - state.windowOrg.x * sx, dest_.top - state.windowOrg.y * sy};
    } else {
        // In an EMF the page maps the window to the viewport in reference pixels; a zero window
        // extent gives a zero scale.
        double sx = state.windowExt.x != 0 ? state.viewportExt.x / state.windowExt.x : 0;
        double sy = state.windowExt.y != 0 ? state.viewportExt.y / state.windowExt.y : 0;
        if (state.mapMode == MM_ISOTROPIC) {
            // Equal physical size along both axes on the reference device.
            const MetafileHeader& h = metafile_.header();
            double pxPerUmX = double(h.devicePixelsX) / h.deviceMicronsX;
            double pxPerUmY = double(h.devicePixelsY) / h.deviceMicronsY;
            // m is the smaller of the two scales in micrometres per logical unit; converting it
            // back per axis gives both axes the same physical length per unit.
            double m = std::min(std::abs(sx) / pxPerUmX, std::abs(sy) / pxPerUmY);
            sx = std::copysign(m * pxPerUmX, sx);
            sy = std::copysign(m * pxPerUmY, sy);
        }
        Affine page{sx, 0, 0, sy, state.viewportOrg.x - state.windowOrg.x * sx, state.viewportOrg.y - state.windowOrg.y * sy};
        // Points go through the world transform first, then the page, then referenceToDest_.
        toDevice_ = state.world.then(page).then(referenceToDest_);
    }
    // A non-finite result collapses every point onto dest's top left rather than spreading NaN
    // into the paths.
    if (!toDevice_.finite()) toDevice_ = {0, 0, 0, 0, dest_.left, dest_.top};
}

// These are the lengths of the mapped unit vectors. Under rotation or shear they still give a
// positive size, which pen widths, font sizes, frames and setPixel use.
double DeviceContext::xScale() const { return length(toDevice_.mapVector({1, 0})); }
double DeviceContext::yScale() const { return length(toDevice_.mapVector({0, 1})); }

void DeviceContext::setMapMode(int mode)
{
    // Modes outside MM_TEXT to MM_ANISOTROPIC are ignored. In a WMF only the mode itself changes,
    // and only the isotropic choice alters the mapping there.
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC) return;
    state.mapMode = mode;
    if (metafile_.enhanced() && mode < MM_ISOTROPIC) {
        // The fixed modes as extents, so that a later switch to an
        // anisotropic mode starts from them as the platform's does.
        const MetafileHeader& h = metafile_.header();
        // Reference pixels per millimetre, computed from the header's device size in pixels and in
        // micrometres.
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
        // The y extent is negative for the metric and English modes so that y grows upward; at 4
        // pixels per millimetre, MM_LOMETRIC gives 0.4 and -0.4 pixels per unit.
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
    // Zero extents are ignored, and an EMF in a fixed mode keeps the extents that setMapMode gave
    // it.
    if (e.x == 0 || e.y == 0) return;
    if (metafile_.enhanced() && state.mapMode < MM_ISOTROPIC) return;
    state.windowExt = e;
    mappingChanged();
}

void DeviceContext::setViewportOrg(PointF p)
{
    // A WMF has no viewport here: its window maps straight onto dest.
    if (!metafile_.enhanced()) return;
    state.viewportOrg = p;
    mappingChanged();
}

void DeviceContext::setViewportExt(PointF e)
{
    if (!metafile_.enhanced() || e.x == 0 || e.y == 0 || state.mapMode < MM_ISOTROPIC) return;
    state.viewportExt = e;
    mappingChanged();
}

void DeviceContext::offsetWindowOrg(PointF d)
{
    setWindowOrg({state.windowOrg.x + d.x, state.windowOrg.y + d.y});
}

void DeviceContext::offsetViewportOrg(PointF d)
{
    setViewportOrg({state.viewportOrg.x + d.x, state.viewportOrg.y + d.y});
}

void DeviceContext::scaleWindowExt(double xNum, double xDenom, double yNum, double yDenom)
{
    // Zero denominators are ignored, and setWindowExt then refuses a scaled extent of zero.
    // Numerators 2 and 3 over denominators of 1 double the x extent and triple the y extent.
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
    // A non-finite transform is ignored, keeping the last usable one.
    if (!world.finite()) return;
    state.world = world;
    mappingChanged();
}

void DeviceContext::modifyWorldTransform(const Affine& xform, uint32_t mode)
{
    Affine next;
    switch (mode) {
    // Mode 1 sets a default-constructed transform, 2 applies xform before the current world
    // transform, 3 applies it after, and 4 replaces it; any other mode is ignored.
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
    // Only two corners are mapped, so under rotation the result spans the diagonal between them
    // rather than the bounds of the rotated rectangle.
    PointF a = toDevice_.map({logical.left, logical.top});
    PointF b = toDevice_.map({logical.right, logical.bottom});
    return normalized({a.x, a.y, b.x, b.y});
}

// ---- saved states and objects --------------------------------------------

void DeviceContext::saveDc()
{
    // Deeper than any drawing nests: a file of nothing but saves stays small.
    if (saved_.size() < kMaxSavedStates) saved_.push_back(state);
}

void DeviceContext::restoreDc(int which)
{
    int64_t depth = int64_t(saved_.size());
    // A negative value counts back from the newest save, and a positive one is a 1-based depth:
    // with 3 saves, -1 restores index 2 and keeps 2 saves, while 1 restores index 0 and keeps
    // none.
    int64_t target = which < 0 ? depth + which : int64_t(which) - 1;
    // Zero, and depths outside the stack, are ignored and leave the saves as they are.
    if (which == 0 || target < 0 || target >= depth) return;
    state = std::move(saved_[size_t(target)]);
    saved_.resize(size_t(target));
    mappingChanged();
}

void DeviceContext::select(const GdiObject& object)
{
    // Objects of any other kind leave state unchanged.
    switch (object.kind) {
    case GdiObject::PenObject: state.pen = object.pen; break;
    case GdiObject::BrushObject: state.brush = object.brush; break;
    case GdiObject::FontObject: state.font = object.font; break;
    default: break;
    }
}

void DeviceContext::selectStock(uint32_t index)
{
    static constexpr uint32_t kBrushes[5] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
    // Indices 0 to 4 are solid brushes from white through greys to black, 5 is a null brush, 6 and
    // 7 are white and black solid pens, and 8 is a null pen. Indices 10 to 14, 16 and 17 reset the
    // font, 18 and 19 reset the brush and pen, and 9, 15 and larger values change nothing.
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
    // The low four bits hold the dash style and bits 16 to 19 mark a geometric pen. An extended
    // cosmetic pen gets width 0, and any other pen scales its logical width by the x scale.
    uint32_t style = state.pen.style & 0xF;
    bool geometric = (state.pen.style & 0xF0000) == 0x10000;
    p.width = state.pen.extended && !geometric ? 0 : state.pen.width * xScale();
    switch (style) {
    case PS_NULL: p.style = Pen::None; break;
    case PS_DASH: p.style = Pen::Dash; break;
    case PS_DOT:
    case PS_USERSTYLE:
    case PS_ALTERNATE: p.style = Pen::Dot; break;
    case PS_DASHDOT: p.style = Pen::DashDot; break;
    case PS_DASHDOTDOT: p.style = Pen::DashDotDot; break;
    default: p.style = Pen::Solid; break;
    }
    // Plain pens are styled only while they are one pixel wide.
    if (!state.pen.extended && p.width > 1 && p.style != Pen::None) p.style = Pen::Solid;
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
            // For a geometric pen with an x scale of 2 and a width of 4, the unit is 0.5, so a
            // dash of 10 logical units (20 pixels) becomes 5 pen widths.
            double unit = geometric ? xScale() / std::max(1.0, p.width) : 1;
            for (double entry : *state.pen.styleEntries) p.dashes.push_back(std::max(0.0, entry) * unit);
            // Dashes that are all zero or negative are dropped, and the pen keeps its style
            // without them.
            if (std::all_of(p.dashes.begin(), p.dashes.end(), [](double d) { return d <= 0; })) p.dashes.clear();
        }
        // An extended pen with a hatched or patterned brush paints its stroke with that brush.
        if (state.pen.brush && (state.pen.brush->style == BS_HATCHED || state.pen.brush->pattern))
            p.brush = std::make_shared<const Brush>(deviceBrush(*state.pen.brush));
    }
    return p;
}

Brush DeviceContext::deviceBrush(const LogBrush& brush) const
{
    Brush b;
    b.color = brush.color;
    b.background = state.bkColor;
    b.opaque = state.bkMode == OPAQUE;
    switch (brush.style) {
    case BS_NULL: b.style = Brush::Null; break;
    case BS_HATCHED:
        // Hatch codes above 5 give a solid brush in the brush colour.
        b.style = brush.hatch <= 5 ? Brush::Hatched : Brush::Solid;
        b.hatch = Brush::Hatch(brush.hatch <= 5 ? brush.hatch : 0);
        break;
    case BS_PATTERN:
    case BS_DIBPATTERN:
    case BS_DIBPATTERNPT:
        if (brush.pattern) {
            b.style = Brush::Pattern;
            b.pattern = brush.pattern;
            // Pattern tiles are anchored at the universe's top left, which is the corner that
            // pattern() assumes when it crops tiles.
            b.origin = {double(universe_.left), double(universe_.top)};
        } else {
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
    // A height of 0 takes the default size, negated; any other height keeps its sign and is scaled
    // by the y scale.
    f.height = state.font.height == 0 ? -defaultFontPixels_ : state.font.height * yScale();
    f.width = std::abs(double(state.font.width)) * xScale();
    // Weight 0 means 400, and other weights are clamped to the range 1 to 1000.
    f.weight = state.font.weight == 0 ? 400 : std::clamp(state.font.weight, 1, 1000);
    f.italic = state.font.italic;
    f.underline = state.font.underline;
    f.strikeOut = state.font.strikeOut;
    // Escapement is in tenths of a degree, so 900 gives 90.
    f.angle = state.font.escapement / 10.0;
    f.pitchAndFamily = state.font.pitchAndFamily;
    return f;
}

// ---- clipping -------------------------------------------------------------

Canvas& DeviceContext::canvas()
{
    // canvasClipKnown_ forces the first call to push the clip. After that, setClip runs only when
    // sameAs finds the clip different from the one last pushed.
    bool same = canvasClipKnown_ && (state.clip ? canvasClip_ && canvasClip_->sameAs(*state.clip) : !canvasClip_);
    if (!same) {
        canvasClipKnown_ = true;
        canvasClip_ = state.clip;
        canvas_.setClip(state.clip ? &*state.clip : nullptr);
    }
    return canvas_;
}

namespace {

// The platform's rounding of device coordinates: to nearest.
int32_t pixelOf(double v) { return std::isfinite(v) ? int32_t(std::clamp(std::round(v), -1e8, 1e8)) : 0; }

}  // namespace

IntRect DeviceContext::devicePixels(RectF r) const
{
    r = normalized(r);
    return {pixelOf(r.left), pixelOf(r.top), pixelOf(r.right), pixelOf(r.bottom)};
}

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
    // With no clip set, the region is combined with the whole universe.
    Region current = state.clip ? *state.clip : Region(universe_);
    if (region.size() == 1) {
        // Records that change nothing, as clips to the frame mostly do, cost nothing.
        IntRect r = region.rect(0), b = current.bounds();
        bool contains = r.left <= b.left && r.top <= b.top && r.right >= b.right && r.bottom >= b.bottom;
        bool disjoint = r.right <= b.left || r.left >= b.right || r.bottom <= b.top || r.top >= b.bottom;
        if ((op == Region::Op::And && contains) || (op == Region::Op::Diff && disjoint)) {
            state.clip = std::move(current);
            return;
        }
    }
    // A combination past maxClipRects_, or one that Region::combine cannot make, leaves the clip
    // unchanged.
    auto combined = Region::combine(current, region, op, maxClipRects_);
    if (combined) state.clip = std::move(*combined);
}

void DeviceContext::intersectClip(RectF logical) { combineClip(Region(devicePixels(deviceRect(logical))), RGN_AND); }

void DeviceContext::excludeClip(RectF logical) { combineClip(Region(devicePixels(deviceRect(logical))), RGN_DIFF); }

void DeviceContext::offsetClip(PointF logical)
{
    if (!state.clip) return;
    // The offset is mapped as a vector, so origins do not shift it, and it is rounded to whole
    // pixels.
    PointF d = toDevice_.mapVector(logical);
    state.clip = state.clip->translated(pixelOf(d.x), pixelOf(d.y));
}

void DeviceContext::selectClipRegion(std::span<const RectF> rects, uint32_t mode)
{
    std::vector<IntRect> pixels;
    pixels.reserve(std::min(rects.size(), maxClipRects_));
    for (const RectF& r : rects) {
        // Once the list is full, the whole record is dropped rather than cut short.
        if (pixels.size() >= maxClipRects_) return;
        // These rectangles are in reference device units: they skip the world and page transforms
        // and go through referenceToDest_ only.
        PointF a = referenceToDest_.map({r.left, r.top});
        PointF b = referenceToDest_.map({r.right, r.bottom});
        IntRect p = devicePixels({a.x, a.y, b.x, b.y});
        p = p.intersected(universe_);
        if (!p.empty()) pixels.push_back(p);
    }
    auto region = Region::fromRects(pixels, maxClipRects_);
    if (region) combineClip(*region, mode);
}

void DeviceContext::selectClipPath(uint32_t mode)
{
    // Ends the bracket and empties path_ whether or not a region could be built; path_ is already
    // in device space.
    inPath_ = false;
    auto region = Region::fromPath(path_, state.fillRule, universe_, maxClipRects_);
    if (region) combineClip(*region, mode);
    path_.clear();
}

// ---- the path bracket -----------------------------------------------------

void DeviceContext::beginPath()
{
    // Starting a bracket discards any path built before it.
    inPath_ = true;
    figureOpen_ = false;
    path_.clear();
}

void DeviceContext::abortPath()
{
    inPath_ = false;
    path_.clear();
}

void DeviceContext::closeFigure()
{
    if (inPath_ && figureOpen_) {
        path_.close();
        figureOpen_ = false;
    }
}

void DeviceContext::fillPath(bool fill, bool stroke)
{
    // A missing EndPath is forgiven.
    inPath_ = false;
    // Filling, stroking or both all go through this call; an empty path draws nothing but still
    // ends the bracket.
    if (!path_.empty()) drawMixed(path_, fill, stroke);
    path_.clear();
}

void DeviceContext::drawMixed(const Path& path, bool fill, bool stroke)
{
    Pen pen = stroke ? devicePen() : noPen();
    Brush brush = fill ? deviceBrush(state.brush) : noBrush();
    // Pen and brush both take the binary raster mode, and a part that is turned off is still
    // passed, as none.
    pen.mix = brush.mix = uint8_t(state.rop2);
    canvas().drawPath(path, pen, brush, state.fillRule);
}

void DeviceContext::emit(Path& path, bool fill, bool stroke)
{
    // Inside a bracket the shape only joins path_; outside, it is drawn at once. Either way the
    // caller's path is emptied, so scratch_ is ready for the next record.
    if (inPath_) {
        path_.append(path);
    } else if (!path.empty()) {
        drawMixed(path, fill, stroke);
    }
    path.clear();
}

void DeviceContext::appendPoints(Path& path, std::span<const PointF> points, bool startFigure)
{
    for (size_t i = 0; i < points.size(); ++i) {
        // Points are mapped as they are added; with startFigure false, the first point continues
        // the path's current figure.
        PointF p = toDevice_.map(points[i]);
        if (i == 0 && startFigure)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
}

// Direction of increasing angle, on screen. Angles run counter-clockwise in
// logical space with y down; a mapping that mirrors turns that round.
bool DeviceContext::visualCounterClockwiseIsPositive() const { return toDevice_.det() >= 0; }

// Cubic pieces of at most a quarter turn along the ellipse
// (cx + rx cos t, cy - ry sin t), from t = start by sweep, in radians.
void DeviceContext::appendArc(Path& path, PointF center, double rx, double ry, double start, double sweep,
                       bool startFigure)
{
    // at traces the ellipse with y pointing down, and tangent is its derivative, which places the
    // control points.
    auto at = [&](double t) { return PointF{center.x + rx * std::cos(t), center.y - ry * std::sin(t)}; };
    auto tangent = [&](double t) { return PointF{-rx * std::sin(t), -ry * std::cos(t)}; };
    // A full turn takes 4 pieces and a quarter turn 1; the 1e-9 keeps an exact quarter from
    // rounding up to 2, and the clamp caps the count at 8.
    int pieces = std::clamp(int(std::ceil(std::abs(sweep) / (kPi / 2) - 1e-9)), 1, 8);
    double step = sweep / pieces;
    // The control-point length for a cubic spanning step radians of a circle, about 0.5523 of the
    // radius for a quarter turn. Control points are placed in logical space and then mapped, so
    // the mapped curve follows the mapped ellipse.
    double k = 4.0 / 3.0 * std::tan(step / 4);
    PointF first = toDevice_.map(at(start));
    // With startFigure false, a straight line joins the existing figure to the arc's first point.
    if (startFigure)
        path.moveTo(first);
    else
        path.lineTo(first);
    for (int i = 0; i < pieces; ++i) {
        double t0 = start + step * i, t1 = t0 + step;
        PointF p0 = at(t0), p1 = at(t1), d0 = tangent(t0), d1 = tangent(t1);
        path.cubicTo(toDevice_.map({p0.x + k * d0.x, p0.y + k * d0.y}),
                     toDevice_.map({p1.x - k * d1.x, p1.y - k * d1.y}), toDevice_.map(p1));
    }
}

// ---- drawing --------------------------------------------------------------

void DeviceContext::moveTo(PointF p)
{
    state.position = p;
    if (inPath_) {
        // Outside a bracket, only the position moves.
        path_.moveTo(toDevice_.map(p));
        figureOpen_ = true;
    }
}

void DeviceContext::lineTo(PointF p)
{
    PointF from = state.position;
    state.position = p;
    if (inPath_) {
        // A figure starts at the old position when none is open.
        if (!figureOpen_) path_.moveTo(toDevice_.map(from));
        path_.lineTo(toDevice_.map(p));
        figureOpen_ = true;
        return;
    }
    scratch_.moveTo(toDevice_.map(from));
    scratch_.lineTo(toDevice_.map(p));
    emit(scratch_, false, true);
}

void DeviceContext::polyline(std::span<const PointF> points)
{
    // Neither uses nor moves the current position. figureOpen_ is cleared so that a later LineTo
    // inside a bracket starts a new figure.
    if (points.size() < 2) return;
    appendPoints(scratch_, points, true);
    emit(scratch_, false, true);
    figureOpen_ = false;
}

void DeviceContext::polylineTo(std::span<const PointF> points)
{
    if (points.empty()) return;
    if (inPath_) {
        // Continues an open figure, or starts one at the current position; the position ends at
        // the last point.
        if (!figureOpen_) path_.moveTo(toDevice_.map(state.position));
        appendPoints(path_, points, false);
        figureOpen_ = true;
    } else {
        scratch_.moveTo(toDevice_.map(state.position));
        appendPoints(scratch_, points, false);
        emit(scratch_, false, true);
    }
    state.position = points.back();
}

void DeviceContext::polygon(std::span<const PointF> points)
{
    if (points.size() < 2) return;
    appendPoints(scratch_, points, true);
    scratch_.close();
    emit(scratch_, true, true);
    figureOpen_ = false;
}

void DeviceContext::polyPolygon(std::span<const PointF> points, std::span<const uint32_t> counts, bool closed)
{
    size_t at = 0;
    for (uint32_t count : counts) {
        // A count larger than the points left stops the loop, and figures of fewer than 2 points
        // are skipped but still use up their points: with 8 points and counts 3, 1, 4, the first
        // and last figures are drawn.
        if (count > points.size() - at) break;
        if (count >= 2) {
            appendPoints(scratch_, points.subspan(at, count), true);
            if (closed) scratch_.close();
        }
        at += count;
    }
    // All figures go out in one emit, so they are filled together under the fill rule.
    emit(scratch_, closed, true);
    figureOpen_ = false;
}

void DeviceContext::polyBezier(std::span<const PointF> points)
{
    if (points.size() < 4) return;
    scratch_.moveTo(toDevice_.map(points[0]));
    // Points after the first come in threes, and a trailing incomplete group is ignored, so 6
    // points give one curve.
    for (size_t i = 1; i + 2 < points.size(); i += 3)
        scratch_.cubicTo(toDevice_.map(points[i]), toDevice_.map(points[i + 1]), toDevice_.map(points[i + 2]));
    emit(scratch_, false, true);
    figureOpen_ = false;
}

void DeviceContext::polyBezierTo(std::span<const PointF> points)
{
    if (points.size() < 3) return;
    Path& target = inPath_ ? path_ : scratch_;
    // Outside a bracket each call starts from the current position; inside one, it continues the
    // open figure.
    if (!inPath_ || !figureOpen_) target.moveTo(toDevice_.map(state.position));
    size_t i = 0;
    for (; i + 2 < points.size(); i += 3)
        target.cubicTo(toDevice_.map(points[i]), toDevice_.map(points[i + 1]), toDevice_.map(points[i + 2]));
    // i stops at a multiple of 3, so points[i - 1] is the end of the last curve drawn: 5 points
    // give one curve ending at points[2].
    state.position = points[i - 1];
    if (inPath_)
        figureOpen_ = true;
    else
        emit(scratch_, false, true);
}

void DeviceContext::polyDraw(std::span<const PointF> points, std::span<const uint8_t> types)
{
    enum : uint8_t { PT_CLOSEFIGURE = 1, PT_LINETO = 2, PT_BEZIERTO = 4, PT_MOVETO = 6 };
    Path& target = inPath_ ? path_ : scratch_;
    // A figure already open inside a bracket is continued rather than restarted.
    bool open = inPath_ && figureOpen_;
    PointF start = state.position;
    size_t n = std::min(points.size(), types.size());
    for (size_t i = 0; i < n; ++i) {
        // The close flag combines with any type. Types are told apart with the flag cleared, and
        // every type other than a move draws.
        uint8_t type = types[i] & ~PT_CLOSEFIGURE;
        if (type == PT_MOVETO) {
            target.moveTo(toDevice_.map(points[i]));
            open = true;
            start = points[i];
        } else {
            if (!open) {
                target.moveTo(toDevice_.map(state.position));
                open = true;
            }
            // A Bezier without two more points after it becomes a line to its own point.
            if (type == PT_BEZIERTO && i + 2 < n) {
                target.cubicTo(toDevice_.map(points[i]), toDevice_.map(points[i + 1]), toDevice_.map(points[i + 2]));
                i += 2;
            } else {
                target.lineTo(toDevice_.map(points[i]));
            }
        }
        state.position = points[i];
        // Closing returns the position to the figure's start: the last move, or the position the
        // call began with.
        if (types[i] & PT_CLOSEFIGURE) {
            target.close();
            open = false;
            state.position = start;
        }
    }
    if (inPath_)
        figureOpen_ = open;
    else
        emit(scratch_, false, true);
}

void DeviceContext::rectangle(RectF r)
{
    // Corners are taken as given, so a reversed rectangle is drawn in the opposite winding
    // direction.
    const PointF corners[4] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
    appendPoints(scratch_, corners, true);
    scratch_.close();
    emit(scratch_, true, true);
    figureOpen_ = false;
}

void DeviceContext::roundRect(RectF r, double cornerWidth, double cornerHeight)
{
    r = normalized(r);
    // Radii are half the corner sizes, capped at half the sides; a zero radius on either axis
    // falls back to a plain rectangle.
    double rx = std::min(std::abs(cornerWidth) / 2, r.width() / 2);
    double ry = std::min(std::abs(cornerHeight) / 2, r.height() / 2);
    if (rx <= 0 || ry <= 0) return rectangle(r);
    const double q = kPi / 2;
    // Four quarter arcs run clockwise, with y down in logical space, from the top of the upper
    // right corner through the right, bottom and left sides.
    appendArc(scratch_, {r.right - rx, r.top + ry}, rx, ry, q, -q, true);
    appendArc(scratch_, {r.right - rx, r.bottom - ry}, rx, ry, 0, -q, false);
    appendArc(scratch_, {r.left + rx, r.bottom - ry}, rx, ry, -q, -q, false);
    appendArc(scratch_, {r.left + rx, r.top + ry}, rx, ry, 2 * q, -q, false);
    scratch_.close();
    emit(scratch_, true, true);
    figureOpen_ = false;
}

void DeviceContext::ellipse(RectF r)
{
    PointF center{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // A full turn as four cubic pieces, starting at the rightmost point in logical space.
    appendArc(scratch_, center, std::abs(r.width()) / 2, std::abs(r.height()) / 2, 0, 2 * kPi, true);
    scratch_.close();
    emit(scratch_, true, true);
    figureOpen_ = false;
}

void DeviceContext::arc(RectF box, PointF startPoint, PointF endPoint, ArcKind kind)
{
    PointF center{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    double rx = std::abs(box.width()) / 2, ry = std::abs(box.height()) / 2;
    if (rx == 0 || ry == 0) return;
    // The arc runs between the rays from the centre through the two points.
    double start = std::atan2(-(startPoint.y - center.y) / ry, (startPoint.x - center.x) / rx);
    double end = std::atan2(-(endPoint.y - center.y) / ry, (endPoint.x - center.x) / rx);
    // The arc runs counter-clockwise on screen unless the clockwise flag is set; a mirroring
    // mapping flips the logical sign so that the on-screen direction holds.
    bool positive = visualCounterClockwiseIsPositive() != state.arcClockwise;
    // The sweep is brought into (0, 2π] before its sign is set, so equal start and end points give
    // a whole ellipse.
    double sweep = positive ? end - start : start - end;
    while (sweep <= 1e-12) sweep += 2 * kPi;
    while (sweep > 2 * kPi + 1e-12) sweep -= 2 * kPi;
    if (!positive) sweep = -sweep;

    bool startFigure = true;
    if (kind == ArcKind::Pie) {
        // A pie starts at the centre, so a radius joins it to the arc, and closing adds the other
        // radius.
        appendPoints(scratch_, std::span<const PointF>(&center, 1), true);
        startFigure = false;
    } else if (kind == ArcKind::ArcTo) {
        Path& target = inPath_ ? path_ : scratch_;
        // ArcTo draws a line from the current position to the arc's start and leaves the position
        // at the arc's end.
        if (!inPath_ || !figureOpen_) target.moveTo(toDevice_.map(state.position));
        appendArc(target, center, rx, ry, start, sweep, false);
        state.position = {center.x + rx * std::cos(start + sweep), center.y - ry * std::sin(start + sweep)};
        if (inPath_)
            figureOpen_ = true;
        else
            emit(scratch_, false, true);
        return;
    }
    appendArc(scratch_, center, rx, ry, start, sweep, startFigure);
    // Chord and Pie close their figures and fill them; a plain Arc is only stroked.
    bool closed = kind != ArcKind::Arc;
    if (closed) scratch_.close();
    emit(scratch_, closed, true);
    figureOpen_ = false;
}

void DeviceContext::angleArc(PointF center, double radius, double startDegrees, double sweepDegrees)
{
    // Non-finite angles are ignored, and the sweep is capped at one turn either way.
    if (!std::isfinite(startDegrees) || !std::isfinite(sweepDegrees)) return;
    sweepDegrees = std::clamp(sweepDegrees, -360.0, 360.0);
    double start = std::fmod(startDegrees, 360.0) * kPi / 180;
    double sweep = sweepDegrees * kPi / 180;
    // Angles count counter-clockwise on screen, so a mirroring mapping negates both of them.
    if (!visualCounterClockwiseIsPositive()) {
        start = -start;
        sweep = -sweep;
    }
    Path& target = inPath_ ? path_ : scratch_;
    if (!inPath_ || !figureOpen_) target.moveTo(toDevice_.map(state.position));
    // A line always runs from the current position to the arc's start, and a zero sweep draws only
    // that line.
    if (sweep != 0)
        appendArc(target, center, radius, radius, start, sweep, false);
    else
        target.lineTo(toDevice_.map({center.x + radius * std::cos(start), center.y - radius * std::sin(start)}));
    state.position = {center.x + radius * std::cos(start + sweep), center.y - radius * std::sin(start + sweep)};
    if (inPath_)
        figureOpen_ = true;
    else
        emit(scratch_, false, true);
}

void DeviceContext::setPixel(PointF p, uint32_t color)
{
    PointF d = toDevice_.map(p);
    // The pixel covers one logical unit, and at least one device pixel each way, from the mapped
    // point down and to the right. It is drawn at once, even inside a bracket.
    double w = std::max(1.0, xScale()), h = std::max(1.0, yScale());
    Path path;
    path.moveTo({d.x, d.y});
    path.lineTo({d.x + w, d.y});
    path.lineTo({d.x + w, d.y + h});
    path.lineTo({d.x, d.y + h});
    path.close();
    canvas().drawPath(path, noPen(), solidBrush(color),
                     FillRule::Alternate);
}

void DeviceContext::fillRect(RectF logical, const LogBrush& brush)
{
    fillRects(std::span<const RectF>(&logical, 1), brush);
}

void DeviceContext::fillRects(std::span<const RectF> rects, const LogBrush& brush)
{
    // The rectangles are drawn at once, even inside a bracket, and the Winding rule fills
    // overlapping rectangles in full.
    Path path;
    for (const RectF& r : rects) {
        const PointF corners[4] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
        appendPoints(path, corners, true);
        path.close();
    }
    if (!path.empty()) canvas().drawPath(path, noPen(), deviceBrush(brush), FillRule::Winding);
}

// ---- regions and gradients -----------------------------------------------

std::optional<Region> DeviceContext::deviceRegion(std::span<const RectF> logical) const
{
    std::vector<IntRect> pixels;
    pixels.reserve(std::min(logical.size(), maxClipRects_));
    for (const RectF& r : logical) {
        // More rectangles than the clip limit give no region at all.
        if (pixels.size() >= maxClipRects_) return std::nullopt;
        IntRect p = devicePixels(deviceRect(r));
        p = p.intersected(universe_);
        if (!p.empty()) pixels.push_back(p);
    }
    return Region::fromRects(pixels, maxClipRects_);
}

void DeviceContext::fillRegion(const Region& region, Brush brush)
{
    Path path;
    // Region rectangles are already device pixels, so they are drawn without mapping.
    for (size_t i = 0; i < region.size(); ++i) {
        IntRect r = region.rect(i);
        path.moveTo({double(r.left), double(r.top)});
        path.lineTo({double(r.right), double(r.top)});
        path.lineTo({double(r.right), double(r.bottom)});
        path.lineTo({double(r.left), double(r.bottom)});
        path.close();
    }
    if (!path.empty()) canvas().drawPath(path, noPen(), brush, FillRule::Winding);
}

void DeviceContext::frameRects(std::span<const RectF> rects, const LogBrush& brush, double width, double height)
{
    auto region = deviceRegion(rects);
    if (!region) return;
    // What stays of the region moved by the frame's width and height each way
    // is its inside; the frame is the rest.
    int32_t w = std::clamp<int32_t>(int32_t(std::lround(std::abs(width) * xScale())), 1, 1 << 16);
    int32_t h = std::clamp<int32_t>(int32_t(std::lround(std::abs(height) * yScale())), 1, 1 << 16);
    std::optional<Region> inside = *region;
    // Intersecting the region with copies of itself shifted by plus and minus w and h keeps only
    // the pixels at least that far from every edge.
    for (auto [dx, dy] : {std::pair{w, 0}, {-w, 0}, {0, h}, {0, -h}}) {
        if (inside) inside = Region::combine(*inside, region->translated(dx, dy), Region::Op::And, maxClipRects_);
    }
    // If any step passes the clip limit, nothing is drawn.
    if (!inside) return;
    if (auto frame = Region::combine(*region, *inside, Region::Op::Diff, maxClipRects_))
        fillRegion(*frame, deviceBrush(brush));
}

void DeviceContext::invertRects(std::span<const RectF> rects)
{
    auto region = deviceRegion(rects);
    if (!region) return;
    Brush brush = solidBrush(0);
    brush.mix = 6;  // R2_NOT
    fillRegion(*region, brush);
}

void DeviceContext::selectClipRects(std::span<const RectF> rects, uint32_t mode)
{
    if (auto region = deviceRegion(rects)) combineClip(*region, mode);
}

void DeviceContext::gradientRect(const Vertex& from, const Vertex& to, bool vertical)
{
    PointF a = toDevice_.map(from.at), b = toDevice_.map(to.at);
    Brush brush;
    brush.style = Brush::Linear;
    brush.color = from.color;
    brush.alpha = from.alpha;
    brush.color2 = to.color;
    brush.alpha2 = to.alpha;
    brush.origin = a;
    // The gradient runs from the first vertex toward the second, along x, or along y when vertical
    // is set.
    brush.end = vertical ? PointF{a.x, b.y} : PointF{b.x, a.y};
    Path path;
    path.moveTo(a);
    path.lineTo({b.x, a.y});
    path.lineTo(b);
    path.lineTo({a.x, b.y});
    path.close();
    canvas().drawPath(path, noPen(), brush, FillRule::Winding);
}

void DeviceContext::gradientTriangle(const Vertex& va, const Vertex& vb, const Vertex& vc)
{
    // Each pixel whose centre lies inside takes the colours of the corners
    // weighed by its nearness to them.
    PointF a = toDevice_.map(va.at), b = toDevice_.map(vb.at), c = toDevice_.map(vc.at);
    // area is twice the signed area of the mapped triangle; a degenerate or non-finite triangle
    // draws nothing.
    double area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (!std::isfinite(area) || std::abs(area) < 1e-9) return;
    IntRect box = devicePixels({std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::max({a.x, b.x, c.x}),
                                std::max({a.y, b.y, c.y})});
    box = box.intersected(universe_);
    // The box is charged to the pixel allowance before the image is made, and once the allowance
    // is spent, the triangle is not drawn.
    if (box.empty() || !takePixels(uint64_t(box.right - box.left) * uint64_t(box.bottom - box.top))) return;
    Image image = makeImage(box.right - box.left, box.bottom - box.top);
    image.hasAlpha = true;
    auto channel = [](uint32_t c, int shift) { return double((c >> shift) & 0xFF); };
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            PointF p{box.left + x + 0.5, box.top + y + 0.5};
            // wa, wb and wc are the barycentric weights of the pixel centre and sum to 1; at the
            // centroid each is 1/3.
            double wa = ((b.x - p.x) * (c.y - p.y) - (c.x - p.x) * (b.y - p.y)) / area;
            double wb = ((c.x - p.x) * (a.y - p.y) - (a.x - p.x) * (c.y - p.y)) / area;
            double wc = 1 - wa - wb;
            uint32_t& out = image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
            // Pixels outside the triangle stay fully transparent.
            if (wa < 0 || wb < 0 || wc < 0) {
                out = 0;
                continue;
            }
            auto mixed = [&](int shift) {
                return uint32_t(std::lround(wa * channel(va.color, shift) + wb * channel(vb.color, shift) +
                                            wc * channel(vc.color, shift)));
            };
            uint32_t alpha = uint32_t(std::lround(wa * va.alpha + wb * vb.alpha + wc * vc.alpha));
            out = std::min(alpha, 255u) << 24 | mixed(16) << 16 | mixed(8) << 8 | mixed(0);
        }
    }
    RectF source{0, 0, double(image.width), double(image.height)};
    canvas().drawImage(image, source, {double(box.left), double(box.top), double(box.right), double(box.bottom)},
                       RasterOp{});
}

// ---- text -----------------------------------------------------------------

std::u16string DeviceContext::textOf(std::span<const uint8_t> bytes) const
{
    // For symbol fonts, each byte is widened to a code and mapped through the face.
    if (state.font.charset != SYMBOL_CHARSET) return decodeAnsi(bytes, state.font.charset);
    std::vector<uint16_t> codes(bytes.begin(), bytes.end());
    return symbolFontText(codes, state.font.face);
}

std::u16string DeviceContext::textOf(std::u16string units) const
{
    // Unicode text needs no decoding unless the font is a symbol font.
    if (state.font.charset != SYMBOL_CHARSET) return units;
    std::vector<uint16_t> codes(units.begin(), units.end());
    return symbolFontText(codes, state.font.face);
}

bool DeviceContext::textOut(const TextOut& t)
{
    // With TA_UPDATECP, the current position replaces the record's reference point.
    PointF reference = (state.textAlign & TA_UPDATECP) ? state.position : t.reference;
    // The opaque box is filled even for empty text and even inside a bracket.
    if (t.rect && (t.options & ETO_OPAQUE)) fillRect(*t.rect, LogBrush{BS_SOLID, state.bkColor, 0, nullptr});
    // Text never joins a path: inside a bracket, only the opaque box is drawn.
    if (t.text.empty() || inPath_) return true;

    TextRun run;
    run.origin = toDevice_.map(reference);
    run.text = t.text;
    uint32_t h = state.textAlign & TA_CENTER;
    run.halign = h == TA_CENTER ? TextRun::Center : h == TA_RIGHT ? TextRun::Right : TextRun::Left;
    uint32_t v = state.textAlign & TA_BASELINE;
    run.valign = v == TA_BASELINE ? TextRun::Baseline : v == TA_BOTTOM ? TextRun::Bottom : TextRun::Top;
    run.color = state.textColor;
    run.opaque = state.bkMode == OPAQUE;
    run.background = state.bkColor;
    Font font = deviceFont();
    if (t.advancedMode) {
        PointF axis = toDevice_.mapVector({1, 0});
        // In the advanced mode the text turns with the mapping's x axis, so an axis mapped to (0,
        // -1) adds 90 degrees.
        font.angle += std::atan2(-axis.y, axis.x) * 180 / kPi;
    }
    run.glyphs = t.options & ETO_GLYPH_INDEX;
    // The record's advances, one a code; a code that became a surrogate pair
    // gives its second half none.
    size_t characters = run.glyphs ? t.text.size()
                                   : size_t(std::count_if(t.text.begin(), t.text.end(),
                                                          [](char16_t c) { return c < 0xDC00 || c > 0xDFFF; }));
    double logicalAdvance = 0;
    // Advances are used only when there is one per UTF-16 unit or one per character; otherwise
    // none are passed and the canvas spaces the text itself.
    if (!t.dx.empty() && (t.dx.size() == t.text.size() || t.dx.size() == characters)) {
        double scale = xScale();
        run.advances.reserve(t.text.size());
        size_t k = 0;
        for (char16_t c : t.text) {
            // When advances are per character, the second half of a surrogate pair gets 0, so
            // three units holding one pair take two advances.
            bool second = !run.glyphs && c >= 0xDC00 && c <= 0xDFFF && t.dx.size() != t.text.size();
            double dx = second ? 0 : t.dx[k++];
            run.advances.push_back(dx * scale);
            logicalAdvance += dx;
        }
    }

    // The clip is saved before ETO_CLIPPED narrows it and restored after drawing.
    auto clip = state.clip;  // the record's clip lasts for this text only
    if (t.rect && (t.options & ETO_CLIPPED)) intersectClip(*t.rect);
    double advance = 0;
    bool drawn = true;
    if (run.glyphs) {
        drawn = canvas().drawGlyphs(run, font);
        for (double a : run.advances) advance += a;
    } else {
        advance = canvas().drawText(run, font);
    }
    state.clip = std::move(clip);

    if (state.textAlign & TA_UPDATECP) {
        // Without advances, the logical advance is derived back from the drawn width.
        if (run.advances.empty() && xScale() > 0) logicalAdvance = advance / xScale();
        // The platform moves the position only for left-aligned text.
        if (run.halign == TextRun::Left) state.position.x = reference.x + logicalAdvance;
    }
    return drawn;
}

// ---- bitmaps --------------------------------------------------------------

namespace {

// Whether a ternary operation reads its source, and the binary operation,
// as a mix mode, that it is when it does not.
bool readsSource(uint8_t code) { return ((code >> 2) ^ code) & 0x33; }
uint8_t mixOf(uint8_t code)
{
    // Bit (P << 1 | D) of the binary table is bit (P << 2 | D) of the ternary one.
    uint8_t table = uint8_t((code & 3) | ((code >> 2) & 12));
    // 0xF0 gives table 12 and so mix 13; 0x00 gives mix 1.
    return uint8_t(table + 1);
}

}  // namespace


bool DeviceContext::decodeDib(std::span<const uint8_t> info, std::span<const uint8_t> bits, uint32_t usage, Image& image,
                       bool& bottomUp, bool alpha)
{
    DibOptions options = recordDibOptions(usage);
    options.rgb32Alpha = alpha;
    auto layout = readDibHeader(info, options);
    if (!layout) return false;
    // The full picture size is charged before decoding, and the charge stays spent even if
    // decoding then fails.
    if (!takePixels(uint64_t(layout.value().width) * uint64_t(layout.value().height))) return false;
    auto decoded = formats::decodeDib(info, bits, options);
    if (!decoded) return false;
    image = std::move(decoded).value();
    // bottomUp comes from the header, so callers can flip source rows counted from the bottom.
    bottomUp = !layout.value().topDown;
    return !image.empty();
}

std::shared_ptr<const Image> DeviceContext::pattern(std::span<const uint8_t> info, std::span<const uint8_t> bits,
                                             uint32_t usage)
{
    // Entries are found by hash and then confirmed by comparing bytes, so DIBs whose hashes
    // collide do not share an image.
    uint64_t hash = 14695981039346656037ull ^ usage;  // FNV-1a
    for (auto part : {info, bits})
        for (uint8_t b : part) hash = (hash ^ b) * 1099511628211ull;
    auto equal = [](std::span<const uint8_t> a, std::span<const uint8_t> b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    };
    auto [first, last] = patterns_.equal_range(hash);
    for (auto it = first; it != last; ++it)
        if (it->second.usage == usage && equal(it->second.info, info) && equal(it->second.bits, bits))
            return it->second.image;

    Image image;
    bool bottomUp = false;
    std::shared_ptr<const Image> kept;
    if (decodeDib(info, bits, usage, image, bottomUp)) {
        // Tiles start at the destination's corner: of a tile larger than the
        // destination only its top left part ever shows.
        int width = int(std::min<int64_t>(image.width, int64_t(universe_.right) - universe_.left));
        int height = int(std::min<int64_t>(image.height, int64_t(universe_.bottom) - universe_.top));
        if (width == image.width && height == image.height) {
            kept = std::make_shared<const Image>(std::move(image));
        } else if (width > 0 && height > 0) {
            Image cut = makeImage(width, height);
            cut.hasAlpha = image.hasAlpha;
            for (int y = 0; y < height; ++y)
                std::copy_n(&image.pixels[size_t(y) * size_t(image.width)], width, &cut.pixels[size_t(y) * size_t(width)]);
            kept = std::make_shared<const Image>(std::move(cut));
        }
    }
    // Failures are cached as well, with a null image, so a broken pattern is never decoded or
    // charged again.
    patterns_.emplace(hash, Pattern{info, bits, usage, kept});
    return kept;
}

void DeviceContext::drawBitmap(const Image& image, RectF source, RectF dest, uint32_t rop)
{
    PointF a = toDevice_.map({dest.left, dest.top});
    PointF b = toDevice_.map({dest.right, dest.bottom});
    drawDeviceImage(image, source, {a.x, a.y, b.x, b.y}, rop);
}

bool DeviceContext::takePixels(uint64_t pixels)
{
    // Refuses without spending when more is asked than is left: with 10 left, asking for 11 fails
    // and still leaves 10.
    if (pixels > pixelAllowance_) return false;
    pixelAllowance_ -= pixels;
    return true;
}

void DeviceContext::drawDeviceImage(const Image& image, RectF source, RectF target, uint32_t rop)
{
    // A ternary operation that ignores the source is a pattern fill and is drawn without the
    // image.
    if (!readsSource(uint8_t(rop >> 16))) return patBltDevice(target, uint8_t(rop >> 16));
    if (image.empty()) return;
    // A reversed source mirrors the picture: reverse the target instead.
    if (source.width() < 0) {
        // Mirroring is carried by the target alone, so the source stays in increasing order for
        // the cut below.
        std::swap(source.left, source.right);
        std::swap(target.left, target.right);
    }
    if (source.height() < 0) {
        std::swap(source.top, source.bottom);
        std::swap(target.top, target.bottom);
    }
    if (source.width() <= 0 || source.height() <= 0) return;
    // Parts of the source outside the image draw nothing: cut both rectangles.
    RectF bounds{0, 0, double(image.width), double(image.height)};
    RectF cut;
    if (!intersectRects(source, bounds, cut)) return;
    // For a source from 0 to 200 across an image 100 wide and a target from 0 to 400, fx is 2 and
    // the target's right edge moves to 400 - 100 × 2 = 200.
    double fx = target.width() / source.width(), fy = target.height() / source.height();
    target = {target.left + (cut.left - source.left) * fx, target.top + (cut.top - source.top) * fy,
              target.right - (source.right - cut.right) * fx, target.bottom - (source.bottom - cut.bottom) * fy};

    // Shrunk by the stretch mode: HALFTONE averages, and so does a file that
    // never chose a mode, since a sample loses thin lines and small text;
    // BLACKONWHITE and WHITEONBLACK keep black or white; COLORONCOLOR samples.
    const Image* shown = &image;
    Image reduced;
    double tw = std::abs(target.width()), th = std::abs(target.height());
    // Shrinking happens only when the target is smaller than the cut on some axis; an axis that is
    // not shrunk keeps the cut's size, rounded up.
    if (state.stretchMode != COLORONCOLOR && (tw < cut.width() - 1e-6 || th < cut.height() - 1e-6)) {
        int w = tw < cut.width() ? std::max(1, int(std::lround(tw))) : int(std::ceil(cut.width()));
        int h = th < cut.height() ? std::max(1, int(std::lround(th))) : int(std::ceil(cut.height()));
        Shrink mode = state.stretchMode == BLACKONWHITE ? Shrink::And
                      : state.stretchMode == WHITEONBLACK ? Shrink::Or
                                                       : Shrink::Average;
        reduced = shrinkImage(image, cut, w, h, mode);
        shown = &reduced;
        // The reduced image is drawn whole, so the cut now covers all of it.
        cut = {0, 0, double(w), double(h)};
    }

    RasterOp op;
    op.code = uint8_t(rop >> 16);
    if (op.code == 0x33) {  // NOTSRCCOPY: the inverse copied, on any device
        Image inverse = makeImage(shown->width, shown->height);
        inverse.hasAlpha = shown->hasAlpha;
        size_t n = size_t(shown->width) * size_t(shown->height);
        // Only the colour bits are inverted, and alpha is kept.
        for (size_t i = 0; i < n; ++i) inverse.pixels[i] = shown->pixels[i] ^ 0x00FFFFFF;
        canvas().drawImage(inverse, cut, target, RasterOp{});
        return;
    }
    // The current brush is passed as the operation's pattern.
    op.pattern = deviceBrush(state.brush);
    canvas().drawImage(*shown, cut, target, op);
}

void DeviceContext::drawDib(std::span<const uint8_t> info, std::span<const uint8_t> bits, uint32_t usage, RectF source,
                     bool fromBottom, RectF dest, uint32_t rop)
{
    Image image;
    bool bottomUp = false;
    if (!decodeDib(info, bits, usage, image, bottomUp)) return;
    if (fromBottom && bottomUp) {
        double h = source.height();
        // For a bottom-up DIB, rows count from the bottom: in an image 100 tall, a source starting
        // at 10 and 20 high reads rows 70 to 90.
        source.top = image.height - source.top - h;
        source.bottom = source.top + h;
    }
    drawBitmap(image, source, dest, rop);
}

void DeviceContext::drawDibScans(std::span<const uint8_t> info, std::span<const uint8_t> bits, uint32_t usage,
                          uint32_t firstScan, uint32_t scans, RectF source, PointF dest)
{
    // Needs a header of at least 40 bytes, where the height sits at offset 8.
    if (info.size() < 40 || le32(info.data()) < 40 || scans == 0) return;
    int32_t height = int32_t(le32(info.data() + 8));
    // INT32_MIN is refused because its absolute value does not fit in an int32.
    if (height == 0 || height == INT32_MIN) return;
    // Decode the rows the record holds as a picture of their own.
    std::vector<uint8_t> part(info.begin(), info.end());
    int32_t rows = int32_t(std::min<uint32_t>(scans, uint32_t(std::abs(height))));
    int32_t stored = height > 0 ? rows : -rows;
    // Writes the row count back as a little-endian height, with the sign of the stored height.
    for (int i = 0; i < 4; ++i) part[8 + i] = uint8_t(uint32_t(stored) >> (8 * i));
    Image image;
    bool bottomUp = false;
    if (!decodeDib(part, bits, usage, image, bottomUp)) return;

    double w = source.width(), h = source.height();
    // r0 to r1 are the scan lines that the source asks for and this record also holds: with
    // firstScan 10, 5 rows, and a source starting at 0 and 20 high, they run from 10 to 15.
    double r0 = std::max<double>(source.top, firstScan), r1 = std::min<double>(source.top + h, double(firstScan) + rows);
    if (r1 <= r0 || w <= 0) return;
    RectF from, to;
    if (bottomUp) {
        // Rows count from the bottom of the DIB.
        double top = double(firstScan) + rows - r1;
        from = {source.left, top, source.left + w, top + (r1 - r0)};
        double y = dest.y + source.top + h - r1;
        to = {dest.x, y, dest.x + w, y + (r1 - r0)};
    } else {
        double top = r0 - firstScan;
        from = {source.left, top, source.left + w, top + (r1 - r0)};
        double y = dest.y + (r0 - source.top);
        to = {dest.x, y, dest.x + w, y + (r1 - r0)};
    }
    // Scan lines are always drawn with the source-copy operation, whatever the current raster
    // operation.
    drawBitmap(image, from, to, 0x00CC0020);
}

void DeviceContext::patBlt(RectF dest, uint32_t rop)
{
    PointF a = toDevice_.map({dest.left, dest.top});
    PointF b = toDevice_.map({dest.right, dest.bottom});
    // Only the ternary code in the high word is used.
    patBltDevice({a.x, a.y, b.x, b.y}, uint8_t(rop >> 16));
}

void DeviceContext::patBltDevice(RectF target, uint8_t code)
{
    target = normalized(target);
    const Path path = rectPath(target);
    Brush brush = deviceBrush(state.brush);
    // The ternary code becomes a binary mix for the brush, so 0xF0 fills with the brush as mix 13.
    brush.mix = mixOf(code);
    canvas().drawPath(path, noPen(), brush, FillRule::Winding);
}

}  // namespace formats::detail
