#pragma once
// Plain text as the text view shows it: one byte to one character in
// Windows-1252, and RTF told from plain text by content.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace formats {

// True when the bytes start an RTF document ("{\rtf"), whatever the file is called.
bool looksLikeRtf(std::span<const uint8_t> bytes);

// Decodes into `out`, which must have room for bytes.size() characters (the
// text never gets longer), and returns the characters written. A lone LF, a
// lone CR and CR LF each end a line; lines are separated by '\n'.
size_t decodeTextInto(std::span<const uint8_t> bytes, char16_t* out);

std::u16string decodeText(std::span<const uint8_t> bytes);

}  // namespace formats
