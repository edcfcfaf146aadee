#pragma once
// Text in the fonts of SYMBOL_CHARSET, whose codes name shapes rather than
// letters: the Unicode characters those shapes are, for the faces whose
// layout is published (Symbol, Wingdings). Other symbol faces keep their
// codes in the private-use row U+F0xx, where such a font, when installed,
// has its shapes.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace formats {

// `codes` as a text record holds them: bytes, or UTF-16 units that are the
// bytes or the bytes in U+F000..U+F0FF.
std::u16string symbolFontText(std::span<const uint16_t> codes, std::string_view face);

// True for the faces of symbol codes, whatever character set a font that
// names them claims: Symbol, Wingdings (and 2 and 3), Webdings, Marlett.
bool isSymbolFace(std::string_view face);

// True for the faces symbolFontText turns into Unicode characters (Symbol,
// Wingdings): their text is shown in any face that has those characters,
// not in an installed font of symbol codes, which has none of them.
bool hasUnicodeLayout(std::string_view face);

}  // namespace formats
