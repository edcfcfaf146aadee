#include "formats/text/Text.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/text/CodePage.h"

namespace formats {
namespace {

std::array<char16_t, 256> makeTable()
{
    std::array<char16_t, 256> t{};
    for (int b = 0; b < 256; ++b) t[size_t(b)] = cp1252ToUnicode(uint8_t(b));
    return t;
}

const std::array<char16_t, 256>& cp1252Table()
{
    static const std::array<char16_t, 256> table = makeTable();
    return table;
}

// The UTF-8 sequence at p: its length (1 to 4) with its code point in `cp`,
// or, when it is invalid, minus the length of its longest valid start (at
// least 1), which stands for one U+FFFD. Overlong forms, surrogates and code
// points above U+10FFFF are invalid.
int utf8At(const uint8_t* p, const uint8_t* end, char32_t& cp)
{
    const uint8_t b = p[0];
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    int n = 0;
    uint8_t lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        cp = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;       // overlong
        else if (b == 0xED) hi = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        cp = b & 0x07;
        if (b == 0xF0) lo = 0x90;       // overlong
        else if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return -1;
    }
    for (int i = 1; i < n; ++i) {
        if (p + i >= end || p[i] < lo || p[i] > hi) return -i;
        cp = (cp << 6) | (p[i] & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    return n;
}

// Whether an invalid sequence of `bad` bytes at p is only cut short by the end.
bool cutByEnd(const uint8_t* p, int bad, const uint8_t* end) { return p - bad == end; }

}  // namespace

bool looksLikeRtf(std::span<const uint8_t> bytes)
{
    return bytes.size() >= 5 && std::memcmp(bytes.data(), "{\\rtf", 5) == 0;
}

size_t decodeTextInto(std::span<const uint8_t> bytes, char16_t* out)
{
    const std::array<char16_t, 256>& table = cp1252Table();
    const uint8_t* p = bytes.data();
    const uint8_t* end = p + bytes.size();
    char16_t* o = out;
    while (p < end) {
        const uint8_t b = *p++;
        if (b == '\r') {
            *o++ = u'\n';
            if (p < end && *p == '\n') ++p;
        } else {
            *o++ = table[b];
        }
    }
    return size_t(o - out);
}

std::u16string decodeText(std::span<const uint8_t> bytes)
{
    std::u16string out;
    out.resize(bytes.size());
    out.resize(decodeTextInto(bytes, out.data()));
    return out;
}

bool startsWithBom(std::span<const uint8_t> bytes)
{
    return bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
}

Utf8Scan scanUtf8(std::span<const uint8_t> bytes, bool last)
{
    Utf8Scan scan;
    const uint8_t* p = bytes.data();
    const uint8_t* end = p + bytes.size();
    while (p < end) {
        // Runs of ASCII eight bytes at a time.
        uint64_t word;
        while (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080u) == 0)) p += 8;
        if (p == end) break;
        char32_t cp;
        const int n = utf8At(p, end, cp);
        if (n < 0) {
            if (!last && cutByEnd(p, n, end)) break;
            scan.invalid = true;
            break;
        }
        scan.high |= n > 1;
        p += n;
    }
    scan.read = size_t(p - bytes.data());
    return scan;
}

TextEncoding detectTextEncoding(std::span<const uint8_t> bytes, bool cut)
{
    if (startsWithBom(bytes)) return TextEncoding::Utf8WithBom;
    const Utf8Scan scan = scanUtf8(bytes, !cut);
    return !scan.invalid && scan.high ? TextEncoding::Utf8 : TextEncoding::Windows1252;
}

TextStep decodeTextStep(std::span<const uint8_t> bytes, TextEncoding encoding, bool last, char16_t* out, size_t room)
{
    const uint8_t* p = bytes.data();
    const uint8_t* end = p + bytes.size();
    char16_t* o = out;
    char16_t* const full = out + room - 1;  // room for a pair stays before it
    if (encoding == TextEncoding::Windows1252) {
        const std::array<char16_t, 256>& table = cp1252Table();
        while (p < end && o < full) {
            const uint8_t b = *p;
            if (b == '\r') {
                if (p + 1 == end && !last) break;  // an LF may follow in the next step
                *o++ = u'\n';
                p += p + 1 < end && p[1] == '\n' ? 2 : 1;
            } else {
                *o++ = table[b];
                ++p;
            }
        }
    } else {
        while (p < end && o < full) {
            const uint8_t b = *p;
            if (b < 0x80) {
                if (b == '\r') {
                    if (p + 1 == end && !last) break;
                    *o++ = u'\n';
                    p += p + 1 < end && p[1] == '\n' ? 2 : 1;
                } else {
                    *o++ = char16_t(b);
                    ++p;
                }
                continue;
            }
            char32_t cp;
            const int n = utf8At(p, end, cp);
            if (n < 0) {
                if (!last && cutByEnd(p, n, end)) break;  // the rest comes with the next step
                *o++ = u'\uFFFD';
                p -= n;
            } else if (cp > 0xFFFF) {
                *o++ = char16_t(0xD800 + ((cp - 0x10000) >> 10));
                *o++ = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
                p += n;
            } else {
                *o++ = char16_t(cp);
                p += n;
            }
        }
    }
    return {size_t(p - bytes.data()), size_t(o - out)};
}

}  // namespace formats
