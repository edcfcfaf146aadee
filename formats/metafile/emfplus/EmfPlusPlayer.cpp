// Records of EMF+ (MS-EMFPLUS), onto the device context the GDI records use:
// finding them, the play loop, the player's state, transforms and clip.
#include "formats/metafile/emfplus/EmfPlusPlayer.h"

#include <algorithm>
#include <cmath>

#include "formats/metafile/emfplus/EmfPlusData.h"
#include "formats/metafile/emfplus/EmfPlusRecords.h"
#include "formats/metafile/EmfRecords.h"
#include "formats/metafile/gdi/Region.h"

namespace formats::detail {

using namespace emfplus;

// ---- finding the EMF+ records ---------------------------------------------

std::optional<std::span<const uint8_t>> emfPlusRecords(std::span<const uint8_t> comment)
{
    // A match needs an EMR_COMMENT record of at least 16 bytes with the EMF+ signature at offset
    // 12.
    if (comment.size() < 16 || le32(comment.data()) != EMR_COMMENT || le32(comment.data() + 12) != kEmfPlusSignature)
        return std::nullopt;
    uint32_t dataSize = le32(comment.data() + 8);
    // The data size at offset 8 includes the four-byte signature, and it must fit after the
    // 12-byte record header. A size of 20 returns 16 bytes starting at offset 16.
    if (dataSize < 4 || dataSize > comment.size() - 12) return std::nullopt;
    return comment.subspan(16, dataSize - 4);
}

// Every EMF comment in the file is walked. `present` and `dual` come from the first EMF+ record,
// and `sound` turns false on misaligned sizes or on a walk that ends trailing or broken.
EmfPlusScan scanEmfPlus(std::span<const uint8_t> file, size_t pos)
{
    EmfPlusScan scan;
    bool first = true;
    EmfRecordWalk walk(file, pos);
    for (EmfRecordWalk::Record comment; walk.next(comment);) {
        auto records = emfPlusRecords(comment.bytes);
        if (!records) continue;
        EmfPlusRecordWalk plus(*records);
        EmfPlusRecordWalk::Record r;
        while (plus.next(r)) {
            // A sound part also keeps its records on four-byte bounds.
            if (r.size % 4 != 0) {
                scan.sound = false;
                break;
            }
            if (first) {
                first = false;
                // When the first EMF+ record is not a header of at least 28 bytes, the scan stops
                // at once and `present` stays false.
                if (r.type != EmfPlusHeader || r.size < 28) return scan;  // not EMF+ after all
                scan.present = true;
                scan.dual = r.flags & kDualMode;
            }
        }
        if (plus.end() == EmfPlusRecordWalk::End::Trailing || plus.end() == EmfPlusRecordWalk::End::Broken)
            scan.sound = false;
    }
    return scan;
}

// ---- the player ------------------------------------------------------------

EmfPlusPlayer::EmfPlusPlayer(DeviceContext& dc, size_t fileSize)
    : dc_(dc), state_(std::make_unique<State>()), work_((16u << 20) + 64 * uint64_t(fileSize)),
      fileSize_(fileSize)
{
}

EmfPlusPlayer::~EmfPlusPlayer()
{
    // Antialiasing is switched off on the way out, so GDI records drawn afterwards are not
    // antialiased.
    dc_.canvas().setAntialiasing(false);
}

bool EmfPlusPlayer::spend(uint64_t amount)
{
    // An amount larger than what is left empties the budget, so every later spend fails too. With
    // 10 units left, spending 20 leaves 0 and returns false.
    if (amount > work_) {
        work_ = 0;
        return false;
    }
    work_ -= amount;
    return true;
}

double EmfPlusPlayer::unitScale(uint32_t unit) const
{
    // Reference pixels per unit, along x; y goes by the same ratio.
    switch (unit) {
    // Taking 96 dpi as an example, a point is 96 / 72 = 1.33 reference pixels and a millimetre is
    // 96 / 25.4 = 3.78.
    case UnitTypePoint: return dpiX_ / 72;
    case UnitTypeInch: return dpiX_;
    case UnitTypeDocument: return dpiX_ / 300;
    case UnitTypeMillimeter: return dpiX_ / 25.4;
    default: return 1;  // world, display, pixel
    }
}

Affine EmfPlusPlayer::toDevice() const
{
    // The page scale converts the page unit to reference pixels along x. The y scale follows dpiY
    // over dpiX, so 96 by 192 dpi doubles y.
    double s = unitScale(state_->pageUnit) * state_->pageScale;
    double ratio = dpiX_ > 0 ? dpiY_ / dpiX_ : 1;
    Affine page{s, 0, 0, s * ratio, 0, 0};
    // The world transform acts first, then the page transform, then the device context's mapping
    // from reference pixels to the destination.
    Affine m = state_->world.then(page).then(dc_.referenceToDest());
    // A non-finite matrix collapses to all zeros, which maps every point to the origin instead of
    // spreading NaN.
    return m.finite() ? m : Affine{0, 0, 0, 0, 0, 0};
}

// The square root of the determinant's magnitude is the mean scale of the two axes. Scales of 2
// and 8 give 4.
double EmfPlusPlayer::penScale() const { return std::sqrt(std::abs(toDevice().det())); }

bool EmfPlusPlayer::play(std::span<const uint8_t> records)
{
    getDc_ = false;  // any EMF+ record ends a GetDC section
    EmfPlusRecordWalk walk(records);
    for (EmfPlusRecordWalk::Record r; walk.next(r);) {
        // Records before the header stop play and return false, and so does an end-of-file record.
        if (!started_ && r.type != EmfPlusHeader) return false;
        if (r.type == EmfPlusEndOfFile) return false;
        // A record not played or broken is counted and passed over.
        dc_.count(RecordFormat::EmfPlus, r.type, record(r.type, r.flags, r.data));
    }
    // Otherwise play reports whether the record walk ended without a break.
    return walk.end() != EmfPlusRecordWalk::End::Broken;
}

// Each record goes to the handler of its family.
Outcome EmfPlusPlayer::record(uint16_t type, uint16_t flags, std::span<const uint8_t> data)
{
    switch (type) {
    case EmfPlusHeader: case EmfPlusGetDC: case EmfPlusSetAntiAliasMode: case EmfPlusSetCompositingMode:
    case EmfPlusComment: case EmfPlusSetRenderingOrigin: case EmfPlusSetTextRenderingHint:
    case EmfPlusSetTextContrast: case EmfPlusSetInterpolationMode: case EmfPlusSetPixelOffsetMode:
    case EmfPlusSetCompositingQuality: case EmfPlusMultiFormatStart: case EmfPlusMultiFormatSection:
    case EmfPlusMultiFormatEnd:
        return stateRecord(type, flags, data);
    case EmfPlusObject: return object(flags, data);
    case EmfPlusSetPageTransform: case EmfPlusSetWorldTransform: case EmfPlusResetWorldTransform:
    case EmfPlusMultiplyWorldTransform: case EmfPlusTranslateWorldTransform: case EmfPlusScaleWorldTransform:
    case EmfPlusRotateWorldTransform:
        return transformRecord(type, flags, data);
    case EmfPlusSave: case EmfPlusRestore: case EmfPlusBeginContainer: case EmfPlusBeginContainerNoParams:
    case EmfPlusEndContainer:
        return containerRecord(type, flags, data);
    case EmfPlusResetClip: case EmfPlusSetClipRect: case EmfPlusSetClipPath: case EmfPlusSetClipRegion:
    case EmfPlusOffsetClip:
        return clipRecord(type, flags, data);
    case EmfPlusClear: case EmfPlusFillRects: case EmfPlusDrawRects: case EmfPlusFillPolygon: case EmfPlusDrawLines:
    case EmfPlusDrawBeziers: case EmfPlusFillEllipse: case EmfPlusDrawEllipse: case EmfPlusFillPie:
    case EmfPlusDrawPie: case EmfPlusDrawArc:
        return shapeRecord(type, flags, data);
    case EmfPlusFillClosedCurve: case EmfPlusDrawClosedCurve: case EmfPlusDrawCurve:
        return curveRecord(type, flags, data);
    case EmfPlusFillPath: case EmfPlusDrawPath: case EmfPlusFillRegion:
        return pathRecord(type, flags, data);
    case EmfPlusDrawImage: return drawImage(flags, data, false);
    case EmfPlusDrawImagePoints: return drawImage(flags, data, true);
    case EmfPlusSerializableObject: return serializableObject(data);
    case EmfPlusDrawString: return drawString(flags, data);
    case EmfPlusDrawDriverString: return drawDriverString(flags, data);
    default: return Outcome::NotPlayed;
    }
}

Outcome EmfPlusPlayer::stateRecord(uint16_t type, uint16_t flags, std::span<const uint8_t> bytes)
{
    Data d{bytes};
    State& s = *state_;
    switch (type) {
    case EmfPlusHeader:
        if (!d.has(0, 16)) return Outcome::Broken;
        started_ = true;
        // A resolution is accepted only from 1 to 99999. Anything else leaves the previous value.
        if (d.u32(8) > 0 && d.u32(8) < 100000) dpiX_ = d.u32(8);
        if (d.u32(12) > 0 && d.u32(12) < 100000) dpiY_ = d.u32(12);
        return Outcome::Played;
    case EmfPlusGetDC: getDc_ = true; return Outcome::Played;
    case EmfPlusSetAntiAliasMode:
        // The mode is kept in the state as well, so Restore can reapply it to the canvas.
        s.antialias = flags & kAntiAlias;
        dc_.canvas().setAntialiasing(s.antialias);
        return Outcome::Played;
    // The compositing mode sits in the low byte of the flags, and brush() and pen() read the
    // result.
    case EmfPlusSetCompositingMode: s.sourceCopy = (flags & 0xFF) == CompositingModeSourceCopy; return Outcome::Played;
    default: return Outcome::Played;  // hints and markers that draw nothing
    }
}

Outcome EmfPlusPlayer::transformRecord(uint16_t type, uint16_t flags, std::span<const uint8_t> bytes)
{
    Data d{bytes};
    State& s = *state_;
    Affine m;
    switch (type) {
    case EmfPlusSetPageTransform:
        if (!d.has(0, 4)) return Outcome::Broken;
        s.pageUnit = flags & 0xFF;  // the unit in the low byte
        // A scale that is not positive (NaN included) becomes 1.
        s.pageScale = d.f(0) > 0 ? d.f(0) : 1;
        return Outcome::Played;
    case EmfPlusSetWorldTransform:
        if (!d.has(0, 24)) return Outcome::Broken;
        s.world = d.matrix(0);
        return Outcome::Played;
    case EmfPlusResetWorldTransform: s.world = Affine{}; return Outcome::Played;
    case EmfPlusMultiplyWorldTransform:
        if (!d.has(0, 24)) return Outcome::Broken;
        m = d.matrix(0);
        break;
    case EmfPlusRotateWorldTransform: {
        if (!d.has(0, 4)) return Outcome::Broken;
        double a = d.f(0) * kPi / 180;
        // The angle arrives in degrees and is turned into radians for the rotation matrix.
        m = {std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0};
        break;
    }
    case EmfPlusTranslateWorldTransform:
        if (!d.has(0, 8)) return Outcome::Broken;
        m = {1, 0, 0, 1, d.f(0), d.f(4)};
        break;
    case EmfPlusScaleWorldTransform:
        if (!d.has(0, 8)) return Outcome::Broken;
        m = {d.f(0), 0, 0, d.f(4), 0, 0};
        break;
    default: return Outcome::NotPlayed;
    }
    // Prepended, unless told to append: the new matrix acts first.
    Affine next = (flags & kAppend) ? s.world.then(m) : m.then(s.world);
    // A non-finite result is dropped, and the world transform stays as it was even though the
    // record counts as played.
    if (next.finite()) s.world = next;
    return Outcome::Played;
}

Outcome EmfPlusPlayer::containerRecord(uint16_t type, uint16_t flags, std::span<const uint8_t> bytes)
{
    Data d{bytes};
    if (type == EmfPlusRestore || type == EmfPlusEndContainer) {
        if (!d.has(0, 4)) return Outcome::Broken;
        // The map is ordered by id. The matching entry and every entry with a larger id are
        // removed together.
        auto it = saved_.find(d.u32(0));
        // An unknown id changes nothing and is still reported as played.
        if (it == saved_.end()) return Outcome::Played;
        state_ = std::move(it->second);
        // Those saved later go with it.
        saved_.erase(it, saved_.end());
        // The clip lives in the device context, so it is put back from the restored state.
        dc_.state.clip = state_->clip;
        dc_.canvas().setAntialiasing(state_->antialias);
        return Outcome::Played;
    }
    State& s = *state_;
    size_t at = type == EmfPlusBeginContainer ? 32 : 0;
    if (!d.has(at, 4)) return Outcome::Broken;
    // At most 1024 distinct ids are kept. Reusing an id that is already saved still works when the
    // map is full.
    if (saved_.size() >= 1024 && !saved_.count(d.u32(at))) return Outcome::NotPlayed;
    auto copy = std::make_unique<State>(s);
    // The saved copy takes the device context's current clip, which Restore puts back.
    copy->clip = dc_.state.clip;
    saved_[d.u32(at)] = std::move(copy);
    if (type == EmfPlusBeginContainer) {
        // The source rectangle, in the unit of the flags' high byte, maps onto the destination.
        RectF dst = d.rectF(0), src = d.rectF(16);
        // `u` converts the container's unit into the current page units, taking the page scale
        // into account.
        double u = unitScale((flags >> 8) & 0xFF) / unitScale(s.pageUnit) / s.pageScale;
        if (src.width() != 0 && src.height() != 0) {
            double sx = dst.width() / (src.width() * u), sy = dst.height() / (src.height() * u);
            // For example, with u = 1, dst (0,0,100,100) and src (0,0,50,50) give sx = sy = 2 and
            // no translation. The matrix acts before the current world transform.
            Affine m{sx * u, 0, 0, sy * u, dst.left - src.left * sx * u, dst.top - src.top * sy * u};
            if (m.finite()) s.world = m.then(s.world);
        }
    }
    return Outcome::Played;
}

Outcome EmfPlusPlayer::clipRecord(uint16_t type, uint16_t flags, std::span<const uint8_t> bytes)
{
    Data d{bytes};
    const uint32_t mode = combineModeOf(flags);
    switch (type) {
    case EmfPlusResetClip: dc_.resetClip(); return Outcome::Played;
    case EmfPlusSetClipRect: {
        if (!d.has(0, 16)) return Outcome::Broken;
        Region r;
        if (Outcome made = deviceRegion(rectPath(d.rectF(0)), FillRule::Alternate, r); made != Outcome::Played)
            return made;
        clip(r, mode);
        return Outcome::Played;
    }
    case EmfPlusSetClipPath: case EmfPlusSetClipRegion: {
        const Region* r = nullptr;
        const uint8_t object = type == EmfPlusSetClipPath ? ObjectTypePath : ObjectTypeRegion;
        if (Outcome made = objectPixels(objectId(flags), object, r); made != Outcome::Played) return made;
        clip(*r, mode);
        return Outcome::Played;
    }
    case EmfPlusOffsetClip: {
        if (!d.has(0, 8)) return Outcome::Broken;
        // When there is no clip, there is nothing to move.
        if (!dc_.state.clip) return Outcome::Played;
        PointF v = toDevice().mapVector({d.f(0), d.f(4)});
        // The offset is mapped to the device, clamped to ±1e8 and rounded to whole pixels.
        dc_.state.clip = dc_.state.clip->translated(int32_t(std::lround(std::clamp(v.x, -1e8, 1e8))),
                                                      int32_t(std::lround(std::clamp(v.y, -1e8, 1e8))));
        return Outcome::Played;
    }
    default: return Outcome::NotPlayed;
    }
}

void EmfPlusPlayer::clip(const Region& r, uint32_t mode)
{
    switch (mode) {
    case CombineModeReplace: dc_.combineClip(r, RGN_COPY); break;
    case CombineModeIntersect: dc_.combineClip(r, RGN_AND); break;
    case CombineModeUnion: dc_.combineClip(r, RGN_OR); break;
    case CombineModeXOR: dc_.combineClip(r, RGN_XOR); break;
    case CombineModeExclude: dc_.combineClip(r, RGN_DIFF); break;
    case CombineModeComplement: {  // what the new region holds outside the clip
        // An absent clip is treated as the whole universe.
        Region current = dc_.state.clip ? *dc_.state.clip : Region(dc_.universe());
        // A region equal to the current clip leaves nothing outside it, so the clip becomes empty.
        if (current.sameAs(r))
            dc_.state.clip = Region();
        else if (auto c = Region::combine(r, current, Region::Op::Diff, dc_.maxClipRects()))
            dc_.state.clip = *c;
        break;
    }
    default: break;
    }
}

}  // namespace formats::detail
