#pragma once
// EMF+: the drawing of later Windows programs, carried in EMR_COMMENT records
// of an enhanced metafile, played onto the same device context as its GDI
// records (MS-EMFPLUS).
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "formats/metafile/gdi/DeviceContext.h"
#include "formats/metafile/RecordOutcome.h"

namespace formats::detail {

// What the EMF+ records of a file amount to, found before playing it.
struct EmfPlusScan {
    bool present = false;  // an EMF+ header begins the EMF+ records
    bool dual = false;     // its GDI records draw the same picture
    bool sound = true;     // every EMF+ record is framed within its comment
};
EmfPlusScan scanEmfPlus(std::span<const uint8_t> file, size_t recordsOffset);

// The records inside an EMR_COMMENT that carries EMF+, or nothing.
std::optional<std::span<const uint8_t>> emfPlusRecords(std::span<const uint8_t> comment);

class EmfPlusPlayer {
public:
    EmfPlusPlayer(DeviceContext& dc, size_t fileSize);
    ~EmfPlusPlayer();

    // One comment's records. False: the end of the EMF+ records, or a broken one.
    bool play(std::span<const uint8_t> records);
    // GDI records are drawn between a GetDC record and the next EMF+ record.
    bool gdiAllowed() const { return getDc_; }

private:
    struct State;
    struct Object {
        uint8_t type = 0;
        std::vector<uint8_t> data;
        uint32_t expected = 0;  // the whole size of an object sent in parts
        std::shared_ptr<const Image> image;  // decoded once
        bool imageTried = false;
        std::shared_ptr<const Metafile> metafile;  // an image that is a metafile, read once
        bool metafileTried = false;
        std::optional<Path> path;  // a path object's figures, read once
        FillRule pathRule = FillRule::Alternate;
        bool pathTried = false;
        // A region's or a path's pixels, made again only when the transform changed.
        std::optional<Region> region;
        Affine regionAt;
        bool regionMade = false;
    };

    // EmfPlusPlayer.cpp: each record to the handler of its family; the
    // state, transform, container and clip records.
    Outcome record(uint16_t type, uint16_t flags, std::span<const uint8_t> data);
    Outcome stateRecord(uint16_t type, uint16_t flags, std::span<const uint8_t> data);
    Outcome transformRecord(uint16_t type, uint16_t flags, std::span<const uint8_t> data);
    Outcome containerRecord(uint16_t type, uint16_t flags, std::span<const uint8_t> data);
    Outcome clipRecord(uint16_t type, uint16_t flags, std::span<const uint8_t> data);
    void clip(const Region& region, uint32_t combineMode);
    Affine toDevice() const;
    double unitScale(uint32_t unit) const;
    double penScale() const;
    // Spends work on `points` points or pixels; false when the file's share is used up.
    bool spend(uint64_t amount);

    // EmfPlusObjects.cpp: the objects records define, and what they hold.
    Outcome object(uint16_t flags, std::span<const uint8_t> data);
    const Object* find(uint32_t id, uint8_t type) const;
    bool brush(uint16_t flags, uint32_t id, Brush& out);
    bool brushFromData(std::span<const uint8_t> data, Brush& out, int depth);
    bool pathGradient(std::span<const uint8_t> data, Brush& out);
    bool pen(uint32_t id, Pen& out, Brush& fill);
    bool path(std::span<const uint8_t> data, Path& out, FillRule& rule) const;
    std::optional<Region> region(std::span<const uint8_t> data);
    // The device pixels of the region or path object `id` at the present
    // transform, made again only when the object or the transform changed;
    // null when there is no such object, or the path cannot be read.
    const std::optional<Region>* objectPixels(uint32_t id, uint8_t type);
    // The figures of the path object `id`, read once; null when there is none.
    const Path* pathObject(uint32_t id, FillRule& rule);
    std::optional<Region> regionNode(std::span<const uint8_t> data, size_t& at, int depth);
    bool font(uint32_t id, Font& out) const;

    // EmfPlusDrawing.cpp: the records of shapes, curves, paths and regions,
    // and their geometry.
    Outcome shapeRecord(uint16_t type, uint16_t flags, std::span<const uint8_t> data);
    Outcome curveRecord(uint16_t type, uint16_t flags, std::span<const uint8_t> data);
    Outcome pathRecord(uint16_t type, uint16_t flags, std::span<const uint8_t> data);
    // Filled with the brush `brushOrPen` (a colour by the flags' S bit) by
    // `rule`, or stroked with the pen object `brushOrPen`.
    Outcome fillOrStroke(const Path& worldPath, bool filled, uint16_t flags, uint32_t brushOrPen, FillRule rule);
    bool points(std::span<const uint8_t> data, size_t at, uint32_t count, uint16_t flags, std::vector<PointF>& out) const;
    bool rects(std::span<const uint8_t> data, size_t at, uint32_t count, bool small, std::vector<RectF>& out) const;
    // What filling or stroking a path costs the canvas, at `toDevice`.
    uint64_t pathWork(const Path& path, const Affine& toDevice) const;
    bool spendOnPath(const Path& path, const Affine& toDevice);
    // False, drawing nothing, when the file's share of work is used up.
    bool fill(const Path& worldPath, const Brush& brush, FillRule rule);
    bool fillDevice(const Path& devicePath, const Brush& brush, FillRule rule);
    bool stroke(const Path& worldPath, const Pen& pen);
    void drawFill(const Path& devicePath, const Brush& brush, FillRule rule);
    std::optional<Region> deviceRegion(const Path& worldPath, FillRule rule) const;

    // EmfPlusText.cpp
    Outcome drawString(uint16_t flags, std::span<const uint8_t> data);
    Outcome drawDriverString(uint16_t flags, std::span<const uint8_t> data);

    // EmfPlusImages.cpp
    Outcome drawImage(uint16_t flags, std::span<const uint8_t> data, bool points);
    // The picture's `source` part onto the parallelogram of its upper-left,
    // upper-right and lower-left corners in device pixels.
    void drawBitmap(std::shared_ptr<const Image> picture, const RectF& source, PointF p0, PointF p1, PointF p2);
    // The same where the source reaches beyond the picture, by the wrap mode
    // and clamp of an EmfPlusImageAttributes object.
    Outcome drawWrapped(std::shared_ptr<const Image> picture, const RectF& source, PointF p0, PointF p1, PointF p2,
                        std::span<const uint8_t> attributes);
    // An image effect for the next image drawn: a colour matrix is kept,
    // any other effect is not drawn.
    Outcome serializableObject(std::span<const uint8_t> data);
    std::shared_ptr<const Image> image(uint32_t id);
    std::shared_ptr<const Image> decodeImage(std::span<const uint8_t> data, int depth);
    std::shared_ptr<const Metafile> metafileImage(uint32_t id);
    // `source` in the picture's pixels, `target` in device pixels.
    Outcome drawMetafile(const Metafile& picture, const RectF& source, const RectF& target);

    DeviceContext& dc_;
    std::unique_ptr<State> state_;
    std::map<uint32_t, std::unique_ptr<State>> saved_;
    std::array<Object, 64> objects_;
    struct Gradient {
        std::vector<uint8_t> data;
        Affine dev;
        Brush brush;
    };
    std::vector<Gradient> gradients_;  // the last few rendered
    // The colour matrix of the last EmfPlusSerializableObject, row by row,
    // for the next image drawn.
    std::optional<std::array<double, 25>> colorMatrix_;
    uint64_t work_;  // points and pixels left to the file
    size_t fileSize_;
    bool started_ = false;
    bool getDc_ = false;
    double dpiX_ = 96, dpiY_ = 96;
};

}  // namespace formats::detail
