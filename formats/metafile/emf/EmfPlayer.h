#pragma once
// The player of enhanced metafiles' GDI records: each record goes to the
// handler of its family, which decodes it into calls of the device context.
// The EMF+ records of the file's comments have their player in emfplus/.
#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/ByteReader.h"
#include "formats/metafile/RecordOutcome.h"
#include "formats/metafile/gdi/DeviceContext.h"

namespace formats::detail {

class EmfPlayer {
public:
    // One record, header included; offsets count from its start.
    struct Record {
        std::span<const uint8_t> bytes;
        size_t size() const { return bytes.size(); }
        bool has(size_t size) const { return bytes.size() >= size; }
        uint32_t u(size_t at) const { return le32(bytes.data() + at); }
        int32_t i(size_t at) const { return int32_t(le32(bytes.data() + at)); }
        int16_t s(size_t at) const { return int16_t(le16(bytes.data() + at)); }
        double f(size_t at) const { return double(std::bit_cast<float>(u(at))); }
        PointF point(size_t at) const { return {double(i(at)), double(i(at + 4))}; }
        RectF rect(size_t at) const { return {double(i(at)), double(i(at + 4)), double(i(at + 8)), double(i(at + 12))}; }
        // A part named by offset and size inside the record; false when it does not fit.
        bool part(uint32_t offset, uint64_t length, std::span<const uint8_t>& out) const
        {
            if (!rangeFits(size(), offset, length)) return false;
            out = bytes.subspan(offset, size_t(length));
            return true;
        }
    };

    EmfPlayer(const Metafile& metafile, Canvas& canvas, const RectF& dest, PlaybackStats* stats);

    Outcome record(uint32_t type, const Record& r);
    DeviceContext& dc() { return dc_; }

private:
    // EmfPlayer.cpp: the state, mapping, object and clipping records.
    Outcome stateRecord(uint32_t type, const Record& r);
    Outcome mappingRecord(uint32_t type, const Record& r);
    Outcome objectRecord(uint32_t type, const Record& r);
    Outcome clipRecord(uint32_t type, const Record& r);
    GdiObject extCreatePen(const Record& r);
    GdiObject createFont(const Record& r);
    Outcome createDibBrush(const Record& r, bool mono);
    // The RGNDATA at `at`, into rects_; false when it does not fit.
    bool region(const Record& r, size_t at, uint64_t length);
    // The DIB whose header and bits the four fields at `at` place (offset and size of each).
    bool dib(const Record& r, size_t at, std::span<const uint8_t>& info, std::span<const uint8_t>& bits) const
    {
        return r.part(r.u(at), r.u(at + 4), info) && r.part(r.u(at + 8), r.u(at + 12), bits);
    }

    // EmfDrawing.cpp: lines, shapes, paths, region fills and gradients.
    Outcome drawRecord(uint32_t type, const Record& r);
    Outcome pathRecord(uint32_t type, const Record& r);
    Outcome regionRecord(uint32_t type, const Record& r);
    Outcome gradientFill(const Record& r);
    Outcome poly(uint32_t type, const Record& r, bool small);
    Outcome polyPoly(const Record& r, bool small, bool closed);
    Outcome polyDraw(const Record& r, bool small);
    // `count` points from `at`, 32-bit or 16-bit coordinates, into points_.
    bool points(const Record& r, size_t at, uint64_t count, bool small);

    // EmfText.cpp
    Outcome textRecord(uint32_t type, const Record& r);
    // The EMRTEXT at `at`: 36 in EMR_EXTTEXTOUT, one of an array in EMR_POLYTEXTOUT.
    Outcome text(const Record& r, bool wide, size_t at = 36);
    Outcome smallText(const Record& r);

    // EmfBitmaps.cpp: blits, DIBs set onto the device, masks.
    Outcome bitmapRecord(uint32_t type, const Record& r);
    Outcome bitBlt(uint32_t type, const Record& r);
    Outcome dibBits(uint32_t type, const Record& r);
    Outcome maskBlt(uint32_t type, const Record& r);
    bool masked(const Record& r, size_t at, RectF source, bool drawn, Image& image);

    DeviceContext dc_;
    EmfObjectTable objects_;
    std::vector<PointF> points_;
    std::vector<uint32_t> counts_;
    std::vector<RectF> rects_;
};

}  // namespace formats::detail
