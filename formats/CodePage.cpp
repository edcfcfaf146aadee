/*
 * Converts text for the readers: 8-bit bytes become UTF-16 through Windows-1252 or Latin-1, and
 * UTF-16 becomes UTF-8 with surrogate pairs joined.
 */
#include "formats/CodePage.h"

namespace formats {

namespace {

constexpr char16_t kCp1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

// Only bytes 0x80 to 0x9F differ from Latin-1; they are looked up in the table at index b - 0x80,
// and every other byte is its own code point.
char16_t cp1252ToUnicode(uint8_t b) { return b >= 0x80 && b < 0xA0 ? kCp1252[b - 0x80] : char16_t(b); }

std::u16string decodeAnsi(std::span<const uint8_t> bytes, uint8_t charset)
{
    std::u16string out;
    out.reserve(bytes.size());
    for (uint8_t b : bytes) {
        // Bytes after the first NUL are ignored.
        if (b == 0) break;
        out.push_back(charset == 0 ? cp1252ToUnicode(b) : char16_t(b));
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // The pair 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        // Takes one to four bytes depending on the range: U+00E9 becomes 0xC3 0xA9, and code
        // points past U+FFFF take four.
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace formats
