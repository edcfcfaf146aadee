// RTF: the tokens of a document and its control words. What they add to the
// document is built in RtfOutput.cpp.
#include "formats/rtf/Rtf.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "formats/rtf/RtfParser.h"
#include "formats/text/Text.h"

namespace formats::rtf {
namespace {

int32_t clampTo(int32_t v, int32_t lo, int32_t hi) { return std::clamp(v, lo, hi); }

// Returns -1 for any byte that is not a hex digit; callers use that to stop reading digits or to
// ignore the byte.
int hexValue(uint8_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace

// ---- tokens ----

Result<Document> Parser::run()
{
    // Input that does not look like RTF, or that is larger than kMaxInput, fails before any
    // parsing starts.
    if (!looksLikeRtf({p_, size_t(end_ - p_)}) || size_t(end_ - p_) > kMaxInput) return fail(ErrorKind::StreamLoad);
    doc_.fileBytes = uint64_t(end_ - p_);
    // The loop stops when the bytes run out or once kMaxShown characters have been shown; either
    // way the groups still open are closed below.
    while (p_ < end_ && shown_ < kMaxShown) {
        const uint8_t c = *p_;
        if (st_.dest == Dest::Text && skip_ == 0 && pending_.empty() && c >= 0x20 && c < 0x80 && c != '\\' &&
            c != '{' && c != '}') {
            textRun();
            continue;
        }
        ++p_;
        switch (c) {
        case '{':
            // Nesting deeper than kMaxDepth fails the whole parse rather than letting the state
            // stack grow without bound.
            if (stack_.size() >= kMaxDepth) return fail(ErrorKind::StreamLoad);
            openGroup();
            break;
        case '}':
            // closeGroup returns false when the document's own group closes or when no group is
            // open; the document is returned as it stands and any bytes after it are ignored.
            if (!closeGroup()) return std::move(doc_);
            break;
        case '\\': control(); break;
        case '\r':
        // A bare line break is not text in RTF; only a backslash before one makes a paragraph (see
        // symbol).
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
    // The run is capped at what remains of kMaxShown; the inner min keeps the subtraction from
    // wrapping if shown_ has already passed the limit.
    const uint8_t* end = p_ + std::min(size_t(end_ - p_), kMaxShown - std::min(shown_, kMaxShown));
    while (p_ < end && *p_ >= 0x20 && *p_ < 0x80 && *p_ != '\\' && *p_ != '{' && *p_ != '}') ++p_;
    // Bytes in a symbol font go through the symbol mapping as one stretch instead of being widened
    // to UTF-16.
    if (symbolFont(st_.fontNumber)) {
        appendSymbolText(start, size_t(p_ - start));
        return;
    }
    // ASCII bytes widen directly to UTF-16 through a fixed buffer, so a long run needs no
    // allocation. A run of 600 bytes takes three appends: 256, 256 and 88.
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
    flushPending();
    star_ = false;
    stack_.push_back(st_);
}

bool Parser::closeGroup()
{
    skip_ = 0;
    star_ = false;
    flushPending();
    // A closing brace with no group open returns false, which ends parsing in run().
    if (stack_.empty()) return false;
    const Dest inner = st_.dest;
    // A font name whose semicolon never came ends with its group.
    if (inner == Dest::FontTable) endFontName();
    if (stack_.size() == 1) {
        // The document's own group: what is left ends in its state.
        if (inner == Dest::Picture) appendPicture();
        if (st_.aside != Aside::None) endAside();
        while (!shapeStack_.empty()) shapeStack_.back().group ? endShapeGroup() : endShape();
        finish();
        stack_.pop_back();
        return false;
    }
    // Each ending below fires only at a boundary, where the state being restored is not in the
    // same destination or aside. A nested group inside a footnote therefore does not end the
    // footnote.
    const State& outer = stack_.back();
    if (st_.listText && !outer.listText) endListText();
    if (inner == Dest::ShapeProperty && outer.dest != Dest::ShapeProperty) shapeProperty();
    if (st_.aside != Aside::None && outer.aside == Aside::None) endAside();
    // A shape's instructions, or a drawing object, end; a group ends with its own.
    while (shapeStack_.size() > size_t(outer.shapeDepth)) shapeStack_.back().group ? endShapeGroup() : endShape();
    st_ = stack_.back();
    stack_.pop_back();
    // Restoring the saved state can change the character format, so the format is marked to be
    // worked out again.
    formatDirty_ = true;
    // Leaving the colour table clears an entry that was only partly given, so its components do
    // not carry into later use.
    if (inner == Dest::ColorTable && st_.dest != Dest::ColorTable) colorGiven_ = false;
    if (inner == Dest::FieldInstruction && st_.dest != Dest::FieldInstruction) endFieldInstruction();
    // A picture is added only when it returns to text or a shape value. Its data and its half-read
    // nibble are reset either way, so the next picture starts empty.
    if (inner == Dest::Picture && st_.dest != Dest::Picture) {
        // A picture inside a shape value marks the shape as shown, which makes its result group
        // skipped (see destinationWord).
        if (st_.dest == Dest::ShapeValue) shapeShown_ = true;
        if (st_.dest == Dest::Text || st_.dest == Dest::ShapeValue) appendPicture();
        pict_ = Picture{};
        nibble_ = -1;
    }
    return true;
}

void Parser::control()
{
    // A backslash at the very end of the input is dropped.
    if (p_ >= end_) return;
    // A non-letter after the backslash is a one-byte control symbol, such as \' or \~.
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
    // A minus counts only when a digit follows it, so a minus with no digit leaves the word
    // without a parameter.
    if (p_ < end_ && *p_ == '-' && p_ + 1 < end_ && isDigit(p_[1])) {
        negative = true;
        ++p_;
    }
    while (p_ < end_ && isDigit(*p_)) {
        hasParam = true;
        // The value is held at kMaxParam, so a long run of digits cannot overflow.
        value = std::min(value * 10 + (*p_ - '0'), kMaxParam);
        ++p_;
    }
    // One space after a control word is its delimiter and is consumed, not shown.
    if (p_ < end_ && *p_ == ' ') ++p_;
    // Without digits param is 0, and hasParam is what tells \b from \b0.
    const int32_t param = int32_t(negative ? -value : value);

    if (skip_ > 0) {
        // A control word in a \u fallback counts as one character; a \bin
        // there still has its data skipped with it.
        --skip_;
        // The skip is bounded by the bytes left, so a huge \bin length simply stops at the end of
        // the input.
        if (name == "bin" && param > 0) p_ += std::min<size_t>(size_t(param), size_t(end_ - p_));
        return;
    }
    // Over-long words are dropped without a lookup; a starred one skips its group, as an unknown
    // starred word does in word().
    if (name.size() > kMaxWordLength) {
        if (std::exchange(star_, false)) st_.dest = Dest::Skip;
        return;
    }
    word(name, hasParam, param);
}

void Parser::symbol(uint8_t c)
{
    // \'hh takes exactly two hex digits. With fewer, the digits read are consumed and nothing is
    // added, and no fallback character is counted either.
    if (c == '\'') {
        int v = 0, digits = 0;
        while (digits < 2 && p_ < end_ && hexValue(*p_) >= 0) {
            v = v * 16 + hexValue(*p_++);
            ++digits;
        }
        if (digits < 2) return;
        if (skip_ > 0) {
            --skip_;
            return;
        }
        // Inside a picture, a \' escape adds nothing to the picture's data.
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
    // Any other symbol first ends the pending multi-byte text.
    flushPending();
    switch (c) {
    // \* marks the next control word as an optional destination; word() reads the mark and clears
    // it.
    case '*': star_ = true; return;
    case '\r':
    // A backslash before a line break ends a paragraph, as \par does.
    case '\n': word("par", false, 0); return;
    case '\t': word("tab", false, 0); return;
    default: break;
    }
    // The remaining symbols produce characters only in body text.
    if (st_.dest != Dest::Text) return;
    switch (c) {
    // \~ is a no-break space and \_ a non-breaking hyphen.
    case '~': append(char16_t(0x00A0)); break;
    case '_': append(char16_t(0x2011)); break;
    default: break;  // \- (optional hyphen), \| and \: show nothing
    }
}

void Parser::textByte(uint8_t b)
{
    switch (st_.dest) {
    case Dest::Text: {
        // Symbol-font bytes bypass code-page decoding; bytes pending from another font are flushed
        // first so the text keeps its order.
        if (symbolFont(st_.fontNumber)) {
            flushPending();
            appendSymbolText(&b, 1);
            return;
        }
        // ASCII needs no code page, but only when nothing is pending; otherwise the byte may be
        // the trail of a double-byte character and must join the pending bytes.
        if (b < 0x80 && pending_.empty()) {
            append(char16_t(b));
            return;
        }
        const int cp = codePageOf(st_.fontNumber);
        // Code page 1252 is single-byte and is mapped directly, again only when nothing is
        // pending.
        if (cp == 1252 && pending_.empty()) {
            append(cp1252ToUnicode(b));
            return;
        }
        // A long stretch is converted in pieces, each ending before a character.
        if (!pending_.empty() &&
            (pendingCodePage_ != cp ||
             (pending_.size() >= kMaxPending && !leadPending_ && (cp != 65001 || (b & 0xC0) != 0x80))))
            flushPending();
        pendingCodePage_ = cp;
        pending_.push_back(char(b));
        // A lead byte sets leadPending_ and the next byte, whatever it is, clears it. A trail byte
        // that looks like a lead byte is therefore not taken as one.
        leadPending_ = !leadPending_ && isLeadByte(cp, b);
        return;
    }
    case Dest::FontTable:
        // A semicolon ends the current font's name; bytes outside any \f entry are dropped.
        if (b == ';')
            endFontName();
        else if (font_ >= 0)
            fontBytes_.push_back(char(b));
        return;
    case Dest::ColorTable:
        if (b != ';') return;
        // Each semicolon ends one entry, and an entry with no colour words gets kAutoColor, so a
        // table opening with ';' makes entry 0 auto. \red255\green128\blue0; packs to 0xFF8000.
        colors_.push_back(colorGiven_ ? (red_ << 16 | green_ << 8 | blue_) : kAutoColor);
        red_ = green_ = blue_ = 0;
        colorGiven_ = false;
        return;
    case Dest::Picture: {
        const int v = hexValue(b);
        if (v < 0) return;
        // Hex digits pair into bytes, high nibble first. nibble_ is -1 between pairs, and an odd
        // final digit is lost when the picture ends.
        if (nibble_ < 0) {
            nibble_ = v;
        } else {
            pict_.data.push_back(uint8_t(nibble_ << 4 | v));
            nibble_ = -1;
        }
        return;
    }
    case Dest::FieldInstruction:
        // These buffers each stop growing at their limit; bytes beyond it are dropped.
        if (fieldInstruction_.size() < kMaxFieldInstruction) fieldInstruction_.push_back(char(b));
        return;
    case Dest::ShapeName:
        if (shapeName_.size() < kMaxShapeName) shapeName_.push_back(char(b));
        return;
    case Dest::ShapeProperty:
        if (shapeValue_.size() < kMaxShapeValue) shapeValue_.push_back(char(b));
        return;
    case Dest::LevelText: levelTextByte(b); return;
    case Dest::LevelNumbers:
        if (levelNumbers_.size() < kMaxLevelText) levelNumbers_.push_back(char16_t(b));
        return;
    case Dest::ShapeValue:
    case Dest::ListTable:
    case Dest::ListOverrideTable:
    case Dest::DrawingObject:
    // These destinations take no text bytes.
    case Dest::Skip: return;
    }
}

// ---- control words ----

void Parser::word(std::string_view name, bool hasParam, int32_t param)
{
    const auto& table = words();
    const auto it = table.find(name);
    // The star is consumed by whatever word follows it, whether that word is known or not.
    const bool starred = std::exchange(star_, false);
    if (it == table.end()) {
        // An unknown word after \* skips its whole group; an unknown word on its own is just
        // ignored.
        if (starred) st_.dest = Dest::Skip;
        return;
    }
    const Word w = it->second;
    // A known starred word that is not a destination also skips its group.
    if (starred && !isDestination(w.op)) {
        st_.dest = Dest::Skip;
        return;
    }
    // Leading bytes of a double-byte character are never split from their
    // trail byte by a control word; anything else ends the pending text.
    flushPending();

    // \bin comes before the Skip check, so its raw bytes are passed over even in a skipped group
    // and are never read as RTF.
    if (w.op == Op::Bin) {
        binary(param);
        return;
    }
    if (st_.dest == Dest::Skip) return;
    if (destinationWord(w.op) || unicodeWord(w.op, hasParam, param)) return;

    switch (st_.dest) {
    case Dest::FontTable: fontTableWord(w.op, param); return;
    case Dest::ColorTable: colorTableWord(w.op, param); return;
    case Dest::Picture: pictureWord(w.op, param); return;
    case Dest::ListTable: listTableWord(w.op, param); return;
    case Dest::ListOverrideTable: listOverrideWord(w.op, param); return;
    // In a drawing object, a word that drawingWord does not take is tried as a shape word.
    case Dest::DrawingObject: (void)(drawingWord(w.op, param) || shapeWord(w.op, param)); return;
    case Dest::FieldInstruction:
    case Dest::ShapeName:
    case Dest::ShapeValue:
    case Dest::ShapeProperty:
    case Dest::LevelText:
    case Dest::LevelNumbers:
    case Dest::Skip: return;
    case Dest::Text: break;
    }
    // Every word has at most one handler here; one the text does not use
    // (a colour-table or picture word) has none.
    const bool on = !hasParam || param != 0;
    (void)(documentWord(w.op, param) || characterWord(w) || tableWord(w.op, param) ||
           cellDefinitionWord(w.op, param) || borderWord(w.op, param) || characterFormatWord(w.op, on, param) ||
           paragraphFormatWord(w.op, on, param) || tabWord(w.op, param) || shapeWord(w.op, param));
}

// ---- in any destination ----

bool Parser::destinationWord(Op op)
{
    switch (op) {
    case Op::FontTable: st_.dest = Dest::FontTable; return true;
    case Op::ColorTable:
        st_.dest = Dest::ColorTable;
        colorGiven_ = false;
        red_ = green_ = blue_ = 0;
        return true;
    case Op::Picture:
        // A \pict inside a picture skips the inner one and keeps the outer picture's data.
        if (st_.dest == Dest::Picture) {
            st_.dest = Dest::Skip;
            return true;
        }
        pict_ = Picture{};
        nibble_ = -1;
        // Pictures are kept only in body text or in a shape's picture value; anywhere else they
        // are skipped.
        st_.dest = st_.dest == Dest::Text || st_.dest == Dest::ShapeValue ? Dest::Picture : Dest::Skip;
        return true;
    case Op::FieldInstruction:
        // An instruction group nested in an instruction keeps the text gathered so far; one in any
        // other destination is skipped.
        if (st_.dest == Dest::Text) {
            fieldInstruction_.clear();
            st_.dest = Dest::FieldInstruction;
        } else if (st_.dest != Dest::FieldInstruction) {
            st_.dest = Dest::Skip;
        }
        return true;
    case Op::ShapeName:
        shapeName_.clear();
        st_.dest = st_.dest == Dest::Text ? Dest::ShapeName : Dest::Skip;
        return true;
    case Op::ShapeValue:
        // A shape's picture is shown inline; of its other properties those a drawn shape has are kept.
        if (st_.dest == Dest::Text && shapeName_ == "pib") {
            st_.dest = Dest::ShapeValue;
        } else if (st_.dest == Dest::Text && !shapeStack_.empty()) {
            shapeValue_.clear();
            st_.dest = Dest::ShapeProperty;
        } else {
            st_.dest = Dest::Skip;
        }
        return true;
    case Op::Shape:
    case Op::ShapeGroup:
        // Shapes in a text box or a list's number are not drawn.
        if (st_.dest == Dest::Text && st_.aside != Aside::TextBox && !st_.listText && shapeStack_.size() < kMaxShapeGroups)
            startShape(op == Op::ShapeGroup);
        else
            st_.dest = Dest::Skip;
        return true;
    case Op::ShapeInstance:
        // A shape instance outside any shape is skipped; inside one it leaves the destination as
        // it is.
        if (shapeStack_.empty()) st_.dest = Dest::Skip;
        return true;
    case Op::ShapeResult:
        // The result group is skipped when the shape's own picture was shown or the shape is
        // drawn.
        if (shapeShown_ || shapeDrawn()) st_.dest = Dest::Skip;
        return true;
    case Op::DrawingObject:
        if (st_.dest == Dest::Text && st_.aside != Aside::TextBox && !st_.listText && shapeStack_.size() < kMaxShapeGroups) {
            startDrawing();
            st_.dest = Dest::DrawingObject;
        } else {
            st_.dest = Dest::Skip;
        }
        return true;
    case Op::DrawingText:
        // Drawing-object text becomes a text box, but only when no aside is open.
        if (st_.dest == Dest::DrawingObject && st_.aside == Aside::None) {
            st_.dest = Dest::Text;
            startAside(Aside::TextBox);
        } else {
            st_.dest = Dest::Skip;
        }
        return true;
    case Op::Footnote:
        if (st_.dest == Dest::Text && st_.aside == Aside::None && !st_.listText)
            startAside(Aside::Footnote);
        else
            st_.dest = Dest::Skip;  // a footnote in a footnote or text box
        return true;
    case Op::TextBox:
        // A text box's text is its shape's; one in a footnote, or outside a shape, is text where it stands.
        if (st_.dest == Dest::Text && st_.aside == Aside::None && !shapeStack_.empty() && !shapeStack_.back().group)
            startAside(Aside::TextBox);
        else if (st_.dest != Dest::Text)
            st_.dest = Dest::Skip;
        return true;
    case Op::ListTable:
        st_.dest = st_.dest == Dest::Text ? Dest::ListTable : Dest::Skip;
        return true;
    case Op::ListOverrideTable:
        st_.dest = st_.dest == Dest::Text ? Dest::ListOverrideTable : Dest::Skip;
        return true;
    case Op::ListText:
        if (st_.dest == Dest::Text && !st_.listText && st_.aside == Aside::None)
            startListText();
        else
            st_.dest = Dest::Skip;
        return true;
    case Op::LevelText:
        // Level text belongs to the level being defined; listLevel_ below 0 means no level has
        // started, so the group is skipped.
        if (st_.dest == Dest::ListTable && listLevel_ >= 0) {
            lists_.back().levels[listLevel_].text.clear();
            st_.dest = Dest::LevelText;
        } else {
            st_.dest = Dest::Skip;
        }
        return true;
    case Op::LevelNumbers:
        if (st_.dest == Dest::ListTable) {
            levelNumbers_.clear();
            st_.dest = Dest::LevelNumbers;
        } else {
            st_.dest = Dest::Skip;
        }
        return true;
    case Op::Skip: st_.dest = Dest::Skip; return true;
    // The destination is left as it is, so the group's content goes wherever the current
    // destination sends it.
    case Op::Transparent: return true;
    case Op::NestTableProps:
        // The nested row's definition, and the \nestrow that ends it.
        if (st_.dest == Dest::Text)
            st_.nestProps = true;
        else
            st_.dest = Dest::Skip;
        return true;
    default: return false;
    }
}

bool Parser::unicodeWord(Op op, bool hasParam, int32_t param)
{
    switch (op) {
    case Op::Unicode: {
        // A signed 16-bit value; surrogate pairs come as two.
        if (hasParam && param >= -32768 && param <= 65535) {
            const char16_t unit = char16_t(param & 0xFFFF);
            if (st_.dest == Dest::Text && (unit & 0xFF00) == 0xF000 && symbolFont(st_.fontNumber)) {
                const uint8_t code = uint8_t(unit & 0xFF);
                appendSymbolText(&code, 1);
            } else if (st_.dest == Dest::Text) {
                append(unit);
            } else if (st_.dest == Dest::FontTable && font_ >= 0) {
                // Bytes already gathered for the font name are converted first, so the name keeps
                // its order.
                flushFontBytes();
                fontName_.push_back(unit);
            } else if (st_.dest == Dest::LevelText) {
                levelTextUnit(unit);
            }
        }
        // The next st_.uc characters are the fallback for readers without Unicode, and are skipped
        // whether or not the value was used.
        skip_ = st_.uc;
        return true;
    }
    case Op::UnicodeSkip: st_.uc = clampTo(param, 0, 0xFFFF); return true;
    default: return false;
    }
}

// \binN: N bytes taken as they are, the picture's data inside a picture.
void Parser::binary(int32_t length)
{
    // A zero or negative length takes nothing; a length past the end takes only what remains.
    const size_t n = length > 0 ? std::min<size_t>(size_t(length), size_t(end_ - p_)) : 0;
    if (st_.dest == Dest::Picture) pict_.data.insert(pict_.data.end(), p_, p_ + n);
    p_ += n;
}

// ---- the font and colour tables ----

void Parser::fontTableWord(Op op, int32_t param)
{
    switch (op) {
    case Op::Font: startFont(param); break;
    case Op::Charset:
        // Words in the table before the first \f have no font to apply to.
        if (font_ >= 0) {
            doc_.fonts[size_t(font_)].charset = param;
            // A charset supplies the code page only when \cpg has not set one already; \cpg always
            // overrides.
            if (doc_.fonts[size_t(font_)].codePage == 0)
                doc_.fonts[size_t(font_)].codePage = codePageOfCharset(param);
            // The cached font lookup is invalidated because the font's code page may have changed.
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
}

void Parser::colorTableWord(Op op, int32_t param)
{
    switch (op) {
    // Any component word marks the entry as given, so \red0; is black rather than auto.
    case Op::Red: red_ = clampTo(param, 0, 255); colorGiven_ = true; break;
    case Op::Green: green_ = clampTo(param, 0, 255); colorGiven_ = true; break;
    case Op::Blue: blue_ = clampTo(param, 0, 255); colorGiven_ = true; break;
    default: break;
    }
}

// ---- pictures ----

void Parser::pictureWord(Op op, int32_t param)
{
    switch (op) {
    case Op::Png: pict_.kind = PictureKind::Png; break;
    case Op::Jpeg: pict_.kind = PictureKind::Jpeg; break;
    case Op::Wmf:
        pict_.kind = PictureKind::Wmf;
        // The parameter of a metafile picture word is its mapping mode.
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
    // A zero or negative scale is taken as 100 percent.
    case Op::ScaleX: pict_.scaleX = param > 0 ? std::min(param, kMaxScale) : 100; break;
    case Op::ScaleY: pict_.scaleY = param > 0 ? std::min(param, kMaxScale) : 100; break;
    case Op::BitsPixel: pict_.bitsPerPixel = clampTo(param, 0, 32); break;
    case Op::Planes: pict_.planes = clampTo(param, 0, 32); break;
    case Op::WidthBytes: pict_.widthBytes = clampTo(param, 0, kMaxPictureUnits); break;
    default: break;
    }
}

// ---- the text destination ----

bool Parser::documentWord(Op op, int32_t param)
{
    switch (op) {
    case Op::AnsiCodePage:
        // A missing or non-positive code page falls back to 1252.
        ansiCodePage_ = param > 0 ? std::min(param, int32_t(65535)) : 1252;
        cachedFont_ = INT32_MIN;
        return true;
    case Op::Ansi: ansiCodePage_ = 1252; cachedFont_ = INT32_MIN; return true;
    case Op::Mac: ansiCodePage_ = 10000; cachedFont_ = INT32_MIN; return true;
    case Op::Pc: ansiCodePage_ = 437; cachedFont_ = INT32_MIN; return true;
    case Op::Pca: ansiCodePage_ = 850; cachedFont_ = INT32_MIN; return true;
    // A missing or non-positive default tab is taken as 720 twips.
    case Op::DefaultTab: doc_.defaultTab = param > 0 ? std::min(param, kMaxTwips) : 720; return true;
    case Op::MarginLeft: doc_.marginLeft = clampTo(param, 0, kMaxTwips); return true;
    case Op::MarginTop: doc_.marginTop = clampTo(param, 0, kMaxTwips); return true;
    case Op::DefaultFont:
        defaultFont_ = param;
        formatDirty_ = true;
        cachedFont_ = INT32_MIN;
        return true;
    default: return false;
    }
}

bool Parser::characterWord(const Word& w)
{
    switch (w.op) {
    case Op::Par:
        if (!st_.hidden) endParagraph();  // a hidden paragraph mark joins the paragraph to the next
        return true;
    case Op::Line: append(kLineSeparator); return true;
    case Op::Tab: append(u'\t'); return true;
    case Op::Char: append(w.ch); return true;
    case Op::FootnoteMark: footnoteMark(); return true;
    default: return false;
    }
}

bool Parser::characterFormatWord(Op op, bool on, int32_t param)
{
    switch (op) {
    case Op::Plain:
        st_.chr = CharFormat{};
        st_.hidden = false;
        // \plain also resets the font, the colours and hidden text, which live outside CharFormat.
        st_.fontNumber = -1;
        st_.foreground = st_.background = 0;
        break;
    case Op::Bold: st_.chr.bold = on; break;
    case Op::Italic: st_.chr.italic = on; break;
    case Op::Underline: st_.chr.underline = on ? Underline::Single : Underline::None; break;
    case Op::UnderlineWords: st_.chr.underline = on ? Underline::Words : Underline::None; break;
    case Op::UnderlineDouble: st_.chr.underline = on ? Underline::Double : Underline::None; break;
    case Op::UnderlineThick: st_.chr.underline = on ? Underline::Thick : Underline::None; break;
    case Op::UnderlineDotted: st_.chr.underline = on ? Underline::Dotted : Underline::None; break;
    case Op::UnderlineDashed: st_.chr.underline = on ? Underline::Dashed : Underline::None; break;
    case Op::UnderlineDashDot: st_.chr.underline = on ? Underline::DashDot : Underline::None; break;
    case Op::UnderlineDashDotDot: st_.chr.underline = on ? Underline::DashDotDot : Underline::None; break;
    case Op::UnderlineWave: st_.chr.underline = on ? Underline::Wave : Underline::None; break;
    case Op::UnderlineDoubleWave: st_.chr.underline = on ? Underline::DoubleWave : Underline::None; break;
    case Op::UnderlineNone: st_.chr.underline = Underline::None; break;
    case Op::Strike: st_.chr.strikeOut = on; break;
    case Op::DoubleStrike: st_.chr.doubleStrike = on; break;
    case Op::Outline:
    case Op::Shadow:
    case Op::Emboss:
    case Op::Engrave: {
        const uint8_t bit = op == Op::Outline  ? kOutline
                            : op == Op::Shadow ? kShadow
                            : op == Op::Emboss ? kEmboss
                                               : kEngrave;
        // Each effect is one bit, set or cleared without touching the others.
        st_.chr.effects = uint8_t(on ? st_.chr.effects | bit : st_.chr.effects & ~bit);
        break;
    }
    case Op::ExpandTwips: st_.chr.spacing = int16_t(clampTo(param, -kMaxTwips / 16, kMaxTwips / 16)); break;
    // Quarter points are 5 twips each, so a parameter of 4 stores a spacing of 20.
    case Op::ExpandQuarters: st_.chr.spacing = int16_t(clampTo(param, -kMaxTwips / 80, kMaxTwips / 80) * 5); break;
    case Op::Super: st_.chr.vertical = VerticalAlign::Superscript; break;
    case Op::Sub: st_.chr.vertical = VerticalAlign::Subscript; break;
    case Op::NoSuperSub: st_.chr.vertical = VerticalAlign::Baseline; break;
    // A font size that is missing or not positive resets to 24 half-points.
    case Op::FontSize: st_.chr.halfPoints = int16_t(param > 0 ? std::min(param, kMaxHalfPoints) : 24); break;
    case Op::Font: st_.fontNumber = param; break;
    case Op::Foreground: st_.foreground = param; break;
    case Op::Background: st_.background = param; break;
    case Op::Hidden: st_.hidden = on; break;
    case Op::AllCaps: st_.chr.caps = on ? Caps::All : Caps::None; break;
    case Op::SmallCaps: st_.chr.caps = on ? Caps::Small : Caps::None; break;
    case Op::Up:
    case Op::Down: {
        // Half-points; 6 when not given.
        const int32_t by = on ? std::min(param != 0 ? std::abs(param) : 6, kMaxHalfPoints) : 0;
        st_.chr.raise = int16_t(op == Op::Up ? by : -by);
        break;
    }
    default: return false;
    }
    // Every recognised format word marks the format dirty, so the next text picks it up.
    formatDirty_ = true;
    return true;
}

bool Parser::paragraphFormatWord(Op op, bool on, int32_t param)
{
    switch (op) {
    case Op::Pard:
        st_.para = ParaFormat{};
        st_.lineSpacing = LineSpacing{};
        st_.tabs.clear();
        st_.frame = ParaFrameDef{};
        st_.list = 0;
        st_.listLevel = 0;
        st_.leftGiven = st_.firstGiven = false;
        tabKind_ = TabKind::Left;
        tabLeader_ = TabLeader::None;
        st_.depth = 0;
        // Border targets from Top onward in the enumeration are cleared by \pard; those before Top
        // are kept.
        if (borderTarget_ >= BorderTarget::Top) borderTarget_ = BorderTarget::None;
        return true;
    case Op::AlignLeft: st_.para.align = Align::Left; return true;
    case Op::AlignCenter: st_.para.align = Align::Center; return true;
    case Op::AlignRight: st_.para.align = Align::Right; return true;
    case Op::AlignJustify: st_.para.align = Align::Justify; return true;
    case Op::LeftIndent:
        st_.para.leftIndent = clampTo(param, -kMaxTwips, kMaxTwips);
        st_.leftGiven = true;
        return true;
    case Op::RightIndent: st_.para.rightIndent = clampTo(param, -kMaxTwips, kMaxTwips); return true;
    case Op::FirstIndent:
        st_.para.firstIndent = clampTo(param, -kMaxTwips, kMaxTwips);
        st_.firstGiven = true;
        return true;
    case Op::SpaceBefore: st_.para.spaceBefore = clampTo(param, 0, kMaxTwips); return true;
    case Op::SpaceAfter: st_.para.spaceAfter = clampTo(param, 0, kMaxTwips); return true;
    case Op::LineSpacing: st_.lineSpacing.value = int16_t(clampTo(param, -kMaxTwips, kMaxTwips)); return true;
    case Op::LineMultiple: st_.lineSpacing.multiple = on; return true;
    case Op::InTable:
        // Table depth is left alone inside an aside. \intbl keeps any deeper level already set,
        // and \intbl0 leaves tables.
        if (st_.aside == Aside::None) st_.depth = on ? std::max(st_.depth, 1) : 0;
        return true;
    case Op::NestLevel:
        // Deeper than any document nests: the level stays within what a row's words can reach.
        if (st_.aside == Aside::None) st_.depth = clampTo(param, 0, 255);
        return true;
    case Op::RightToLeft: st_.para.rightToLeft = true; return true;
    case Op::LeftToRight: st_.para.rightToLeft = false; return true;
    case Op::List: st_.list = param; return true;
    case Op::ListLevel: st_.listLevel = clampTo(param, 0, kListLevels - 1); return true;
    default: return false;
    }
}

// \tqr, \tldot, ... describe the next \tx; a paragraph keeps at most
// kMaxTabStops stops, as the word processor does.
bool Parser::tabWord(Op op, int32_t param)
{
    switch (op) {
    case Op::TabStop: {
        // A stop takes the kind and leader set by the words before it.
        const TabStop stop{clampTo(param, 0, kMaxTwips), tabKind_, tabLeader_};
        auto& tabs = st_.tabs;
        // Stops stay sorted by position. A second stop at the same position replaces the first,
        // and a new one beyond kMaxTabStops is dropped.
        const auto at = std::lower_bound(tabs.begin(), tabs.end(), stop.position,
                                         [](const TabStop& t, int32_t position) { return t.position < position; });
        if (at != tabs.end() && at->position == stop.position)
            *at = stop;
        else if (tabs.size() < kMaxTabStops)
            tabs.insert(at, stop);
        break;
    }
    // A bar tab adds no stop but still resets the pending kind and leader below.
    case Op::BarTab: break;
    case Op::TabRight: tabKind_ = TabKind::Right; return true;
    case Op::TabCenter: tabKind_ = TabKind::Center; return true;
    case Op::TabDecimal: tabKind_ = TabKind::Decimal; return true;
    case Op::LeaderDots: tabLeader_ = TabLeader::Dots; return true;
    case Op::LeaderHyphens: tabLeader_ = TabLeader::Hyphens; return true;
    case Op::LeaderUnderline: tabLeader_ = TabLeader::Underline; return true;
    case Op::LeaderThick: tabLeader_ = TabLeader::ThickLine; return true;
    case Op::LeaderEquals: tabLeader_ = TabLeader::Equals; return true;
    default: return false;
    }
    // Both stop words end the description, so the next stop starts as a plain left tab with no
    // leader.
    tabKind_ = TabKind::Left;
    tabLeader_ = TabLeader::None;
    return true;
}

Result<Document> parse(std::span<const uint8_t> bytes)
{
    Parser parser(bytes);
    return parser.run();
}

}  // namespace formats::rtf
