#pragma once
// The record types of a standard Windows metafile, by their whole function number, as MS-WMF names them.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/ByteReader.h"

// X(name, number) for each record type, in the order of their numbers.
#define ORBISA_WMF_RECORDS(X) \
    X(META_EOF, 0x0000) \
    X(META_SAVEDC, 0x001E) \
    X(META_REALIZEPALETTE, 0x0035) \
    X(META_SETPALENTRIES, 0x0037) \
    X(META_STARTPAGE, 0x004F) \
    X(META_ENDPAGE, 0x0050) \
    X(META_ABORTDOC, 0x0052) \
    X(META_ENDDOC, 0x005E) \
    X(META_CREATEPALETTE, 0x00F7) \
    X(META_CREATEBRUSH, 0x00F8) \
    X(META_SETBKMODE, 0x0102) \
    X(META_SETMAPMODE, 0x0103) \
    X(META_SETROP2, 0x0104) \
    X(META_SETRELABS, 0x0105) \
    X(META_SETPOLYFILLMODE, 0x0106) \
    X(META_SETSTRETCHBLTMODE, 0x0107) \
    X(META_SETTEXTCHAREXTRA, 0x0108) \
    X(META_RESTOREDC, 0x0127) \
    X(META_INVERTREGION, 0x012A) \
    X(META_PAINTREGION, 0x012B) \
    X(META_SELECTCLIPREGION, 0x012C) \
    X(META_SELECTOBJECT, 0x012D) \
    X(META_SETTEXTALIGN, 0x012E) \
    X(META_RESIZEPALETTE, 0x0139) \
    X(META_DIBCREATEPATTERNBRUSH, 0x0142) \
    X(META_SETLAYOUT, 0x0149) \
    X(META_RESETDC, 0x014C) \
    X(META_STARTDOC, 0x014D) \
    X(META_DELETEOBJECT, 0x01F0) \
    X(META_CREATEPATTERNBRUSH, 0x01F9) \
    X(META_SETBKCOLOR, 0x0201) \
    X(META_SETTEXTCOLOR, 0x0209) \
    X(META_SETTEXTJUSTIFICATION, 0x020A) \
    X(META_SETWINDOWORG, 0x020B) \
    X(META_SETWINDOWEXT, 0x020C) \
    X(META_SETVIEWPORTORG, 0x020D) \
    X(META_SETVIEWPORTEXT, 0x020E) \
    X(META_OFFSETWINDOWORG, 0x020F) \
    X(META_OFFSETVIEWPORTORG, 0x0211) \
    X(META_LINETO, 0x0213) \
    X(META_MOVETO, 0x0214) \
    X(META_OFFSETCLIPRGN, 0x0220) \
    X(META_FILLREGION, 0x0228) \
    X(META_SETMAPPERFLAGS, 0x0231) \
    X(META_SELECTPALETTE, 0x0234) \
    X(META_CREATEPENINDIRECT, 0x02FA) \
    X(META_CREATEFONTINDIRECT, 0x02FB) \
    X(META_CREATEBRUSHINDIRECT, 0x02FC) \
    X(META_POLYGON, 0x0324) \
    X(META_POLYLINE, 0x0325) \
    X(META_SCALEWINDOWEXT, 0x0410) \
    X(META_SCALEVIEWPORTEXT, 0x0412) \
    X(META_EXCLUDECLIPRECT, 0x0415) \
    X(META_INTERSECTCLIPRECT, 0x0416) \
    X(META_ELLIPSE, 0x0418) \
    X(META_FLOODFILL, 0x0419) \
    X(META_RECTANGLE, 0x041B) \
    X(META_SETPIXEL, 0x041F) \
    X(META_FRAMEREGION, 0x0429) \
    X(META_ANIMATEPALETTE, 0x0436) \
    X(META_TEXTOUT, 0x0521) \
    X(META_POLYPOLYGON, 0x0538) \
    X(META_EXTFLOODFILL, 0x0548) \
    X(META_ROUNDRECT, 0x061C) \
    X(META_PATBLT, 0x061D) \
    X(META_ESCAPE, 0x0626) \
    X(META_CREATEREGION, 0x06FF) \
    X(META_ARC, 0x0817) \
    X(META_PIE, 0x081A) \
    X(META_CHORD, 0x0830) \
    X(META_BITBLT, 0x0922) \
    X(META_DIBBITBLT, 0x0940) \
    X(META_EXTTEXTOUT, 0x0A32) \
    X(META_STRETCHBLT, 0x0B23) \
    X(META_DIBSTRETCHBLT, 0x0B41) \
    X(META_SETDIBTODEV, 0x0D33) \
    X(META_STRETCHDIB, 0x0F43)

namespace formats {

enum WmfRecord : uint16_t {
#define ORBISA_RECORD_ENUMERATOR(name, number) name = number,
    ORBISA_WMF_RECORDS(ORBISA_RECORD_ENUMERATOR)
#undef ORBISA_RECORD_ENUMERATOR
};

// The records of a standard metafile from `pos` on: a record gives its length
// in words, three of them its header (the length and the function). The walk
// ends at META_EOF, at a record that does not fit, and where too few bytes are
// left for a header.
class WmfRecordWalk {
public:
    struct Record {
        uint16_t function;
        std::span<const uint8_t> params;  // after the header
    };

    WmfRecordWalk(std::span<const uint8_t> data, size_t pos) : data_(data), pos_(pos) {}

    bool next(Record& out)
    {
        if (!rangeFits(data_.size(), pos_, 6)) return false;
        const uint64_t bytes = uint64_t(le32(data_.data() + pos_)) * 2;
        const uint16_t function = le16(data_.data() + pos_ + 4);
        if (bytes < 6 || !rangeFits(data_.size(), pos_, bytes) || function == META_EOF) return false;
        out = {function, data_.subspan(pos_ + 6, size_t(bytes) - 6)};
        pos_ += size_t(bytes);
        return true;
    }

private:
    std::span<const uint8_t> data_;
    size_t pos_;
};

}  // namespace formats
