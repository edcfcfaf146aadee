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
        // What is read of the bytes once, with what became of the reading.
        std::shared_ptr<const Image> image;
        Outcome imageRead = Outcome::Played;
        bool imageTried = false;
        std::shared_ptr<const Metafile> metafile;  // an image that is a metafile
        bool metafileTried = false;
        Path path;  // a path object's figures
        FillRule pathRule = FillRule::Alternate;
        Outcome pathRead = Outcome::Played;
        bool pathTried = false;
        // A region's or a path's pixels, made again only when the transform changed.
        Region region;
        Outcome regionMadeAs = Outcome::Played;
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
    // Each reader of an object says what became of it as a record handler
    // does, and the record that uses it takes that outcome: Played, the
    // value given; NotPlayed, a form not drawn here, or one that the file's
    // share of work or the clip's size cannot pay for; Broken, bytes that do
    // not hold what the object's type needs, or no such object.
    Outcome object(uint16_t flags, std::span<const uint8_t> data);
    const Object* find(uint32_t id, uint8_t type) const;
    Outcome brush(uint16_t flags, uint32_t id, Brush& out);
    Outcome brushFromData(std::span<const uint8_t> data, Brush& out, int depth);
    Outcome pathGradient(std::span<const uint8_t> data, Brush& out);
    Outcome pen(uint32_t id, Pen& out, Brush& fill);
    Outcome path(std::span<const uint8_t> data, Path& out, FillRule& rule) const;
    Outcome region(std::span<const uint8_t> data, Region& out);
    Outcome regionNode(std::span<const uint8_t> data, size_t& at, int depth, Region& out);
    // The device pixels of the region or path object `id` at the present
    // transform, made again only when the object or the transform changed.
    Outcome objectPixels(uint32_t id, uint8_t type, const Region*& out);
    // The figures of the path object `id`, read once.
    Outcome pathObject(uint32_t id, const Path*& out, FillRule& rule);
    Outcome font(uint32_t id, Font& out) const;

    // EmfPlusDrawing.cpp: the records of shapes, curves, paths and regions,
    // and their geometry.
    Outcome shapeRecord(uint16_t type, uint16_t flags, std::span<const uint8_t> data);
    Outcome curveRecord(uint16_t type, uint16_t flags, std::span<const uint8_t> data);
    Outcome pathRecord(uint16_t type, uint16_t flags, std::span<const uint8_t> data);
    // Filled with the brush `brushOrPen` (a colour by the flags' S bit) by
    // `rule`, or stroked with the pen object `brushOrPen`; a brush or pen
    // that cannot be read draws nothing, and the record takes its outcome.
    Outcome fillOrStroke(const Path& worldPath, bool filled, uint16_t flags, uint32_t brushOrPen, FillRule rule);
    bool points(std::span<const uint8_t> data, size_t at, uint32_t count, uint16_t flags, std::vector<PointF>& out) const;
    bool rects(std::span<const uint8_t> data, size_t at, uint32_t count, bool small, std::vector<RectF>& out) const;
    // What filling or stroking a path costs the canvas, at `toDevice`.
    uint64_t pathWork(const Path& path, const Affine& toDevice) const;
    // What making the pixels of a device path into a region costs.
    uint64_t regionWork(const Path& devicePath) const;
    bool spendOnPath(const Path& path, const Affine& toDevice);
    // False, drawing nothing, when the file's share of work is used up.
    bool fill(const Path& worldPath, const Brush& brush, FillRule rule);
    bool fillDevice(const Path& devicePath, const Brush& brush, FillRule rule);
    bool stroke(const Path& worldPath, const Pen& pen);
    void drawFill(const Path& devicePath, const Brush& brush, FillRule rule);
    // The pixels of a path at the present transform, paid for by regionWork;
    // NotPlayed when the share cannot pay, or they are too intricate for a clip.
    Outcome deviceRegion(const Path& worldPath, FillRule rule, Region& out);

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
    // The picture of the image object `id`, decoded once.
    Outcome image(uint32_t id, std::shared_ptr<const Image>& out);
    Outcome decodeImage(std::span<const uint8_t> data, int depth, std::shared_ptr<const Image>& out);
    // The metafile of an image object that holds one, read once; null when it cannot be read.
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
