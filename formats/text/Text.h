#pragma once
// Plain text as the text view shows it, and RTF told from plain text by
// content. A file that is valid UTF-8 and holds a byte above 0x7F, or that
// starts with UTF-8's byte order mark, is read as UTF-8; anything else as one
// byte to one character in Windows-1252.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace formats {

// True when the bytes start an RTF document ("{\rtf"), whatever the file is called.
bool looksLikeRtf(std::span<const uint8_t> bytes);

// Decodes Windows-1252 into `out`, which must have room for bytes.size()
// characters (the text never gets longer), and returns the characters
// written. A lone LF, a lone CR and CR LF each end a line; lines are
// separated by '\n'.
size_t decodeTextInto(std::span<const uint8_t> bytes, char16_t* out);

std::u16string decodeText(std::span<const uint8_t> bytes);

enum class TextEncoding { Windows1252, Utf8, Utf8WithBom };

// How decodeTextLines reads the bytes. With `cut`, the bytes are the start of
// a longer file, and a UTF-8 sequence the cut splits at the end does not make
// them invalid; otherwise a sequence cut short by the end does.
TextEncoding detectTextEncoding(std::span<const uint8_t> bytes, bool cut = false);

// The view shows at most this much of a file; the rest is cut off.
inline constexpr size_t kShownTextBytes = size_t(256) << 20;

// The text of a file with where each of its lines starts.
struct TextLines {
    std::u16string text;           // the lines, separated by '\n'
    std::vector<uint32_t> starts;  // the offset in `text` of each line; never empty
    TextEncoding encoding = TextEncoding::Windows1252;
    bool cut = false;              // the file was longer than kShownTextBytes
};

// Decodes the first kShownTextBytes of a file (or `limit` bytes) in the
// encoding detectTextEncoding finds: line ends as decodeTextInto, the byte
// order mark left out, each invalid UTF-8 sequence in a file with the mark
// one U+FFFD, characters above U+FFFF as surrogate pairs. The text has at
// most as many characters as the bytes it came from. Throws std::bad_alloc.
TextLines decodeTextLines(std::span<const uint8_t> bytes, size_t limit = kShownTextBytes);

}  // namespace formats
