// Bitmaps: BI_JPEG and BI_PNG, a picture of another format held whole in the
// bits. Its size comes from its own header, read here; its pixels from the
// caller's decoder, then handed to the sink row by row like any other.
#include <cstring>

#include "formats/bitmap/BitmapDecode.h"

namespace formats::bitmap {
namespace {

// The encoded picture is read into memory whole: at most this much of it.
constexpr uint64_t kMaxEncodedBytes = uint64_t(256) << 20;

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
unsigned be16(const uint8_t* p) { return unsigned(p[0]) << 8 | p[1]; }

struct EncodedSize {
    uint64_t width = 0, height = 0;
    bool alpha = false;
};

// IHDR, which a PNG starts with; alpha from the colour type or a tRNS chunk
// before the image data.
bool pngSize(std::span<const uint8_t> b, EncodedSize& out)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() < 33 || std::memcmp(b.data(), kSignature, 8) != 0 || std::memcmp(b.data() + 12, "IHDR", 4) != 0)
        return false;
    out.width = be32(b.data() + 16);
    out.height = be32(b.data() + 20);
    const uint8_t colourType = b[25];
    out.alpha = colourType == 4 || colourType == 6;
    for (uint64_t at = 8; at + 8 <= b.size();) {
        const uint64_t length = be32(b.data() + at);
        const uint8_t* type = b.data() + at + 4;
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) break;
        if (std::memcmp(type, "tRNS", 4) == 0) out.alpha = true;
        at += 12 + length;
    }
    return true;
}

// The frame header (SOF0 to SOF15 but DHT, JPG and DAC) of a JPEG, found by
// walking its segments.
bool jpegSize(std::span<const uint8_t> b, EncodedSize& out)
{
    if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
    size_t at = 2;
    while (at + 4 <= b.size()) {
        if (b[at] != 0xFF) return false;
        const uint8_t marker = b[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return false;  // end, or scan data before any frame header
        const size_t length = be16(b.data() + at + 2);
        if (length < 2) return false;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (length < 7 || at + 9 > b.size()) return false;
            out.height = be16(b.data() + at + 5);
            out.width = be16(b.data() + at + 7);
            return true;
        }
        at += 2 + length;
    }
    return false;
}

// Which pixel of `in` stands for pixel i of `out` pixels: the same one when
// the sizes agree, else the nearest to its centre.
int nearest(int i, int out, int in)
{
    return out == in ? i : int((2 * uint64_t(i) + 1) * uint64_t(in) / (2 * uint64_t(out)));
}

}  // namespace

Result<PictureSize> decodeEmbedded(const Header& h, ByteSource& source, uint64_t bitsAt, const EmbeddedDecoder& decoder,
                                   RowSink& sink)
{
    if (!decoder) return fail(ErrorKind::InvalidBitmap);
    if (bitsAt >= source.size()) return fail(ErrorKind::StreamRead);
    const uint64_t rest = source.size() - bitsAt;
    const uint64_t n = h.sizeImage && h.sizeImage <= rest ? h.sizeImage : rest;
    if (n > kMaxEncodedBytes) return fail(ErrorKind::InvalidBitmap);
    const uint8_t* data = source.read(bitsAt, size_t(n));
    if (!data) return fail(ErrorKind::StreamRead);
    const std::span<const uint8_t> bytes(data, size_t(n));

    EncodedSize size;
    if (!(h.compression == kBiPng ? pngSize(bytes, size) : jpegSize(bytes, size))) return fail(ErrorKind::InvalidBitmap);
    if (size.width == 0 || size.height == 0 || size.width > kMaxRowPixels || size.height >= kMaxRows)
        return fail(ErrorKind::InvalidBitmap);
    const int width = int(size.width), height = int(size.height);
    if (!sink.begin(width, height, size.alpha)) return fail(ErrorKind::InvalidBitmap);

    const PictureSize reduced = sink.reducedSize();
    EmbeddedPicture request;
    request.bytes = bytes;
    request.compression = h.compression;
    request.width = width;
    request.height = height;
    request.maxPixels = kMaxPixels;
    request.keepWidth = reduced.width > 0 ? std::min(reduced.width, width) : width;
    request.keepHeight = reduced.height > 0 ? std::min(reduced.height, height) : height;
    Image picture;
    if (!decoder(request, picture) || picture.empty() || !picture.pixels ||
        uint64_t(picture.width) * uint64_t(picture.height) > kMaxPixels)
        return fail(ErrorKind::InvalidBitmap);
    const uint32_t opaque = size.alpha ? 0 : kOpaque;

    // Each row the sink wants, from the nearest decoded row and columns.
    const std::vector<int>* columns = sink.columns();
    for (int y = sink.nextRow(0); y < height; y = std::max(y + 1, sink.nextRow(y + 1))) {
        const uint32_t* src = picture.pixels.get() + size_t(nearest(y, height, picture.height)) * size_t(picture.width);
        if (columns) {
            uint32_t* d = sink.sampledRow(y);
            if (!d) continue;
            for (size_t k = 0; k < columns->size(); ++k) d[k] = src[nearest((*columns)[k], width, picture.width)] | opaque;
            continue;
        }
        uint32_t* d = sink.row(y);
        if (!d) continue;
        for (int x = 0; x < width; ++x) d[x] = src[nearest(x, width, picture.width)] | opaque;
        sink.rowDone(y);
    }
    return PictureSize{width, height};
}

}  // namespace formats::bitmap
