// Bitmaps: .bmp files and the DIB entry points, and the row sinks. The info
// header is read in BitmapHeader.cpp, the bits in BitmapRows.cpp and BitmapRle.cpp.
#include "formats/bitmap/Bitmap.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "formats/bitmap/BitmapDecode.h"
#include "formats/ByteReader.h"

namespace formats {

using namespace bitmap;

namespace {

struct FileHeader {
    uint16_t type = 0;  // "BM"
    uint32_t size = 0;  // not trusted
    uint16_t reserved1 = 0;
    uint16_t reserved2 = 0;
    uint32_t offBits = 0;
};

// An embedded profile bigger than this is taken for a lie.
constexpr uint64_t kMaxProfileBytes = uint64_t(16) << 20;

// The conversion of a V5 header's embedded profile, when it has one that
// works. The profile lies at profileData from the header's start: inside
// `info`, or at headerAt + profileData in the source, when the header lies
// at headerAt there (negative: the header is not in the source; its bits
// follow it there).
std::unique_ptr<ColourProfile> embeddedProfile(const Header& h, std::span<const uint8_t> info, ByteSource& source,
                                               int64_t headerAt)
{
    if (h.csType != kProfileEmbedded || h.profileSize == 0 || h.profileSize > kMaxProfileBytes) return nullptr;
    // 64-bit pixels are linear light of their own; JPEG and PNG carry their own.
    if (h.bitCount == 64 || h.compression == kBiJpeg || h.compression == kBiPng) return nullptr;
    if (rangeFits(info.size(), h.profileData, h.profileSize))
        return ColourProfile::make(info.subspan(h.profileData, h.profileSize), h.intent);
    const int64_t at = headerAt + int64_t(h.profileData);
    if (at < 0 || !rangeFits(source.size(), uint64_t(at), h.profileSize)) return nullptr;
    const uint8_t* bytes = source.read(uint64_t(at), h.profileSize);
    if (!bytes) return nullptr;
    return ColourProfile::make(std::span<const uint8_t>(bytes, h.profileSize), h.intent);
}

// The bits begin at `bitsAt` in the source; the header at headerAt, as
// embeddedProfile takes it.
Result<PictureSize> decodeParts(Header h, std::span<const uint8_t> info, ByteSource& source, uint64_t bitsAt,
                                int64_t headerAt, const DibOptions& options, RowSink& target)
{
    const std::unique_ptr<ColourProfile> profile = embeddedProfile(h, info, source, headerAt);
    // Indexed pictures convert their colour table; the others each row.
    std::optional<ProfileSink> converting;
    if (profile && h.bitCount <= 8 && h.compression != kDibRle24)
        h.profile = profile.get();
    else if (profile)
        converting.emplace(target, *profile);
    RowSink& sink = converting ? static_cast<RowSink&>(*converting) : target;

    const uint64_t rest = bitsAt < source.size() ? source.size() - bitsAt : 0;
    auto streamBits = [&](uint64_t useful) -> std::optional<std::span<const uint8_t>> {
        const size_t n = size_t(std::min(rest, useful));
        const uint8_t* bits = n ? source.read(bitsAt, n) : nullptr;
        if (n && !bits) return std::nullopt;
        return std::span<const uint8_t>(bits, bits ? n : 0);
    };
    const uint64_t pixels = uint64_t(h.width) * uint64_t(h.rows);
    if (h.runLength()) {
        // A stream that paints every pixel by runs of one takes two bytes a
        // pixel (four in RLE24) and an end of line a row; nothing after that
        // paints.
        const uint64_t perPixel = h.compression == kDibRle24 ? 4 : 2;
        auto bits = streamBits(perPixel * pixels + 2 * uint64_t(h.rows) + 2);
        if (!bits) return fail(ErrorKind::StreamRead);
        return decodeRle(h, info, *bits, sink);
    }
    if (h.compression == kDibHuffman1D) {
        // Runs of one pixel take at most 12 bits each, and each row may have
        // an end of line and a few bytes of fill.
        auto bits = streamBits(2 * pixels + 8 * uint64_t(h.rows) + 8);
        if (!bits) return fail(ErrorKind::StreamRead);
        return decodeHuffman(h, info, *bits, sink);
    }
    if (h.compression == kBiJpeg || h.compression == kBiPng) return decodeEmbedded(h, source, bitsAt, options.embedded, sink);
    return decodeUncompressed(h, info, source, bitsAt, options, sink);
}

Result<PictureSize> decodeParts(const Header& h, std::span<const uint8_t> info, std::span<const uint8_t> bits,
                                const DibOptions& options, RowSink& sink)
{
    SpanSource source(bits);
    return decodeParts(h, info, source, 0, -int64_t(info.size()), options, sink);
}

// The whole picture from a decode into an ImageSink.
Result<Image> whole(Result<PictureSize> decoded, ImageSink& sink)
{
    if (!decoded) return decoded.error();
    return std::move(sink.image);
}

}  // namespace

bool sniffBitmap(std::span<const uint8_t> data)
{
    return data.size() >= 2 && data[0] == 'B' && data[1] == 'M';
}

Result<Image> decodeBitmap(std::span<const uint8_t> file, const EmbeddedDecoder& embedded)
{
    ImageSink sink;
    return whole(decodeBitmap(file, sink, embedded), sink);
}

const uint8_t* SpanSource::read(uint64_t offset, size_t n)
{
    return offset <= bytes_.size() && n <= bytes_.size() - offset ? bytes_.data() + offset : nullptr;
}

Result<PictureSize> decodeBitmap(std::span<const uint8_t> file, RowSink& sink, const EmbeddedDecoder& embedded)
{
    SpanSource source(file);
    return decodeBitmap(source, sink, embedded);
}

Result<PictureSize> decodeBitmap(ByteSource& source, RowSink& sink, const EmbeddedDecoder& embedded)
{
    const uint64_t fileSize = source.size();
    if (fileSize == 0) {
        sink.begin(0, 0, false);
        return PictureSize{};
    }
    if (fileSize < kFileHeaderBytes) return fail(ErrorKind::StreamRead);
    // The headers and colour table, from the first bytes.
    const size_t headBytes = size_t(std::min<uint64_t>(fileSize, kFileHeadBytes));
    const uint8_t* headData = source.read(0, headBytes);
    if (!headData) return fail(ErrorKind::StreamRead);
    const std::vector<uint8_t> headCopy(headData, headData + headBytes);
    const std::span<const uint8_t> file(headCopy);
    FileHeader fh;
    ByteReader r(file);
    r.u16(fh.type);
    r.u32(fh.size);
    r.u16(fh.reserved1);
    r.u16(fh.reserved2);
    r.u32(fh.offBits);
    if (fh.type != ('B' | 'M' << 8)) return fail(ErrorKind::InvalidBitmap);
    const uint32_t offBits = fh.offBits;

    auto header = parseHeader(file.subspan(kFileHeaderBytes), {});
    if (!header) return header.error();
    const Header& h = header.value();

    // bfOffBits is honoured when it points past the header and its masks and
    // inside the file; a colour table it cuts short loses its last entries.
    // When it is 0 or points elsewhere, the bits follow the colour table.
    const uint64_t headerEnd = kFileHeaderBytes + h.tableOffset;
    uint64_t bitsAt = offBits;
    if (offBits < headerEnd || offBits >= fileSize) {
        bitsAt = kFileHeaderBytes + h.tableEnd();
        if (bitsAt > fileSize) return fail(ErrorKind::StreamRead);
    }
    // A colour table longer than the head holds is cut short there, as one
    // that bfOffBits cuts short.
    const size_t infoEnd = size_t(std::min<uint64_t>(bitsAt, file.size()));
    DibOptions options;
    options.embedded = embedded;
    return decodeParts(h, file.subspan(kFileHeaderBytes, infoEnd - kFileHeaderBytes), source, bitsAt,
                       int64_t(kFileHeaderBytes), options, sink);
}

Result<Image> decodeDib(std::span<const uint8_t> info, std::span<const uint8_t> bits, const DibOptions& options)
{
    ImageSink sink;
    return whole(decodeDib(info, bits, options, sink), sink);
}

Result<PictureSize> decodeDib(std::span<const uint8_t> info, std::span<const uint8_t> bits, const DibOptions& options,
                              RowSink& sink)
{
    auto header = parseHeader(info, options);
    if (!header) return header.error();
    return decodeParts(header.value(), info, bits, options, sink);
}

Result<Image> decodePackedDib(std::span<const uint8_t> dib, const DibOptions& options)
{
    auto header = parseHeader(dib, options);
    if (!header) return header.error();
    const Header& h = header.value();
    if (h.tableEnd() > dib.size()) return fail(ErrorKind::StreamRead);
    const size_t infoBytes = size_t(h.tableEnd());
    ImageSink sink;
    return whole(decodeParts(h, dib.first(infoBytes), dib.subspan(infoBytes), options, sink), sink);
}

Result<DibParts> splitPackedDib(std::span<const uint8_t> dib, const DibOptions& options)
{
    auto layout = readDibLayout(dib, options);
    if (!layout) return layout.error();
    const size_t infoBytes = layout.value().infoBytes;
    return DibParts{dib.first(infoBytes), dib.subspan(infoBytes), layout.value()};
}

Result<DibLayout> readDibHeader(std::span<const uint8_t> info, const DibOptions& options)
{
    auto header = parseHeader(info, options);
    if (!header) return header.error();
    const Header& h = header.value();
    DibLayout layout;
    layout.width = h.width;
    layout.height = h.rows;
    layout.topDown = h.topDown;
    layout.bitCount = h.bitCount;
    layout.compression = h.compression;
    layout.infoBytes = size_t(std::min<uint64_t>(h.tableEnd(), SIZE_MAX));
    layout.bitsBytes = h.compressed() ? 0 : size_t(h.stride * uint64_t(h.rows));
    return layout;
}

Result<DibLayout> readDibLayout(std::span<const uint8_t> dib, const DibOptions& options)
{
    auto layout = readDibHeader(dib, options);
    if (layout && layout.value().infoBytes > dib.size()) return fail(ErrorKind::StreamRead);
    return layout;
}

// ---- sinks ----

bool ImageSink::begin(int width, int height, bool hasAlpha)
{
    if (uint64_t(width) * uint64_t(height) > kMaxPixels) return false;
    image = makeImage(width, height);
    image.hasAlpha = hasAlpha;
    return true;
}

uint32_t* ImageSink::row(int y) { return image.pixels.get() + size_t(y) * size_t(image.width); }

bool ImageSink::blankRows(int top, int count)
{
    if (count > 0 && !image.empty()) std::fill_n(row(top), size_t(count) * size_t(image.width), kBlack);
    return true;
}

ShrinkSink::ShrinkSink(int maxWidth, int maxHeight) : maxWidth_(std::max(1, maxWidth)), maxHeight_(std::max(1, maxHeight)) {}

bool ShrinkSink::begin(int width, int height, bool hasAlpha)
{
    sourceWidth = width;
    sourceHeight = height;
    if (width == 0 || height == 0) return true;
    image = makeImage(std::min(width, maxWidth_), std::min(height, maxHeight_));
    image.hasAlpha = hasAlpha;
    columns_.resize(size_t(image.width));
    for (int x = 0; x < image.width; ++x) columns_[size_t(x)] = sourceOf(x, image.width, width);
    scratch_.clear();
    return true;
}

int ShrinkSink::sourceOf(int i, int out, int in) { return int((2 * uint64_t(i) + 1) * uint64_t(in) / (2 * uint64_t(out))); }

int ShrinkSink::outputRow(int y) const
{
    // Output rows take distinct source rows; the one that may take y is near y * out / in.
    const int oh = image.height;
    const int guess = int(uint64_t(y) * uint64_t(oh) / uint64_t(sourceHeight));
    for (int oy = std::max(0, guess - 1); oy <= std::min(oh - 1, guess + 1); ++oy)
        if (sourceOf(oy, oh, sourceHeight) == y) return oy;
    return -1;
}

uint32_t* ShrinkSink::row(int y)
{
    if (image.empty() || outputRow(y) < 0) return nullptr;
    if (image.width == sourceWidth) return image.pixels.get() + size_t(outputRow(y)) * size_t(image.width);
    scratch_.resize(size_t(sourceWidth));
    return scratch_.data();
}

const std::vector<int>* ShrinkSink::columns() const
{
    return image.empty() || image.width == sourceWidth ? nullptr : &columns_;
}

PictureSize ShrinkSink::reducedSize() const { return image.empty() ? PictureSize{} : PictureSize{image.width, image.height}; }

uint32_t* ShrinkSink::sampledRow(int y)
{
    const int oy = image.empty() ? -1 : outputRow(y);
    return oy < 0 ? nullptr : image.pixels.get() + size_t(oy) * size_t(image.width);
}

void ShrinkSink::rowDone(int y)
{
    if (image.width == sourceWidth) return;
    uint32_t* out = image.pixels.get() + size_t(outputRow(y)) * size_t(image.width);
    for (int x = 0; x < image.width; ++x) out[x] = scratch_[size_t(columns_[size_t(x)])];
}

int ShrinkSink::firstOutputRowFrom(int y) const
{
    // Output rows take rising source rows.
    int lo = 0, hi = image.height;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (sourceOf(mid, image.height, sourceHeight) < y)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int ShrinkSink::nextRow(int y)
{
    if (image.empty()) return sourceHeight;
    const int oy = firstOutputRowFrom(y);
    return oy < image.height ? sourceOf(oy, image.height, sourceHeight) : sourceHeight;
}

bool ShrinkSink::blankRows(int top, int count)
{
    if (image.empty() || count <= 0) return true;
    const int64_t end = int64_t(top) + count;
    for (int oy = firstOutputRowFrom(top); oy < image.height && sourceOf(oy, image.height, sourceHeight) < end; ++oy)
        std::fill_n(image.pixels.get() + size_t(oy) * size_t(image.width), size_t(image.width), kBlack);
    return true;
}

RegionSink::RegionSink(std::vector<PixelRect> regions) : regions(std::move(regions)) {}

bool RegionSink::begin(int width, int height, bool hasAlpha)
{
    sourceWidth = width;
    sourceHeight = height;
    parts.clear();
    for (PixelRect& r : regions) {
        // Clipped to the picture.
        const int64_t left = std::clamp<int64_t>(r.left, 0, width), top = std::clamp<int64_t>(r.top, 0, height);
        const int64_t right = std::clamp<int64_t>(int64_t(r.left) + r.width, left, width);
        const int64_t bottom = std::clamp<int64_t>(int64_t(r.top) + r.height, top, height);
        r = {int(left), int(top), int(right - left), int(bottom - top)};
        Image part = makeImage(r.width, r.height);
        part.hasAlpha = hasAlpha;
        parts.push_back(std::move(part));
    }
    scratch_.resize(size_t(width));
    return true;
}

uint32_t* RegionSink::row(int y)
{
    for (const PixelRect& r : regions)
        if (r.width > 0 && y >= r.top && y < r.top + r.height) return scratch_.data();
    return nullptr;
}

void RegionSink::rowDone(int y)
{
    for (size_t i = 0; i < regions.size(); ++i) {
        const PixelRect& r = regions[i];
        if (r.width == 0 || y < r.top || y >= r.top + r.height) continue;
        std::copy_n(scratch_.data() + r.left, r.width, parts[i].pixels.get() + size_t(y - r.top) * size_t(r.width));
    }
}

int RegionSink::nextRow(int y)
{
    int next = sourceHeight;
    for (const PixelRect& r : regions)
        if (r.width > 0 && int64_t(r.top) + r.height > y) next = std::min(next, std::max(y, r.top));
    return next;
}

bool RegionSink::blankRows(int top, int count)
{
    const int64_t end = int64_t(top) + count;
    for (size_t i = 0; i < regions.size(); ++i) {
        const PixelRect& r = regions[i];
        const int64_t from = std::max<int64_t>(top, r.top), to = std::min<int64_t>(end, int64_t(r.top) + r.height);
        if (r.width == 0 || from >= to) continue;
        std::fill_n(parts[i].pixels.get() + size_t(from - r.top) * size_t(r.width), size_t(to - from) * size_t(r.width),
                    kBlack);
    }
    return true;
}

}  // namespace formats
