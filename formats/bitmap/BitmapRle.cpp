// Bitmaps: RLE8, RLE4 and RLE24 streams.
#include <algorithm>
#include <vector>

#include "formats/bitmap/BitmapDecode.h"

namespace formats::bitmap {
namespace {

// One run paints at most 255 pixels from two bytes (four in RLE24), so a
// stream that really paints its picture has at least one byte per 128
// pixels; we allow 256 per byte, leaving room for rows cut short by
// end-of-line and delta, plus any picture up to 256 x 256.
constexpr uint64_t kRlePixelsPerByte = 256;

enum class Rle { Four, Eight, TwentyFour };

uint32_t bgr(const uint8_t* p) { return kOpaque | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

// The RLE forms: runs and the escapes for end of line, end of bitmap, delta
// and absolute runs. Counts are of pixels: 4-bit (nibbles) in RLE4, 8-bit in
// RLE8, and 3-byte blue, green, red in RLE24.
template <Rle Kind>
void decodeRleStream(std::span<const uint8_t> data, const Palette& pal, StreamCanvas& out)
{
    const uint8_t* p = data.data();
    const uint8_t* end = p + data.size();
    while (!out.done() && end - p >= 2) {
        const unsigned n = p[0], c = p[1];
        if (n != 0) {  // encoded run; in RLE4 the two nibbles alternate
            if (Kind == Rle::TwentyFour && end - p < 4) break;
            const int m = std::min<int>(int(n), out.room());
            uint32_t* d = out.at();
            if constexpr (Kind == Rle::Four) {
                const uint32_t even = pal[c >> 4], odd = pal[c & 15];
                for (int i = 0; i < m; ++i) d[i] = (i & 1) ? odd : even;
            } else if constexpr (Kind == Rle::Eight) {
                std::fill_n(d, m, pal[c]);
            } else {
                std::fill_n(d, m, bgr(p + 1));
            }
            p += Kind == Rle::TwentyFour ? 4 : 2;
            out.advance(int(n), m);
            continue;
        }
        p += 2;
        if (c == 0) {
            out.endOfLine();
        } else if (c == 1) {
            break;
        } else if (c == 2) {
            if (end - p < 2) break;
            out.delta(p[0], p[1]);
            p += 2;
        } else {  // absolute run of c pixels, padded to a 16-bit boundary
            const ptrdiff_t bytes = Kind == Rle::Four ? (c + 1) / 2 : Kind == Rle::Eight ? c : 3 * ptrdiff_t(c);
            const ptrdiff_t left = end - p;
            const int have = int(std::min<ptrdiff_t>(c, Kind == Rle::Four ? left * 2 : Kind == Rle::Eight ? left : left / 3));
            const int m = std::min(have, out.room());
            uint32_t* d = out.at();
            for (int i = 0; i < m; ++i) {
                if constexpr (Kind == Rle::Four)
                    d[i] = pal[(i & 1) ? (p[i / 2] & 15) : (p[i / 2] >> 4)];
                else if constexpr (Kind == Rle::Eight)
                    d[i] = pal[p[i]];
                else
                    d[i] = bgr(p + 3 * i);
            }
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
    if (pixels > kStreamFreePixels && pixels / kRlePixelsPerByte > bits.size()) return fail(ErrorKind::InvalidBitmap);
    Palette pal{};
    if (h.compression != kDibRle24) readPalette(h, info, pal);
    if (!sink.begin(h.width, h.rows, false)) return fail(ErrorKind::InvalidBitmap);
    StreamCanvas canvas(sink, h.width, h.rows);
    if (h.compression == kBiRle8)
        decodeRleStream<Rle::Eight>(bits, pal, canvas);
    else if (h.compression == kBiRle4)
        decodeRleStream<Rle::Four>(bits, pal, canvas);
    else
        decodeRleStream<Rle::TwentyFour>(bits, pal, canvas);
    return PictureSize{h.width, h.rows};
}

}  // namespace formats::bitmap
