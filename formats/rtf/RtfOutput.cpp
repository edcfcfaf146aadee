// RTF: what the text destination adds to the document (runs of formatted text
// and pictures, decoded from the document's code pages; paragraphs with their
// borders and shading; footnotes, text boxes and hyperlinks), and the font
// table's entries. Tables are RtfTables.cpp's, lists RtfLists.cpp's, shapes
// RtfShapes.cpp's.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "formats/rtf/RtfParser.h"
#include "formats/text/SymbolFonts.h"
#include "formats/text/Text.h"

namespace formats::rtf {

int32_t Parser::mix(int32_t a, int32_t b, int32_t part)
{
    int32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        out |= ((ca * (10000 - part) + cb * part + 5000) / 10000) << shift;
    }
    return out;
}

// ---- text ----

int Parser::codePageOf(int32_t fontNumber)
{
    if (fontNumber < 0) fontNumber = defaultFont_;
    if (fontNumber != cachedFont_) {
        cachedFont_ = fontNumber;
        cachedCodePage_ = ansiCodePage_;
        cachedSymbolFace_ = -1;
        const auto it = fontIndex_.find(fontNumber);
        if (it != fontIndex_.end()) {
            const Font& font = doc_.fonts[size_t(it->second)];
            if (font.codePage != 0) cachedCodePage_ = font.codePage;
            if (font.charset == 2 || hasUnicodeLayout(font.name)) cachedSymbolFace_ = it->second;
        }
    }
    return cachedCodePage_;
}

// A font of shapes (Symbol, Wingdings, or any of the symbol charset): its
// codes become the characters its shapes are, so that a bullet is U+2022.
bool Parser::symbolFont(int32_t fontNumber)
{
    codePageOf(fontNumber);
    return cachedSymbolFace_ >= 0;
}

// Codes in the symbol face that symbolFont() last found.
void Parser::appendSymbolText(const uint8_t* bytes, size_t n)
{
    const std::string& face = doc_.fonts[size_t(cachedSymbolFace_)].name;
    uint16_t codes[256];
    while (n > 0) {
        const size_t k = std::min(n, std::size(codes));
        std::copy_n(bytes, k, codes);
        const std::u16string text = symbolFontText({codes, k}, face);
        append(text.data(), text.size());
        bytes += k;
        n -= k;
    }
}

CodePageDecoder& Parser::decoder(int codePage)
{
    auto it = decoders_.find(codePage);
    if (it == decoders_.end()) {
        if (decoders_.size() >= kMaxDecoders) decoders_.clear();
        it = decoders_.emplace(codePage, std::make_unique<CodePageDecoder>(codePage)).first;
    }
    return *it->second;
}

void Parser::flushPending()
{
    if (pending_.empty()) return;
    std::u16string text;
    decoder(pendingCodePage_).decode({reinterpret_cast<const uint8_t*>(pending_.data()), pending_.size()}, text);
    pending_.clear();
    leadPending_ = false;
    append(text.data(), text.size());
}

int32_t Parser::color(int32_t index) const
{
    return index > 0 && size_t(index) < colors_.size() ? colors_[size_t(index)] : kAutoColor;
}

CharFormat Parser::resolvedFormat() const
{
    CharFormat f = st_.chr;
    const auto font = fontIndex_.find(st_.fontNumber >= 0 ? st_.fontNumber : defaultFont_);
    f.font = font == fontIndex_.end() ? -1 : font->second;
    f.foreground = color(st_.foreground);
    f.background = color(st_.background);
    f.link = st_.link;
    return f;
}

void Parser::append(const char16_t* units, size_t n)
{
    if (n == 0 || st_.hidden) return;
    if (formatDirty_) {
        format_ = resolvedFormat();
        formatDirty_ = false;
    }
    if (para_.spans.empty() || para_.spans.back().picture >= 0 ||
        (!(para_.spans.back().format == format_) && runs_ > 0 && runs_--))
        para_.spans.push_back({uint32_t(para_.text.size()), 0, format_, -1});
    para_.text.append(units, n);
    para_.spans.back().length += uint32_t(n);
    shown_ += n;
}

void Parser::appendPicture()
{
    // Nothing to show, nor a size to leave blank.
    if ((pict_.data.empty() && pict_.goalWidth == 0 && pict_.width == 0) || st_.hidden) return;
    if (formatDirty_) {
        format_ = resolvedFormat();
        formatDirty_ = false;
    }
    para_.spans.push_back({uint32_t(para_.text.size()), 1, format_, int32_t(doc_.pictures.size())});
    para_.text.push_back(kObjectReplacement);
    ++shown_;
    doc_.pictures.push_back(std::move(pict_));
}

// \chftn: the number of the footnote it is in, or of the next one; raised.
void Parser::footnoteMark()
{
    std::u16string number;
    for (char digit : std::to_string(footnoteCount_ + (st_.aside == Aside::Footnote ? 0 : 1))) number.push_back(char16_t(digit));
    const VerticalAlign vertical = std::exchange(st_.chr.vertical, VerticalAlign::Superscript);
    formatDirty_ = true;
    append(number.data(), number.size());
    st_.chr.vertical = vertical;
    formatDirty_ = true;
}

void Parser::startAside(Aside kind)
{
    asideOuter_ = std::move(para_);
    para_ = Paragraph{};
    asideDepth_ = st_.depth;
    st_.depth = 0;
    st_.nestProps = false;
    st_.aside = kind;
    if (kind == Aside::Footnote) ++footnoteCount_;
    formatDirty_ = true;
}

// The footnote's or text box's group ends: its last paragraph with it, and
// the paragraph it interrupted goes on.
void Parser::endAside()
{
    flushPending();
    if (!para_.text.empty()) endParagraph();
    para_ = std::move(asideOuter_);
    asideOuter_ = Paragraph{};
    st_.aside = Aside::None;
    st_.depth = asideDepth_;
    formatDirty_ = true;
}

// A HYPERLINK field's target ("url", or \l "bookmark" as "#bookmark") is the
// link of the field's result.
void Parser::endFieldInstruction()
{
    std::string_view s(fieldInstruction_);
    auto skipSpaces = [&] {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    };
    skipSpaces();
    constexpr std::string_view kHyperlink = "HYPERLINK";
    if (s.size() < kHyperlink.size() ||
        !std::equal(kHyperlink.begin(), kHyperlink.end(), s.begin(), [](char a, char b) { return a == (b & ~0x20); }))
        return;
    s.remove_prefix(kHyperlink.size());
    std::string_view target, bookmark;
    enum { Target, Bookmark, Ignored } next = Target;
    for (skipSpaces(); !s.empty(); skipSpaces()) {
        std::string_view token;
        const bool quoted = s.front() == '"';
        if (quoted) {
            s.remove_prefix(1);
            const size_t end = std::min(s.find('"'), s.size());
            token = s.substr(0, end);
            s.remove_prefix(std::min(end + 1, s.size()));
        } else {
            const size_t end = std::min(s.find_first_of(" \t"), s.size());
            token = s.substr(0, end);
            s.remove_prefix(end);
        }
        if (!quoted && token.size() == 2 && token[0] == '\\') {
            // \l bookmark; \o tooltip, \t frame take an argument; \m, \n none.
            next = token[1] == 'l' ? Bookmark : (token[1] == 'o' || token[1] == 't') ? Ignored : next;
            continue;
        }
        if (next == Bookmark)
            bookmark = token;
        else if (next == Target && target.empty())
            target = token;
        next = Target;
    }
    std::string href(target);
    if (!bookmark.empty()) href.append("#").append(bookmark);
    if (href.empty() || st_.dest != Dest::Text) return;
    std::u16string wide;
    decoder(ansiCodePage_).decode({reinterpret_cast<const uint8_t*>(href.data()), href.size()}, wide);
    st_.link = int32_t(doc_.links.size());
    doc_.links.push_back(utf16ToUtf8(wide));
}

// The line layout in force, shared with the paragraphs before that had it.
int16_t Parser::lineLayout()
{
    if (st_.lineSpacing == LineSpacing{} && st_.tabs.empty()) return -1;
    if (lastLineLayout_ >= 0) {
        const LineLayout& last = doc_.lineLayouts[size_t(lastLineLayout_)];
        if (last.spacing == st_.lineSpacing && last.tabs == st_.tabs) return lastLineLayout_;
    }
    LineLayout layout{st_.lineSpacing, st_.tabs};
    const auto it = lineLayoutIndex_.find(layout);
    if (it != lineLayoutIndex_.end()) return lastLineLayout_ = it->second;
    if (doc_.lineLayouts.size() >= kMaxLineLayouts) return -1;
    const auto index = int16_t(doc_.lineLayouts.size());
    lineLayoutIndex_.emplace(layout, index);
    doc_.lineLayouts.push_back(std::move(layout));
    return lastLineLayout_ = index;
}

// A pattern of `shading` over the background; white and black when not given.
int32_t Parser::shadingColor(const ShadingDef& def) const
{
    const int32_t background = color(def.background), pattern = color(def.pattern);
    if (def.shading == 0) return background;
    return mix(background == kAutoColor ? 0xFFFFFF : background, pattern == kAutoColor ? 0 : pattern, def.shading);
}

Border Parser::border(const BorderDef& def) const
{
    if (!def.on) return Border{};
    return {std::max(def.width, 1), color(def.color), def.style, int16_t(std::clamp(def.space, 0, kMaxTwips))};
}

// The look a cell definition gives, shared with the cells before that had it.
int32_t Parser::cellLook(const CellDef& def)
{
    CellLook look;
    look.background = shadingColor(def.shading);
    Border* sides[4] = {&look.top, &look.left, &look.bottom, &look.right};
    for (int s = 0; s < 4; ++s) {
        *sides[s] = border(def.sides[s]);
        sides[s]->space = 0;
    }
    if (look == CellLook{}) return -1;
    const auto [it, added] = cellLookIndex_.try_emplace(look, int32_t(doc_.cellLooks.size()));
    if (added) doc_.cellLooks.push_back(look);
    return it->second;
}

// The frame a paragraph's borders and shading give, shared with the
// paragraphs before that had it; -1 for none. As many as the document has
// looks of cells at most, each a paragraph's worth of the file.
int32_t Parser::paraFrame(const ParaFrameDef& def)
{
    ParaFrame frame;
    frame.background = shadingColor(def.shading);
    Border* sides[5] = {&frame.top, &frame.left, &frame.bottom, &frame.right, &frame.between};
    for (int s = 0; s < 5; ++s) *sides[s] = border(def.sides[s]);
    if (frame == ParaFrame{}) return -1;
    const auto [it, added] = paraFrameIndex_.try_emplace(frame, int32_t(doc_.paraFrames.size()));
    if (added) doc_.paraFrames.push_back(frame);
    return it->second;
}

// Paragraph borders (\brdrt ... \box) and cell borders (\clbrdrt ...): the
// words after them describe them.
bool Parser::borderWord(Op op, int32_t param)
{
    switch (op) {
    case Op::ParaBorderTop: borderTarget_ = BorderTarget::Top; return true;
    case Op::ParaBorderLeft: borderTarget_ = BorderTarget::Left; return true;
    case Op::ParaBorderBottom: borderTarget_ = BorderTarget::Bottom; return true;
    case Op::ParaBorderRight: borderTarget_ = BorderTarget::Right; return true;
    case Op::ParaBorderBetween: borderTarget_ = BorderTarget::Between; return true;
    case Op::ParaBox: borderTarget_ = BorderTarget::Box; return true;
    case Op::OtherBorder: borderTarget_ = BorderTarget::None; return true;
    case Op::ParaBackground: st_.frame.shading.background = param; return true;
    case Op::ParaPattern: st_.frame.shading.pattern = param; return true;
    case Op::ParaShading: st_.frame.shading.shading = std::clamp(param, 0, 10000); return true;
    default: break;
    }
    BorderDef* sides[4] = {};
    size_t n = 1;
    switch (borderTarget_) {
    case BorderTarget::None: break;
    case BorderTarget::CellTop:
    case BorderTarget::CellLeft:
    case BorderTarget::CellBottom:
    case BorderTarget::CellRight:
        sides[0] = &rowDef().next.sides[int(borderTarget_) - int(BorderTarget::CellTop)];
        break;
    case BorderTarget::Top:
    case BorderTarget::Left:
    case BorderTarget::Bottom:
    case BorderTarget::Right:
    case BorderTarget::Between: sides[0] = &st_.frame.sides[int(borderTarget_) - int(BorderTarget::Top)]; break;
    case BorderTarget::Box:
        for (size_t i = 0; i < 4; ++i) sides[i] = &st_.frame.sides[i];
        n = 4;
        break;
    }
    auto each = [&](auto&& change) {
        for (size_t i = 0; i < n; ++i)
            if (sides[i]) change(*sides[i]);
        return true;
    };
    auto style = [&](BorderStyle s) { return each([s](BorderDef& b) { b.on = true; b.style = s; }); };
    switch (op) {
    case Op::BorderSingle: return style(BorderStyle::Single);
    case Op::BorderThick: return style(BorderStyle::Thick);
    case Op::BorderDouble: return style(BorderStyle::Double);
    case Op::BorderDotted: return style(BorderStyle::Dotted);
    case Op::BorderDashed: return style(BorderStyle::Dashed);
    case Op::BorderDotDash: return style(BorderStyle::DotDash);
    case Op::BorderHairline: return style(BorderStyle::Hairline);
    case Op::BorderTriple: return style(BorderStyle::Triple);
    case Op::BorderWavy: return style(BorderStyle::Wavy);
    case Op::BorderInset: return style(BorderStyle::Inset);
    case Op::BorderOutset: return style(BorderStyle::Outset);
    case Op::BorderNone: return each([](BorderDef& b) { b.on = false; });
    case Op::BorderWidth: return each([param](BorderDef& b) { b.width = std::clamp(param, 0, 255); });
    case Op::BorderColor: return each([param](BorderDef& b) { b.color = param; });
    case Op::BorderSpace: return each([param](BorderDef& b) { b.space = std::clamp(param, 0, kMaxTwips); });
    default: return false;
    }
}

void Parser::finishParagraph(Paragraph& p)
{
    p.format = st_.para;
    p.mark = resolvedFormat();
    numberParagraph(p);
    p.format.lineLayout = lineLayout();
    p.format.frame = paraFrame(st_.frame);
}

void Parser::endParagraph()
{
    ++shown_;
    finishParagraph(para_);
    if (st_.aside == Aside::Footnote) {
        footnotes_.push_back(std::move(para_));
        para_ = Paragraph{};
        return;
    }
    if (st_.aside == Aside::TextBox) {
        // A text box's paragraphs are its shape's, each paid for as a paragraph of its own.
        std::vector<Paragraph>& text = shape_.shape.text;
        if (!text.empty() && !spend(1))
            join(text.back(), std::move(para_));
        else
            text.push_back(std::move(para_));
        para_ = Paragraph{};
        return;
    }
    if (tableDepth() > 0) {
        addCellParagraph(std::move(para_), tableDepth());
        para_ = Paragraph{};
        return;
    }
    Paragraph done = std::move(para_);
    para_ = Paragraph{};
    closeTablesBelow(0);
    addParagraph(std::move(done), spend(1));
}

// ---- the view's budget (kBaseBlocks) ----

bool Parser::spend(size_t blocks)
{
    if (blocks > budget_) return false;
    budget_ -= blocks;
    return true;
}

// `p` as a line of `to`: after a line separator in the format of the text
// before it, its spans moved behind, merged with the last where they match.
void Parser::join(Paragraph& to, Paragraph&& p)
{
    if (to.spans.empty() || to.spans.back().picture >= 0) {
        if (formatDirty_) {
            format_ = resolvedFormat();
            formatDirty_ = false;
        }
        to.spans.push_back({uint32_t(to.text.size()), 0, format_, -1});
    }
    to.text.push_back(kLineSeparator);
    to.spans.back().length += 1;
    // Its shapes go with it, when they follow the ones the paragraph has.
    if (to.shapeCount == 0) {
        to.firstShape = p.firstShape;
        to.shapeCount = p.shapeCount;
    } else if (p.shapeCount > 0 && to.firstShape + int32_t(to.shapeCount) == p.firstShape) {
        to.shapeCount += p.shapeCount;
    }
    const uint32_t offset = uint32_t(to.text.size());
    to.text += p.text;
    for (Span& s : p.spans) {
        Span& last = to.spans.back();
        if (s.picture < 0 && last.picture < 0 && last.format == s.format) {
            last.length += s.length;
        } else {
            s.start += offset;
            to.spans.push_back(s);
        }
    }
}

// A paragraph outside tables: a block of its own when `own`, else a line of
// the last block if that is a paragraph.
void Parser::addParagraph(Paragraph&& p, bool own)
{
    auto* last = doc_.blocks.empty() ? nullptr : std::get_if<Paragraph>(&doc_.blocks.back());
    if (!own && last)
        join(*last, std::move(p));
    else
        doc_.blocks.emplace_back(std::move(p));
}

void Parser::finish()
{
    flushPending();
    if (!para_.text.empty()) {
        if (tableDepth() > 0)
            endRow(1);
        else
            endParagraph();
    }
    closeTablesBelow(0);
    // The footnotes after the text.
    for (Paragraph& p : footnotes_) addParagraph(std::move(p), spend(1));
    footnotes_.clear();
}

// ---- the font table ----

void Parser::startFont(int32_t number)
{
    endFontName();
    auto [it, added] = fontIndex_.try_emplace(number, int32_t(doc_.fonts.size()));
    if (added) doc_.fonts.emplace_back();
    font_ = it->second;
    cachedFont_ = INT32_MIN;
}

void Parser::flushFontBytes()
{
    if (fontBytes_.empty()) return;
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
    name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    if (!name.empty()) doc_.fonts[size_t(font_)].name = std::move(name);
    font_ = -1;
    cachedFont_ = INT32_MIN;
}

}  // namespace formats::rtf
