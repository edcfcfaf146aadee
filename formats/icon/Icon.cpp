#include "formats/icon/Icon.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "formats/bitmap/Bitmap.h"
#include "formats/ByteReader.h"

namespace formats {
namespace {

constexpr size_t kDirHeaderSize = 6;
constexpr size_t kDirEntrySize = 16;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct DirEntry {
    uint8_t width = 0;  // 0 means 256
    uint8_t height = 0;
    uint8_t colorCount = 0;
    uint8_t reserved = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t bytes = 0;
    uint32_t offset = 0;
};

bool readEntry(ByteReader& r, DirEntry& e)
{
    return r.u8(e.width) && r.u8(e.height) && r.u8(e.colorCount) && r.u8(e.reserved) && r.u16(e.planes) &&
           r.u16(e.bitCount) && r.u32(e.bytes) && r.u32(e.offset);
}

// One image of the directory as the choice sees it.
struct Candidate {
    int width = 0;
    int height = 0;
    int depth = 0;  // bits per pixel
    bool png = false;
    std::span<const uint8_t> data;
};

uint32_t be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool isPng(std::span<const uint8_t> data)
{
    return data.size() >= 8 && std::equal(kPngSignature, kPngSignature + 8, data.begin());
}

// Size and depth from the PNG header chunk, when it is there and sane.
void readPngHeader(std::span<const uint8_t> data, Candidate& c)
{
    if (data.size() < 8 + 8 + 13) return;
    const uint8_t* ihdr = data.data() + 8;
    if (be32(ihdr) != 13 || !std::equal(ihdr + 4, ihdr + 8, "IHDR")) return;
    const uint32_t w = be32(ihdr + 8), h = be32(ihdr + 12);
    if (w > 0 && h > 0 && w <= 0x7FFFFFFF && h <= 0x7FFFFFFF) {
        c.width = int(w);
        c.height = int(h);
    }
    int channels = 1;
    switch (ihdr[17]) {  // colour type
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: break;
    }
    c.depth = ihdr[16] * channels;
}

int depthFromColorCount(uint8_t colors)
{
    if (colors == 0) return 8;
    int bits = 1;
    while ((1 << bits) < colors) ++bits;
    return bits;
}

Candidate describe(const DirEntry& e, std::span<const uint8_t> data)
{
    Candidate c;
    c.width = e.width ? e.width : 256;
    c.height = e.height ? e.height : 256;
    c.data = data;
    c.png = isPng(data);
    if (c.png) {
        c.depth = 32;
        readPngHeader(data, c);
        return c;
    }
    // The directory's bit count is often 0 or wrong, and its size may
    // contradict the image: the DIB knows better, as other readers hold.
    DibOptions options;
    options.iconHeight = true;
    if (auto layout = readDibLayout(data, options); layout && layout.value().width > 0 && layout.value().height > 0) {
        c.depth = layout.value().bitCount;
        c.width = layout.value().width;
        c.height = layout.value().height;
    } else {
        c.depth = e.bitCount ? e.bitCount : depthFromColorCount(e.colorCount);
    }
    return c;
}

// At the standard size the deepest image; otherwise the nearest size, a
// larger one before a smaller one as far off (scaling down looks better),
// then the deeper one. Ties go to the first in the directory.
size_t choose(const std::vector<Candidate>& cs, int size)
{
    auto distance = [size](const Candidate& c) {
        return int64_t(std::abs(int64_t(c.width) - size)) + std::abs(int64_t(c.height) - size);
    };
    auto better = [&](const Candidate& a, const Candidate& b) {  // a before b
        if (distance(a) != distance(b)) return distance(a) < distance(b);
        const int64_t areaA = int64_t(a.width) * a.height, areaB = int64_t(b.width) * b.height;
        if (areaA != areaB) return areaA > areaB;
        return a.depth > b.depth;
    };
    size_t best = 0;
    for (size_t i = 1; i < cs.size(); ++i)
        if (better(cs[i], cs[best])) best = i;
    return best;
}

bool maskBit(const uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

// An icon is drawn at the standard size, and a directory entry states no
// side over 256: an image larger on a side is decoded shrunk to that, each
// pixel the one nearest its centre, so that its header cannot make us
// decode (or hold) a picture of any size.
constexpr int kLargestDecodedSide = 256;

Result<Image> decodeIconBitmap(std::span<const uint8_t> data, int standardSize)
{
    DibOptions options;
    options.iconHeight = true;
    options.rgb32Alpha = true;
    auto layoutResult = readDibLayout(data, options);
    if (!layoutResult) return fail(ErrorKind::InvalidIcon);
    const DibLayout& layout = layoutResult.value();
    if (layout.compression != kBiRgb && layout.compression != kBiBitfields) return fail(ErrorKind::InvalidIcon);
    if (!rangeFits(data.size(), layout.infoBytes, layout.bitsBytes)) return fail(ErrorKind::InvalidIcon);

    const int side = std::max(kLargestDecodedSide, standardSize);
    ShrinkSink sink(side, side);
    auto decoded = decodeDib(data.first(layout.infoBytes), data.subspan(layout.infoBytes, layout.bitsBytes), options, sink);
    if (!decoded) return fail(ErrorKind::InvalidIcon);
    Image img = std::move(sink.image);
    const size_t count = size_t(img.width) * size_t(img.height);

    // Images with alpha of their own ignore the mask, unless every alpha is 0
    // (older writers leave the byte empty and rely on the mask).
    if (img.hasAlpha) {
        for (size_t i = 0; i < count; ++i)
            if (img.pixels[i] >> 24) return img;
    }

    // The AND mask follows the colour bits, one bit per pixel, rows padded to
    // 32 bits, in the same row order. Rows the entry doesn't hold stay opaque.
    // A shrunk image takes the mask's bits at the pixels it kept.
    const std::span<const uint8_t> mask = data.subspan(layout.infoBytes + layout.bitsBytes);
    const size_t stride = (size_t(layout.width) + 31) / 32 * 4;
    const size_t rowBytes = (size_t(layout.width) + 7) / 8;
    std::vector<int> columns(size_t(img.width));
    for (int x = 0; x < img.width; ++x) columns[size_t(x)] = ShrinkSink::sourceOf(x, img.width, layout.width);
    for (int y = 0; y < img.height; ++y) {
        const int sourceRow = ShrinkSink::sourceOf(y, img.height, layout.height);
        const size_t stored = layout.topDown ? size_t(sourceRow) : size_t(layout.height - 1 - sourceRow);
        uint32_t* px = img.pixels.get() + size_t(y) * size_t(img.width);
        const bool present = rangeFits(mask.size(), stored * stride, rowBytes);
        const uint8_t* row = present ? mask.data() + stored * stride : nullptr;
        for (int x = 0; x < img.width; ++x)
            px[x] = (row && maskBit(row, columns[size_t(x)])) ? 0 : (px[x] | 0xFF000000u);
    }
    img.hasAlpha = true;
    return img;
}

}  // namespace

bool sniffIcon(std::span<const uint8_t> data)
{
    return data.size() >= kDirHeaderSize && le16(data.data()) == 0 && le16(data.data() + 2) == 1 &&
           le16(data.data() + 4) > 0;
}

uint64_t iconFileExtent(std::span<const uint8_t> head, uint64_t fileSize)
{
    ByteReader r(head);
    uint16_t reserved = 0, type = 0, count = 0;
    if (!r.u16(reserved) || !r.u16(type) || !r.u16(count)) return std::min<uint64_t>(head.size(), fileSize);
    uint64_t end = kDirHeaderSize + uint64_t(count) * kDirEntrySize;
    for (uint16_t i = 0; i < count; ++i) {
        DirEntry e;
        if (!readEntry(r, e)) break;
        end = std::max(end, uint64_t(e.offset) + e.bytes);
    }
    return std::min(end, fileSize);
}

namespace {

// The directory's images, each checked to lie inside the file.
Result<std::vector<Candidate>> readDirectory(std::span<const uint8_t> file)
{
    ByteReader r(file);
    uint16_t reserved = 0, type = 0, count = 0;
    if (!r.u16(reserved) || !r.u16(type) || !r.u16(count)) return fail(ErrorKind::StreamRead);
    if (type > 1 || count == 0) return fail(ErrorKind::InvalidIcon);
    if (r.remaining() < size_t(count) * kDirEntrySize) return fail(ErrorKind::StreamRead);

    std::vector<Candidate> candidates;
    candidates.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        DirEntry e;
        readEntry(r, e);
        if (!rangeFits(file.size(), e.offset, e.bytes)) return fail(ErrorKind::InvalidIcon);
        candidates.push_back(describe(e, file.subspan(e.offset, e.bytes)));
    }
    return candidates;
}

Result<IconPicture> decodeCandidate(const Candidate& c, int standardSize)
{
    IconPicture picture;
    picture.width = c.width;
    picture.height = c.height;
    if (c.png) {
        picture.png = c.data;
        return picture;
    }
    auto image = decodeIconBitmap(c.data, standardSize);
    if (!image) return image.error();
    picture.image = std::move(image).value();
    return picture;
}

}  // namespace

Result<IconPicture> decodeIcon(std::span<const uint8_t> file, int standardSize)
{
    auto candidates = readDirectory(file);
    if (!candidates) return candidates.error();
    return decodeCandidate(candidates.value()[choose(candidates.value(), standardSize)], standardSize);
}

Result<std::vector<IconEntry>> listIcon(std::span<const uint8_t> file)
{
    auto candidates = readDirectory(file);
    if (!candidates) return candidates.error();
    std::vector<IconEntry> entries;
    entries.reserve(candidates.value().size());
    for (const Candidate& c : candidates.value()) entries.push_back({c.width, c.height, c.depth, c.png});
    return entries;
}

Result<IconPicture> decodeIconImage(std::span<const uint8_t> file, size_t index, int standardSize)
{
    auto candidates = readDirectory(file);
    if (!candidates) return candidates.error();
    if (index >= candidates.value().size()) return fail(ErrorKind::InvalidIcon);
    return decodeCandidate(candidates.value()[index], standardSize);
}

}  // namespace formats
