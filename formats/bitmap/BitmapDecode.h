#pragma once
// What the stages of the bitmap reader share: the info header as they read
// it, the colour table, and the decoders of the bits after them
// (BitmapHeader.cpp, BitmapRows.cpp, BitmapRle.cpp, BitmapHuffman.cpp,
// BitmapEmbedded.cpp, BitmapProfile.cpp). Internal to the reader.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "formats/bitmap/Bitmap.h"

namespace formats::bitmap {

inline constexpr uint32_t kOpaque = 0xFF000000u;
inline constexpr uint32_t kBlack = 0xFF000000u;

// A picture decoded whole holds at most 2^28 pixels (1 GiB); decoded into a
// reduced form (ShrinkSink, RegionSink) it may be larger, as long as one row
// of it fits kMaxRowPixels.
inline constexpr uint64_t kMaxPixels = uint64_t(1) << 28;
inline constexpr uint64_t kMaxRowPixels = uint64_t(1) << 26;
inline constexpr uint64_t kMaxRows = uint64_t(1) << 31;

class ColourProfile;

// The info header in any of its forms, with what we derive from it.
struct Header {
    uint32_t size = 0;
    int width = 0;
    int rows = 0;               // rows to decode
    bool topDown = false;
    int bitCount = 0;
    uint32_t compression = kBiRgb;
    std::array<uint32_t, 4> masks{};  // red, green, blue, alpha; with bitfields only
    size_t tableOffset = 0;     // header plus the masks that follow a 40-byte header
    uint64_t tableEntries = 0;  // colour-table entries the DIB stores
    size_t entrySize = 4;
    uint64_t stride = 0;        // bytes per stored row, padded to 32 bits
    uint32_t sizeImage = 0;     // bytes of the bits, where the header says
    // A V5 header's colour space: an embedded ICC profile lies profileSize
    // bytes at profileData from the header's start.
    uint32_t csType = 0;
    uint32_t intent = 0;
    uint32_t profileData = 0, profileSize = 0;
    // The colour conversion of the embedded profile, when there is one that
    // works (set by the decode, not the header).
    const ColourProfile* profile = nullptr;

    uint64_t tableEnd() const { return tableOffset + tableEntries * entrySize; }
    bool runLength() const { return compression == kBiRle8 || compression == kBiRle4 || compression == kDibRle24; }
    bool compressed() const
    {
        return compression != kBiRgb && compression != kBiBitfields && compression != kBiAlphaBitfields;
    }
};

// Reads and checks the info header that `info` starts with.
Result<Header> parseHeader(std::span<const uint8_t> info, const DibOptions& options);

using Palette = std::array<uint32_t, 256>;

// The colour table as far as `info` holds it; the entries past it are black.
// A DIB that holds no entry at all gets an even ramp of greys from black to
// white. Converted through h.profile when there is one.
void readPalette(const Header& h, std::span<const uint8_t> info, Palette& pal);

// Plain bits, and bit fields, from `bitsAt` in the source.
Result<PictureSize> decodeUncompressed(const Header& h, std::span<const uint8_t> info, ByteSource& source,
                                       uint64_t bitsAt, const DibOptions& options, RowSink& img);

// An RLE8, RLE4 or RLE24 stream.
Result<PictureSize> decodeRle(const Header& h, std::span<const uint8_t> info, std::span<const uint8_t> bits,
                              RowSink& sink);

// A modified Huffman (one-dimensional fax) stream of 1-bit rows.
Result<PictureSize> decodeHuffman(const Header& h, std::span<const uint8_t> info, std::span<const uint8_t> bits,
                                  RowSink& sink);

// A JPEG or PNG picture from `bitsAt` in the source, through the caller's decoder.
Result<PictureSize> decodeEmbedded(const Header& h, ByteSource& source, uint64_t bitsAt, const EmbeddedDecoder& decoder,
                                   RowSink& sink);

// An ICC profile's conversion to sRGB (lcms2), of 0xAARRGGBB pixels in place,
// alpha kept.
class ColourProfile {
public:
    // Null when the profile cannot be read or converted from.
    static std::unique_ptr<ColourProfile> make(std::span<const uint8_t> icc, uint32_t intent);
    ~ColourProfile();
    void apply(uint32_t* pixels, size_t count) const;

private:
    ColourProfile() = default;
    void* transform_ = nullptr;
    void* context_ = nullptr;
};

// Passes whole rows to `inner` after converting them through a profile.
class ProfileSink : public RowSink {
public:
    ProfileSink(RowSink& inner, const ColourProfile& profile) : inner_(inner), profile_(profile) {}
    bool begin(int width, int height, bool hasAlpha) override
    {
        width_ = width;
        return inner_.begin(width, height, hasAlpha);
    }
    uint32_t* row(int y) override { return row_ = inner_.row(y); }
    void rowDone(int y) override
    {
        if (row_) profile_.apply(row_, size_t(width_));
        inner_.rowDone(y);
    }
    bool blankRows(int top, int count) override { return inner_.blankRows(top, count); }
    int nextRow(int y) override { return inner_.nextRow(y); }
    PictureSize reducedSize() const override { return inner_.reducedSize(); }

private:
    RowSink& inner_;
    const ColourProfile& profile_;
    uint32_t* row_ = nullptr;
    int width_ = 0;
};

// Writes a picture in stream order (bottom row first) into a sink, a row at a
// time, for the run-length decoders. The cursor only ever moves forward in
// that order, so pixels that the stream skips (delta, end of line, end of
// bitmap, or a stream that stops early) are black, and every row is handed
// over once.
class StreamCanvas {
public:
    StreamCanvas(RowSink& sink, int w, int h) : sink_(sink), scratch_(size_t(w)), w_(w), h_(h) {}

    bool done() const { return y_ >= h_; }
    int x() const { return x_; }
    int width() const { return w_; }

    // Room left in the current row; fills the row up to the cursor first.
    int room()
    {
        if (x_ >= w_ || y_ >= h_) return 0;
        open();
        fill(x_);
        return w_ - x_;
    }
    uint32_t* at() { return row_ + x_; }
    // Moves the cursor right by n after writing min(n, room) pixels at it.
    void advance(int64_t n, int written)
    {
        filledTo_ = x_ + written;
        x_ = int(std::min<int64_t>(int64_t(x_) + n, w_));
    }
    void endOfLine()
    {
        close();
        x_ = 0;
        ++y_;
    }
    void delta(int dx, int dy)
    {
        const int x = int(std::min<int64_t>(int64_t(x_) + dx, w_));
        if (dy > 0 && y_ < h_) {
            close();
            ++y_;
            skip(dy - 1);
        }
        x_ = x;
    }
    // The rows left stay black, taken as one run.
    void finish()
    {
        if (y_ >= h_) return;
        close();
        ++y_;
        skip(h_ - y_);
    }

private:
    // Passes n rows that nothing paints, from the cursor's (not yet opened)
    // row on: to the sink in one step where it takes them so, so that a
    // stream's work is not the rows its header claims.
    void skip(int n)
    {
        n = std::min(n, h_ - y_);
        if (n <= 0) return;
        if (sink_.blankRows(h_ - y_ - n, n)) {
            y_ += n;
            return;
        }
        for (int i = 0; i < n; ++i) {
            close();
            ++y_;
        }
    }
    void open()
    {
        if (open_) return;
        uint32_t* wanted = sink_.row(h_ - 1 - y_);
        wanted_ = wanted != nullptr;
        row_ = wanted ? wanted : scratch_.data();
        filledTo_ = 0;
        open_ = true;
    }
    void fill(int to)
    {
        if (wanted_ && filledTo_ < to) std::fill(row_ + filledTo_, row_ + to, kBlack);
        filledTo_ = std::max(filledTo_, to);
    }
    void close()
    {
        if (y_ >= h_) return;
        open();
        fill(w_);
        if (wanted_) sink_.rowDone(h_ - 1 - y_);
        open_ = false;
    }

    RowSink& sink_;
    std::vector<uint32_t> scratch_;  // rows the sink does not want
    uint32_t* row_ = nullptr;
    bool open_ = false, wanted_ = false;
    int w_, h_;
    int x_ = 0, y_ = 0;
    int filledTo_ = 0;  // pixels of the open row written or filled
};

// Run-length streams can describe a big picture in few bytes, so a pixel
// count is not checked against the stream as for plain bits. A picture
// beyond kStreamFreePixels whose pixels per byte of stream pass what the
// coding can paint is refused instead of allocated.
inline constexpr uint64_t kStreamFreePixels = 256 * 256;

}  // namespace formats::bitmap
