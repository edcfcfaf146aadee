#pragma once
// Plain text as the text view shows it, and RTF told from plain text by
// content. A file that is valid UTF-8 and holds a byte above 0x7F, or that
// starts with UTF-8's byte order mark, is read as UTF-8; anything else as one
// byte to one character in Windows-1252. Each of LF, CR and CR LF ends a line,
// and becomes one '\n'.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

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

bool startsWithBom(std::span<const uint8_t> bytes);

// What a scan for UTF-8 found: whether the bytes are invalid UTF-8, whether
// they hold a byte above 0x7F, and how many bytes it read (all of them, or,
// unless `last`, up to a sequence that the end may cut).
struct Utf8Scan {
    bool invalid = false;
    bool high = false;
    size_t read = 0;
};
Utf8Scan scanUtf8(std::span<const uint8_t> bytes, bool last);

// The encoding of bytes by the rule above. With `cut`, the bytes are the start
// of a longer file, and a UTF-8 sequence the cut splits at the end does not
// make them invalid; otherwise a sequence cut short by the end does.
TextEncoding detectTextEncoding(std::span<const uint8_t> bytes, bool cut = false);

// What one step of decoding read and wrote.
struct TextStep {
    size_t read = 0;
    size_t written = 0;
};

// Decodes bytes that start at a character boundary (after the byte order
// mark, for a marked file) into `out`, which has room for `room` units, at
// least two: line ends as above, each invalid UTF-8 sequence one U+FFFD as
// far as its valid start goes, characters above U+FFFF as surrogate pairs.
// Unless `last`, it stops before a CR and before a UTF-8 sequence that the
// end of the bytes may cut, so that the step that goes on there reads them
// whole; and it stops when `out` is full. It never writes more units than it
// reads bytes, and never splits a pair.
TextStep decodeTextStep(std::span<const uint8_t> bytes, TextEncoding encoding, bool last, char16_t* out,
                        size_t room);

}  // namespace formats
