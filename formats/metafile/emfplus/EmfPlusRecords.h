#pragma once
// The record types of EMF+, as MS-EMFPLUS names and numbers them.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/ByteReader.h"

// X(name, number) for each record type, in the order of their numbers.
#define ORBISA_EMFPLUS_RECORDS(X) \
    X(EmfPlusHeader, 0x4001) \
    X(EmfPlusEndOfFile, 0x4002) \
    X(EmfPlusComment, 0x4003) \
    X(EmfPlusGetDC, 0x4004) \
    X(EmfPlusMultiFormatStart, 0x4005) \
    X(EmfPlusMultiFormatSection, 0x4006) \
    X(EmfPlusMultiFormatEnd, 0x4007) \
    X(EmfPlusObject, 0x4008) \
    X(EmfPlusClear, 0x4009) \
    X(EmfPlusFillRects, 0x400A) \
    X(EmfPlusDrawRects, 0x400B) \
    X(EmfPlusFillPolygon, 0x400C) \
    X(EmfPlusDrawLines, 0x400D) \
    X(EmfPlusFillEllipse, 0x400E) \
    X(EmfPlusDrawEllipse, 0x400F) \
    X(EmfPlusFillPie, 0x4010) \
    X(EmfPlusDrawPie, 0x4011) \
    X(EmfPlusDrawArc, 0x4012) \
    X(EmfPlusFillRegion, 0x4013) \
    X(EmfPlusFillPath, 0x4014) \
    X(EmfPlusDrawPath, 0x4015) \
    X(EmfPlusFillClosedCurve, 0x4016) \
    X(EmfPlusDrawClosedCurve, 0x4017) \
    X(EmfPlusDrawCurve, 0x4018) \
    X(EmfPlusDrawBeziers, 0x4019) \
    X(EmfPlusDrawImage, 0x401A) \
    X(EmfPlusDrawImagePoints, 0x401B) \
    X(EmfPlusDrawString, 0x401C) \
    X(EmfPlusSetRenderingOrigin, 0x401D) \
    X(EmfPlusSetAntiAliasMode, 0x401E) \
    X(EmfPlusSetTextRenderingHint, 0x401F) \
    X(EmfPlusSetTextContrast, 0x4020) \
    X(EmfPlusSetInterpolationMode, 0x4021) \
    X(EmfPlusSetPixelOffsetMode, 0x4022) \
    X(EmfPlusSetCompositingMode, 0x4023) \
    X(EmfPlusSetCompositingQuality, 0x4024) \
    X(EmfPlusSave, 0x4025) \
    X(EmfPlusRestore, 0x4026) \
    X(EmfPlusBeginContainer, 0x4027) \
    X(EmfPlusBeginContainerNoParams, 0x4028) \
    X(EmfPlusEndContainer, 0x4029) \
    X(EmfPlusSetWorldTransform, 0x402A) \
    X(EmfPlusResetWorldTransform, 0x402B) \
    X(EmfPlusMultiplyWorldTransform, 0x402C) \
    X(EmfPlusTranslateWorldTransform, 0x402D) \
    X(EmfPlusScaleWorldTransform, 0x402E) \
    X(EmfPlusRotateWorldTransform, 0x402F) \
    X(EmfPlusSetPageTransform, 0x4030) \
    X(EmfPlusResetClip, 0x4031) \
    X(EmfPlusSetClipRect, 0x4032) \
    X(EmfPlusSetClipPath, 0x4033) \
    X(EmfPlusSetClipRegion, 0x4034) \
    X(EmfPlusOffsetClip, 0x4035) \
    X(EmfPlusDrawDriverString, 0x4036) \
    X(EmfPlusStrokeFillPath, 0x4037) \
    X(EmfPlusSerializableObject, 0x4038) \
    X(EmfPlusSetTSGraphics, 0x4039) \
    X(EmfPlusSetTSClip, 0x403A)

namespace formats {

enum EmfPlusRecord : uint16_t {
#define ORBISA_RECORD_ENUMERATOR(name, number) name = number,
    ORBISA_EMFPLUS_RECORDS(ORBISA_RECORD_ENUMERATOR)
#undef ORBISA_RECORD_ENUMERATOR
};

// The EMF+ records of one EMR_COMMENT: each has a 12-byte header (type, flags,
// size of the whole record, size of its data). The walk stops where a record
// does not fit its own size or the comment; it does not stop at
// EmfPlusEndOfFile, which its callers judge.
class EmfPlusRecordWalk {
public:
    struct Record {
        uint16_t type;
        uint16_t flags;
        uint32_t size;  // header included
        std::span<const uint8_t> data;
    };
    enum class End { Running, Done, Trailing, Broken };

    explicit EmfPlusRecordWalk(std::span<const uint8_t> records) : records_(records) {}

    bool next(Record& out)
    {
        if (end_ != End::Running) return false;
        const size_t left = records_.size() - at_;
        if (left < 12) {
            end_ = left == 0 ? End::Done : End::Trailing;
            return false;
        }
        const uint8_t* p = records_.data() + at_;
        const uint32_t size = le32(p + 4), dataSize = le32(p + 8);
        if (size < 12 || size > left || dataSize > size - 12) {
            end_ = End::Broken;
            return false;
        }
        out = {le16(p), le16(p + 2), size, records_.subspan(at_ + 12, dataSize)};
        at_ += size;
        return true;
    }
    // Why the walk stopped: no bytes left, fewer than a header, or a record that does not fit.
    End end() const { return end_; }

private:
    std::span<const uint8_t> records_;
    size_t at_ = 0;
    End end_ = End::Running;
};

}  // namespace formats
