// RTF: what the text destination adds to the document (runs of formatted text
// and pictures, decoded from the document's code pages; paragraphs; the cells
// and rows of tables), and the font table's entries.
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "formats/RtfParser.h"
#include "formats/Text.h"

namespace formats::rtf {

// ---- text ----

int Parser::codePageOf(int32_t fontNumber)
{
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
    return f;
}

void Parser::append(const char16_t* units, size_t n)
{
    if (n == 0) return;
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
    if (pict_.data.empty() && pict_.goalWidth == 0 && pict_.width == 0) return;
    if (formatDirty_) {
        format_ = resolvedFormat();
        formatDirty_ = false;
    }
    para_.spans.push_back({uint32_t(para_.text.size()), 1, format_, int32_t(doc_.pictures.size())});
    para_.text.push_back(kObjectReplacement);
    ++shown_;
    doc_.pictures.push_back(std::move(pict_));
}

void Parser::endParagraph()
{
    ++shown_;
    para_.format = st_.para;
    if (st_.inTable) {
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
    para_.format = st_.para;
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
    if (!spend(row_.cells.size() * kCellBlocks)) {
        // Past the budget: the cells' paragraphs as lines after the table.
        tableOpen_ = false;
        for (Cell& c : row_.cells)
            for (Paragraph& p : c.paragraphs) addParagraph(std::move(p), false);
        row_ = Row{};
        return;
    }
    for (size_t i = 0; i < row_.cells.size() && i < cellx_.size(); ++i) row_.cells[i].right = cellx_[i];
    if (!tableOpen_) {
        doc_.blocks.emplace_back(Table{});
        tableOpen_ = true;
    }
    std::get<Table>(doc_.blocks.back()).rows.push_back(std::move(row_));
    row_ = Row{};
}

void Parser::finish()
{
    flushPending();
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
}

}  // namespace formats::rtf
