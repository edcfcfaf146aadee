// Records of an enhanced metafile: the record loop, with the EMF+ records
// of its comments, each GDI record to the handler of its family; the state,
// mapping, object and clipping records.
#include "formats/metafile/emf/EmfPlayer.h"

#include <cmath>
#include <memory>

#include "formats/metafile/EmfRecords.h"
#include "formats/metafile/Players.h"
#include "formats/metafile/emfplus/EmfPlusPlayer.h"

namespace formats::detail {

// The object table is sized from the header's object count.
EmfPlayer::EmfPlayer(const Metafile& metafile, Canvas& canvas, const RectF& dest, PlaybackStats* stats)
    : dc_(metafile, canvas, dest, stats), objects_(metafile.header().objectCount)
{
}

// Each record goes to the handler of its family.
Outcome EmfPlayer::record(uint32_t type, const Record& r)
{
    // Each type listed here goes to exactly one family handler, and any other type falls to
    // default.
    switch (type) {
    case EMR_SETBKMODE: case EMR_SETPOLYFILLMODE: case EMR_SETROP2: case EMR_SETSTRETCHBLTMODE: case EMR_SETTEXTALIGN:
    case EMR_SETTEXTCOLOR: case EMR_SETBKCOLOR: case EMR_SETARCDIRECTION: case EMR_SAVEDC: case EMR_RESTOREDC:
    case EMR_COMMENT:
        return stateRecord(type, r);
    case EMR_SETMAPMODE: case EMR_SETWINDOWEXTEX: case EMR_SETWINDOWORGEX: case EMR_SETVIEWPORTEXTEX:
    case EMR_SETVIEWPORTORGEX: case EMR_SCALEVIEWPORTEXTEX: case EMR_SCALEWINDOWEXTEX: case EMR_SETWORLDTRANSFORM:
    case EMR_MODIFYWORLDTRANSFORM:
        return mappingRecord(type, r);
    case EMR_SELECTOBJECT: case EMR_DELETEOBJECT: case EMR_CREATEPEN: case EMR_EXTCREATEPEN:
    case EMR_CREATEBRUSHINDIRECT: case EMR_CREATEMONOBRUSH: case EMR_CREATEDIBPATTERNBRUSHPT:
    case EMR_EXTCREATEFONTINDIRECTW: case EMR_CREATEPALETTE:
        return objectRecord(type, r);
    case EMR_OFFSETCLIPRGN: case EMR_EXCLUDECLIPRECT: case EMR_INTERSECTCLIPRECT: case EMR_EXTSELECTCLIPRGN:
    case EMR_SELECTCLIPPATH:
        return clipRecord(type, r);
    case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO: case EMR_POLYLINETO:
    case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYBEZIERTO16: case EMR_POLYLINETO16:
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16: case EMR_POLYDRAW:
    case EMR_POLYDRAW16: case EMR_MOVETOEX: case EMR_LINETO: case EMR_SETPIXELV: case EMR_RECTANGLE: case EMR_ELLIPSE:
    case EMR_ROUNDRECT: case EMR_ARC: case EMR_CHORD: case EMR_PIE: case EMR_ARCTO: case EMR_ANGLEARC:
    case EMR_EXTFLOODFILL:
        return drawRecord(type, r);
    case EMR_BEGINPATH: case EMR_ENDPATH: case EMR_ABORTPATH: case EMR_CLOSEFIGURE: case EMR_FILLPATH:
    case EMR_STROKEPATH: case EMR_STROKEANDFILLPATH:
        return pathRecord(type, r);
    case EMR_FILLRGN: case EMR_FRAMERGN: case EMR_PAINTRGN: case EMR_INVERTRGN: return regionRecord(type, r);
    case EMR_GRADIENTFILL: return gradientFill(r);
    case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW: case EMR_POLYTEXTOUTA: case EMR_POLYTEXTOUTW: case EMR_SMALLTEXTOUT:
        return textRecord(type, r);
    case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_ALPHABLEND: case EMR_TRANSPARENTBLT: case EMR_STRETCHDIBITS:
    case EMR_SETDIBITSTODEVICE: case EMR_MASKBLT: case EMR_PLGBLT:
        return bitmapRecord(type, r);
    default:
        // Palettes, colour management and the rest are skipped by their
        // length, and counted.
        return Outcome::NotPlayed;
    }
}

// ---- state and mapping ---------------------------------------------------------

Outcome EmfPlayer::stateRecord(uint32_t type, const Record& r)
{
    // SAVEDC carries no value, so it is handled before the has(12) check that the other state
    // records need.
    if (type == EMR_SAVEDC) {
        dc_.saveDc();
        return Outcome::Played;
    }
    if (type == EMR_COMMENT) return Outcome::Played;  // none draws but EMF+, which is not played here
    if (!r.has(12)) return Outcome::Broken;  // a value each
    switch (type) {
    // Only this record reads its value as signed.
    case EMR_RESTOREDC: dc_.restoreDc(r.i(8)); break;
    case EMR_SETBKMODE: dc_.setBkMode(r.u(8)); break;
    case EMR_SETPOLYFILLMODE: dc_.setPolyFillMode(r.u(8)); break;
    case EMR_SETROP2: dc_.setRop2(r.u(8)); break;
    case EMR_SETSTRETCHBLTMODE: dc_.setStretchBltMode(r.u(8)); break;
    case EMR_SETTEXTALIGN: dc_.setTextAlign(r.u(8)); break;
    case EMR_SETTEXTCOLOR: dc_.setTextColor(r.u(8)); break;
    case EMR_SETBKCOLOR: dc_.setBkColor(r.u(8)); break;
    case EMR_SETARCDIRECTION: dc_.setArcDirection(r.u(8)); break;
    default: return Outcome::NotPlayed;
    }
    return Outcome::Played;
}

Outcome EmfPlayer::mappingRecord(uint32_t type, const Record& r)
{
    DeviceContext& d = dc_;
    switch (type) {
    case EMR_SETMAPMODE:
        if (!r.has(12)) return Outcome::Broken;
        // The mode is at 8, and the extent and origin records each carry one point at 8.
        d.setMapMode(int(r.u(8)));
        return Outcome::Played;
    case EMR_SETWINDOWEXTEX:
    case EMR_SETWINDOWORGEX:
    case EMR_SETVIEWPORTEXTEX:
    case EMR_SETVIEWPORTORGEX:
        if (!r.has(16)) return Outcome::Broken;
        if (type == EMR_SETWINDOWEXTEX) d.setWindowExt(r.point(8));
        if (type == EMR_SETWINDOWORGEX) d.setWindowOrg(r.point(8));
        if (type == EMR_SETVIEWPORTEXTEX) d.setViewportExt(r.point(8));
        if (type == EMR_SETVIEWPORTORGEX) d.setViewportOrg(r.point(8));
        return Outcome::Played;
    case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX: {
        if (!r.has(24)) return Outcome::Broken;
        // Two numerator and denominator pairs, x then y, passed on as read.
        double xn = r.i(8), xd = r.i(12), yn = r.i(16), yd = r.i(20);
        if (type == EMR_SCALEWINDOWEXTEX)
            d.scaleWindowExt(xn, xd, yn, yd);
        else
            d.scaleViewportExt(xn, xd, yn, yd);
        return Outcome::Played;
    }
    case EMR_SETWORLDTRANSFORM:
    case EMR_MODIFYWORLDTRANSFORM: {
        // Six floats at 8 to 32. MODIFYWORLDTRANSFORM adds its mode at 32, so it needs 36 bytes.
        if (!r.has(type == EMR_SETWORLDTRANSFORM ? 32 : 36)) return Outcome::Broken;
        Affine x{r.f(8), r.f(12), r.f(16), r.f(20), r.f(24), r.f(28)};
        if (type == EMR_SETWORLDTRANSFORM)
            d.setWorldTransform(x);
        else
            d.modifyWorldTransform(x, r.u(32));
        return Outcome::Played;
    }
    default: return Outcome::NotPlayed;
    }
}

// ---- objects ---------------------------------------------------------------------

Outcome EmfPlayer::objectRecord(uint32_t type, const Record& r)
{
    switch (type) {
    case EMR_SELECTOBJECT: {
        if (!r.has(12)) return Outcome::Broken;
        uint32_t index = r.u(8);
        // The high bit selects a stock object. An index missing from the table selects nothing,
        // yet counts as Played.
        if (index & 0x80000000u)
            dc_.selectStock(index & 0x7FFFFFFFu);
        else if (const GdiObject* o = objects_.get(index))
            dc_.select(*o);
        return Outcome::Played;
    }
    case EMR_DELETEOBJECT:
        if (!r.has(12)) return Outcome::Broken;
        objects_.remove(r.u(8));
        return Outcome::Played;
    case EMR_CREATEPEN: {
        // Index at 8, style at 12, width x at 16, colour at 24. The width's y at 20 is not read.
        if (!r.has(28)) return Outcome::Broken;
        GdiObject o(GdiObject::PenObject);
        // The width's sign is dropped, so -3 gives a pen 3 wide.
        o.pen = LogPen{r.u(12), std::abs(double(r.i(16))), colorFromRef(r.u(24)), false, nullptr, nullptr};
        objects_.create(r.u(8), std::move(o));
        return Outcome::Played;
    }
    case EMR_EXTCREATEPEN:
        if (!r.has(52)) return Outcome::Broken;
        objects_.create(r.u(8), extCreatePen(r));
        return Outcome::Played;
    case EMR_CREATEBRUSHINDIRECT: {
        if (!r.has(24)) return Outcome::Broken;
        GdiObject o(GdiObject::BrushObject);
        o.brush = LogBrush{r.u(12), colorFromRef(r.u(16)), r.u(20), nullptr};
        objects_.create(r.u(8), std::move(o));
        return Outcome::Played;
    }
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT: return createDibBrush(r, type == EMR_CREATEMONOBRUSH);
    case EMR_EXTCREATEFONTINDIRECTW:
        if (!r.has(104)) return Outcome::Broken;
        objects_.create(r.u(8), createFont(r));
        return Outcome::Played;
    case EMR_CREATEPALETTE:
        if (!r.has(12)) return Outcome::Broken;
        // A palette only occupies its index in the table, so later selects and deletes of that
        // index find an entry.
        objects_.create(r.u(8), GdiObject(GdiObject::Other));
        return Outcome::Played;
    default: return Outcome::NotPlayed;
    }
}

// Layout: index at 8, DIB descriptor from 12, style at 28, width at 32, brush style at 36, colour
// at 40, hatch at 44, style entry count at 48, then the entries from 52.
GdiObject EmfPlayer::extCreatePen(const Record& r)
{
    GdiObject o(GdiObject::PenObject);
    uint32_t style = r.u(28), brushStyle = r.u(36);
    // A pen drawn with the null brush draws nothing.
    if (brushStyle == BS_NULL) style = (style & ~0xFu) | PS_NULL;
    o.pen = LogPen{style, double(r.u(32)), colorFromRef(r.u(40)), true, nullptr, nullptr};
    if (brushStyle == BS_HATCHED) {
        o.pen.brush = std::make_shared<const LogBrush>(LogBrush{BS_HATCHED, o.pen.color, r.u(44), nullptr});
    } else if (brushStyle == BS_DIBPATTERN || brushStyle == BS_DIBPATTERNPT) {
        std::span<const uint8_t> info, bits;
        // The colour field says how the DIB's table is read.
        if (r.u(16) != 0 && dib(r, 12, info, bits))
            o.pen.brush = std::make_shared<const LogBrush>(
                LogBrush{BS_DIBPATTERNPT, o.pen.color, 0, dc_.pattern(info, bits, r.u(40))});
    }
    uint64_t entries = r.u(48);
    // A user style is kept only with 1 to 16 entries that fit in the record. Otherwise
    // styleEntries stays null.
    if ((style & 0xF) == PS_USERSTYLE && entries > 0 && entries <= 16 && rangeFits(r.size(), 52, entries * 4)) {
        auto lengths = std::make_shared<std::vector<double>>();
        for (size_t k = 0; k < entries; ++k) lengths->push_back(double(r.u(52 + 4 * k)));
        o.pen.styleEntries = std::move(lengths);
    }
    return o;
}

// The font's fields start at 12 with height, width, escapement, the unread field at 24, and
// weight. Flag bytes follow at 32 to 39, then the face name at 40. The 32 UTF-16 units of the name
// end at byte 104, which the caller's has(104) guarantees.
GdiObject EmfPlayer::createFont(const Record& r)
{
    GdiObject o(GdiObject::FontObject);
    LogFont& f = o.font;
    f.height = r.i(12);
    f.width = r.i(16);
    f.escapement = r.i(20);
    f.weight = r.i(28);
    f.italic = r.bytes[32] != 0;
    f.underline = r.bytes[33] != 0;
    f.strikeOut = r.bytes[34] != 0;
    f.charset = r.bytes[35];
    f.pitchAndFamily = r.bytes[39];
    std::u16string face;
    for (size_t k = 0; k < 32; ++k) {
        char16_t c = char16_t(le16(r.bytes.data() + 40 + 2 * k));
        // The name stops at its first zero. Without one, all 32 units are taken.
        if (c == 0) break;
        face.push_back(c);
    }
    f.face = utf16ToUtf8(face);
    return o;
}

Outcome EmfPlayer::createDibBrush(const Record& r, bool mono)
{
    // Index at 8, colour usage at 12, and the DIB's offsets and sizes from 16.
    if (r.size() < 32) return Outcome::Broken;
    std::span<const uint8_t> info, bits;
    if (!dib(r, 16, info, bits)) return Outcome::Broken;
    GdiObject o(GdiObject::BrushObject);
    // A mono brush fills in the text and background colours; a DIB pattern
    // brush, of one bit a pixel too, in its own colour table.
    o.brush = dc_.patternBrush(info, bits, r.u(12), mono);
    objects_.create(r.u(8), std::move(o));
    return Outcome::Played;
}

// RGNDATA: a 32-byte header with the rectangle count, then the rectangles.
bool EmfPlayer::region(const Record& r, size_t at, uint64_t length)
{
    // A zero length gives an empty region and succeeds. rects_ is cleared first, so a failed call
    // also leaves it empty.
    if (!rangeFits(r.size(), at, length)) return false;
    rects_.clear();
    if (length == 0) return true;
    if (length < 32) return false;
    uint64_t count = r.u(at + 8);
    // The header is 32 bytes, with the count at +8, and each rectangle takes 16 bytes. Example: a
    // length of 64 has room for 2 rectangles, so a count of 3 is refused.
    if (count > (length - 32) / 16) return false;
    rects_.reserve(size_t(count));
    for (size_t k = 0; k < count; ++k) rects_.push_back(r.rect(at + 32 + 16 * k));
    return true;
}

// ---- clipping --------------------------------------------------------------------

Outcome EmfPlayer::clipRecord(uint32_t type, const Record& r)
{
    switch (type) {
    case EMR_OFFSETCLIPRGN:
        if (!r.has(16)) return Outcome::Broken;
        dc_.offsetClip(r.point(8));
        return Outcome::Played;
    case EMR_EXCLUDECLIPRECT:
    case EMR_INTERSECTCLIPRECT:
        if (!r.has(24)) return Outcome::Broken;
        if (type == EMR_EXCLUDECLIPRECT)
            dc_.excludeClip(r.rect(8));
        else
            dc_.intersectClip(r.rect(8));
        return Outcome::Played;
    case EMR_EXTSELECTCLIPRGN: {
        // Region length at 8, mode at 12, region data from 16.
        if (!r.has(16)) return Outcome::Broken;
        uint32_t mode = r.u(12);
        if (!region(r, 16, r.u(8))) return Outcome::Broken;
        if (r.u(8) == 0) {
            // With no region, modes other than RGN_COPY leave the clip unchanged.
            if (mode == RGN_COPY) dc_.resetClip();  // only a copy may name no region
            return Outcome::Played;
        }
        dc_.selectClipRegion(rects_, mode);
        return Outcome::Played;
    }
    case EMR_SELECTCLIPPATH:
        if (!r.has(12)) return Outcome::Broken;
        // The value at 8 is the combine mode.
        dc_.selectClipPath(r.u(8));
        return Outcome::Played;
    default: return Outcome::NotPlayed;
    }
}

// ---- the record loop -------------------------------------------------------------

void playEmf(const Metafile& metafile, Canvas& canvas, const RectF& dest, PlaybackStats* stats)
{
    // The records are walked from the header's records offset.
    std::span<const uint8_t> data = metafile.bytes();
    EmfPlayer player(metafile, canvas, dest, stats);
    // A file with EMF+ is drawn from its EMF+ records, as the platform draws
    // it; its GDI records only where a GetDC record hands the drawing back.
    // A dual file whose EMF+ part cannot be read is drawn from its GDI records.
    EmfPlusScan scan = scanEmfPlus(data, metafile.header().recordsOffset);
    std::unique_ptr<EmfPlusPlayer> plus;
    // The EMF+ player exists when EMF+ records are present and either they can be read or the file
    // is not dual.
    if (scan.present && (scan.sound || !scan.dual)) plus = std::make_unique<EmfPlusPlayer>(player.dc(), data.size());
    bool plusEnded = false;
    EmfRecordWalk walk(data, metafile.header().recordsOffset);
    for (EmfRecordWalk::Record r; walk.next(r);) {
        if (plus) {
            if (auto records = emfPlusRecords(r.bytes)) {
                // After one failed EMF+ play, plusEnded stays true. Later EMF+ comment records are
                // then skipped, and they are still never handed to the GDI player.
                if (!plusEnded && !plus->play(*records)) plusEnded = true;
                continue;
            }
            // While the EMF+ player holds the drawing, GDI records are dropped without being
            // counted.
            if (!plus->gdiAllowed()) continue;
        }
        // A record not played is counted; a broken one is counted and ends
        // playback, what was drawn staying.
        const Outcome outcome = player.record(r.type, EmfPlayer::Record{r.bytes});
        // Every record that reaches the GDI player is counted, NotPlayed ones included.
        player.dc().count(RecordFormat::Emf, r.type, outcome);
        // A broken record stops the walk, and the records after it are neither played nor counted.
        if (outcome == Outcome::Broken) return;
    }
}

}  // namespace formats::detail
