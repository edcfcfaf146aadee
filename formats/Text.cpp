/*
 * Decodes plain-text bytes to UTF-16 one byte to one character, through a Windows-1252 table built
 * once, turning CR and CR LF into '\n'; RTF is told by its opening bytes.
 */
#include "formats/Text.h"

#include <array>
#include <cstring>

#include "formats/CodePage.h"

namespace formats {
namespace {

std::array<char16_t, 256> makeTable()
{
    std::array<char16_t, 256> t{};
    for (int b = 0; b < 256; ++b) t[size_t(b)] = cp1252ToUnicode(uint8_t(b));
    return t;
}

}  // namespace

bool looksLikeRtf(std::span<const uint8_t> bytes)
{
    return bytes.size() >= 5 && std::memcmp(bytes.data(), "{\\rtf", 5) == 0;
}

size_t decodeTextInto(std::span<const uint8_t> bytes, char16_t* out)
{
    static const std::array<char16_t, 256> table = makeTable();
    const uint8_t* p = bytes.data();
    const uint8_t* end = p + bytes.size();
    char16_t* o = out;
    while (p < end) {
        const uint8_t b = *p++;
        if (b == '\r') {
            *o++ = u'\n';
            // A CR followed by LF is one line end, so the LF is skipped; the output therefore
            // never outgrows the input.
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
    // Shrinks to the count written: for example, "a\r\nb" gives 3 characters from 4 bytes.
    out.resize(decodeTextInto(bytes, out.data()));
    return out;
}

}  // namespace formats
