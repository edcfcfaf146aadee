// RTF: what the text destination adds to the document (runs of formatted text
// and pictures, decoded from the document's code pages; paragraphs; the cells
// and rows of tables; footnotes, text boxes and hyperlinks), and the font
// table's entries.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "formats/rtf/RtfParser.h"
#include "formats/text/SymbolFonts.h"
#include "formats/text/Text.h"

namespace formats::rtf {
namespace {

// Gives each tab the leader of the stop it is taken to reach: the n-th tab
// of the paragraph the n-th stop that lies past the first line's start (with
// the left indent of a hanging first line one of them), as in the tables and
// tables of contents that have leaders. Such a tab becomes a span of its own.
void markLeaders(Paragraph& p, const std::vector<TabStop>& given)
{
    if (std::none_of(given.begin(), given.end(), [](const TabStop& t) { return t.leader != TabLeader::None; })) return;
    const ParaFormat& f = p.format;
    std::vector<TabStop> stops;
    for (const TabStop& t : given)
        if (t.position > f.leftIndent + f.firstIndent) stops.push_back(t);
    if (f.firstIndent < 0) {
        const TabStop hanging{f.leftIndent, TabKind::Left, TabLeader::None};
        const auto at = std::lower_bound(stops.begin(), stops.end(), hanging);
        if (at == stops.end() || at->position != hanging.position) stops.insert(at, hanging);
    }
    std::vector<Span> spans;
    spans.reserve(p.spans.size());
    size_t tab = 0;
    for (const Span& s : p.spans) {
        if (s.picture >= 0 || tab >= stops.size()) {
            spans.push_back(s);
            continue;
        }
        uint32_t from = s.start;
        const uint32_t end = s.start + s.length;
        for (uint32_t i = s.start; i < end && tab < stops.size(); ++i) {
            if (p.text[i] != u'\t') continue;
            const TabLeader leader = stops[tab++].leader;
            if (leader == TabLeader::None) continue;
            if (i > from) spans.push_back({from, i - from, s.format, -1});
            spans.push_back({i, 1, s.format, -1});
            spans.back().format.leader = leader;
            from = i + 1;
        }
        if (end > from) spans.push_back({from, end - from, s.format, -1});
    }
    p.spans = std::move(spans);
}

int32_t mix(int32_t a, int32_t b, int32_t part)  // part of b in 0.01 %
{
    int32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        out |= ((ca * (10000 - part) + cb * part + 5000) / 10000) << shift;
    }
    return out;
}

}  // namespace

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

CharFormat Parser::resolvedFormat() const
{
    CharFormat f = st_.chr;
    const auto font = fontIndex_.find(st_.fontNumber >= 0 ? st_.fontNumber : defaultFont_);
    f.font = font == fontIndex_.end() ? -1 : font->second;
    auto color = [this](int32_t index) {
        return index > 0 && size_t(index) < colors_.size() ? colors_[size_t(index)] : kAutoColor;
    };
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
    asideInTable_ = st_.inTable;
    st_.inTable = false;
    st_.aside = kind;
    if (kind == Aside::Footnote) ++footnoteCount_;
    if (kind == Aside::TextBox) shapeShown_ = true;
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
    st_.inTable = asideInTable_;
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

// The look a cell definition gives, shared with the cells before that had it.
int32_t Parser::cellLook(const CellDef& def)
{
    auto color = [this](int32_t index) {
        return index > 0 && size_t(index) < colors_.size() ? colors_[size_t(index)] : kAutoColor;
    };
    CellLook look;
    // A pattern of \clshdng over the background; white and black when not given.
    const int32_t background = color(def.background), pattern = color(def.pattern);
    look.background = def.shading == 0 ? background
                                       : mix(background == kAutoColor ? 0xFFFFFF : background,
                                             pattern == kAutoColor ? 0 : pattern, def.shading);
    Border* sides[4] = {&look.top, &look.left, &look.bottom, &look.right};
    for (int s = 0; s < 4; ++s)
        if (def.sides[s].on) *sides[s] = {std::max(def.sides[s].width, 1), color(def.sides[s].color)};
    if (look == CellLook{}) return -1;
    const auto [it, added] = cellLookIndex_.try_emplace(look, int32_t(doc_.cellLooks.size()));
    if (added) doc_.cellLooks.push_back(look);
    return it->second;
}

void Parser::finishParagraph(Paragraph& p)
{
    p.format = st_.para;
    p.format.lineLayout = lineLayout();
    if (p.format.lineLayout >= 0) markLeaders(p, doc_.lineLayouts[size_t(p.format.lineLayout)].tabs);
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
    if (st_.aside == Aside::TextBox ? asideInTable_ : st_.inTable) {
        addCellParagraph(std::move(para_));
        para_ = Paragraph{};
        return;
    }
    Paragraph done = std::move(para_);
    para_ = Paragraph{};
    flushRow();
    tableOpen_ = false;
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

// A cell's first paragraph is paid for with the cell.
void Parser::addCellParagraph(Paragraph&& p)
{
    if (!cell_.paragraphs.empty() && !spend(1))
        join(cell_.paragraphs.back(), std::move(p));
    else
        cell_.paragraphs.push_back(std::move(p));
}

void Parser::endNestedRow()
{
    if (!para_.text.empty() && para_.text.back() == u'\t' && para_.spans.back().picture < 0)
        para_.text.back() = kLineSeparator;
    else
        append(kLineSeparator);
}

void Parser::endCell()
{
    ++shown_;
    finishParagraph(para_);
    addCellParagraph(std::move(para_));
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
    if (!cell_.paragraphs.empty()) {
        row_.cells.push_back(std::move(cell_));
        cell_ = Cell{};
    }
    if (row_.cells.empty()) return;
    // Qt lays a table out as a full grid: a row costs as many cells as the
    // table's widest row, and a row wider than those before widens each of them.
    const size_t rows = tableOpen_ ? std::get<Table>(doc_.blocks.back()).rows.size() : 0;
    const size_t widest = tableOpen_ ? tableColumns_ : 0;
    const size_t columns = std::max(widest, row_.cells.size());
    if (!spend((columns + (columns - widest) * rows) * kCellBlocks)) {
        // Past the budget: the cells' paragraphs as lines after the table.
        tableOpen_ = false;
        for (Cell& c : row_.cells)
            for (Paragraph& p : c.paragraphs) addParagraph(std::move(p), false);
        row_ = Row{};
        return;
    }
    for (size_t i = 0; i < row_.cells.size() && i < cellx_.size(); ++i) {
        row_.cells[i].right = cellx_[i];
        row_.cells[i].look = cellLooks_[i];
    }
    if (!tableOpen_) {
        doc_.blocks.emplace_back(Table{});
        tableOpen_ = true;
    }
    tableColumns_ = columns;
    std::get<Table>(doc_.blocks.back()).rows.push_back(std::move(row_));
    row_ = Row{};
}

void Parser::finish()
{
    flushPending();
    if (st_.inTable)
        endRow();
    else if (!para_.text.empty())
        endParagraph();
    else
        flushRow();
    // The footnotes after the text.
    if (footnotes_.empty()) return;
    flushRow();
    tableOpen_ = false;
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
