#pragma once
// Windows metafiles: placeable WMF (the 22-byte header with magic 0x9AC6CDD7
// before a standard metafile) and enhanced metafiles (EMF), recognised by
// content. A WMF without the placeable header is refused.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "formats/metafile/Canvas.h"
#include "formats/Result.h"

namespace formats {

struct MetafileHeader {
    // Placeable WMF: the bounding box in logical units, and the logical units
    // per inch (0 in the file is read as 96). EMF: the frame, 0.01 mm.
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t inch = 96;
    // EMF only: the reference device in pixels and in micrometres.
    int32_t devicePixelsX = 0, devicePixelsY = 0;
    int32_t deviceMicronsX = 0, deviceMicronsY = 0;
    // Where the records after the headers start.
    size_t recordsOffset = 0;
    // Size of the object table the file asks for (WMF: objects, EMF: handles).
    uint32_t objectCount = 0;
};

// A parsed metafile. It holds its own copy of the file's bytes, shared
// between copies of the object.
class Metafile {
public:
    Metafile() = default;

    bool enhanced() const { return enhanced_; }
    // Size in screen pixels at 96 per inch, rounded to nearest. May be
    // negative when the file's box or frame is inverted.
    int width() const { return width_; }
    int height() const { return height_; }
    const MetafileHeader& header() const { return header_; }
    std::span<const uint8_t> bytes() const
    {
        return bytes_ ? std::span<const uint8_t>(*bytes_) : std::span<const uint8_t>();
    }

private:
    friend Result<Metafile> parseMetafile(std::span<const uint8_t> file);
    std::shared_ptr<const std::vector<uint8_t>> bytes_;
    MetafileHeader header_;
    bool enhanced_ = false;
    int width_ = 0;
    int height_ = 0;
};

// True when the data starts with an EMR_HEADER record carrying the " EMF" signature.
bool sniffEnhancedMetafile(std::span<const uint8_t> data);

// Reads and checks the headers; copies the bytes. Every refusal is "Metadatei ist ungültig".
Result<Metafile> parseMetafile(std::span<const uint8_t> file);

// A standard metafile without the placeable header, as RTF documents embed
// them. The header is made from the window the records set up
// (SETWINDOWORG, SETWINDOWEXT), or else from `width` x `height` units.
Result<Metafile> parseStandardMetafile(std::span<const uint8_t> wmf, int width, int height);

// What a file holds that playback does not draw: the records of each type,
// by the name the format documents give it, read and passed over, and those
// that do not hold what their type needs (in WMF and EMF, the one that ended
// playback; in EMF+, also a drawing whose object is broken).
struct PlaybackStats {
    std::map<std::string, uint64_t> notPlayed;
    std::map<std::string, uint64_t> broken;
};

// Plays the records, the picture stretched onto `dest` (device pixels, right
// and bottom exclusive). A broken record ends playback; what was drawn stays.
void playMetafile(const Metafile& metafile, Canvas& canvas, const RectF& dest, PlaybackStats* stats = nullptr);
void playMetafile(const Metafile& metafile, Canvas& canvas, int destWidth, int destHeight);

}  // namespace formats
