#pragma once
// Windows bitmaps: .bmp files and device-independent bitmaps (DIBs) as icons,
// metafile records and the clipboard hold them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "formats/Image.h"
#include "formats/Result.h"
#include "formats/bitmap/BitmapFormat.h"

namespace formats {

struct PictureSize {
    int width = 0, height = 0;
};

// A picture in another format that a DIB holds whole (BI_JPEG, BI_PNG), to be
// decoded by the caller: the reader has no decoder of its own for them.
struct EmbeddedPicture {
    std::span<const uint8_t> bytes;  // the encoded picture
    uint32_t compression = 0;        // kBiJpeg or kBiPng
    int width = 0, height = 0;       // as its own header gives them
    // The most pixels the decoded picture may have: a larger one is refused
    // before its pixels are decoded.
    uint64_t maxPixels = 0;
    // What the caller keeps of it: a decoder may give the picture reduced to
    // this size (or to any size between it and the full size) where its format
    // lets it decode that way; the reader takes each pixel it needs from the
    // nearest decoded one.
    int keepWidth = 0, keepHeight = 0;
};
// Gives the decoded picture, or false when it cannot be read.
using EmbeddedDecoder = std::function<bool(const EmbeddedPicture&, Image& out)>;

struct DibOptions {
    // The stored height counts the colour rows and the AND-mask rows after
    // them (icon and cursor images): decode height / 2 rows.
    bool iconHeight = false;
    // 32-bit BI_RGB pixels carry alpha in their fourth byte (icon images):
    // keep it as it is and report hasAlpha. Otherwise that byte is ignored.
    bool rgb32Alpha = false;
    // The colour table holds 16-bit indexes into a logical palette (metafile
    // records with DIB_PAL_COLORS). No logical palette is kept: the first 16
    // indexes take the standard palette's colours, the others a grey.
    bool paletteIndices = false;
    // Decodes BI_JPEG and BI_PNG bits; without it those DIBs are refused.
    EmbeddedDecoder embedded;
};

// Receives a decoded picture row by row (0 is the top row), in any order,
// each row at most once, so that a caller can keep less than the whole.
class RowSink {
public:
    virtual ~RowSink() = default;
    // The picture's size, and whether its pixels carry alpha, before any
    // row; false refuses the picture.
    virtual bool begin(int width, int height, bool hasAlpha) = 0;
    // Where row y is written, `width` pixels; nullptr when it is not wanted.
    virtual uint32_t* row(int y) = 0;
    // The row that row(y) gave is written.
    virtual void rowDone(int y) { (void)y; }
    // Rows top .. top + count - 1 are black (rows a stream leaves unpainted):
    // a sink that keeps few rows takes them in one step, as if each were
    // written through row and rowDone, and returns true. False leaves them to
    // the decoder, a row at a time.
    virtual bool blankRows(int top, int count)
    {
        (void)top, (void)count;
        return false;
    }
    // The first row from y on that row() may want, or one past the picture:
    // a decoder free to take rows in any order skips the ones between.
    virtual int nextRow(int y) { return y; }
    // The source columns a sink keeps of each row, rising, when it keeps only
    // some; nullptr when it takes whole rows. A decoder that reads pixels one
    // by one may then write just those into sampledRow(y), in that order: a
    // row written so is done, without rowDone.
    virtual const std::vector<int>* columns() const { return nullptr; }
    virtual uint32_t* sampledRow(int y)
    {
        (void)y;
        return nullptr;
    }
    // The size a sink reduces the picture to, each kept pixel the source pixel
    // nearest its centre; 0 x 0 when it keeps pixels where they are. A
    // decoder that makes whole pictures may make one of this size instead.
    virtual PictureSize reducedSize() const { return {}; }
};

// The whole picture, up to 2^28 pixels.
class ImageSink : public RowSink {
public:
    bool begin(int width, int height, bool hasAlpha) override;
    uint32_t* row(int y) override;
    bool blankRows(int top, int count) override;
    Image image;
};

// The picture reduced to at most maxWidth x maxHeight, each output pixel the
// source pixel nearest its centre; a side already small enough is kept.
class ShrinkSink : public RowSink {
public:
    ShrinkSink(int maxWidth, int maxHeight);
    bool begin(int width, int height, bool hasAlpha) override;
    uint32_t* row(int y) override;
    void rowDone(int y) override;
    bool blankRows(int top, int count) override;
    int nextRow(int y) override;
    const std::vector<int>* columns() const override;
    uint32_t* sampledRow(int y) override;
    PictureSize reducedSize() const override;
    Image image;
    int sourceWidth = 0, sourceHeight = 0;
    // The source row or column that output row or column i of `out` takes,
    // of `in`: the one nearest its centre.
    static int sourceOf(int i, int out, int in);

private:
    int outputRow(int y) const;
    int firstOutputRowFrom(int y) const;
    int maxWidth_, maxHeight_;
    std::vector<int> columns_;
    std::vector<uint32_t> scratch_;  // a whole source row, for decoders that write whole rows
};

struct PixelRect {
    int left = 0, top = 0, width = 0, height = 0;
};

// Only the pixels inside the given rectangles, clipped to the picture: one
// image per rectangle, in their order.
class RegionSink : public RowSink {
public:
    explicit RegionSink(std::vector<PixelRect> regions);
    bool begin(int width, int height, bool hasAlpha) override;
    uint32_t* row(int y) override;
    void rowDone(int y) override;
    bool blankRows(int top, int count) override;
    int nextRow(int y) override;
    std::vector<PixelRect> regions;  // clipped, after begin
    std::vector<Image> parts;
    int sourceWidth = 0, sourceHeight = 0;

private:
    std::vector<uint32_t> scratch_;
};

// Where a decoder reads a file's bytes from, so that a large picture need not
// be in memory whole: a span, or the file itself.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // `n` bytes at `offset`, valid until the next read; nullptr when the
    // source does not hold them.
    virtual const uint8_t* read(uint64_t offset, size_t n) = 0;
};

class SpanSource : public ByteSource {
public:
    explicit SpanSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    const uint8_t* read(uint64_t offset, size_t n) override;

private:
    std::span<const uint8_t> bytes_;
};

// True when the data starts with the bitmap file signature "BM".
bool sniffBitmap(std::span<const uint8_t> data);

// A whole .bmp file. A file of length zero gives an empty image, no error.
// `embedded` decodes BI_JPEG and BI_PNG bits; without it those are refused.
Result<Image> decodeBitmap(std::span<const uint8_t> file, const EmbeddedDecoder& embedded = {});
// The same, row by row into a sink; gives the picture's size.
Result<PictureSize> decodeBitmap(std::span<const uint8_t> file, RowSink& sink, const EmbeddedDecoder& embedded = {});
// The same from a source: the headers from its first kFileHeadBytes, then
// only the rows the sink wants (an RLE stream as far as it can paint).
Result<PictureSize> decodeBitmap(ByteSource& file, RowSink& sink, const EmbeddedDecoder& embedded = {});

// What decodeBitmap reads of a source before anything else.
inline constexpr size_t kFileHeadBytes = 4096;


// A DIB given as two parts: `info` holds the header, the bit masks that may
// follow it and the colour table; `bits` the pixel data. Colour-table entries
// that `info` is too short to hold are black; with no entry at all, the
// indexes are greys from black to white.
Result<Image> decodeDib(std::span<const uint8_t> info, std::span<const uint8_t> bits,
                        const DibOptions& options = {});
// The same, row by row into a sink; gives the picture's size.
Result<PictureSize> decodeDib(std::span<const uint8_t> info, std::span<const uint8_t> bits, const DibOptions& options,
                              RowSink& sink);

// A packed DIB: header, masks, colour table and bits in one run.
Result<Image> decodePackedDib(std::span<const uint8_t> dib, const DibOptions& options = {});

// Where the parts of a packed DIB lie, for callers that keep more data after
// the bits (the AND mask of an icon image).
struct DibLayout {
    int width = 0;
    int height = 0;          // rows decoded (halved with iconHeight)
    bool topDown = false;
    int bitCount = 0;
    // kBiRgb ... kBiAlphaBitfields; kDibHuffman1D and kDibRle24 for what an
    // OS/2 header numbers 3 and 4.
    uint32_t compression = kBiRgb;
    size_t infoBytes = 0;    // header, masks and colour table
    size_t bitsBytes = 0;    // stride * height for uncompressed bits, 0 for compressed ones
};

// Reads and checks a DIB's header; the colour table may be cut short, as
// decodeDib allows. infoBytes is where a complete table would end.
Result<DibLayout> readDibHeader(std::span<const uint8_t> info, const DibOptions& options = {});

// Reads and checks the header of a packed DIB; the errors are those of
// decodePackedDib. Does not look at the bits.
Result<DibLayout> readDibLayout(std::span<const uint8_t> dib, const DibOptions& options = {});

// The two parts of a packed DIB, as decodeDib takes them.
struct DibParts {
    std::span<const uint8_t> info;  // header, masks and colour table
    std::span<const uint8_t> bits;
    DibLayout layout;
};
Result<DibParts> splitPackedDib(std::span<const uint8_t> dib, const DibOptions& options = {});

}  // namespace formats
