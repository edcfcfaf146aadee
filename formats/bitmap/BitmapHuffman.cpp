// Bitmaps: OS/2 Huffman 1D, the one-dimensional modified Huffman coding of
// fax machines. Each row is runs of white and black pixels, white first (a
// row that starts black starts with a white run of 0); a run is make-up codes
// of multiples of 64 and a terminating code of 0 to 63. End-of-line codes
// (eleven 0 bits and a 1, after any number of 0 fill bits) may stand between
// rows. Bits are read from the top of each byte. White is colour-table
// entry 0, black entry 1.
#include <array>
#include <cstdint>

#include "formats/bitmap/BitmapDecode.h"

namespace formats::bitmap {
namespace {

// One code a row of the tables: its bits as a string of 0s and 1s.
struct Code {
    const char* bits;
    int run;
};

constexpr Code kWhiteTerminating[] = {
    {"00110101", 0}, {"000111", 1}, {"0111", 2}, {"1000", 3}, {"1011", 4}, {"1100", 5}, {"1110", 6},
    {"1111", 7}, {"10011", 8}, {"10100", 9}, {"00111", 10}, {"01000", 11}, {"001000", 12}, {"000011", 13},
    {"110100", 14}, {"110101", 15}, {"101010", 16}, {"101011", 17}, {"0100111", 18}, {"0001100", 19},
    {"0001000", 20}, {"0010111", 21}, {"0000011", 22}, {"0000100", 23}, {"0101000", 24}, {"0101011", 25},
    {"0010011", 26}, {"0100100", 27}, {"0011000", 28}, {"00000010", 29}, {"00000011", 30}, {"00011010", 31},
    {"00011011", 32}, {"00010010", 33}, {"00010011", 34}, {"00010100", 35}, {"00010101", 36}, {"00010110", 37},
    {"00010111", 38}, {"00101000", 39}, {"00101001", 40}, {"00101010", 41}, {"00101011", 42}, {"00101100", 43},
    {"00101101", 44}, {"00000100", 45}, {"00000101", 46}, {"00001010", 47}, {"00001011", 48}, {"01010010", 49},
    {"01010011", 50}, {"01010100", 51}, {"01010101", 52}, {"00100100", 53}, {"00100101", 54}, {"01011000", 55},
    {"01011001", 56}, {"01011010", 57}, {"01011011", 58}, {"01001010", 59}, {"01001011", 60}, {"00110010", 61},
    {"00110011", 62}, {"00110100", 63},
};

constexpr Code kWhiteMakeUp[] = {
    {"11011", 64}, {"10010", 128}, {"010111", 192}, {"0110111", 256}, {"00110110", 320}, {"00110111", 384},
    {"01100100", 448}, {"01100101", 512}, {"01101000", 576}, {"01100111", 640}, {"011001100", 704},
    {"011001101", 768}, {"011010010", 832}, {"011010011", 896}, {"011010100", 960}, {"011010101", 1024},
    {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280}, {"011011010", 1344},
    {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536}, {"010011010", 1600}, {"011000", 1664},
    {"010011011", 1728},
};

constexpr Code kBlackTerminating[] = {
    {"0000110111", 0}, {"010", 1}, {"11", 2}, {"10", 3}, {"011", 4}, {"0011", 5}, {"0010", 6}, {"00011", 7},
    {"000101", 8}, {"000100", 9}, {"0000100", 10}, {"0000101", 11}, {"0000111", 12}, {"00000100", 13},
    {"00000111", 14}, {"000011000", 15}, {"0000010111", 16}, {"0000011000", 17}, {"0000001000", 18},
    {"00001100111", 19}, {"00001101000", 20}, {"00001101100", 21}, {"00000110111", 22}, {"00000101000", 23},
    {"00000010111", 24}, {"00000011000", 25}, {"000011001010", 26}, {"000011001011", 27}, {"000011001100", 28},
    {"000011001101", 29}, {"000001101000", 30}, {"000001101001", 31}, {"000001101010", 32}, {"000001101011", 33},
    {"000011010010", 34}, {"000011010011", 35}, {"000011010100", 36}, {"000011010101", 37}, {"000011010110", 38},
    {"000011010111", 39}, {"000001101100", 40}, {"000001101101", 41}, {"000011011010", 42}, {"000011011011", 43},
    {"000001010100", 44}, {"000001010101", 45}, {"000001010110", 46}, {"000001010111", 47}, {"000001100100", 48},
    {"000001100101", 49}, {"000001010010", 50}, {"000001010011", 51}, {"000000100100", 52}, {"000000110111", 53},
    {"000000111000", 54}, {"000000100111", 55}, {"000000101000", 56}, {"000001011000", 57}, {"000001011001", 58},
    {"000000101011", 59}, {"000000101100", 60}, {"000001011010", 61}, {"000001100110", 62}, {"000001100111", 63},
};

constexpr Code kBlackMakeUp[] = {
    {"0000001111", 64}, {"000011001000", 128}, {"000011001001", 192}, {"000001011011", 256},
    {"000000110011", 320}, {"000000110100", 384}, {"000000110101", 448}, {"0000001101100", 512},
    {"0000001101101", 576}, {"0000001001010", 640}, {"0000001001011", 704}, {"0000001001100", 768},
    {"0000001001101", 832}, {"0000001110010", 896}, {"0000001110011", 960}, {"0000001110100", 1024},
    {"0000001110101", 1088}, {"0000001110110", 1152}, {"0000001110111", 1216}, {"0000001010010", 1280},
    {"0000001010011", 1344}, {"0000001010100", 1408}, {"0000001010101", 1472}, {"0000001011010", 1536},
    {"0000001011011", 1600}, {"0000001100100", 1664}, {"0000001100101", 1728},
};

// Make-up codes of both colours for the longest runs.
constexpr Code kExtendedMakeUp[] = {
    {"00000001000", 1792}, {"00000001100", 1856}, {"00000001101", 1920}, {"000000010010", 1984},
    {"000000010011", 2048}, {"000000010100", 2112}, {"000000010101", 2176}, {"000000010110", 2240},
    {"000000010111", 2304}, {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};

constexpr int kLongestCode = 13;
constexpr int kEndOfLine = -1;

// Every kLongestCode-bit value to the code it starts with: its length (0:
// none) and run.
struct Entry {
    int16_t run = 0;
    uint8_t length = 0;
};
using Table = std::array<Entry, 1u << kLongestCode>;

void add(Table& t, const Code& c)
{
    unsigned value = 0, length = 0;
    for (const char* b = c.bits; *b; ++b, ++length) value = value << 1 | unsigned(*b == '1');
    const unsigned first = value << (kLongestCode - length), count = 1u << (kLongestCode - length);
    for (unsigned i = 0; i < count; ++i) t[first + i] = {int16_t(c.run), uint8_t(length)};
}

struct Tables {
    Table white, black;
    Tables()
    {
        for (const Code& c : kWhiteTerminating) add(white, c);
        for (const Code& c : kWhiteMakeUp) add(white, c);
        for (const Code& c : kBlackTerminating) add(black, c);
        for (const Code& c : kBlackMakeUp) add(black, c);
        for (const Code& c : kExtendedMakeUp) add(white, c), add(black, c);
        add(white, {"000000000001", kEndOfLine});
        add(black, {"000000000001", kEndOfLine});
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

class Bits {
public:
    explicit Bits(std::span<const uint8_t> data) : data_(data), size_(uint64_t(data.size()) * 8) {}
    bool atEnd() const { return pos_ >= size_; }
    bool holds(int n) const { return size_ - pos_ >= uint64_t(n); }
    uint64_t position() const { return pos_; }
    // The next n bits (n <= 24), zeros past the end.
    unsigned peek(int n) const
    {
        unsigned v = 0;
        for (int i = 0; i < n; ++i) {
            const uint64_t at = pos_ + uint64_t(i);
            v = v << 1 | (at < size_ ? (data_[size_t(at / 8)] >> (7 - at % 8)) & 1u : 0u);
        }
        return v;
    }
    void skip(uint64_t n) { pos_ = std::min(size_, pos_ + n); }
    // Zero bits from here on, at most `limit`.
    uint64_t zeros(uint64_t limit) const
    {
        uint64_t n = 0;
        while (n < limit && pos_ + n < size_ && !((data_[size_t((pos_ + n) / 8)] >> (7 - (pos_ + n) % 8)) & 1u)) ++n;
        return n;
    }

private:
    std::span<const uint8_t> data_;
    uint64_t size_;
    uint64_t pos_ = 0;
};

// Passes fill bits and end-of-line codes; false when the stream ends in them
// or in a run of zeros no code has.
bool skipEndsOfLine(Bits& in)
{
    for (;;) {
        const uint64_t zeros = in.zeros(UINT64_MAX);
        if (zeros < 11) return !in.atEnd();
        in.skip(zeros);
        if (in.atEnd()) return false;
        in.skip(1);  // the 1 that ends the code
    }
}

// Moves past the next end-of-line code; false when there is none.
bool resync(Bits& in)
{
    while (!in.atEnd()) {
        const uint64_t zeros = in.zeros(UINT64_MAX);
        in.skip(zeros);
        if (in.atEnd()) return false;
        in.skip(1);
        if (zeros >= 11) return true;
    }
    return false;
}

void decodeRows(std::span<const uint8_t> data, const Palette& pal, StreamCanvas& out)
{
    const Tables& t = tables();
    Bits in(data);
    while (!out.done()) {
        if (!skipEndsOfLine(in)) break;
        bool white = true, broken = false;
        while (out.x() < out.width()) {
            // One run: make-up codes, then a terminating code.
            int64_t run = 0;
            bool ended = false;
            for (;;) {
                const Entry e = (white ? t.white : t.black)[in.peek(kLongestCode)];
                if (e.length == 0 || !in.holds(e.length)) {
                    broken = true;
                    break;
                }
                if (e.run == kEndOfLine) {  // the row ends early; the next row takes the code
                    ended = true;
                    break;
                }
                in.skip(e.length);
                run += e.run;
                if (e.run < 64) break;
            }
            if (broken || ended) break;
            const int m = int(std::min<int64_t>(run, out.room()));
            std::fill_n(out.at(), m, pal[white ? 0 : 1]);
            out.advance(run, m);
            white = !white;
        }
        out.endOfLine();
        if (broken && !resync(in)) break;
    }
    out.finish();
}

// A code of 12 bits paints at most 2560 pixels: about 1700 a byte.
constexpr uint64_t kHuffmanPixelsPerByte = 2048;

}  // namespace

Result<PictureSize> decodeHuffman(const Header& h, std::span<const uint8_t> info, std::span<const uint8_t> bits,
                                  RowSink& sink)
{
    const uint64_t pixels = uint64_t(h.width) * uint64_t(h.rows);
    if (pixels > kStreamFreePixels && pixels / kHuffmanPixelsPerByte > bits.size())
        return fail(ErrorKind::InvalidBitmap);
    Palette pal;
    readPalette(h, info, pal);
    if (!sink.begin(h.width, h.rows, false)) return fail(ErrorKind::InvalidBitmap);
    StreamCanvas canvas(sink, h.width, h.rows);
    decodeRows(bits, pal, canvas);
    return PictureSize{h.width, h.rows};
}

}  // namespace formats::bitmap
