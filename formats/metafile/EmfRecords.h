/*
 * Lists every enhanced-metafile record type once, as an X-macro, and expands that list into an
 * enum. RecordNames.cpp expands the same list into switch cases, so names and numbers come from
 * one place. The walker steps through the records from a byte offset. Each call to next reads an
 * 8-byte type-and-size header, checks the size, hands back a view of the whole record and moves on
 * by that size. The walker holds only the data span and its current offset, so the caller loops on
 * next until it returns false.
 */
#pragma once
// The record types of an enhanced metafile, as MS-EMF names and numbers them.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/ByteReader.h"

// X(name, number) for each record type, in the order of their numbers.
#define ORBISA_EMF_RECORDS(X) \
    X(EMR_HEADER, 1) \
    X(EMR_POLYBEZIER, 2) \
    X(EMR_POLYGON, 3) \
    X(EMR_POLYLINE, 4) \
    X(EMR_POLYBEZIERTO, 5) \
    X(EMR_POLYLINETO, 6) \
    X(EMR_POLYPOLYLINE, 7) \
    X(EMR_POLYPOLYGON, 8) \
    X(EMR_SETWINDOWEXTEX, 9) \
    X(EMR_SETWINDOWORGEX, 10) \
    X(EMR_SETVIEWPORTEXTEX, 11) \
    X(EMR_SETVIEWPORTORGEX, 12) \
    X(EMR_SETBRUSHORGEX, 13) \
    X(EMR_EOF, 14) \
    X(EMR_SETPIXELV, 15) \
    X(EMR_SETMAPPERFLAGS, 16) \
    X(EMR_SETMAPMODE, 17) \
    X(EMR_SETBKMODE, 18) \
    X(EMR_SETPOLYFILLMODE, 19) \
    X(EMR_SETROP2, 20) \
    X(EMR_SETSTRETCHBLTMODE, 21) \
    X(EMR_SETTEXTALIGN, 22) \
    X(EMR_SETCOLORADJUSTMENT, 23) \
    X(EMR_SETTEXTCOLOR, 24) \
    X(EMR_SETBKCOLOR, 25) \
    X(EMR_OFFSETCLIPRGN, 26) \
    X(EMR_MOVETOEX, 27) \
    X(EMR_SETMETARGN, 28) \
    X(EMR_EXCLUDECLIPRECT, 29) \
    X(EMR_INTERSECTCLIPRECT, 30) \
    X(EMR_SCALEVIEWPORTEXTEX, 31) \
    X(EMR_SCALEWINDOWEXTEX, 32) \
    X(EMR_SAVEDC, 33) \
    X(EMR_RESTOREDC, 34) \
    X(EMR_SETWORLDTRANSFORM, 35) \
    X(EMR_MODIFYWORLDTRANSFORM, 36) \
    X(EMR_SELECTOBJECT, 37) \
    X(EMR_CREATEPEN, 38) \
    X(EMR_CREATEBRUSHINDIRECT, 39) \
    X(EMR_DELETEOBJECT, 40) \
    X(EMR_ANGLEARC, 41) \
    X(EMR_ELLIPSE, 42) \
    X(EMR_RECTANGLE, 43) \
    X(EMR_ROUNDRECT, 44) \
    X(EMR_ARC, 45) \
    X(EMR_CHORD, 46) \
    X(EMR_PIE, 47) \
    X(EMR_SELECTPALETTE, 48) \
    X(EMR_CREATEPALETTE, 49) \
    X(EMR_SETPALETTEENTRIES, 50) \
    X(EMR_RESIZEPALETTE, 51) \
    X(EMR_REALIZEPALETTE, 52) \
    X(EMR_EXTFLOODFILL, 53) \
    X(EMR_LINETO, 54) \
    X(EMR_ARCTO, 55) \
    X(EMR_POLYDRAW, 56) \
    X(EMR_SETARCDIRECTION, 57) \
    X(EMR_SETMITERLIMIT, 58) \
    X(EMR_BEGINPATH, 59) \
    X(EMR_ENDPATH, 60) \
    X(EMR_CLOSEFIGURE, 61) \
    X(EMR_FILLPATH, 62) \
    X(EMR_STROKEANDFILLPATH, 63) \
    X(EMR_STROKEPATH, 64) \
    X(EMR_FLATTENPATH, 65) \
    X(EMR_WIDENPATH, 66) \
    X(EMR_SELECTCLIPPATH, 67) \
    X(EMR_ABORTPATH, 68) \
    X(EMR_COMMENT, 70) \
    X(EMR_FILLRGN, 71) \
    X(EMR_FRAMERGN, 72) \
    X(EMR_INVERTRGN, 73) \
    X(EMR_PAINTRGN, 74) \
    X(EMR_EXTSELECTCLIPRGN, 75) \
    X(EMR_BITBLT, 76) \
    X(EMR_STRETCHBLT, 77) \
    X(EMR_MASKBLT, 78) \
    X(EMR_PLGBLT, 79) \
    X(EMR_SETDIBITSTODEVICE, 80) \
    X(EMR_STRETCHDIBITS, 81) \
    X(EMR_EXTCREATEFONTINDIRECTW, 82) \
    X(EMR_EXTTEXTOUTA, 83) \
    X(EMR_EXTTEXTOUTW, 84) \
    X(EMR_POLYBEZIER16, 85) \
    X(EMR_POLYGON16, 86) \
    X(EMR_POLYLINE16, 87) \
    X(EMR_POLYBEZIERTO16, 88) \
    X(EMR_POLYLINETO16, 89) \
    X(EMR_POLYPOLYLINE16, 90) \
    X(EMR_POLYPOLYGON16, 91) \
    X(EMR_POLYDRAW16, 92) \
    X(EMR_CREATEMONOBRUSH, 93) \
    X(EMR_CREATEDIBPATTERNBRUSHPT, 94) \
    X(EMR_EXTCREATEPEN, 95) \
    X(EMR_POLYTEXTOUTA, 96) \
    X(EMR_POLYTEXTOUTW, 97) \
    X(EMR_SETICMMODE, 98) \
    X(EMR_CREATECOLORSPACE, 99) \
    X(EMR_SETCOLORSPACE, 100) \
    X(EMR_DELETECOLORSPACE, 101) \
    X(EMR_GLSRECORD, 102) \
    X(EMR_GLSBOUNDEDRECORD, 103) \
    X(EMR_PIXELFORMAT, 104) \
    X(EMR_DRAWESCAPE, 105) \
    X(EMR_EXTESCAPE, 106) \
    X(EMR_SMALLTEXTOUT, 108) \
    X(EMR_FORCEUFIMAPPING, 109) \
    X(EMR_NAMEDESCAPE, 110) \
    X(EMR_COLORCORRECTPALETTE, 111) \
    X(EMR_SETICMPROFILEA, 112) \
    X(EMR_SETICMPROFILEW, 113) \
    X(EMR_ALPHABLEND, 114) \
    X(EMR_SETLAYOUT, 115) \
    X(EMR_TRANSPARENTBLT, 116) \
    X(EMR_GRADIENTFILL, 118) \
    X(EMR_SETLINKEDUFIS, 119) \
    X(EMR_SETTEXTJUSTIFICATION, 120) \
    X(EMR_COLORMATCHTOTARGETW, 121) \
    X(EMR_CREATECOLORSPACEW, 122)

namespace formats {

// The enumerators carry the numbers from the list, so a raw type read from a file compares
// directly with them. Numbers absent from the list, such as 69, 107 and 117, have no enumerator.
enum EmfRecord : uint32_t {
// Each X(name, number) entry becomes "name = number,". The trailing comma after the last entry is
// allowed in an enum.
#define ORBISA_RECORD_ENUMERATOR(name, number) name = number,
    ORBISA_EMF_RECORDS(ORBISA_RECORD_ENUMERATOR)
#undef ORBISA_RECORD_ENUMERATOR
};

// The records of an enhanced metafile from `pos` on: each starts with its type
// and its size in bytes, header included, a multiple of four. The walk ends at
// EMR_EOF, at a record that does not fit, and where too few bytes are left for
// a header.
class EmfRecordWalk {
public:
    struct Record {
        // The raw number from the file; it can be any value, not only one of EmfRecord.
        uint32_t type;
        std::span<const uint8_t> bytes;  // the whole record, header included
    };

    // The constructor does not check pos against the data; next tests it with rangeFits before
    // every read.
    EmfRecordWalk(std::span<const uint8_t> data, size_t pos) : data_(data), pos_(pos) {}

    // Returns true and fills out with one record, or returns false and leaves out untouched. pos_
    // does not move on a false return, so every later call returns false as well.
    bool next(Record& out)
    {
        // Eight bytes are needed for the type and size words before either is read.
        if (!rangeFits(data_.size(), pos_, 8)) return false;
        const uint32_t type = le32(data_.data() + pos_), size = le32(data_.data() + pos_ + 4);
        // A size below 8 could not hold its own header, and a size of 0 would never move pos_. A
        // size that is not a multiple of four, or one that does not fit in the data, ends the
        // walk. EMR_EOF ends the walk without being returned. Example: with 100 bytes left at
        // pos_, a record that claims 104 bytes stops the walk.
        if (size < 8 || size % 4 != 0 || !rangeFits(data_.size(), pos_, size) || type == EMR_EOF) return false;
        out = {type, data_.subspan(pos_, size)};
        // Advancing by the checked size keeps pos_ on a record boundary. The size is at least 8,
        // so each successful call moves forward.
        pos_ += size;
        return true;
    }

private:
    std::span<const uint8_t> data_;
    size_t pos_;
};

}  // namespace formats
