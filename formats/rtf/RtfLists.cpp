// RTF: lists. The list table gives each list's levels (number format, text,
// start, indents), the override table the \ls numbers that paragraphs name;
// a paragraph of a list gets its number or bullet as the text it starts
// with, counted as the word processor counts: on at its level, the deeper
// levels starting afresh. A paragraph's own \listtext is the number that
// older readers show; it is replaced by the list's, or left out when there
// is no list and it holds nothing but a tab.
#include <algorithm>
#include <string>
#include <utility>

#include "formats/rtf/RtfParser.h"
#include "formats/text/SymbolFonts.h"

namespace formats::rtf {

bool Parser::listTableWord(Op op, int32_t param)
{
    switch (op) {
    case Op::ListStart:
        if (lists_.size() >= kMaxLists) {
            st_.dest = Dest::Skip;
            return true;
        }
        lists_.emplace_back();
        listLevel_ = -1;
        return true;
    case Op::ListId:
        if (!lists_.empty()) lists_.back().id = param;
        return true;
    default: break;
    }
    if (lists_.empty()) return false;
    if (op == Op::ListLevelStart) {
        listLevel_ = std::min(listLevel_ + 1, kListLevels - 1);
        lists_.back().levels[listLevel_] = ListLevel{};
        return true;
    }
    if (listLevel_ < 0) return false;
    ListLevel& level = lists_.back().levels[listLevel_];
    switch (op) {
    case Op::LevelFormat: level.format = uint8_t(std::clamp(param, 0, 255)); return true;
    case Op::LevelStartAt: level.startAt = std::clamp(param, 0, 32767); return true;
    case Op::LevelFollow: level.follow = uint8_t(std::clamp(param, 0, 2)); return true;
    case Op::Font: level.font = param; return true;
    case Op::LeftIndent:
        level.leftIndent = std::clamp(param, -kMaxTwips, kMaxTwips);
        level.indents = true;
        return true;
    case Op::FirstIndent:
        level.firstIndent = std::clamp(param, -kMaxTwips, kMaxTwips);
        level.indents = true;
        return true;
    default: return false;
    }
}

bool Parser::listOverrideWord(Op op, int32_t param)
{
    switch (op) {
    case Op::ListOverride:
        override_ = ListOverride{};
        overrideLevel_ = -1;
        return true;
    case Op::ListId: {
        const auto it = std::find_if(lists_.begin(), lists_.end(), [param](const List& l) { return l.id == param; });
        override_.list = it == lists_.end() ? -1 : int32_t(it - lists_.begin());
        return true;
    }
    case Op::OverrideLevel:
        overrideLevel_ = std::min(overrideLevel_ + 1, kListLevels - 1);
        return true;
    case Op::LevelStartAt:
        if (overrideLevel_ >= 0) override_.startAt[overrideLevel_] = std::clamp(param, 0, 32767);
        return true;
    case Op::List:
        // \lsN ends the override's words: it is known by that number from now on.
        if (override_.list >= 0 && (overrides_.size() < kMaxLists || overrides_.count(param)))
            overrides_[param] = override_;
        return true;
    default: return false;
    }
}

// \leveltext's bytes: its first is the text's length, \'00 to \'08 stand for
// the numbers of the levels; other bytes are text in the document's code page.
void Parser::levelTextByte(uint8_t b)
{
    if (b < 0x80) {
        levelTextUnit(char16_t(b));
        return;
    }
    std::u16string text;
    decoder(ansiCodePage_).decode({&b, 1}, text);
    for (char16_t c : text) levelTextUnit(c);
}

void Parser::levelTextUnit(char16_t c)
{
    if (listLevel_ < 0 || lists_.empty()) return;
    std::u16string& text = lists_.back().levels[listLevel_].text;
    if (text.size() < kMaxLevelText) text.push_back(c);
}

// The \listtext group: its text goes into the paragraph as it stands, and
// where it ends is kept, so that the list's own number can take its place.
void Parser::startListText()
{
    st_.listText = true;
    listTextAtStart_ = para_.text.empty();
}

void Parser::endListText()
{
    flushPending();
    if (listTextAtStart_) listTextEnd_ = para_.text.size();
}

namespace {

std::u16string ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::u16string roman(int32_t n, bool upper)
{
    if (n <= 0 || n >= 4000) return ascii(std::to_string(n));
    static const struct {
        int value;
        const char* digits;
    } table[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
                 {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    std::string out;
    for (const auto& t : table)
        for (; n >= t.value; n -= t.value) out += t.digits;
    if (upper)
        for (char& c : out) c = char(c - 'a' + 'A');
    return ascii(out);
}

// a..z, then aa..zz, aaa..: the letter repeated, as the word processor counts.
std::u16string letters(int32_t n, bool upper)
{
    if (n <= 0) return ascii(std::to_string(n));
    const char16_t letter = char16_t((upper ? u'A' : u'a') + (n - 1) % 26);
    return std::u16string(size_t(std::min((n - 1) / 26 + 1, 64)), letter);
}

std::u16string ordinal(int32_t n)
{
    const int32_t tens = n % 100, ones = n % 10;
    const char* suffix = tens >= 11 && tens <= 13 ? "th" : ones == 1 ? "st" : ones == 2 ? "nd" : ones == 3 ? "rd" : "th";
    return ascii(std::to_string(n) + suffix);
}

std::u16string formatted(int32_t n, uint8_t format)
{
    switch (format) {
    case 1: return roman(n, true);
    case 2: return roman(n, false);
    case 3: return letters(n, true);
    case 4: return letters(n, false);
    case 5: return ordinal(n);
    case 22: return ascii((n >= 0 && n < 10 ? "0" : "") + std::to_string(n));
    case 23:
    case 255: return {};
    default: return ascii(std::to_string(n));
    }
}

}  // namespace

// A level's text with its placeholders filled in: each level's number in
// that level's own format.
std::u16string Parser::listNumber(const List& list, const ListCounters& counters, int level) const
{
    const ListLevel& l = list.levels[level];
    auto number = [&](int k) { return formatted(counters.values[k], list.levels[k].format); };
    if (l.text.empty()) {
        // No text: the number and a point, or a bullet.
        if (l.format == 255) return {};
        return l.format == 23 ? std::u16string(1, u'\u2022') : number(level) + u'.';
    }
    // The first unit is the text's length; the placeholders are where \levelnumbers says, or else any unit below 9.
    const size_t length = std::min<size_t>(l.text[0], l.text.size() - 1);
    std::u16string out;
    for (size_t i = 1; i <= length; ++i) {
        const char16_t c = l.text[i];
        const bool placeholder = c < kListLevels;
        if (placeholder)
            out += number(c);
        else
            out.push_back(c);
    }
    return out;
}

namespace {

// `p` with its first `cut` units replaced by `marker` in `format`.
void replaceStart(Paragraph& p, size_t cut, const std::u16string& marker, const CharFormat& format)
{
    const uint32_t from = uint32_t(std::min(cut, p.text.size()));
    std::vector<Span> spans;
    spans.reserve(p.spans.size() + 1);
    if (!marker.empty()) spans.push_back({0, uint32_t(marker.size()), format, -1});
    for (Span s : p.spans) {
        const uint32_t end = s.start + s.length;
        if (end <= from) continue;
        const uint32_t start = std::max(s.start, from);
        s.length = end - start;
        s.start = start - from + uint32_t(marker.size());
        if (!spans.empty() && spans.back().picture < 0 && s.picture < 0 && spans.back().format == s.format)
            spans.back().length += s.length;
        else
            spans.push_back(s);
    }
    p.text = marker + p.text.substr(from);
    p.spans = std::move(spans);
}

}  // namespace

// Gives a paragraph of a list its number: counted on, its text put where the
// paragraph's \listtext was (or at its start), and the level's indents where
// the paragraph gives none.
void Parser::numberParagraph(Paragraph& p)
{
    const size_t listTextEnd = std::min(std::exchange(listTextEnd_, 0), p.text.size());
    listTextAtStart_ = false;
    const auto over = st_.list > 0 ? overrides_.find(st_.list) : overrides_.end();
    if (over == overrides_.end()) {
        // No list: a \listtext of nothing but tabs and spaces would only move the text on.
        if (listTextEnd > 0 && std::all_of(p.text.begin(), p.text.begin() + ptrdiff_t(listTextEnd),
                                           [](char16_t c) { return c == u'\t' || c == u' '; }))
            replaceStart(p, listTextEnd, {}, CharFormat{});
        return;
    }
    ListOverride& o = over->second;
    const List& list = lists_[size_t(o.list)];
    const int level = st_.listLevel;
    const ListLevel& l = list.levels[level];
    ListCounters& counters = counters_[o.list];
    // An override that starts levels afresh does so at its first paragraph;
    // the list's numbers go on through its other overrides.
    if (!o.used)
        for (int k = 0; k < kListLevels; ++k)
            if (o.startAt[k] >= 0) counters.started[k] = false;
    o.used = true;
    auto startOf = [&](int k) { return o.startAt[k] >= 0 ? o.startAt[k] : list.levels[k].startAt; };
    counters.values[level] = counters.started[level] ? counters.values[level] + 1 : startOf(level);
    counters.started[level] = true;
    for (int k = level + 1; k < kListLevels; ++k) counters.started[k] = false;
    for (int k = 0; k < level; ++k)
        if (!counters.started[k]) counters.values[k] = startOf(k);
    std::u16string marker = listNumber(list, counters, level);
    // Bullets of a symbol font, or in its private-use row, as the characters they show.
    const auto font = l.font >= 0 ? fontIndex_.find(l.font) : fontIndex_.end();
    const Font* face = font == fontIndex_.end() ? nullptr : &doc_.fonts[size_t(font->second)];
    const bool symbolFace = face && (face->charset == 2 || hasUnicodeLayout(face->name));
    for (char16_t& c : marker) {
        if ((c & 0xFF00) != 0xF000 && !(symbolFace && c >= 0x20 && c < 0x100)) continue;
        const uint16_t code = uint16_t(c & 0xFF);
        const std::u16string shown = symbolFontText({&code, 1}, symbolFace ? face->name : std::string("Symbol"));
        if (shown.size() == 1) c = shown[0];
    }
    if (l.follow == 0) marker.push_back(u'\t');
    if (l.follow == 1) marker.push_back(u' ');
    if (l.indents) {
        if (!st_.leftGiven) p.format.leftIndent = l.leftIndent;
        if (!st_.firstGiven) p.format.firstIndent = l.firstIndent;
    }
    // The number's format: the text's first, in the level's font when it names one that is not of symbols.
    CharFormat format = p.spans.empty() ? resolvedFormat() : p.spans.front().format;
    if (face && !symbolFace) format.font = font->second;
    format.underline = Underline::None;
    replaceStart(p, listTextEnd, marker, format);
    shown_ += marker.size();
}

}  // namespace formats::rtf
