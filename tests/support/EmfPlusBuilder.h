#pragma once
// EMF+ records made by code, record by record, for an enhanced metafile to
// carry (EmfBuilder::emfPlus).
//
//   EmfPlusBuilder plus;
//   plus.header().fillRects(0xFFFF0000, {{0, 0, 10, 10}}).endOfFile();
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// EMF+ records, for EmfBuilder::emfPlus to carry in a comment. Colours are
// 0xAARRGGBB; coordinates are world units, pixels of the reference device
// until a transform says otherwise.
class EmfPlusBuilder {
public:
    using PointsF = std::vector<std::pair<float, float>>;
    struct RectF4 {
        float x, y, width, height;
    };

    EmfPlusBuilder& record(uint16_t type, uint16_t flags, std::span<const uint8_t> data);
    EmfPlusBuilder& raw(std::span<const uint8_t> bytes);
    EmfPlusBuilder& header(bool dual = false, uint32_t dpi = 96);
    EmfPlusBuilder& endOfFile();
    EmfPlusBuilder& getDc();
    // Objects, by id 0 to 63.
    EmfPlusBuilder& solidBrush(uint8_t id, uint32_t argb);
    EmfPlusBuilder& linearBrush(uint8_t id, RectF4 rect, uint32_t from, uint32_t to);
    // With colours 0xAARRGGBB (`preset`), or blend factors between `from` and
    // `to` in hundredths, at positions along it; wrap mode 1 flips every other repeat.
    EmfPlusBuilder& linearBrush(uint8_t id, RectF4 rect, uint32_t from, uint32_t to, const std::vector<float>& positions,
                                const std::vector<uint32_t>& values, bool preset, uint32_t wrap = 0);
    EmfPlusBuilder& pen(uint8_t id, float width, uint32_t argb);
    // Types as EMF+ has them: 0 start, 1 line, 3 Bezier, 0x80 closing the figure.
    EmfPlusBuilder& path(uint8_t id, const PointsF& points, const std::vector<uint8_t>& types);
    EmfPlusBuilder& font(uint8_t id, float emSize, const std::u16string& family, uint32_t unit = 2, int32_t style = 0);
    EmfPlusBuilder& bitmap(uint8_t id, int width, int height, const std::vector<uint32_t>& argb);
    EmfPlusBuilder& compressedImage(uint8_t id, std::span<const uint8_t> encoded);
    // An image that is a metafile: `type` 1 WMF, 2 placeable WMF, 3 EMF, 4 EMF+ only, 5 dual.
    EmfPlusBuilder& metafileImage(uint8_t id, uint32_t type, std::span<const uint8_t> file);
    // A texture of 32-bit ARGB pixels; `matrix` eM11 to eDy, or none. Wrap
    // modes: 0 tile, 4 clamp.
    EmfPlusBuilder& textureBrush(uint8_t id, int width, int height, const std::vector<uint32_t>& argb,
                                 const std::vector<float>& matrix = {}, uint32_t wrap = 0);
    // A path gradient over a polygon, a surrounding colour for each corner (the last repeats).
    EmfPlusBuilder& pathGradientBrush(uint8_t id, std::pair<float, float> centre, uint32_t centreArgb,
                                      const PointsF& boundary, const std::vector<uint32_t>& surround, uint32_t wrap = 0);
    // Drawing; `brush` is a colour, or with `byObject` an object id.
    EmfPlusBuilder& fillRects(uint32_t brush, const std::vector<RectF4>& rects, bool byObject = false);
    EmfPlusBuilder& fillEllipse(uint32_t argb, RectF4 rect);
    EmfPlusBuilder& fillPolygon(uint32_t argb, const PointsF& points);
    EmfPlusBuilder& drawLines(uint8_t pen, const PointsF& points);
    EmfPlusBuilder& fillPath(uint8_t path, uint32_t argb);
    EmfPlusBuilder& drawString(uint8_t font, uint32_t argb, const std::u16string& text, RectF4 layout,
                               uint32_t format = 0xFFFFFFFF);
    // Flags as EMF+ has them (0x1000: no wrapping); alignments 0 near, 1 centre, 2 far.
    EmfPlusBuilder& stringFormat(uint8_t id, uint32_t flags, uint32_t align, uint32_t lineAlign);
    // With the image attributes object `attributes`, or none.
    EmfPlusBuilder& drawImage(uint8_t image, RectF4 source, RectF4 dest, uint32_t attributes = 0xFFFFFFFF);
    // Onto the parallelogram of its upper-left, upper-right and lower-left corners.
    EmfPlusBuilder& drawImagePoints(uint8_t image, RectF4 source, const PointsF& corners,
                                    uint32_t attributes = 0xFFFFFFFF);
    // Codes at positions; options 1: the codes are characters, not glyph numbers.
    EmfPlusBuilder& drawDriverString(uint8_t font, uint32_t argb, const std::u16string& codes, const PointsF& positions,
                                     uint32_t options);
    // 0 SourceOver, 1 SourceCopy.
    EmfPlusBuilder& setCompositingMode(uint8_t mode);
    EmfPlusBuilder& setWorldTransform(float m11, float m12, float m21, float m22, float dx, float dy);
    EmfPlusBuilder& translateWorldTransform(float dx, float dy);
    EmfPlusBuilder& setPageTransform(uint8_t unit, float scale);
    EmfPlusBuilder& save(uint32_t index);
    EmfPlusBuilder& restore(uint32_t index);
    // Combine modes: 0 replace, 1 intersect, 2 union, 3 xor, 4 exclude.
    EmfPlusBuilder& setClipRect(RectF4 rect, uint8_t mode);
    EmfPlusBuilder& resetClip();
    // A region object of nodes, the root first, as regionRect and regionCombine make them.
    EmfPlusBuilder& region(uint8_t id, std::span<const uint8_t> nodes);
    static std::vector<uint8_t> regionRect(RectF4 rect);
    // Node types: 1 and, 2 or, 3 xor, 4 exclude, 5 complement.
    static std::vector<uint8_t> regionCombine(uint32_t type, std::span<const uint8_t> left,
                                              std::span<const uint8_t> right);
    // A balanced tree of nodes that combines `rects` by `type`, as deep as
    // their count's logarithm.
    static std::vector<uint8_t> regionTree(uint32_t type, std::span<const RectF4> rects);
    EmfPlusBuilder& setClipRegion(uint8_t region, uint8_t mode);
    EmfPlusBuilder& setClipPath(uint8_t path, uint8_t mode);
    EmfPlusBuilder& fillRegion(uint8_t region, uint32_t argb);
    // An image of 16-bit grey levels, a row after the other.
    EmfPlusBuilder& grayBitmap(uint8_t id, int width, int height, const std::vector<uint16_t>& levels);
    // EmfPlusImageAttributes: wrap modes 0 tile, 1 flip x, 2 flip y, 3 flip both,
    // 4 clamp; `objectClamp` 0 to the rectangle, 1 to the bitmap.
    EmfPlusBuilder& imageAttributes(uint8_t id, uint32_t wrap, uint32_t clampArgb, int32_t objectClamp = 0);
    // EmfPlusSerializableObject of an effect by its GUID's bytes; colorMatrixEffect
    // of 25 values row by row (red, green, blue, alpha and 1 in; the same out).
    EmfPlusBuilder& serializableObject(std::span<const uint8_t> guid, std::span<const uint8_t> buffer);
    EmfPlusBuilder& colorMatrixEffect(const std::vector<float>& matrix);
    // EmfPlusDrawPath with the pen object `pen`.
    EmfPlusBuilder& drawPath(uint8_t path, uint8_t pen);

    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// EMF+ records, header to end, of a region object of `leaves` squares of four
// reference pixels scattered over the picture, joined by a balanced tree of
// nodes of `type` (1 and, 2 or, 3 xor), and filled `fills` times in colours of
// their own. `moved`: the world transform moves half a pixel to and fro
// before each fill, so that no fill finds the region's pixels made at its
// transform.
EmfPlusBuilder regionRefills(uint32_t type, size_t leaves, size_t fills, bool moved);

}  // namespace testsupport
