/*
 * Turns a metafile record's type number into a name for display, or into a formatted number when
 * it has no name. EMF and EMF+ names sit in arrays indexed from their first type number, where
 * null entries mark numbers without a name. WMF names are found by scanning a list of number and
 * name pairs, because WMF function numbers are sparse. recordName is the only entry point and
 * keeps no state, so calls may come in any order.
 */
#include "formats/RecordNames.h"

#include <cstdio>

namespace formats {

namespace {

// EMF record types 1 to 122, in order.
constexpr const char* kEmf[] = {
    "EMR_HEADER", "EMR_POLYBEZIER", "EMR_POLYGON", "EMR_POLYLINE", "EMR_POLYBEZIERTO", "EMR_POLYLINETO",
    "EMR_POLYPOLYLINE", "EMR_POLYPOLYGON", "EMR_SETWINDOWEXTEX", "EMR_SETWINDOWORGEX", "EMR_SETVIEWPORTEXTEX",
    "EMR_SETVIEWPORTORGEX", "EMR_SETBRUSHORGEX", "EMR_EOF", "EMR_SETPIXELV", "EMR_SETMAPPERFLAGS", "EMR_SETMAPMODE",
    "EMR_SETBKMODE", "EMR_SETPOLYFILLMODE", "EMR_SETROP2", "EMR_SETSTRETCHBLTMODE", "EMR_SETTEXTALIGN",
    "EMR_SETCOLORADJUSTMENT", "EMR_SETTEXTCOLOR", "EMR_SETBKCOLOR", "EMR_OFFSETCLIPRGN", "EMR_MOVETOEX",
    "EMR_SETMETARGN", "EMR_EXCLUDECLIPRECT", "EMR_INTERSECTCLIPRECT", "EMR_SCALEVIEWPORTEXTEX",
    "EMR_SCALEWINDOWEXTEX", "EMR_SAVEDC", "EMR_RESTOREDC", "EMR_SETWORLDTRANSFORM", "EMR_MODIFYWORLDTRANSFORM",
    "EMR_SELECTOBJECT", "EMR_CREATEPEN", "EMR_CREATEBRUSHINDIRECT", "EMR_DELETEOBJECT", "EMR_ANGLEARC",
    "EMR_ELLIPSE", "EMR_RECTANGLE", "EMR_ROUNDRECT", "EMR_ARC", "EMR_CHORD", "EMR_PIE", "EMR_SELECTPALETTE",
    "EMR_CREATEPALETTE", "EMR_SETPALETTEENTRIES", "EMR_RESIZEPALETTE", "EMR_REALIZEPALETTE", "EMR_EXTFLOODFILL",
    "EMR_LINETO", "EMR_ARCTO", "EMR_POLYDRAW", "EMR_SETARCDIRECTION", "EMR_SETMITERLIMIT", "EMR_BEGINPATH",
    "EMR_ENDPATH", "EMR_CLOSEFIGURE", "EMR_FILLPATH", "EMR_STROKEANDFILLPATH", "EMR_STROKEPATH", "EMR_FLATTENPATH",
    "EMR_WIDENPATH", "EMR_SELECTCLIPPATH", "EMR_ABORTPATH", nullptr, "EMR_COMMENT", "EMR_FILLRGN", "EMR_FRAMERGN",
    "EMR_INVERTRGN", "EMR_PAINTRGN", "EMR_EXTSELECTCLIPRGN", "EMR_BITBLT", "EMR_STRETCHBLT", "EMR_MASKBLT",
    "EMR_PLGBLT", "EMR_SETDIBITSTODEVICE", "EMR_STRETCHDIBITS", "EMR_EXTCREATEFONTINDIRECTW", "EMR_EXTTEXTOUTA",
    "EMR_EXTTEXTOUTW", "EMR_POLYBEZIER16", "EMR_POLYGON16", "EMR_POLYLINE16", "EMR_POLYBEZIERTO16",
    "EMR_POLYLINETO16", "EMR_POLYPOLYLINE16", "EMR_POLYPOLYGON16", "EMR_POLYDRAW16", "EMR_CREATEMONOBRUSH",
    "EMR_CREATEDIBPATTERNBRUSHPT", "EMR_EXTCREATEPEN", "EMR_POLYTEXTOUTA", "EMR_POLYTEXTOUTW", "EMR_SETICMMODE",
    "EMR_CREATECOLORSPACE", "EMR_SETCOLORSPACE", "EMR_DELETECOLORSPACE", "EMR_GLSRECORD", "EMR_GLSBOUNDEDRECORD",
    "EMR_PIXELFORMAT", "EMR_DRAWESCAPE", "EMR_EXTESCAPE", nullptr, "EMR_SMALLTEXTOUT", "EMR_FORCEUFIMAPPING",
    "EMR_NAMEDESCAPE", "EMR_COLORCORRECTPALETTE", "EMR_SETICMPROFILEA", "EMR_SETICMPROFILEW", "EMR_ALPHABLEND",
    "EMR_SETLAYOUT", "EMR_TRANSPARENTBLT", nullptr, "EMR_GRADIENTFILL", "EMR_SETLINKEDUFIS",
    "EMR_SETTEXTJUSTIFICATION", "EMR_COLORMATCHTOTARGETW", "EMR_CREATECOLORSPACEW",
};

// EMF+ record types 0x4001 to 0x403A, in order.
constexpr const char* kEmfPlus[] = {
    "EmfPlusHeader", "EmfPlusEndOfFile", "EmfPlusComment", "EmfPlusGetDC", "EmfPlusMultiFormatStart",
    "EmfPlusMultiFormatSection", "EmfPlusMultiFormatEnd", "EmfPlusObject", "EmfPlusClear", "EmfPlusFillRects",
    "EmfPlusDrawRects", "EmfPlusFillPolygon", "EmfPlusDrawLines", "EmfPlusFillEllipse", "EmfPlusDrawEllipse",
    "EmfPlusFillPie", "EmfPlusDrawPie", "EmfPlusDrawArc", "EmfPlusFillRegion", "EmfPlusFillPath", "EmfPlusDrawPath",
    "EmfPlusFillClosedCurve", "EmfPlusDrawClosedCurve", "EmfPlusDrawCurve", "EmfPlusDrawBeziers", "EmfPlusDrawImage",
    "EmfPlusDrawImagePoints", "EmfPlusDrawString", "EmfPlusSetRenderingOrigin", "EmfPlusSetAntiAliasMode",
    "EmfPlusSetTextRenderingHint", "EmfPlusSetTextContrast", "EmfPlusSetInterpolationMode",
    "EmfPlusSetPixelOffsetMode", "EmfPlusSetCompositingMode", "EmfPlusSetCompositingQuality", "EmfPlusSave",
    "EmfPlusRestore", "EmfPlusBeginContainer", "EmfPlusBeginContainerNoParams", "EmfPlusEndContainer",
    "EmfPlusSetWorldTransform", "EmfPlusResetWorldTransform", "EmfPlusMultiplyWorldTransform",
    "EmfPlusTranslateWorldTransform", "EmfPlusScaleWorldTransform", "EmfPlusRotateWorldTransform",
    "EmfPlusSetPageTransform", "EmfPlusResetClip", "EmfPlusSetClipRect", "EmfPlusSetClipPath",
    "EmfPlusSetClipRegion", "EmfPlusOffsetClip", "EmfPlusDrawDriverString", "EmfPlusStrokeFillPath",
    "EmfPlusSerializableObject", "EmfPlusSetTSGraphics", "EmfPlusSetTSClip",
};

// One WMF function number with its name. The number is 16 bits wide, so a 32-bit type above 0xFFFF
// matches no entry.
struct Named {
    uint16_t type;
    const char* name;
};

// The WMF records a file may hold, by their whole function number.
constexpr Named kWmf[] = {
    {0x0000, "META_EOF"}, {0x0035, "META_REALIZEPALETTE"}, {0x0037, "META_SETPALENTRIES"},
    {0x004F, "META_STARTPAGE"}, {0x0050, "META_ENDPAGE"}, {0x0052, "META_ABORTDOC"}, {0x005E, "META_ENDDOC"},
    {0x00F7, "META_CREATEPALETTE"}, {0x00F8, "META_CREATEBRUSH"}, {0x0102, "META_SETBKMODE"},
    {0x0103, "META_SETMAPMODE"}, {0x0104, "META_SETROP2"}, {0x0105, "META_SETRELABS"},
    {0x0106, "META_SETPOLYFILLMODE"}, {0x0107, "META_SETSTRETCHBLTMODE"}, {0x0108, "META_SETTEXTCHAREXTRA"},
    {0x0127, "META_RESTOREDC"}, {0x012A, "META_INVERTREGION"}, {0x012B, "META_PAINTREGION"},
    {0x012C, "META_SELECTCLIPREGION"}, {0x012D, "META_SELECTOBJECT"}, {0x012E, "META_SETTEXTALIGN"},
    {0x0139, "META_RESIZEPALETTE"}, {0x0142, "META_DIBCREATEPATTERNBRUSH"}, {0x014C, "META_RESETDC"},
    {0x014D, "META_STARTDOC"}, {0x01F0, "META_DELETEOBJECT"}, {0x01F9, "META_CREATEPATTERNBRUSH"},
    {0x0201, "META_SETBKCOLOR"}, {0x0209, "META_SETTEXTCOLOR"}, {0x020A, "META_SETTEXTJUSTIFICATION"},
    {0x020B, "META_SETWINDOWORG"}, {0x020C, "META_SETWINDOWEXT"}, {0x020D, "META_SETVIEWPORTORG"},
    {0x020E, "META_SETVIEWPORTEXT"}, {0x020F, "META_OFFSETWINDOWORG"}, {0x0211, "META_OFFSETVIEWPORTORG"},
    {0x0213, "META_LINETO"}, {0x0214, "META_MOVETO"}, {0x0220, "META_OFFSETCLIPRGN"}, {0x0228, "META_FILLREGION"},
    {0x0231, "META_SETMAPPERFLAGS"}, {0x0234, "META_SELECTPALETTE"}, {0x02FA, "META_CREATEPENINDIRECT"},
    {0x02FB, "META_CREATEFONTINDIRECT"}, {0x02FC, "META_CREATEBRUSHINDIRECT"}, {0x0324, "META_POLYGON"},
    {0x0325, "META_POLYLINE"}, {0x0410, "META_SCALEWINDOWEXT"}, {0x0412, "META_SCALEVIEWPORTEXT"},
    {0x0415, "META_EXCLUDECLIPRECT"}, {0x0416, "META_INTERSECTCLIPRECT"}, {0x0418, "META_ELLIPSE"},
    {0x0419, "META_FLOODFILL"}, {0x041B, "META_RECTANGLE"}, {0x041F, "META_SETPIXEL"},
    {0x0429, "META_FRAMEREGION"}, {0x0436, "META_ANIMATEPALETTE"}, {0x0521, "META_TEXTOUT"},
    {0x0538, "META_POLYPOLYGON"}, {0x0548, "META_EXTFLOODFILL"}, {0x061C, "META_ROUNDRECT"}, {0x061D, "META_PATBLT"},
    {0x0626, "META_ESCAPE"}, {0x06FF, "META_CREATEREGION"}, {0x0817, "META_ARC"}, {0x081A, "META_PIE"},
    {0x0830, "META_CHORD"}, {0x0922, "META_BITBLT"}, {0x0940, "META_DIBBITBLT"}, {0x0A32, "META_EXTTEXTOUT"},
    {0x0B23, "META_STRETCHBLT"}, {0x0B41, "META_DIBSTRETCHBLT"}, {0x0D33, "META_SETDIBTODEV"},
    {0x0F43, "META_STRETCHDIB"},
};

}  // namespace

// Picks the table for the format, then formats the number if no name is found. Examples: EMF 14
// gives "EMR_EOF", EMF 500 gives "EMF record 500", WMF 0x1234 gives "WMF record 0x1234" and EMF+
// 0x5000 gives "EMF+ record 0x5000".
std::string recordName(RecordFormat format, uint32_t type)
{
    const char* name = nullptr;
    switch (format) {
    case RecordFormat::Emf:
        // Type 0 and types past the end fail this range check. A type that hits a nullptr entry
        // leaves name null, so it falls through to the numeric form like an unknown type.
        if (type >= 1 && type <= std::size(kEmf)) name = kEmf[type - 1];
        break;
    case RecordFormat::EmfPlus:
        // EMF+ types count from 0x4001, so 0x4001 maps to index 0 and 0x4001 + size(kEmfPlus) - 1
        // to the last entry.
        if (type >= 0x4001 && type < 0x4001 + std::size(kEmfPlus)) name = kEmfPlus[type - 0x4001];
        break;
    case RecordFormat::Wmf:
        // The loop scans the whole list with no early exit, so a lookup costs one pass over every
        // pair whether or not it matches.
        for (const Named& n : kWmf)
            if (n.type == type) name = n.name;
        break;
    }
    // A found name is copied into the returned std::string. The tables themselves are never handed
    // out.
    if (name) return name;
    char number[32];
    // EMF numbers are printed in decimal and the others in hexadecimal with at least four digits.
    // For example, 0x4A becomes "0x004A". The 32-byte buffer holds any unsigned value in either
    // form.
    std::snprintf(number, sizeof number, format == RecordFormat::Emf ? "%u" : "0x%04X", unsigned(type));
    // The prefix is chosen from the format alone. It does not depend on whether the number fell
    // outside the table or hit a null entry.
    return std::string(format == RecordFormat::Wmf ? "WMF record " : format == RecordFormat::Emf ? "EMF record " : "EMF+ record ") + number;
}

}  // namespace formats
