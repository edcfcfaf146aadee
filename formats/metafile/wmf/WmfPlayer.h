#pragma once
// The player of standard (16-bit) Windows metafiles: each record goes to the
// handler of its family, which decodes it into calls of the device context.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "formats/ByteReader.h"
#include "formats/Image.h"
#include "formats/metafile/RecordOutcome.h"
#include "formats/metafile/gdi/DeviceContext.h"

namespace formats::detail {

class WmfPlayer {
public:
    // The parameters of one record, 16-bit words.
    struct Params {
        std::span<const uint8_t> bytes;
        size_t words() const { return bytes.size() / 2; }
        bool has(size_t words) const { return this->words() >= words; }
        int16_t s(size_t i) const { return int16_t(le16(bytes.data() + 2 * i)); }
        uint16_t u(size_t i) const { return le16(bytes.data() + 2 * i); }
        uint32_t u32(size_t i) const { return uint32_t(u(i)) | (uint32_t(u(i + 1)) << 16); }
        // Points are stored y before x; rectangles bottom, right, top, left.
        PointF point(size_t i) const { return {double(s(i + 1)), double(s(i))}; }
        RectF rect(size_t i) const { return {double(s(i + 3)), double(s(i + 2)), double(s(i + 1)), double(s(i))}; }
        std::span<const uint8_t> from(size_t word) const { return bytes.subspan(std::min(bytes.size(), 2 * word)); }
    };

    WmfPlayer(const Metafile& metafile, Canvas& canvas, const RectF& dest, PlaybackStats* stats);

    Outcome record(uint16_t function, const Params& p);
    DeviceContext& dc() { return dc_; }

private:
    // WmfPlayer.cpp: the state, mapping, object and clipping records.
    Outcome stateRecord(uint16_t function, const Params& p);
    Outcome mappingRecord(uint16_t function, const Params& p);
    Outcome objectRecord(uint16_t function, const Params& p);
    Outcome clipRecord(uint16_t function, const Params& p);
    GdiObject createFont(const Params& p);
    GdiObject createRegion(const Params& p);
    // The region object at `index`, or null.
    const GdiObject* region(uint16_t index) const;

    // WmfDrawing.cpp: lines, shapes, region fills and text.
    Outcome drawRecord(uint16_t function, const Params& p);
    Outcome regionRecord(uint16_t function, const Params& p);
    Outcome textRecord(uint16_t function, const Params& p);
    // `count` points from word `first`, into points_.
    bool points(const Params& p, size_t first, size_t count);
    void textOut(PointF at, std::span<const uint8_t> chars, std::span<const int16_t> dx, uint32_t options,
                 std::optional<RectF> rect);

    // WmfBitmaps.cpp: blits of DIBs and of device-dependent bitmaps, and the
    // pattern brush of such a bitmap.
    Outcome bitmapRecord(uint16_t function, const Params& p);
    Outcome dibBlt(const Params& p, size_t dibWord, uint32_t usage, RectF source, bool fromBottom, RectF dest,
                   uint32_t rop);
    Outcome bitmap16(const Params& p, size_t word, RectF source, RectF dest, uint32_t rop);
    std::optional<Image> bitmap16Pixels(std::span<const uint8_t> bitmap, size_t bitsAt);
    GdiObject createPatternBrush16(const Params& p);

    DeviceContext dc_;
    WmfObjectTable objects_;
    // The pixels of the region object selected last as the clip, for the
    // transform they were made at: selecting it again costs nothing.
    struct ClipRegion {
        std::shared_ptr<const std::vector<RectF>> rects;  // held, so that no other object takes its place
        Affine at;
        std::optional<Region> pixels;
    };
    ClipRegion clipRegion_;
    std::vector<PointF> points_;
    std::vector<uint32_t> counts_;
};

}  // namespace formats::detail
