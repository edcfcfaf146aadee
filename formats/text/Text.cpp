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

bool startsWithBom(std::span<const uint8_t> bytes)
{
    return bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
}

// Whether an invalid sequence of `bad` bytes at p is only cut short by the end.
bool cutByEnd(const uint8_t* p, int bad, const uint8_t* end) { return p - bad == end; }

// Starts a line at the text's current end.
void newLine(TextLines& out, const char16_t* o)
{
    out.starts.push_back(uint32_t(o - out.text.data()));
}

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

TextEncoding detectTextEncoding(std::span<const uint8_t> bytes, bool cut)
{
    if (startsWithBom(bytes)) return TextEncoding::Utf8WithBom;
    const uint8_t* p = bytes.data();
    const uint8_t* end = p + bytes.size();
    bool high = false;
    while (p < end) {
        // Runs of ASCII eight bytes at a time.
        uint64_t word;
        while (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080u) == 0)) p += 8;
        if (p == end) break;
        char32_t cp;
        const int n = utf8At(p, end, cp);
        if (n < 0) {
            if (cut && cutByEnd(p, n, end)) break;
            return TextEncoding::Windows1252;
        }
        high |= n > 1;
        p += n;
    }
    return high ? TextEncoding::Utf8 : TextEncoding::Windows1252;
}

TextLines decodeTextLines(std::span<const uint8_t> bytes, size_t limit)
{
    static_assert(kShownTextBytes < (uint64_t(1) << 32), "line starts are 32 bits");
    limit = std::min(limit, kShownTextBytes);
    TextLines out;
    out.cut = bytes.size() > limit;
    if (out.cut) bytes = bytes.first(limit);
    out.encoding = detectTextEncoding(bytes, out.cut);
    if (out.encoding == TextEncoding::Utf8WithBom) bytes = bytes.subspan(3);

    // The line ends first, so that neither the table nor the text is copied
    // as it grows: a Windows-1252 text is as long as its bytes less one for
    // each CR LF, a UTF-8 text no longer than its bytes.
    size_t ends = 0, pairs = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t b = bytes[i];
        ends += b == '\n' || b == '\r';
        pairs += b == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n';
    }
    out.starts.reserve(ends - pairs + 1);
    out.starts.push_back(0);
    out.text.resize(out.encoding == TextEncoding::Windows1252 ? bytes.size() - pairs : bytes.size());

    const uint8_t* p = bytes.data();
    const uint8_t* end = p + bytes.size();
    char16_t* o = out.text.data();
    if (out.encoding == TextEncoding::Windows1252) {
        const std::array<char16_t, 256>& table = cp1252Table();
        while (p < end) {
            const uint8_t b = *p++;
            if (b == '\r' || b == '\n') {
                if (b == '\r' && p < end && *p == '\n') ++p;
                *o++ = u'\n';
                newLine(out, o);
            } else {
                *o++ = table[b];
            }
        }
    } else {
        while (p < end) {
            const uint8_t b = *p;
            if (b < 0x80) {
                ++p;
                if (b == '\r' || b == '\n') {
                    if (b == '\r' && p < end && *p == '\n') ++p;
                    *o++ = u'\n';
                    newLine(out, o);
                } else {
                    *o++ = char16_t(b);
                }
                continue;
            }
            char32_t cp;
            const int n = utf8At(p, end, cp);
            if (n < 0) {
                if (out.cut && cutByEnd(p, n, end)) break;  // the rest lies past the cut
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
    out.text.resize(size_t(o - out.text.data()));
    // Text of mostly multi-byte characters is much shorter than its bytes.
    if (out.text.size() < out.text.capacity() / 4 * 3) out.text.shrink_to_fit();
    return out;
}

}  // namespace formats
