/*
 * Parses an RTF byte stream into a Document of paragraph and table blocks with formatted spans,
 * plus font, colour and picture lists. Parser::run walks the bytes once. Runs of plain ASCII go
 * straight to textRun, and braces push and pop a saved State. A backslash goes to control, which
 * reads a word and its parameter and dispatches through the words() table in word(). Each byte is
 * routed by the group's destination: paragraph text, the font table, the colour table, picture
 * data, or nowhere. Bytes in code pages other than 1252 collect in pending_ and are decoded
 * together, and span formats are resolved lazily when text is appended. Closing the outermost
 * group, or reaching the end of input, ends the document.
 */
#include "formats/Rtf.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "formats/CodePage.h"
#include "formats/Text.h"

namespace formats::rtf {
namespace {

// Bounds on hostile input. Everything the reader keeps grows with the input
// it has consumed (a character, a span or a paragraph per few bytes, picture
// data at most the bytes it came in), and every byte is looked at a bounded
// number of times, so time is linear and memory a small multiple of the file:
// the worst case, a file of nothing but \par, keeps a 90-byte paragraph for
// every 4 bytes; ordinary text about 2 bytes a byte.
// Groups open at once: each keeps a saved state. Deeper input is refused
// (the view then shows it as plain text); real documents nest a few dozen deep.
constexpr size_t kMaxDepth = 1000;
// Letters of a control word that are compared; a longer word is read whole
// and is unknown.
constexpr size_t kMaxWordLength = 32;
// Parameters saturate at the range of int32; the digits beyond are read and dropped.
constexpr int64_t kMaxParam = 0x7FFFFFFF;
// Values as Word itself bounds them: 22 inches of indent or spacing, font
// sizes of 1 to 1638 points, pictures of up to 2^20 units and 1 to 1000 %.
constexpr int32_t kMaxTwips = 31680;
constexpr int32_t kMaxHalfPoints = 3276;
constexpr int32_t kMaxPictureUnits = 1 << 20;
constexpr int32_t kMaxScale = 1000;
// Spans count their text in 32 bits, and the view holds no more than 2^31
// characters anyway: a larger file is refused.
constexpr size_t kMaxInput = 0x7FFFFFFF;
// Converters kept open; every code page past the few dozen that
// CodePageDecoder hands to iconv shares one that reads Windows-1252.
constexpr size_t kMaxDecoders = 64;

// Stands in the paragraph text for each picture span, so span offsets still count positions in the
// text.
constexpr char16_t kObjectReplacement = 0xFFFC;
// Used for \line and for the ends of nested rows, which keeps those breaks inside one paragraph.
constexpr char16_t kLineSeparator = 0x2028;

// Where a group's bytes go. Skip drops everything except braces and the length of \bin data.
enum class Dest : uint8_t { Text, Skip, FontTable, ColorTable, Picture };

// What a group can change. Colours and the font are kept as the document
// numbers them and resolved when text is added.
struct State {
    CharFormat chr;  // font and colours unused here
    int32_t fontNumber = -1;  // -1: the default font
    int32_t foreground = 0;   // colour-table index; 0 is the automatic colour
    int32_t background = 0;
    ParaFormat para;
    // Set by \intbl. Paragraphs that end while it is set go into the current cell instead of the
    // document.
    bool inTable = false;
    // Saved and restored with the group, so a destination ends when its group closes.
    Dest dest = Dest::Text;
    int32_t uc = 1;  // fallback characters after \u
};

// What a known control word does. The first group lists exactly the ops that isDestination
// accepts.
enum class Op : uint8_t {
    // destinations
    FontTable, ColorTable, Picture, Skip, Transparent, NestTableProps,
    // document
    AnsiCodePage, Ansi, Mac, Pc, Pca, DefaultFont, Unicode, UnicodeSkip, Bin,
    // characters
    Par, Line, Tab, Char, Cell, Row, NestCell, NestRow,
    // character format
    Plain, Bold, Italic, Underline, UnderlineNone, Strike, Super, Sub, NoSuperSub, FontSize, Font, Foreground,
    Background,
    // paragraph format
    Pard, AlignLeft, AlignCenter, AlignRight, AlignJustify, LeftIndent, RightIndent, FirstIndent, SpaceBefore,
    SpaceAfter, InTable, RowDefaults, CellX,
    // font table
    Charset, CodePage,
    // colour table
    Red, Green, Blue,
    // pictures
    Png, Jpeg, Wmf, Emf, Dib, DeviceBitmap, OtherPicture, PicW, PicH, PicWGoal, PicHGoal, ScaleX, ScaleY, BitsPixel,
    Planes, WidthBytes,
};

// The value stored for each known control word. ch matters only when op is Op::Char.
struct Word {
    Op op;
    char16_t ch = 0;  // for Op::Char
};

// Built once on first use. The keys are string_views over string literals, so they stay valid for
// the program's life. Lookups are exact and case-sensitive, and a name that is missing from the
// table is ignored by word().
const std::unordered_map<std::string_view, Word>& words()
{
    static const std::unordered_map<std::string_view, Word> table = {
        {"fonttbl", {Op::FontTable}},
        {"colortbl", {Op::ColorTable}},
        {"pict", {Op::Picture}},
        // Destinations without visible text.
        {"stylesheet", {Op::Skip}},
        {"info", {Op::Skip}},
        {"header", {Op::Skip}},
        {"headerl", {Op::Skip}},
        {"headerr", {Op::Skip}},
        {"headerf", {Op::Skip}},
        {"footer", {Op::Skip}},
        {"footerl", {Op::Skip}},
        {"footerr", {Op::Skip}},
        {"footerf", {Op::Skip}},
        {"fldinst", {Op::Skip}},
        {"footnote", {Op::Skip}},
        {"annotation", {Op::Skip}},
        {"xe", {Op::Skip}},
        {"tc", {Op::Skip}},
        {"txe", {Op::Skip}},
        {"rxe", {Op::Skip}},
        {"listtable", {Op::Skip}},
        {"listoverridetable", {Op::Skip}},
        {"revtbl", {Op::Skip}},
        {"filetbl", {Op::Skip}},
        {"rsidtbl", {Op::Skip}},
        {"pgdsctbl", {Op::Skip}},
        {"template", {Op::Skip}},
        {"nonshppict", {Op::Skip}},  // the same picture again, for older readers
        {"nonesttables", {Op::Skip}},
        {"nesttableprops", {Op::NestTableProps}},  // holds the \\nestrow that ends a nested row
        {"do", {Op::Skip}},
        {"objdata", {Op::Skip}},
        {"themedata", {Op::Skip}},
        {"colorschememapping", {Op::Skip}},
        {"datastore", {Op::Skip}},
        {"latentstyles", {Op::Skip}},
        // Destinations whose text is shown, also after \*.
        {"shppict", {Op::Transparent}},
        {"fldrslt", {Op::Transparent}},
        {"result", {Op::Transparent}},

        {"ansicpg", {Op::AnsiCodePage}},
        {"ansi", {Op::Ansi}},
        {"mac", {Op::Mac}},
        {"pc", {Op::Pc}},
        {"pca", {Op::Pca}},
        {"deff", {Op::DefaultFont}},
        {"u", {Op::Unicode}},
        {"uc", {Op::UnicodeSkip}},
        {"bin", {Op::Bin}},

        {"par", {Op::Par}},
        {"page", {Op::Par}},
        {"sect", {Op::Par}},
        {"line", {Op::Line}},
        {"tab", {Op::Tab}},
        {"cell", {Op::Cell}},
        {"row", {Op::Row}},
        {"nestcell", {Op::NestCell}},
        {"nestrow", {Op::NestRow}},
        {"emdash", {Op::Char, 0x2014}},
        {"endash", {Op::Char, 0x2013}},
        {"emspace", {Op::Char, 0x2003}},
        {"enspace", {Op::Char, 0x2002}},
        {"qmspace", {Op::Char, 0x2005}},
        {"bullet", {Op::Char, 0x2022}},
        {"lquote", {Op::Char, 0x2018}},
        {"rquote", {Op::Char, 0x2019}},
        {"ldblquote", {Op::Char, 0x201C}},
        {"rdblquote", {Op::Char, 0x201D}},
        {"zwj", {Op::Char, 0x200D}},
        {"zwnj", {Op::Char, 0x200C}},
        {"zwbo", {Op::Char, 0x200B}},
        {"ltrmark", {Op::Char, 0x200E}},
        {"rtlmark", {Op::Char, 0x200F}},

        {"plain", {Op::Plain}},
        {"b", {Op::Bold}},
        {"i", {Op::Italic}},
        {"ul", {Op::Underline}},
        {"uld", {Op::Underline}},
        {"uldash", {Op::Underline}},
        {"uldashd", {Op::Underline}},
        {"uldashdd", {Op::Underline}},
        {"uldb", {Op::Underline}},
        {"ulhwave", {Op::Underline}},
        {"ulldash", {Op::Underline}},
        {"ulth", {Op::Underline}},
        {"ulthd", {Op::Underline}},
        {"ulthdash", {Op::Underline}},
        {"ulthdashd", {Op::Underline}},
        {"ulthdashdd", {Op::Underline}},
        {"ulthldash", {Op::Underline}},
        {"ululdbwave", {Op::Underline}},
        {"ulw", {Op::Underline}},
        {"ulwave", {Op::Underline}},
        {"ulnone", {Op::UnderlineNone}},
        {"strike", {Op::Strike}},
        {"striked", {Op::Strike}},
        {"super", {Op::Super}},
        {"sub", {Op::Sub}},
        {"nosupersub", {Op::NoSuperSub}},
        {"fs", {Op::FontSize}},
        {"f", {Op::Font}},
        {"cf", {Op::Foreground}},
        {"cb", {Op::Background}},
        {"highlight", {Op::Background}},
        {"chcbpat", {Op::Background}},

        {"pard", {Op::Pard}},
        {"ql", {Op::AlignLeft}},
        {"qc", {Op::AlignCenter}},
        {"qr", {Op::AlignRight}},
        {"qj", {Op::AlignJustify}},
        {"qd", {Op::AlignJustify}},
        {"li", {Op::LeftIndent}},
        {"lin", {Op::LeftIndent}},
        {"ri", {Op::RightIndent}},
        {"rin", {Op::RightIndent}},
        {"fi", {Op::FirstIndent}},
        {"sb", {Op::SpaceBefore}},
        {"sa", {Op::SpaceAfter}},
        {"intbl", {Op::InTable}},
        {"trowd", {Op::RowDefaults}},
        {"cellx", {Op::CellX}},

        {"fcharset", {Op::Charset}},
        {"cpg", {Op::CodePage}},
        {"red", {Op::Red}},
        {"green", {Op::Green}},
        {"blue", {Op::Blue}},

        {"pngblip", {Op::Png}},
        {"jpegblip", {Op::Jpeg}},
        {"wmetafile", {Op::Wmf}},
        {"emfblip", {Op::Emf}},
        {"dibitmap", {Op::Dib}},
        {"wbitmap", {Op::DeviceBitmap}},
        {"macpict", {Op::OtherPicture}},
        {"pmmetafile", {Op::OtherPicture}},
        {"picw", {Op::PicW}},
        {"pich", {Op::PicH}},
        {"picwgoal", {Op::PicWGoal}},
        {"pichgoal", {Op::PicHGoal}},
        {"picscalex", {Op::ScaleX}},
        {"picscaley", {Op::ScaleY}},
        {"wbmbitspixel", {Op::BitsPixel}},
        {"wbmplanes", {Op::Planes}},
        {"wbmwidthbytes", {Op::WidthBytes}},
    };
    return table;
}

// These are the only ops allowed right after \*. Any other known word after \* turns its group
// into Skip.
bool isDestination(Op op)
{
    return op == Op::FontTable || op == Op::ColorTable || op == Op::Picture || op == Op::Skip ||
           op == Op::Transparent || op == Op::NestTableProps;
}

int32_t clampTo(int32_t v, int32_t lo, int32_t hi) { return std::clamp(v, lo, hi); }

// Returns -1 for a byte that is not a hex digit, and callers test for a negative result.
int hexValue(uint8_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Reads one document per run(). p_ and end_ point into the caller's bytes, which must outlive
// run().
class Parser {
public:
    explicit Parser(std::span<const uint8_t> bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    Result<Document> run();

private:
    // The tokens.
    void openGroup();
    bool closeGroup();  // false when the outermost group closed
    void control();
    void word(std::string_view name, bool hasParam, int32_t param);
    void symbol(uint8_t c);
    void textByte(uint8_t b);
    void textRun();

    // The text destination.
    void flushPending();
    void append(const char16_t* units, size_t n);
    void append(char16_t c) { append(&c, 1); }
    void appendPicture();
    CharFormat resolvedFormat() const;
    int codePageOf(int32_t fontNumber);
    CodePageDecoder& decoder(int codePage);
    void endParagraph();
    void endNestedRow();
    void endCell();
    void endRow();
    void flushRow();
    void finish();

    // The font and colour tables.
    void startFont(int32_t number);
    void flushFontBytes();
    void endFontName();

    const uint8_t* p_;
    const uint8_t* end_;
    // The state of the innermost open group. stack_ holds one saved copy per enclosing '{', up to
    // kMaxDepth.
    State st_;
    std::vector<State> stack_;
    bool star_ = false;  // \* seen: the next control word must be a destination we know
    // A control word, a \'hh escape and a plain byte each count as one fallback character. Any
    // brace clears the count.
    int64_t skip_ = 0;   // fallback characters of a \u still to skip

    Document doc_;
    // Used for fonts with no code page of their own. \ansi, \mac, \pc, \pca and \ansicpg set it.
    int32_t ansiCodePage_ = 1252;
    // The font used while st_.fontNumber is -1.
    int32_t defaultFont_ = 0;
    std::unordered_map<int32_t, int32_t> fontIndex_;  // font number -> Document::fonts
    std::vector<int32_t> colors_;                     // colour table, kAutoColor for an empty entry

    // The paragraph being read, its current span's format.
    Paragraph para_;
    // Set whenever something that feeds resolvedFormat changes. append then recomputes format_
    // only once for all the text that follows.
    bool formatDirty_ = true;
    CharFormat format_;
    // Bytes of a code page other than 1252, converted together.
    std::string pending_;
    // Every byte in pending_ shares this code page. A byte of another code page flushes the buffer
    // first.
    int pendingCodePage_ = 0;
    bool leadPending_ = false;
    // One converter per code page. All of them are dropped when the map holds kMaxDecoders
    // entries.
    std::map<int, std::unique_ptr<CodePageDecoder>> decoders_;
    // INT32_MIN means nothing is cached. It is reset wherever a font's code page or the ANSI code
    // page may change.
    int32_t cachedFont_ = INT32_MIN;
    int cachedCodePage_ = 0;

    // The table being read.
    std::vector<int32_t> cellx_;
    Cell cell_;
    Row row_;
    bool tableOpen_ = false;  // the last block is a table that the next row joins

    // The font-table entry and colour-table entry being read.
    int32_t font_ = -1;
    std::string fontBytes_;
    std::u16string fontName_;
    int32_t red_ = 0, green_ = 0, blue_ = 0;
    // True once \red, \green or \blue is seen for the current entry. An entry without any of them
    // stores kAutoColor.
    bool colorGiven_ = false;

    // The picture being read.
    Picture pict_;
    // The high hex digit still waiting for its low partner, or -1 when there is none.
    int nibble_ = -1;
};

Result<Document> Parser::run()
{
    // Input that looksLikeRtf rejects, or input larger than kMaxInput, fails with StreamLoad
    // before anything is parsed.
    if (!looksLikeRtf({p_, size_t(end_ - p_)}) || size_t(end_ - p_) > kMaxInput) return fail(ErrorKind::StreamLoad);
    while (p_ < end_) {
        const uint8_t c = *p_;
        if (st_.dest == Dest::Text && skip_ == 0 && pending_.empty() && c >= 0x20 && c < 0x80 && c != '\\' &&
            c != '{' && c != '}') {
            textRun();
            continue;
        }
        ++p_;
        switch (c) {
        case '{':
            // Too deep a nesting refuses the whole file instead of dropping groups, because
            // dropping them would misplace every later '}'.
            if (stack_.size() >= kMaxDepth) return fail(ErrorKind::StreamLoad);
            openGroup();
            break;
        case '}':
            // When the outermost group closes, parsing stops, and bytes after it are never read.
            if (!closeGroup()) return std::move(doc_);
            break;
        case '\\': control(); break;
        // Raw line breaks are only layout in RTF. A paragraph comes from \par, or from a backslash
        // followed by a line break (see symbol).
        case '\r':
        case '\n': break;
        default:
            if (skip_ > 0) {
                --skip_;
                break;
            }
            if (c == '\t')
                symbol('\t');
            else if (c >= 0x20 || st_.dest == Dest::Picture)
                textByte(c);
            break;
        }
    }
    // A file cut short: the groups still open end with it.
    while (closeGroup()) {
    }
    return std::move(doc_);
}

// A stretch of plain ASCII text, the common case, added in one go.
void Parser::textRun()
{
    const uint8_t* start = p_;
    while (p_ < end_ && *p_ >= 0x20 && *p_ < 0x80 && *p_ != '\\' && *p_ != '{' && *p_ != '}') ++p_;
    // Converts the run in chunks of 256. Consecutive chunks share one format, so they extend one
    // span: a 600-byte run adds chunks of 256, 256 and 88 to the same span.
    char16_t buffer[256];
    for (const uint8_t* q = start; q < p_;) {
        const size_t n = std::min<size_t>(size_t(p_ - q), std::size(buffer));
        for (size_t i = 0; i < n; ++i) buffer[i] = q[i];
        append(buffer, n);
        q += n;
    }
}

void Parser::openGroup()
{
    skip_ = 0;
    // Pending bytes are decoded under the state they were read in, before the group changes
    // anything.
    flushPending();
    star_ = false;
    stack_.push_back(st_);
}

bool Parser::closeGroup()
{
    skip_ = 0;
    star_ = false;
    // Flushing before st_ is restored gives pending bytes the inner group's font, code page and
    // format.
    flushPending();
    if (stack_.empty()) return false;
    const Dest inner = st_.dest;
    // A font name that ends at '}' without ';' is still stored.
    if (inner == Dest::FontTable) endFontName();
    // The outermost group is popped without restoring st_. The false result tells run to stop.
    if (stack_.size() == 1) {
        // The document's own group: what is left ends in its state.
        if (inner == Dest::Picture) appendPicture();
        finish();
        stack_.pop_back();
        return false;
    }
    st_ = stack_.back();
    stack_.pop_back();
    formatDirty_ = true;
    // Leaving the colour table discards a half-given entry. red_, green_ and blue_ are zeroed on
    // the next \colortbl.
    if (inner == Dest::ColorTable && st_.dest != Dest::ColorTable) colorGiven_ = false;
    // A group nested inside \pict, such as a starred one, closes into Picture and keeps pict_.
    // Only the \pict group itself adds the picture, and only when its parent is text.
    if (inner == Dest::Picture && st_.dest != Dest::Picture) {
        if (st_.dest == Dest::Text) appendPicture();
        pict_ = Picture{};
        nibble_ = -1;
    }
    return true;
}

void Parser::control()
{
    // A backslash at the very end of input is ignored.
    if (p_ >= end_) return;
    if (!isLetter(*p_)) {
        const uint8_t c = *p_++;
        symbol(c);
        return;
    }
    const uint8_t* start = p_;
    while (p_ < end_ && isLetter(*p_)) ++p_;
    const std::string_view name(reinterpret_cast<const char*>(start), size_t(p_ - start));
    bool negative = false, hasParam = false;
    int64_t value = 0;
    // A '-' counts as a sign only when a digit follows. In "\li-x", the '-' is left to be read as
    // text.
    if (p_ < end_ && *p_ == '-' && p_ + 1 < end_ && isDigit(p_[1])) {
        negative = true;
        ++p_;
    }
    while (p_ < end_ && isDigit(*p_)) {
        hasParam = true;
        // The value saturates: "\fs99999999999" stays at 2147483647, and Op::FontSize then caps it
        // at 3276.
        value = std::min(value * 10 + (*p_ - '0'), kMaxParam);
        ++p_;
    }
    // A single space after a control word is its delimiter and is not text.
    if (p_ < end_ && *p_ == ' ') ++p_;
    const int32_t param = int32_t(negative ? -value : value);

    if (skip_ > 0) {
        // A control word in a \u fallback counts as one character; a \bin
        // there still has its data skipped with it.
        --skip_;
        // The \bin data is skipped even inside a fallback, bounded by the bytes left, so binary
        // bytes are not read as RTF.
        if (name == "bin" && param > 0) p_ += std::min<size_t>(size_t(param), size_t(end_ - p_));
        return;
    }
    // A word this long matches no table entry. After \* it still makes the group skipped.
    if (name.size() > kMaxWordLength) {
        if (std::exchange(star_, false)) st_.dest = Dest::Skip;
        return;
    }
    word(name, hasParam, param);
}

void Parser::symbol(uint8_t c)
{
    if (c == '\'') {
        int v = 0, digits = 0;
        // Reads up to two hex digits after \'.
        while (digits < 2 && p_ < end_ && hexValue(*p_) >= 0) {
            v = v * 16 + hexValue(*p_++);
            ++digits;
        }
        // With fewer than two digits the escape is dropped. In "\'4g", the 4 is consumed and 'g'
        // is read as text.
        if (digits < 2) return;
        if (skip_ > 0) {
            --skip_;
            return;
        }
        // Picture data arrives as raw hex, so \'hh contributes nothing to a picture.
        if (st_.dest != Dest::Picture) textByte(uint8_t(v));
        return;
    }
    if (skip_ > 0) {
        --skip_;
        return;
    }
    // A trail byte of a double-byte character may be one of the three that
    // RTF escapes.
    if ((c == '\\' || c == '{' || c == '}') && st_.dest != Dest::Picture) {
        textByte(c);
        return;
    }
    flushPending();
    switch (c) {
    case '*': star_ = true; return;
    case '\r':
    // A backslash followed by a line break acts as \par.
    case '\n': word("par", false, 0); return;
    case '\t': word("tab", false, 0); return;
    default: break;
    }
    if (st_.dest != Dest::Text) return;
    switch (c) {
    case '~': append(char16_t(0x00A0)); break;
    case '_': append(char16_t(0x2011)); break;
    default: break;  // \- (optional hyphen), \| and \: show nothing
    }
}

void Parser::textByte(uint8_t b)
{
    switch (st_.dest) {
    case Dest::Text: {
        // While pending_ holds bytes, ASCII bytes join it too, because a trail byte below 0x80
        // must stay with its lead byte.
        if (b < 0x80 && pending_.empty()) {
            append(char16_t(b));
            return;
        }
        const int cp = codePageOf(st_.fontNumber);
        // Code page 1252 is mapped byte by byte without a converter.
        if (cp == 1252 && pending_.empty()) {
            append(cp1252ToUnicode(b));
            return;
        }
        // For example, with font 1 at \cpg932 the bytes 0x82 0xA0 collect here and are decoded
        // together on the next flush.
        if (!pending_.empty() && pendingCodePage_ != cp) flushPending();
        pendingCodePage_ = cp;
        pending_.push_back(char(b));
        leadPending_ = !leadPending_ && isLeadByte(cp, b);
        return;
    }
    case Dest::FontTable:
        // ';' ends the entry's name. Bytes seen before any \f are dropped.
        if (b == ';')
            endFontName();
        else if (font_ >= 0)
            fontBytes_.push_back(char(b));
        return;
    case Dest::ColorTable:
        if (b != ';') return;
        // Packs 0xRRGGBB: \red255\green128\blue0; stores 0xFF8000.
        colors_.push_back(colorGiven_ ? (red_ << 16 | green_ << 8 | blue_) : kAutoColor);
        red_ = green_ = blue_ = 0;
        colorGiven_ = false;
        return;
    case Dest::Picture: {
        // Spaces and line breaks between hex digits are skipped. An odd final digit is lost when
        // the group resets nibble_.
        const int v = hexValue(b);
        if (v < 0) return;
        if (nibble_ < 0) {
            nibble_ = v;
        } else {
            pict_.data.push_back(uint8_t(nibble_ << 4 | v));
            nibble_ = -1;
        }
        return;
    }
    case Dest::Skip: return;
    }
}

void Parser::word(std::string_view name, bool hasParam, int32_t param)
{
    const auto& table = words();
    const auto it = table.find(name);
    // \* applies only to the very next control word, whether or not that word is known.
    const bool starred = std::exchange(star_, false);
    if (it == table.end()) {
        if (starred) st_.dest = Dest::Skip;
        return;
    }
    const Word w = it->second;
    if (starred && !isDestination(w.op)) {
        st_.dest = Dest::Skip;
        return;
    }
    // Leading bytes of a double-byte character are never split from their
    // trail byte by a control word; anything else ends the pending text.
    flushPending();
    // "\b" and "\b1" turn a property on, and "\b0" turns it off.
    const bool on = !hasParam || param != 0;

    // This is handled before the Skip check, so skipped groups still jump over binary data that
    // may contain braces. A missing or non-positive count skips nothing.
    if (w.op == Op::Bin) {
        const size_t n = param > 0 ? std::min<size_t>(size_t(param), size_t(end_ - p_)) : 0;
        if (st_.dest == Dest::Picture) pict_.data.insert(pict_.data.end(), p_, p_ + n);
        p_ += n;
        return;
    }
    if (st_.dest == Dest::Skip) return;

    switch (w.op) {
    case Op::FontTable: st_.dest = Dest::FontTable; return;
    case Op::ColorTable:
        st_.dest = Dest::ColorTable;
        colorGiven_ = false;
        red_ = green_ = blue_ = 0;
        return;
    case Op::Picture:
        // A \pict inside a picture makes that group skipped. A \pict inside a table or a skipped
        // group also becomes Skip below.
        if (st_.dest == Dest::Picture) {
            st_.dest = Dest::Skip;
            return;
        }
        pict_ = Picture{};
        nibble_ = -1;
        st_.dest = st_.dest == Dest::Text ? Dest::Picture : Dest::Skip;
        return;
    case Op::Skip: st_.dest = Dest::Skip; return;
    // Keeps the current destination, so the group's text shows as its parent's text.
    case Op::Transparent: return;
    case Op::NestTableProps:
        // The group holds the \nestrow that ends a nested row. The row is ended here, and the rest
        // of the group is dropped.
        if (st_.dest == Dest::Text) endNestedRow();
        st_.dest = Dest::Skip;
        return;
    case Op::Unicode: {
        // A signed 16-bit value; surrogate pairs come as two.
        if (hasParam && param >= -32768 && param <= 65535) {
            const char16_t unit = char16_t(param & 0xFFFF);
            if (st_.dest == Dest::Text) {
                append(unit);
            } else if (st_.dest == Dest::FontTable && font_ >= 0) {
                flushFontBytes();
                fontName_.push_back(unit);
            }
        }
        // The next uc fallback characters stand in for the unit and are skipped.
        skip_ = st_.uc;
        return;
    }
    case Op::UnicodeSkip: st_.uc = clampTo(param, 0, 0xFFFF); return;
    default: break;
    }

    switch (st_.dest) {
    case Dest::FontTable:
        switch (w.op) {
        case Op::Font: startFont(param); break;
        case Op::Charset:
            if (font_ >= 0) {
                doc_.fonts[size_t(font_)].charset = param;
                // \fcharset sets the code page only if \cpg has not set one. A later \cpg
                // overrides it.
                if (doc_.fonts[size_t(font_)].codePage == 0)
                    doc_.fonts[size_t(font_)].codePage = codePageOfCharset(param);
                cachedFont_ = INT32_MIN;
            }
            break;
        case Op::CodePage:
            if (font_ >= 0) {
                doc_.fonts[size_t(font_)].codePage = clampTo(param, 0, 65535);
                cachedFont_ = INT32_MIN;
            }
            break;
        default: break;
        }
        return;
    case Dest::ColorTable:
        switch (w.op) {
        case Op::Red: red_ = clampTo(param, 0, 255); colorGiven_ = true; break;
        case Op::Green: green_ = clampTo(param, 0, 255); colorGiven_ = true; break;
        case Op::Blue: blue_ = clampTo(param, 0, 255); colorGiven_ = true; break;
        default: break;
        }
        return;
    case Dest::Picture:
        switch (w.op) {
        case Op::Png: pict_.kind = PictureKind::Png; break;
        case Op::Jpeg: pict_.kind = PictureKind::Jpeg; break;
        case Op::Wmf:
            pict_.kind = PictureKind::Wmf;
            // The mapping mode is the parameter of \wmetafileN.
            pict_.mapMode = param;
            break;
        case Op::Emf: pict_.kind = PictureKind::Emf; break;
        case Op::Dib: pict_.kind = PictureKind::Dib; break;
        case Op::DeviceBitmap: pict_.kind = PictureKind::DeviceBitmap; break;
        case Op::OtherPicture: pict_.kind = PictureKind::Unknown; break;
        case Op::PicW: pict_.width = clampTo(param, 0, kMaxPictureUnits); break;
        case Op::PicH: pict_.height = clampTo(param, 0, kMaxPictureUnits); break;
        case Op::PicWGoal: pict_.goalWidth = clampTo(param, 0, kMaxPictureUnits); break;
        case Op::PicHGoal: pict_.goalHeight = clampTo(param, 0, kMaxPictureUnits); break;
        // A missing, zero or negative scale means 100 %. Larger values are capped at 1000 %.
        case Op::ScaleX: pict_.scaleX = param > 0 ? std::min(param, kMaxScale) : 100; break;
        case Op::ScaleY: pict_.scaleY = param > 0 ? std::min(param, kMaxScale) : 100; break;
        case Op::BitsPixel: pict_.bitsPerPixel = clampTo(param, 0, 32); break;
        case Op::Planes: pict_.planes = clampTo(param, 0, 32); break;
        case Op::WidthBytes: pict_.widthBytes = clampTo(param, 0, kMaxPictureUnits); break;
        default: break;
        }
        return;
    case Dest::Skip: return;
    case Dest::Text: break;
    }

    switch (w.op) {
    case Op::AnsiCodePage:
        ansiCodePage_ = param > 0 ? std::min(param, int32_t(65535)) : 1252;
        cachedFont_ = INT32_MIN;
        break;
    case Op::Ansi: ansiCodePage_ = 1252; cachedFont_ = INT32_MIN; break;
    case Op::Mac: ansiCodePage_ = 10000; cachedFont_ = INT32_MIN; break;
    case Op::Pc: ansiCodePage_ = 437; cachedFont_ = INT32_MIN; break;
    case Op::Pca: ansiCodePage_ = 850; cachedFont_ = INT32_MIN; break;
    case Op::DefaultFont:
        // The default font affects resolvedFormat and codePageOf, so both caches are invalidated.
        defaultFont_ = param;
        formatDirty_ = true;
        cachedFont_ = INT32_MIN;
        break;

    // \page and \sect also map here and end the paragraph.
    case Op::Par: endParagraph(); break;
    case Op::Line: append(kLineSeparator); break;
    case Op::Tab: append(u'\t'); break;
    case Op::Char: append(w.ch); break;
    case Op::Cell: endCell(); break;
    case Op::Row: endRow(); break;
    // Tables inside tables are shown flat inside their cell: cells apart by
    // tabs, rows by line breaks.
    case Op::NestCell: append(u'\t'); break;
    case Op::NestRow: endNestedRow(); break;

    case Op::Plain:
        // Resets the character format, font and colours. The paragraph format is left alone.
        st_.chr = CharFormat{};
        st_.fontNumber = -1;
        st_.foreground = st_.background = 0;
        formatDirty_ = true;
        break;
    case Op::Bold: st_.chr.bold = on; formatDirty_ = true; break;
    case Op::Italic: st_.chr.italic = on; formatDirty_ = true; break;
    case Op::Underline: st_.chr.underline = on; formatDirty_ = true; break;
    case Op::UnderlineNone: st_.chr.underline = false; formatDirty_ = true; break;
    case Op::Strike: st_.chr.strikeOut = on; formatDirty_ = true; break;
    case Op::Super: st_.chr.vertical = VerticalAlign::Superscript; formatDirty_ = true; break;
    case Op::Sub: st_.chr.vertical = VerticalAlign::Subscript; formatDirty_ = true; break;
    case Op::NoSuperSub: st_.chr.vertical = VerticalAlign::Baseline; formatDirty_ = true; break;
    case Op::FontSize:
        // A missing or zero size means 24 half-points (12 pt). \fs20 is 10 pt, and \fs9000 is
        // capped at 3276.
        st_.chr.halfPoints = int16_t(param > 0 ? std::min(param, kMaxHalfPoints) : 24);
        formatDirty_ = true;
        break;
    case Op::Font: st_.fontNumber = param; formatDirty_ = true; break;
    case Op::Foreground: st_.foreground = param; formatDirty_ = true; break;
    case Op::Background: st_.background = param; formatDirty_ = true; break;

    // The table stays open until a paragraph outside a table ends.
    case Op::Pard:
        st_.para = ParaFormat{};
        st_.inTable = false;
        break;
    case Op::AlignLeft: st_.para.align = Align::Left; break;
    case Op::AlignCenter: st_.para.align = Align::Center; break;
    case Op::AlignRight: st_.para.align = Align::Right; break;
    case Op::AlignJustify: st_.para.align = Align::Justify; break;
    case Op::LeftIndent: st_.para.leftIndent = clampTo(param, -kMaxTwips, kMaxTwips); break;
    case Op::RightIndent: st_.para.rightIndent = clampTo(param, -kMaxTwips, kMaxTwips); break;
    case Op::FirstIndent: st_.para.firstIndent = clampTo(param, -kMaxTwips, kMaxTwips); break;
    case Op::SpaceBefore: st_.para.spaceBefore = clampTo(param, 0, kMaxTwips); break;
    case Op::SpaceAfter: st_.para.spaceAfter = clampTo(param, 0, kMaxTwips); break;
    case Op::InTable: st_.inTable = on; break;
    case Op::RowDefaults: cellx_.clear(); break;
    // Negative edges clamp to 0.
    case Op::CellX: cellx_.push_back(clampTo(param, 0, kMaxPictureUnits)); break;
    default: break;
    }
}

// ---- text ----

int Parser::codePageOf(int32_t fontNumber)
{
    // Font -1 resolves to \deff. A font that is unknown, or whose codePage is 0, falls back to
    // ansiCodePage_.
    if (fontNumber < 0) fontNumber = defaultFont_;
    if (fontNumber != cachedFont_) {
        cachedFont_ = fontNumber;
        cachedCodePage_ = ansiCodePage_;
        const auto it = fontIndex_.find(fontNumber);
        if (it != fontIndex_.end() && doc_.fonts[size_t(it->second)].codePage != 0)
            cachedCodePage_ = doc_.fonts[size_t(it->second)].codePage;
    }
    return cachedCodePage_;
}

CodePageDecoder& Parser::decoder(int codePage)
{
    auto it = decoders_.find(codePage);
    if (it == decoders_.end()) {
        // Clearing destroys every converter, so a reference returned earlier must not be kept
        // across another call.
        if (decoders_.size() >= kMaxDecoders) decoders_.clear();
        it = decoders_.emplace(codePage, std::make_unique<CodePageDecoder>(codePage)).first;
    }
    return *it->second;
}

void Parser::flushPending()
{
    if (pending_.empty()) return;
    std::u16string text;
    // The whole buffer is decoded at once, so multi-byte sequences are never split.
    decoder(pendingCodePage_).decode({reinterpret_cast<const uint8_t*>(pending_.data()), pending_.size()}, text);
    pending_.clear();
    leadPending_ = false;
    append(text.data(), text.size());
}

CharFormat Parser::resolvedFormat() const
{
    CharFormat f = st_.chr;
    // Maps the document's font number to its index in doc_.fonts, or -1 if the font table never
    // named it.
    const auto font = fontIndex_.find(st_.fontNumber >= 0 ? st_.fontNumber : defaultFont_);
    f.font = font == fontIndex_.end() ? -1 : font->second;
    auto color = [this](int32_t index) {
        // Index 0 and indexes past the table give kAutoColor: \cf5 with three entries is
        // automatic.
        return index > 0 && size_t(index) < colors_.size() ? colors_[size_t(index)] : kAutoColor;
    };
    f.foreground = color(st_.foreground);
    f.background = color(st_.background);
    return f;
}

void Parser::append(const char16_t* units, size_t n)
{
    if (n == 0) return;
    if (formatDirty_) {
        format_ = resolvedFormat();
        formatDirty_ = false;
    }
    // A new span starts when there is none yet, when the last span is a picture, or when the
    // format changed. Otherwise the last span grows: "ab" then "c" in the same format make one
    // span of length 3.
    if (para_.spans.empty() || para_.spans.back().picture >= 0 || !(para_.spans.back().format == format_))
        para_.spans.push_back({uint32_t(para_.text.size()), 0, format_, -1});
    para_.text.append(units, n);
    para_.spans.back().length += uint32_t(n);
}

void Parser::appendPicture()
{
    // Nothing to show, nor a size to leave blank.
    if (pict_.data.empty() && pict_.goalWidth == 0 && pict_.width == 0) return;
    if (formatDirty_) {
        format_ = resolvedFormat();
        formatDirty_ = false;
    }
    // A span of length 1 whose picture field is the index the picture gets in doc_.pictures.
    para_.spans.push_back({uint32_t(para_.text.size()), 1, format_, int32_t(doc_.pictures.size())});
    para_.text.push_back(kObjectReplacement);
    doc_.pictures.push_back(std::move(pict_));
}

void Parser::endParagraph()
{
    // The paragraph format is taken when the paragraph ends, so properties given anywhere in it
    // apply to all of it.
    para_.format = st_.para;
    if (st_.inTable) {
        cell_.paragraphs.push_back(std::move(para_));
        para_ = Paragraph{};
        return;
    }
    Paragraph done = std::move(para_);
    para_ = Paragraph{};
    // A paragraph outside a table first closes the row in progress, then the table. The next row
    // therefore starts a new Table after this paragraph.
    flushRow();
    tableOpen_ = false;
    doc_.blocks.emplace_back(std::move(done));
}

void Parser::endNestedRow()
{
    // Turns the tab left by the last \nestcell into the row break: "a\tb\t" becomes "a\tb"
    // followed by U+2028. A non-empty text means a span exists.
    if (!para_.text.empty() && para_.text.back() == u'\t' && para_.spans.back().picture < 0)
        para_.text.back() = kLineSeparator;
    else
        append(kLineSeparator);
}

void Parser::endCell()
{
    // The current paragraph, even an empty one, becomes the cell's last paragraph.
    para_.format = st_.para;
    cell_.paragraphs.push_back(std::move(para_));
    para_ = Paragraph{};
    row_.cells.push_back(std::move(cell_));
    cell_ = Cell{};
}

void Parser::endRow()
{
    // Text after the last \cell of the row is a cell of its own.
    if (st_.inTable && !para_.text.empty()) endCell();
    flushRow();
}

// Ends the row being read, if it has cells, and adds it to the open table.
void Parser::flushRow()
{
    // Paragraphs ended in a cell without a \cell still form a cell.
    if (!cell_.paragraphs.empty()) {
        row_.cells.push_back(std::move(cell_));
        cell_ = Cell{};
    }
    if (row_.cells.empty()) return;
    // Cells beyond the \cellx count keep their default right edge, and extra edges are ignored.
    for (size_t i = 0; i < row_.cells.size() && i < cellx_.size(); ++i) row_.cells[i].right = cellx_[i];
    if (!tableOpen_) {
        doc_.blocks.emplace_back(Table{});
        tableOpen_ = true;
    }
    // While tableOpen_ is set, the last block is this Table, because endParagraph clears the flag
    // before it adds a paragraph.
    std::get<Table>(doc_.blocks.back()).rows.push_back(std::move(row_));
    row_ = Row{};
}

void Parser::finish()
{
    flushPending();
    // At the end of input, an open table row, a non-empty paragraph, or a row in progress is
    // completed. An empty last paragraph outside a table is not added.
    if (st_.inTable) {
        endRow();
        return;
    }
    if (!para_.text.empty()) {
        endParagraph();
        return;
    }
    flushRow();
}

// ---- the font table ----

void Parser::startFont(int32_t number)
{
    // Ends the previous entry's name, in case no ';' separated the fonts.
    endFontName();
    // A repeated font number reuses its entry, so a later name replaces the earlier one.
    auto [it, added] = fontIndex_.try_emplace(number, int32_t(doc_.fonts.size()));
    if (added) doc_.fonts.emplace_back();
    font_ = it->second;
    cachedFont_ = INT32_MIN;
}

void Parser::flushFontBytes()
{
    if (fontBytes_.empty()) return;
    // Decodes with the font's own code page, or with the document's when the font has none.
    int cp = doc_.fonts[size_t(font_)].codePage;
    if (cp == 0) cp = ansiCodePage_;
    decoder(cp).decode({reinterpret_cast<const uint8_t*>(fontBytes_.data()), fontBytes_.size()}, fontName_);
    fontBytes_.clear();
}

void Parser::endFontName()
{
    if (font_ < 0) return;
    flushFontBytes();
    std::string name = utf16ToUtf8(fontName_);
    fontName_.clear();
    const size_t first = name.find_first_not_of(' ');
    const size_t last = name.find_last_not_of(' ');
    // Only spaces are trimmed. A name of nothing but spaces is not stored and leaves any earlier
    // name in place.
    name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    if (!name.empty()) doc_.fonts[size_t(font_)].name = std::move(name);
    font_ = -1;
}

}  // namespace

// A new Parser is made for each call, so no state carries over between documents.
Result<Document> parse(std::span<const uint8_t> bytes)
{
    Parser parser(bytes);
    return parser.run();
}

}  // namespace formats::rtf
