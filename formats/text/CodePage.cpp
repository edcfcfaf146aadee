#include "formats/text/CodePage.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace formats {

namespace {

constexpr char16_t kCp1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

char16_t cp1252ToUnicode(uint8_t b) { return b >= 0x80 && b < 0xA0 ? kCp1252[b - 0x80] : char16_t(b); }

int codePageOfCharset(int charset)
{
    switch (charset) {
    case 0: return 1252;     // ANSI
    case 77: return 10000;   // Mac Roman
    case 128: return 932;    // Shift-JIS
    case 129: return 949;    // Hangul
    case 130: return 1361;   // Johab
    case 134: return 936;    // GB 2312
    case 136: return 950;    // Big5
    case 161: return 1253;   // Greek
    case 162: return 1254;   // Turkish
    case 163: return 1258;   // Vietnamese
    case 177: return 1255;   // Hebrew
    case 178: return 1256;   // Arabic
    case 186: return 1257;   // Baltic
    case 204: return 1251;   // Cyrillic
    case 222: return 874;    // Thai
    case 238: return 1250;   // Eastern Europe
    case 254: return 437;    // PC 437
    case 255: return 850;    // OEM
    default: return 0;
    }
}

bool isDoubleByteCodePage(int codePage)
{
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950 || codePage == 1361;
}

bool isLeadByte(int codePage, uint8_t b)
{
    switch (codePage) {
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950: return b >= 0x81 && b <= 0xFE;
    case 1361: return (b >= 0x84 && b <= 0xD3) || (b >= 0xD8 && b <= 0xDE) || (b >= 0xE0 && b <= 0xF9);
    default: return false;
    }
}

namespace {

// The Windows code pages we hand to iconv, by the name it knows them by;
// empty for any other, which is then read as Windows-1252. The list is
// short, so a document cannot make us open converters without end.
std::string iconvName(int codePage)
{
    switch (codePage) {
    case 10000: return "MACINTOSH";
    case 20127: return "ASCII";
    case 65001: return "UTF-8";
    case 437: case 737: case 775: case 850: case 852: case 855: case 857: case 860: case 861: case 862:
    case 863: case 864: case 865: case 866: case 869: case 874: case 932: case 936: case 949: case 950:
    case 1250: case 1251: case 1253: case 1254: case 1255: case 1256: case 1257: case 1258: case 1361:
        return "CP" + std::to_string(codePage);
    default:
        if (codePage >= 28591 && codePage <= 28606) return "ISO-8859-" + std::to_string(codePage - 28590);
        return std::string();
    }
}

}  // namespace

CodePageDecoder::CodePageDecoder(int codePage) : codePage_(codePage)
{
    static_assert(std::endian::native == std::endian::little, "char16_t written as UTF-16LE");
    const std::string name = iconvName(codePage);
    if (name.empty()) return;
    iconv_t cd = iconv_open("UTF-16LE", name.c_str());
    if (cd != iconv_t(-1)) iconv_ = cd;
}

CodePageDecoder::~CodePageDecoder()
{
    if (iconv_) iconv_close(iconv_t(iconv_));
}

void CodePageDecoder::decode(std::span<const uint8_t> bytes, std::u16string& out)
{
    if (!iconv_) {
        for (uint8_t b : bytes) out.push_back(cp1252ToUnicode(b));
        return;
    }
    iconv_t cd = iconv_t(iconv_);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Room for one UTF-16 unit per byte, which is what the code pages make;
    // more is added when one makes more.
    size_t written = out.size();
    out.resize(written + bytes.size() + 1);
    // A converter that combines marks with the letter before them (1258)
    // holds the last letter back until told that the text ended or broke off.
    auto flush = [&] {
        for (;;) {
            if (out.size() - written < 4) out.resize(written + 4);
            char* o = reinterpret_cast<char*>(out.data() + written);
            size_t outLeft = (out.size() - written) * 2;
            const size_t rc = iconv(cd, nullptr, nullptr, &o, &outLeft);
            written = size_t(reinterpret_cast<char16_t*>(o) - out.data());
            if (rc != size_t(-1) || errno != E2BIG) break;
        }
    };
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* o = reinterpret_cast<char*>(out.data() + written);
        size_t outLeft = (out.size() - written) * 2;
        const size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
        written = size_t(reinterpret_cast<char16_t*>(o) - out.data());
        if (rc != size_t(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() + inLeft + 2);
            continue;
        }
        // An invalid or cut sequence: one replacement character for its first byte.
        flush();
        if (written == out.size()) out.resize(out.size() + inLeft + 2);
        out[written++] = u'\uFFFD';
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    flush();
    out.resize(written);
}

std::u16string decodeCodePage(std::span<const uint8_t> bytes, int codePage)
{
    std::u16string out;
    CodePageDecoder(codePage).decode(bytes, out);
    return out;
}

namespace {

// A font's code page made ready for the short texts of metafile records:
// each byte read once on its own (so that a converter that combines marks
// with the letter before them still gives a character a byte), and a
// converter for the pairs of a double-byte set.
struct CharsetTable {
    explicit CharsetTable(int page) : codePage(page), pairs(page)
    {
        for (int b = 1; b < 256; ++b) {
            const uint8_t byte = uint8_t(b);
            std::u16string one;
            pairs.decode(std::span(&byte, 1), one);
            single[size_t(b)] = one.size() == 1 && !(one[0] >= 0xD800 && one[0] < 0xE000) ? one[0] : u'\uFFFD';
        }
    }
    int codePage;
    CodePageDecoder pairs;
    char16_t single[256] = {};
};

// One table a code page and thread; the code pages of character sets are a
// short list, so a file cannot make more.
CharsetTable& charsetTable(int codePage)
{
    thread_local std::map<int, std::unique_ptr<CharsetTable>> tables;
    auto it = tables.find(codePage);
    if (it == tables.end()) it = tables.emplace(codePage, std::make_unique<CharsetTable>(codePage)).first;
    return *it->second;
}

}  // namespace

std::u16string decodeAnsi(std::span<const uint8_t> bytes, uint8_t charset, std::vector<uint8_t>& bytesOfUnit)
{
    std::u16string out;
    bytesOfUnit.clear();
    out.reserve(bytes.size());
    bytesOfUnit.reserve(bytes.size());
    const int codePage = codePageOfCharset(charset);
    if (codePage == 0 || codePage == 1252) {
        for (uint8_t b : bytes) {
            if (b == 0) break;
            out.push_back(cp1252ToUnicode(b));
            bytesOfUnit.push_back(1);
        }
        return out;
    }
    CharsetTable& table = charsetTable(codePage);
    for (size_t i = 0; i < bytes.size() && bytes[i] != 0;) {
        if (isLeadByte(codePage, bytes[i]) && i + 1 < bytes.size() && bytes[i + 1] != 0) {
            const size_t before = out.size();
            table.pairs.decode(bytes.subspan(i, 2), out);
            const size_t made = out.size() - before;
            // One character, or one outside the first plane as a surrogate pair.
            const bool pair = made == 2 && out[before] >= 0xD800 && out[before] < 0xDC00;
            if ((made == 1 && out[before] != u'\uFFFD') || pair) {
                bytesOfUnit.push_back(2);
                if (pair) bytesOfUnit.push_back(0);
                i += 2;
                continue;
            }
            // No character: the lead byte alone stands for nothing, and the
            // byte after it is read on its own.
            out.resize(before);
        }
        out.push_back(table.single[bytes[i]]);
        bytesOfUnit.push_back(1);
        ++i;
    }
    return out;
}

std::u16string decodeAnsi(std::span<const uint8_t> bytes, uint8_t charset)
{
    std::vector<uint8_t> bytesOfUnit;
    return decodeAnsi(bytes, charset, bytesOfUnit);
}

std::string utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

void appendUtf8(std::string& out, char32_t c)
{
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

}  // namespace formats
