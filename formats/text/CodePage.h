#pragma once
// Windows code pages and UTF conversions shared by the readers.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

// The character a byte stands for in Windows-1252; 0x81, 0x8D, 0x8F, 0x90 and
// 0x9D, which that code page leaves undefined, keep their Latin-1 value.
char16_t cp1252ToUnicode(uint8_t byte);

// Text in the code page of a font's character set (LOGFONT's lfCharSet), up
// to the first NUL: Windows-1252 for ANSI_CHARSET and for the sets that name
// no code page (DEFAULT_CHARSET, SYMBOL_CHARSET, unknown numbers). A lead byte
// of a double-byte set and its trail byte make one character; a byte, or a
// pair, that the code page does not define becomes U+FFFD.
std::u16string decodeAnsi(std::span<const uint8_t> bytes, uint8_t charset);
// The same, with the number of bytes each UTF-16 unit of the text was read
// from: 1, 2 for a double-byte character, 0 for a unit that goes on the
// character before it.
std::u16string decodeAnsi(std::span<const uint8_t> bytes, uint8_t charset, std::vector<uint8_t>& bytesOfUnit);

// The Windows code page of a font's character set (\fcharset, LOGFONT's
// lfCharSet); 0 for DEFAULT_CHARSET and SYMBOL_CHARSET, which name none.
int codePageOfCharset(int charset);

// Shift-JIS, GBK, Korean, Big5 and Johab (932, 936, 949, 950, 1361): a lead
// byte takes the byte after it as its trail byte.
bool isDoubleByteCodePage(int codePage);
bool isLeadByte(int codePage, uint8_t byte);

// Text in any other Windows code page, through the C library's iconv. A code
// page that is not one of Windows' own, or that iconv does not know, is read
// as Windows-1252; a byte that starts no
// character of the code page becomes U+FFFD.
class CodePageDecoder {
public:
    explicit CodePageDecoder(int codePage);
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    int codePage() const { return codePage_; }
    // Appends the text of `bytes` to `out`. A lead byte at the end without its
    // trail byte becomes U+FFFD.
    void decode(std::span<const uint8_t> bytes, std::u16string& out);

private:
    int codePage_;
    void* iconv_ = nullptr;  // iconv_t, null when iconv does not know the code page
};

std::u16string decodeCodePage(std::span<const uint8_t> bytes, int codePage);

// Unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);
// One code point, as UTF-8.
void appendUtf8(std::string& out, char32_t c);

}  // namespace formats
