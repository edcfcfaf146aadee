// Bitmaps: RLE8 and RLE4 streams.
#include <algorithm>
#include <vector>

#include "formats/BitmapDecode.h"

namespace formats::bitmap {
namespace {

// RLE streams can describe a big picture in few bytes, so a pixel count is not
// checked against the stream as for plain bits. One two-byte run paints at
// most 255 pixels, so a stream that really paints its picture has at least
// one byte per 128 pixels; we allow 256 per byte, leaving room for rows cut
// short by end-of-line and delta, plus any picture up to 256 x 256. A larger
// picture that is mostly skipped is refused instead of allocated.
constexpr uint64_t kRlePixelsPerByte = 256;
constexpr uint64_t kRleFreePixels = 256 * 256;

// Writes an RLE picture in stream order (bottom row first) into a sink, a
// row at a time. The cursor only ever moves forward in that order, so pixels
// that the stream skips (delta, end of line, end of bitmap, or a stream that
// stops early) are black, and every row is handed over once.
class RleCanvas {
public:
    RleCanvas(RowSink& sink, int w, int h) : sink_(sink), scratch_(size_t(w)), w_(w), h_(h) {}

    bool done() const { return y_ >= h_; }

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
    void advance(int n, int written)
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

// Both RLE forms: two-byte runs and the escapes for end of line, end of
// bitmap, delta and absolute runs. Counts are of 4-bit pixels (nibbles) in
// RLE4 and of 8-bit pixels in RLE8.
template <bool Nibbles>
void decodeRleStream(std::span<const uint8_t> data, const Palette& pal, RleCanvas& out)
{
    const uint8_t* p = data.data();
    const uint8_t* end = p + data.size();
    while (!out.done() && end - p >= 2) {
        const unsigned n = p[0], c = p[1];
        p += 2;
        if (n != 0) {  // encoded run; in RLE4 the two nibbles alternate
            const int m = std::min<int>(int(n), out.room());
            uint32_t* d = out.at();
            if constexpr (Nibbles) {
                const uint32_t even = pal[c >> 4], odd = pal[c & 15];
                for (int i = 0; i < m; ++i) d[i] = (i & 1) ? odd : even;
            } else {
                std::fill_n(d, m, pal[c]);
            }
            out.advance(int(n), m);
        } else if (c == 0) {
            out.endOfLine();
        } else if (c == 1) {
            break;
        } else if (c == 2) {
            if (end - p < 2) break;
            out.delta(p[0], p[1]);
            p += 2;
        } else {  // absolute run of c pixels, padded to a 16-bit boundary
            const ptrdiff_t bytes = Nibbles ? (c + 1) / 2 : c;
            const int have = int(std::min<ptrdiff_t>(c, Nibbles ? (end - p) * 2 : end - p));
            const int m = std::min(have, out.room());
            uint32_t* d = out.at();
            for (int i = 0; i < m; ++i)
                d[i] = pal[Nibbles ? ((i & 1) ? (p[i / 2] & 15) : (p[i / 2] >> 4)) : p[i]];
            out.advance(int(c), m);
            if (have < int(c)) break;
            p += std::min<ptrdiff_t>(bytes + (bytes & 1), end - p);
        }
    }
    out.finish();
}

}  // namespace

Result<PictureSize> decodeRle(const Header& h, std::span<const uint8_t> info, std::span<const uint8_t> bits,
                              RowSink& sink)
{
    const uint64_t pixels = uint64_t(h.width) * uint64_t(h.rows);
    if (pixels > kRleFreePixels && pixels / kRlePixelsPerByte > bits.size()) return fail(ErrorKind::InvalidBitmap);
    Palette pal;
    readPalette(h, info, pal);
    if (!sink.begin(h.width, h.rows, false)) return fail(ErrorKind::InvalidBitmap);
    RleCanvas canvas(sink, h.width, h.rows);
    if (h.compression == kBiRle8)
        decodeRleStream<false>(bits, pal, canvas);
    else
        decodeRleStream<true>(bits, pal, canvas);
    return PictureSize{h.width, h.rows};
}

}  // namespace formats::bitmap
