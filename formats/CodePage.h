#pragma once
// Windows code pages and UTF conversions shared by the readers.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace formats {

// The character a byte stands for in Windows-1252; 0x81, 0x8D, 0x8F, 0x90 and
// 0x9D, which that code page leaves undefined, keep their Latin-1 value.
char16_t cp1252ToUnicode(uint8_t byte);

// Text in the 8-bit code page of a font's character set, up to the first NUL.
// ANSI_CHARSET (0) is Windows-1252; the other sets are taken as Latin-1.
std::u16string decodeAnsi(std::span<const uint8_t> bytes, uint8_t charset);

// Unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

}  // namespace formats
