/*
 * Turns the bytes of a Windows metafile into a Metafile. A file whose first record is an EMF
 * header with the signature is read as an enhanced metafile; any other file must start with the
 * placeable header of a standard metafile. Both paths read the headers in file order through one
 * ByteReader, fill the MetafileHeader and work out the size at 96 pixels per inch by rounding
 * division. The bytes are copied into a shared buffer only after that. A standard metafile without
 * the placeable header gets one made for it and goes through the same parser. Playback picks the
 * player by the enhanced flag.
 */
#include "formats/metafile/Metafile.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "formats/ByteReader.h"
#include "formats/metafile/EmfRecords.h"
#include "formats/metafile/Players.h"
#include "formats/metafile/WmfRecords.h"

namespace formats {

namespace {

// Compared with the first little-endian 32-bit word of a placeable file. parseStandardMetafile
// writes it as two 16-bit halves.
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
// Key 4 bytes, handle 2, box 8, units per inch 2, reserved 4, checksum 2. The checksum is the word
// at byte 20.
constexpr size_t kPlaceableSize = 22;
constexpr size_t kWmfHeaderSize = 18;
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
// The smallest EMF header accepted. A header record that claims fewer bytes is refused.
constexpr size_t kEmfHeaderSize = 88;

// a * b / c rounded to nearest, halves away from zero, as the platform's MulDiv.
int mulDiv(int64_t a, int64_t b, int64_t c)
{
    int64_t n = a * b;
    bool negative = (n < 0) != (c < 0);
    // Rounding the magnitudes and then restoring the sign sends halves away from zero. 5*1/2 gives
    // (5 + 1) / 2 = 3, and -5*1/2 gives -3. c must not be zero: every caller passes 2540 or an
    // inch that has already been made nonzero.
    int64_t q = (std::llabs(n) + std::llabs(c) / 2) / std::llabs(c);
    return int(negative ? -q : q);
}

Result<Metafile> invalid() { return fail(ErrorKind::InvalidMetafile); }

}  // namespace

bool sniffEnhancedMetafile(std::span<const uint8_t> data)
{
    // 44 bytes cover the two values checked, the record type at offset 0 and the signature at
    // offset 40. Nothing else of the header is required here.
    return data.size() >= 44 && le32(data.data()) == EMR_HEADER && le32(data.data() + 40) == kEmfSignature;
}

Result<Metafile> parseMetafile(std::span<const uint8_t> file)
{
    Metafile mf;
    MetafileHeader& h = mf.header_;
    ByteReader r(file);
    // Any file that fails the sniff is tried as a placeable WMF and is refused unless it carries
    // the placeable key.
    if (sniffEnhancedMetafile(file)) {
        uint32_t type = 0, size = 0;
        int32_t bounds[4] = {}, frame[4] = {};
        uint32_t signature = 0, version = 0, bytes = 0, records = 0;
        uint16_t handles = 0, reserved = 0;
        uint32_t descriptionLength = 0, descriptionOffset = 0, paletteEntries = 0;
        int32_t device[2] = {}, millimetres[2] = {};
        // The reads are chained through ok, so the first short read skips the rest. The fields
        // must be read in file order, because the reader advances on each one.
        bool ok = r.u32(type) && r.u32(size);
        for (int32_t& v : bounds) ok = ok && r.i32(v);
        for (int32_t& v : frame) ok = ok && r.i32(v);
        ok = ok && r.u32(signature) && r.u32(version) && r.u32(bytes) && r.u32(records) && r.u16(handles) &&
             r.u16(reserved) && r.u32(descriptionLength) && r.u32(descriptionOffset) && r.u32(paletteEntries);
        for (int32_t& v : device) ok = ok && r.i32(v);
        for (int32_t& v : millimetres) ok = ok && r.i32(v);
        // The header record's size must cover the fixed 88 bytes, lie within the file and be a
        // multiple of four. It also fixes where the records begin.
        if (!ok || size < kEmfHeaderSize || size > file.size() || size % 4 != 0) return invalid();

        h.devicePixelsX = device[0];
        h.devicePixelsY = device[1];
        // Millimetres are kept only when both are positive and at most a million, so that
        // multiplying by 1000 stays within int32. 1000000 * 1000 = 1e9, which is below 2^31.
        bool millimetresFit = millimetres[0] > 0 && millimetres[1] > 0 && millimetres[0] <= 1000000 &&
                              millimetres[1] <= 1000000;
        h.deviceMicronsX = millimetresFit ? millimetres[0] * 1000 : 0;
        h.deviceMicronsY = millimetresFit ? millimetres[1] * 1000 : 0;
        // The second header extension gives the reference size in micrometres,
        // when the header is long enough and the description does not start inside it.
        bool descriptionInside = descriptionLength != 0 && descriptionOffset < 108;
        if (size >= 108 && !descriptionInside) {
            // Read straight from the file, because the reader stopped at byte 88. size >= 108 and
            // size <= file.size() ensure both words are present.
            int32_t umX = int32_t(le32(file.data() + 100)), umY = int32_t(le32(file.data() + 104));
            if (umX > 0 && umY > 0) {
                h.deviceMicronsX = umX;
                h.deviceMicronsY = umY;
            }
        }
        // A reference device that says nothing is taken as a screen of 96 per inch.
        if (h.devicePixelsX <= 0 || h.devicePixelsY <= 0 || h.deviceMicronsX <= 0 || h.deviceMicronsY <= 0) {
            h.devicePixelsX = h.devicePixelsY = 96;
            h.deviceMicronsX = h.deviceMicronsY = 25400;
        }
        h.left = frame[0];
        h.top = frame[1];
        h.right = frame[2];
        h.bottom = frame[3];
        // An empty frame in either direction falls back to the bounds. The difference is taken in
        // 64 bits so it cannot overflow.
        if (int64_t(h.right) - h.left == 0 || int64_t(h.bottom) - h.top == 0) {
            // No frame: the bounds, in reference pixels, converted to 0.01 mm.
            auto toFrame = [](int32_t px, int32_t pixels, int32_t microns) {
                // Pixels times micrometres per device width, divided by pixels per width, gives
                // micrometres; dividing by 10 gives 0.01 mm, truncating toward zero. Example: 96
                // px on a 96 px / 25400 um device gives 96 * 25400 / 96 / 10 = 2540, one inch.
                return int32_t(int64_t(px) * microns / pixels / 10);
            };
            h.left = toFrame(bounds[0], h.devicePixelsX, h.deviceMicronsX);
            h.top = toFrame(bounds[1], h.devicePixelsY, h.deviceMicronsY);
            h.right = toFrame(bounds[2], h.devicePixelsX, h.deviceMicronsX);
            h.bottom = toFrame(bounds[3], h.devicePixelsY, h.deviceMicronsY);
        }
        // The frame is in 0.01 mm, so 2540 units make an inch.
        h.inch = 2540;
        // The header record is skipped by its own size, so the first record starts right after any
        // description or extension the header holds.
        h.recordsOffset = size;
        h.objectCount = handles;
        mf.enhanced_ = true;
        // The frame's extent, right minus left, without the inclusive extra unit.
        mf.width_ = mulDiv(int64_t(h.right) - h.left, 96, 2540);
        // Example: a frame from 0 to 25400 gives mulDiv(25400, 96, 2540) = 960 pixels. An inverted
        // frame gives a negative result.
        mf.height_ = mulDiv(int64_t(h.bottom) - h.top, 96, 2540);
    } else {
        uint32_t key = 0, reserved = 0;
        uint16_t handle = 0, inch = 0, checksum = 0;
        int16_t box[4] = {};
        bool ok = r.u32(key) && r.u16(handle);
        for (int16_t& v : box) ok = ok && r.i16(v);
        ok = ok && r.u16(inch) && r.u32(reserved) && r.u16(checksum);
        // Refused unless the whole placeable header could be read and it starts with the key.
        if (!ok || key != kPlaceableKey) return invalid();
        uint16_t sum = 0;
        // The checksum is the XOR of the ten 16-bit words before it, bytes 0 to 19. Those bytes
        // exist, because the reader got past the checksum.
        for (size_t i = 0; i < 20; i += 2) sum ^= le16(file.data() + i);
        if (sum != checksum) return invalid();

        // The standard header follows directly at byte 22. Every field is read, even the unused
        // ones, so the reader stays in step.
        uint16_t type = 0, headerWords = 0, version = 0, objects = 0, parameters = 0;
        uint32_t totalWords = 0, maxRecord = 0;
        ok = r.u16(type) && r.u16(headerWords) && r.u16(version) && r.u32(totalWords) && r.u16(objects) &&
             r.u32(maxRecord) && r.u16(parameters);
        // Only the type, which must be 1 or 2, and the header length, which must be 9 words (18
        // bytes), are checked. The version and the sizes are not.
        if (!ok || (type != 1 && type != 2) || headerWords != kWmfHeaderSize / 2) return invalid();

        h.left = box[0];
        h.top = box[1];
        h.right = box[2];
        h.bottom = box[3];
        // With 0 read as 96, the mulDiv calls below never divide by zero.
        h.inch = inch == 0 ? 96 : inch;
        // Records start 40 bytes in: after the 22-byte placeable header and the fixed 18-byte
        // standard header.
        h.recordsOffset = kPlaceableSize + kWmfHeaderSize;
        h.objectCount = objects;
        // Example: a box from 0 to 1440 at 1440 units per inch gives 96 pixels.
        mf.width_ = mulDiv(int64_t(h.right) - h.left, 96, h.inch);
        mf.height_ = mulDiv(int64_t(h.bottom) - h.top, 96, h.inch);
    }
    // The copy is made only after both headers are accepted. Copies of the Metafile then share it.
    mf.bytes_ = std::make_shared<const std::vector<uint8_t>>(file.begin(), file.end());
    return mf;
}

Result<Metafile> parseStandardMetafile(std::span<const uint8_t> wmf, int width, int height)
{
    // The 18-byte header must be present, because its length word at byte 2 is read next.
    if (wmf.size() < kWmfHeaderSize) return invalid();
    // The first window extent and the origin set before it.
    int32_t org[2] = {0, 0}, ext[2] = {0, 0};
    // The walk starts after the header at its stated length in words. A header of 9 words starts
    // the walk at byte 18.
    WmfRecordWalk walk(wmf, le16(wmf.data() + 2) * size_t(2));  // the header's length in words
    for (WmfRecordWalk::Record r; walk.next(r);) {
        // Only records with at least two parameter words are taken. An origin set after the first
        // extent is never read, because the loop stops at that extent.
        if ((r.function == META_SETWINDOWORG || r.function == META_SETWINDOWEXT) && r.params.size() >= 4) {
            int32_t* to = r.function == META_SETWINDOWORG ? org : ext;
            to[1] = int16_t(le16(r.params.data()));  // y before x
            to[0] = int16_t(le16(r.params.data() + 2));
            if (r.function == META_SETWINDOWEXT) break;
        }
    }
    // Without a usable extent, the caller's width and height become the window at origin zero.
    // Each is clamped to 1..32767 so it fits a signed 16-bit box.
    if (ext[0] == 0 || ext[1] == 0) {
        org[0] = org[1] = 0;
        ext[0] = std::clamp(width, 1, 0x7FFF);
        ext[1] = std::clamp(height, 1, 0x7FFF);
    }
    // Values outside int16 are clamped, then stored as the bit pattern of a signed word; for
    // example, 40000 becomes 0x7FFF.
    auto box = [](int64_t v) { return uint16_t(int16_t(std::clamp<int64_t>(v, -0x8000, 0x7FFF))); };
    // Left, top, right, bottom, then 1440 units per inch, in placeable-header order. Example:
    // origin (0,0) and extent (2880,1440) give the box 0,0,2880,1440, which parseMetafile turns
    // into 192 x 96 pixels.
    const uint16_t fields[] = {box(org[0]), box(org[1]), box(org[0] + ext[0]), box(org[1] + ext[1]), 1440};
    std::vector<uint8_t> file;
    file.reserve(kPlaceableSize + wmf.size());
    auto put16 = [&](uint16_t v) {
        file.push_back(uint8_t(v));
        file.push_back(uint8_t(v >> 8));
    };
    // The key is written low half first, so it reads back as the same little-endian 32-bit value.
    put16(uint16_t(kPlaceableKey));
    put16(uint16_t(kPlaceableKey >> 16));
    put16(0);  // handle
    for (uint16_t v : fields) put16(v);
    put16(0);  // reserved
    // The reserved field is 32 bits, hence two zero words.
    put16(0);
    uint16_t sum = 0;
    // The same XOR over the first ten words that parseMetafile checks, so the header passes that
    // check.
    for (size_t i = 0; i < 20; i += 2) sum ^= le16(file.data() + i);
    put16(sum);
    file.insert(file.end(), wmf.begin(), wmf.end());
    // The standard header's own checks still apply, so a wmf with a wrong type or header length is
    // refused here.
    return parseMetafile(file);
}

void playMetafile(const Metafile& metafile, Canvas& canvas, const RectF& dest, PlaybackStats* stats)
{
    // A default-constructed Metafile holds no bytes, so nothing is played.
    if (metafile.bytes().empty()) return;
    if (metafile.enhanced())
        detail::playEmf(metafile, canvas, dest, stats);
    else
        detail::playWmf(metafile, canvas, dest, stats);
}

void playMetafile(const Metafile& metafile, Canvas& canvas, int destWidth, int destHeight)
{
    // The destination runs from (0,0) to the given width and height, and no statistics are
    // gathered.
    playMetafile(metafile, canvas, RectF{0, 0, double(destWidth), double(destHeight)});
}

}  // namespace formats
